// Look transitions: easing from what is on screen, jumping under reduce motion, control timings.
#include "app/kit/AppTokens.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"

#include "KitTestSupport.hpp"

#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>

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

} // namespace
} // namespace lv
