// Animation timing of the kit: the reduce-motion switch, the ease-out curve, springs and the animators.
#pragma once

#include "app/kit/SurfacePainter.hpp"

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

#include <functional>

class QGraphicsOpacityEffect;
class QWidget;

namespace lv {

// Process-wide; off at start. With it on, every kit transition jumps to its end state.
bool reduceMotion();
void setReduceMotion(bool on);

// The standard ease-out timing curve (control points 0, 0 and 0.58, 1).
QEasingCurve easeOutCurve();

// The platform's default animation: ease in and out over 0.35 s.
inline constexpr int kDefaultAnimationMs = 350;

// Holds a control's displayed look and eases it towards a target. A new target starts from
// whatever is displayed at that moment, so interrupted transitions never jump.
class LookAnimator : public QObject {
  Q_OBJECT
public:
  explicit LookAnimator(const SurfaceLook &initial, QObject *parent = nullptr);

  // Eases to `target` over `durationMs`; at once under reduce motion or when already there.
  void animateTo(const SurfaceLook &target, int durationMs);
  const SurfaceLook &current() const { return current_; }
  const SurfaceLook &target() const { return target_; }
  bool isRunning() const;
  // The running transition, for driving its clock in tests.
  QVariantAnimation &animation() { return animation_; }

signals:
  void changed();

private:
  SurfaceLook from_;
  SurfaceLook target_;
  SurfaceLook current_;
  QVariantAnimation animation_;
};

// A damped spring of unit mass that starts at rest, described like the platform's springs:
// `response` is the period of the undamped oscillation in seconds, `dampingFraction` 1 is
// critical damping and below 1 overshoots.
struct Spring {
  qreal response = 0.3;
  qreal dampingFraction = 0.85;

  // Progress from 0 towards 1 after `seconds`; may pass 1 on the way when underdamped.
  qreal progress(qreal seconds) const;
  // When the motion is within a thousandth of the distance for good.
  qreal settleSeconds() const;
};

// Holds one displayed number and moves it towards a target along a spring. A new target starts
// from whatever is displayed at that moment; the last frame lands exactly on the target.
class SpringAnimator : public QObject {
  Q_OBJECT
public:
  SpringAnimator(Spring spring, qreal initial, QObject *parent = nullptr);

  // At once under reduce motion or when already there.
  void animateTo(qreal target);
  void jumpTo(qreal value);
  qreal value() const { return current_; }
  qreal target() const { return target_; }
  bool isRunning() const;
  const Spring &spring() const { return spring_; }
  // The running motion, for driving its clock in tests.
  QVariantAnimation &animation() { return animation_; }

signals:
  void changed();

private:
  Spring spring_;
  qreal from_;
  qreal target_;
  qreal current_;
  QVariantAnimation animation_;
};

// Draws `widget` at `opacity` through its opacity effect, made on the first call. At 1 the effect is
// turned off, so the widget is drawn as it is rather than through an offscreen copy.
void setDrawnOpacity(QWidget &widget, qreal opacity);

// Inserts and removes a widget with an opacity transition: fadeIn() shows it and brings it to full
// opacity, fadeOut() takes it to none and then hides it (or runs `removed`, which may delete it).
// Either one starts from the opacity on screen. Under reduce motion both happen at once.
class WidgetFade : public QObject {
  Q_OBJECT
public:
  WidgetFade(QWidget &target, int durationMs);

  void fadeIn();
  // Fades in from `opacity`, as a fade of a widget this one replaces had got to.
  void fadeInFrom(qreal opacity);
  void fadeOut(std::function<void()> removed = {});
  qreal opacity() const;
  // Fully shown or on the way there.
  bool isShowing() const { return showing_; }
  // The running transition, for driving its clock in tests.
  QVariantAnimation &animation() { return animation_; }

private:
  void apply(qreal opacity);
  void finishRemoval();

  QWidget &target_;
  QGraphicsOpacityEffect *effect_;
  QVariantAnimation animation_;
  std::function<void()> removed_;
  bool showing_ = false;
};

} // namespace lv
