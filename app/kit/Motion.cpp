// Animation timing of the kit: the reduce-motion switch, the ease-out curve, springs and the animators.
#include "app/kit/Motion.hpp"

#include <QGraphicsOpacityEffect>
#include <QWidget>
#include <QtMath>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace lv {

namespace {

std::atomic<bool> reduceMotionOn{false};

} // namespace

bool reduceMotion() { return reduceMotionOn.load(); }
void setReduceMotion(bool on) { reduceMotionOn.store(on); }

QEasingCurve easeOutCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

LookAnimator::LookAnimator(const SurfaceLook &initial, QObject *parent)
    : QObject(parent), from_(initial), target_(initial), current_(initial) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setEasingCurve(easeOutCurve());
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    current_ = blendLooks(from_, target_, value.toReal());
    emit changed();
  });
}

void LookAnimator::animateTo(const SurfaceLook &target, int durationMs) {
  if (target == target_ && (current_ == target_ || isRunning()))
    return;
  animation_.stop();
  target_ = target;
  if (reduceMotion() || durationMs <= 0 || current_ == target) {
    from_ = target;
    current_ = target;
    emit changed();
    return;
  }
  from_ = current_;
  animation_.setDuration(durationMs);
  animation_.start();
}

bool LookAnimator::isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

qreal Spring::progress(qreal seconds) const {
  if (seconds <= 0)
    return 0;
  const qreal omega = 2 * M_PI / std::max<qreal>(response, 1e-3);
  const qreal zeta = std::max<qreal>(dampingFraction, 0);
  if (zeta >= 1) // critically damped (overdamped springs are treated the same)
    return 1 - std::exp(-omega * seconds) * (1 + omega * seconds);
  const qreal damped = omega * std::sqrt(1 - zeta * zeta);
  const qreal decay = std::exp(-zeta * omega * seconds);
  return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

qreal Spring::settleSeconds() const {
  const qreal omega = 2 * M_PI / std::max<qreal>(response, 1e-3);
  const qreal zeta = std::clamp<qreal>(dampingFraction, 0.05, 1);
  // The envelope falls to a thousandth; the critical case needs a little longer for its linear term.
  return std::log(1000.0) / (zeta * omega) * (zeta >= 1 ? 1.4 : 1.0);
}

SpringAnimator::SpringAnimator(Spring spring, qreal initial, QObject *parent)
    : QObject(parent), spring_(spring), from_(initial), target_(initial), current_(initial) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    const qreal fraction = value.toReal();
    current_ = fraction >= 1 ? target_ : from_ + (target_ - from_) * spring_.progress(fraction * spring_.settleSeconds());
    emit changed();
  });
}

void SpringAnimator::animateTo(qreal target) {
  if (target == target_ && (current_ == target_ || isRunning()))
    return;
  animation_.stop();
  target_ = target;
  if (reduceMotion() || current_ == target) {
    jumpTo(target);
    return;
  }
  from_ = current_;
  animation_.setDuration(std::max(1, qRound(spring_.settleSeconds() * 1000)));
  animation_.start();
}

void SpringAnimator::jumpTo(qreal value) {
  animation_.stop();
  from_ = value;
  target_ = value;
  current_ = value;
  emit changed();
}

bool SpringAnimator::isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

void setDrawnOpacity(QWidget &widget, qreal opacity) {
  auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&widget);
    widget.setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
  effect->setEnabled(opacity < 1);
}

WidgetFade::WidgetFade(QWidget &target, int durationMs)
    : QObject(&target), target_(target), effect_(new QGraphicsOpacityEffect(&target)) {
  target_.setGraphicsEffect(effect_);
  animation_.setDuration(durationMs);
  animation_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { apply(value.toReal()); });
  connect(&animation_, &QAbstractAnimation::finished, this, [this] {
    if (!showing_)
      finishRemoval();
  });
  showing_ = !target_.isHidden();
  apply(showing_ ? 1 : 0);
}

void WidgetFade::finishRemoval() {
  // Taken out of the member first: the call may delete the target, and this with it.
  std::function<void()> removed = std::move(removed_);
  removed_ = nullptr;
  if (removed) {
    removed();
    return;
  }
  target_.hide();
}

qreal WidgetFade::opacity() const { return effect_->opacity(); }

void WidgetFade::apply(qreal opacity) {
  effect_->setOpacity(opacity);
  // An effect at full opacity only costs an offscreen pass.
  effect_->setEnabled(opacity < 1);
}

void WidgetFade::fadeIn() {
  const bool wasShowing = showing_ && !target_.isHidden();
  showing_ = true;
  removed_ = nullptr;
  if (wasShowing && (animation_.state() == QAbstractAnimation::Running || opacity() >= 1))
    return;
  animation_.stop();
  if (target_.isHidden())
    apply(0);
  target_.show();
  if (reduceMotion()) {
    apply(1);
    return;
  }
  animation_.setStartValue(opacity());
  animation_.setEndValue(1.0);
  animation_.start();
}

void WidgetFade::fadeInFrom(qreal opacity) {
  showing_ = true;
  removed_ = nullptr;
  animation_.stop();
  apply(std::clamp<qreal>(opacity, 0, 1));
  target_.show();
  if (reduceMotion() || this->opacity() >= 1) {
    apply(1);
    return;
  }
  animation_.setStartValue(this->opacity());
  animation_.setEndValue(1.0);
  animation_.start();
}

void WidgetFade::fadeOut(std::function<void()> removed) {
  if (removed)
    removed_ = std::move(removed);
  if (!showing_ && animation_.state() == QAbstractAnimation::Running)
    return;
  showing_ = false;
  animation_.stop();
  if (reduceMotion() || target_.isHidden()) {
    apply(0);
    finishRemoval();
    return;
  }
  animation_.setStartValue(opacity());
  animation_.setEndValue(0.0);
  animation_.start();
}

} // namespace lv
