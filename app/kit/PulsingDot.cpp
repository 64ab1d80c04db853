// A round status dot whose halo pulses outward, shown beside a live-status text.
#include "app/kit/PulsingDot.hpp"

#include "app/kit/Motion.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QPainter>

#include <cmath>

namespace lv {

// Casts the halo into the dot's parent, centred on the dot, like a shadow that pulses.
class PulseHalo final : public SurfaceShadow {
public:
  PulseHalo(QWidget *dot, QColor color, qreal diameter) : SurfaceShadow(dot), color_(color), diameter_(diameter) {}

  void setFrame(const HaloFrame &frame) {
    if (frame == frame_)
      return;
    const QRect previous = shadowRect();
    frame_ = frame;
    refreshParent(previous);
  }

  QRectF circle(QPointF centre) const {
    const qreal side = diameter_ * frame_.scale;
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
  }

  QRect shadowRect() const override {
    if (!castParent())
      return {};
    return circle(QRectF(caster()->geometry()).center()).toAlignedRect().adjusted(-1, -1, 1, 1);
  }

  void paintInto(QPainter &painter) const override { paintAt(painter, QRectF(caster()->geometry()).center()); }

  void paintAt(QPainter &painter, QPointF centre) const {
    if (frame_.opacity <= 0)
      return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * frame_.opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color_, 0.28));
    painter.drawEllipse(circle(centre));
    painter.restore();
  }

private:
  QColor color_;
  qreal diameter_;
  HaloFrame frame_;
};

HaloFrame pulsingHaloFrame(std::chrono::duration<double> sinceStart) {
  const double cycle = std::chrono::duration<double>(kPulseCycle).count();
  const double seconds = std::max(0.0, sinceStart.count());
  const double progress = std::fmod(seconds, cycle) / cycle;
  const qreal eased = easeOutCurve().valueForProgress(progress);
  return {1 + eased, 0.5 * (1 - eased)};
}

PulsingDot::PulsingDot(const QColor &color, qreal size, KitTimer &timer, QWidget *parent)
    : QWidget(parent), color_(color), size_(size), timer_(timer), ticker_(new FrameTicker(timer, kFrameInterval, this)),
      halo_(new PulseHalo(this, color, 2.5 * size)) {
  ensureKitAccessibility();
  const int side = static_cast<int>(std::ceil(2.5 * size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  halo_->setFrame(frame_);
  connect(ticker_, &FrameTicker::tick, this, [this] { advanceFrame(); });
}

QRect PulsingDot::haloRect() const { return halo_->shadowRect(); }

void PulsingDot::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!started_) {
    started_ = true;
    // Reduce motion is read once, when the dot first comes on screen.
    animating_ = !reduceMotion();
    start_ = timer_.steadyNow();
  }
  if (animating_)
    ticker_->start();
}

void PulsingDot::hideEvent(QHideEvent *event) {
  ticker_->stop();
  QWidget::hideEvent(event);
}

void PulsingDot::advanceFrame() {
  frame_ = pulsingHaloFrame(timer_.steadyNow() - start_);
  halo_->setFrame(frame_);
  if (isWindow())
    update();
}

void PulsingDot::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  // Without a parent to draw into, the halo stays inside the dot's own square.
  if (isWindow())
    halo_->paintAt(painter, centre);
  const QRectF dot(centre.x() - size_ / 2, centre.y() - size_ / 2, size_, size_);
  const Elevation glow{withOpacity(color_, 0.55), 3, 0};
  const QImage shadow = shadowImage(dot.size(), size_ / 2, glow, devicePixelRatioF());
  const qreal margin = shadowMargin(glow);
  painter.drawImage(dot.topLeft() - QPointF(margin, margin), shadow);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  painter.drawEllipse(dot);
}

} // namespace lv
