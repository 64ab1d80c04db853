// Look transitions: easing from what is on screen, jumping under reduce motion, control timings.
#include "app/kit/AppTokens.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"

#include "KitTestSupport.hpp"

#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace lv {
namespace {

SurfaceLook looks(qreal opacity) {
  SurfaceLook look;
  look.fill = white(opacity);
  look.stroke = withOpacity(AppPalette::ocean, opacity);
  look.strokeWidth = 1 + opacity;
  return look;
}

TEST(LookAnimator, EasesOutAndEndsExactlyOnTheTarget) {
  setReduceMotion(false);
  LookAnimator animator(looks(0));
  animator.animateTo(looks(1), 160);
  ASSERT_TRUE(animator.isRunning());
  animator.animation().pause();
  EXPECT_EQ(animator.current(), looks(0)) << "nothing moves before time passes";

  animator.animation().setCurrentTime(80);
  const qreal halfway = animator.current().fill.alphaF();
  // Ease-out covers more than half the way in half the time.
  EXPECT_GT(halfway, 0.6);
  EXPECT_LT(halfway, 1.0);

  animator.animation().setCurrentTime(160);
  EXPECT_EQ(animator.current(), looks(1));
}

TEST(LookAnimator, InterruptedTransitionStartsFromWhatIsShown) {
  setReduceMotion(false);
  LookAnimator animator(looks(0));
  animator.animateTo(looks(1), 160);
  animator.animation().pause();
  animator.animation().setCurrentTime(40);
  const SurfaceLook shown = animator.current();

  animator.animateTo(looks(0), 120);
  animator.animation().pause();
  EXPECT_EQ(animator.current(), shown) << "no jump when the direction changes";
  EXPECT_EQ(animator.animation().duration(), 120);
  animator.animation().setCurrentTime(120);
  EXPECT_EQ(animator.current(), looks(0));
}

TEST(LookAnimator, ReduceMotionJumpsToTheEnd) {
  setReduceMotion(true);
  LookAnimator animator(looks(0));
  int changes = 0;
  QObject::connect(&animator, &LookAnimator::changed, [&changes] { ++changes; });
  animator.animateTo(looks(1), 160);
  EXPECT_FALSE(animator.isRunning());
  EXPECT_EQ(animator.current(), looks(1));
  EXPECT_EQ(changes, 1);
  setReduceMotion(false);
}

TEST(ControlTimings, HoverPressAndFocusUseTheirDurations) {
  setReduceMotion(false);
  PremiumButton button(QStringLiteral("Run"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean});
  button.show();
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.animator().isRunning());
  EXPECT_EQ(button.animator().animation().duration(), kButtonHoverMs);
  EXPECT_EQ(button.targetLook(), premiumButtonLook({AppPalette::accent, AppPalette::ocean}, false, true));
  QTest::mousePress(&button, Qt::LeftButton);
  EXPECT_EQ(button.animator().animation().duration(), kButtonPressMs);
  EXPECT_EQ(button.targetLook(), premiumButtonLook({AppPalette::accent, AppPalette::ocean}, true, true));
  QTest::mouseRelease(&button, Qt::LeftButton);

  PremiumTextField field(QStringLiteral("Ticker"), QString());
  QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(field.lineEdit(), &focusIn);
  EXPECT_TRUE(field.isFocused());
  EXPECT_EQ(field.well()->animator().animation().duration(), kFieldFocusMs);
  EXPECT_EQ(field.well()->animator().target(), fieldWellLook(true, 8));
}

TEST(WidgetFade, InsertsAndRemovesWithAnOpacityTransition) {
  setReduceMotion(false);
  QWidget parent;
  parent.show();
  auto *label = new QLabel(QStringLiteral("Chart copied as PNG"), &parent);
  label->hide();
  WidgetFade fade(*label, 200);
  struct Step {
    const char *what;
    std::function<void()> act;
    bool visible;
    std::function<bool(qreal)> opacity;
  } steps[] = {
      {"hidden at first", [] {}, false, [](qreal o) { return o == 0; }},
      {"shown at once, still clear", [&] { fade.fadeIn(); }, true, [](qreal o) { return o == 0; }},
      {"half-way in", [&] { fade.animation().setCurrentTime(100); }, true, [](qreal o) { return o > 0.2 && o < 0.8; }},
      {"fully in", [&] { fade.animation().setCurrentTime(200); }, true, [](qreal o) { return o == 1; }},
      {"fading out keeps it on screen", [&] { fade.fadeOut(); }, true, [](qreal o) { return o == 1; }},
      {"half-way out", [&] { fade.animation().setCurrentTime(100); }, true,
       [](qreal o) { return o > 0.2 && o < 0.8; }},
      {"brought back from where it stood", [&] { fade.fadeIn(); }, true, [](qreal o) { return o > 0.2 && o < 0.8; }},
      {"in again", [&] { fade.animation().setCurrentTime(200); }, true, [](qreal o) { return o == 1; }},
      {"out to the end", [&] {
         fade.fadeOut();
         fade.animation().setCurrentTime(200);
       }, false, [](qreal o) { return o == 0; }},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(label->isVisibleTo(&parent), step.visible);
    EXPECT_TRUE(step.opacity(fade.opacity())) << fade.opacity();
  }
}

TEST(WidgetFade, ARemovalRunsOnceTheFadeIsDoneOrAtOnceUnderReduceMotion) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduce motion" : "motion");
    setReduceMotion(false);
    QWidget parent;
    parent.show();
    QPointer<QLabel> card = new QLabel(QStringLiteral("card"), &parent);
    auto *fade = new WidgetFade(*card, 150);
    fade->fadeIn();
    fade->animation().setCurrentTime(150);
    setReduceMotion(reduced);
    int removals = 0;
    fade->fadeOut([&removals, card] {
      ++removals;
      delete card.data();
    });
    if (!reduced) {
      EXPECT_EQ(removals, 0) << "the card stays while it fades";
      fade->animation().setCurrentTime(150);
    }
    EXPECT_EQ(removals, 1);
    EXPECT_TRUE(card.isNull());
    setReduceMotion(false);
  }
}

} // namespace
} // namespace lv
