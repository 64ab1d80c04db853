// The timed views on a hand-driven clock: the action button's phases, the freshness caption's tick and the
// pulsing dot; the sliding tab bar; springs and the kit timer itself.
#include "app/kit/AppTokens.hpp"
#include "app/kit/AsyncActionButton.hpp"
#include "app/kit/KitTimer.hpp"
#include "app/kit/LastUpdatedLabel.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PulsingDot.hpp"
#include "app/kit/SlidingTabBar.hpp"

#include "KitTestSupport.hpp"

#include <QAccessible>
#include <QDateTime>
#include <QLayout>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace lv {
namespace {

using namespace std::chrono_literals;
using test::KitTest;

// Motion and time are driven by hand here, so each test can stop at an exact moment and look. A
// ManualKitTimer moves its ManualClock in advance() and runs the callbacks that fall due on the
// way, which lets the button, the halo and the caption be checked a millisecond either side of a
// change without waiting. Springs run on a Qt animation instead, so those tests pause it and set
// its time directly. KitTest switches reduce motion on to make transitions jump; the plain tests
// set that global flag themselves.
TEST(SpringMotion, SettlesOnTheTargetAndOvershootsOnlyWhenUnderdamped) {
  for (const Spring spring : {Spring{0.25, 0.7}, Spring{0.3, 0.85}, Spring{0.3, 1.0}}) {
    SCOPED_TRACE(spring.dampingFraction);
    EXPECT_EQ(spring.progress(0), 0);
    // A spring only approaches its target, so settling means being within 0.002 of it.
    EXPECT_NEAR(spring.progress(spring.settleSeconds()), 1, 2e-3);
    EXPECT_GT(spring.settleSeconds(), 0.1);
    EXPECT_LT(spring.settleSeconds(), 1.0);
    qreal peak = 0;
    // Samples the curve at a hundred evenly spaced moments; a damping fraction below 1 must pass
    // the target at some point, and exactly 1 must not.
    for (int step = 1; step <= 100; ++step)
      peak = std::max(peak, spring.progress(spring.settleSeconds() * step / 100));
    if (spring.dampingFraction < 1)
      EXPECT_GT(peak, 1.0);
    else
      EXPECT_LE(peak, 1.0);
  }

  SpringAnimator animator(Spring{0.28, 0.8}, 0);
  setReduceMotion(true);
  animator.animateTo(1);
  EXPECT_FALSE(animator.isRunning()) << "reduce motion jumps";
  EXPECT_EQ(animator.value(), 1);
  setReduceMotion(false);
  animator.animateTo(0);
  ASSERT_TRUE(animator.isRunning());
  // Paused so that real time cannot move the animation, then put at its very end to force the last
  // frame.
  animator.animation().pause();
  animator.animation().setCurrentTime(animator.animation().duration());
  EXPECT_EQ(animator.value(), 0) << "the last frame lands exactly on the target";
}

TEST(KitTimerManual, FiresInDueOrderAndNeverAfterItsContextIsGone) {
  ManualClock clock;
  ManualKitTimer timer(clock);
  QObject context;
  std::vector<std::string> fired;
  const SteadyTime start = timer.steadyNow();
  // Scheduled first but due last, so the expected order shows that due time decides and not the
  // order of the calls.
  timer.schedule(context, 300ms, [&] { fired.push_back("300 at " + std::to_string((timer.steadyNow() - start) / 1ms)); });
  timer.schedule(context, 100ms, [&] {
    fired.push_back("100");
    // Scheduled from inside a callback at 100 ms, so it is due at 150 ms and must still run within
    // the same advance to 299 ms.
    timer.schedule(context, 50ms, [&] { fired.push_back("chained 150"); });
  });
  auto doomed = std::make_unique<QObject>();
  timer.schedule(*doomed, 200ms, [&] { fired.push_back("doomed"); });
  doomed.reset();
  // Destroying the context has already removed its callback, which leaves the ones due at 100 and
  // 300 ms.
  EXPECT_EQ(timer.pendingCount(), 2u);
  timer.advance(299ms);
  EXPECT_EQ(fired, (std::vector<std::string>{"100", "chained 150"}));
  timer.advance(1ms);
  EXPECT_EQ(fired.back(), "300 at 300") << "the clock stands at the due time";
  EXPECT_EQ(timer.steadyNow() - start, 300ms);

  FrameTicker ticker(timer, 16ms);
  int ticks = 0;
  QObject::connect(&ticker, &FrameTicker::tick, [&ticks] { ++ticks; });
  ticker.start();
  // 160 ms at 16 ms a tick gives 10 ticks, so one large advance must not merge them into one.
  timer.advance(160ms);
  EXPECT_EQ(ticks, 10);
  ticker.stop();
  timer.advance(160ms);
  EXPECT_EQ(ticks, 10) << "stopping silences the ticks already scheduled";
  // Starting again counts a full interval from now: one tick comes after 16 ms, with none made up
  // for the stopped time.
  ticker.start();
  timer.advance(16ms);
  EXPECT_EQ(ticks, 11);
}

struct PhaseStep {
  // Milliseconds since the start of the script, not since the last step, so the steps of a script
  // must be in rising order.
  int atMs;
  // Empty means that time passes and the caller does nothing.
  std::optional<bool> setLoading;
  AsyncActionPhase phase;
  // Kept apart from the phase because the two can differ: loading again at 1500 ms gives the
  // loading phase while the checkmark flag from the fall at 1000 ms is still up.
  bool showDone;
  bool successStyle;
};

TEST_F(KitTest, AsyncActionButtonPhasesFollowTheCallersLoadingFlag) {
  using P = AsyncActionPhase;
  struct Script {
    const char *what;
    bool initiallyLoading;
    // Each fall of the flag starts a wait of 1400 ms. After falls at 1000 and 1800 ms the reset
    // comes at 3200 ms, and 2400 ms, when the first would have ended, changes nothing. A rise does
    // not cancel the wait: with a fall at 1000 and a rise at 1500 ms, the checkmark flag still
    // drops at 2400 ms while the spinner goes on.
    std::vector<PhaseStep> steps;
  } scripts[] = {
      {"a run shows the spinner, then the checkmark for 1.4 s",
       false,
       {{0, true, P::loading, false, false},
        {1000, false, P::done, true, true},
        {2399, {}, P::done, true, true},
        {2400, {}, P::idle, false, false}}},
      {"only rising never shows the checkmark", false, {{0, true, P::loading, false, false}, {5000, {}, P::loading, false, false}}},
      {"never loading stays idle", false, {{0, false, P::idle, false, false}, {3000, {}, P::idle, false, false}}},
      {"a fall from an initial true counts", true, {{0, {}, P::loading, false, false}, {500, false, P::done, true, true}}},
      {"a second fall within 1.4 s restarts the checkmark",
       false,
       {{0, true, P::loading, false, false},
        {1000, false, P::done, true, true},
        {1500, true, P::loading, true, true},
        {1800, false, P::done, true, true},
        {2400, {}, P::done, true, true},
        {3199, {}, P::done, true, true},
        {3200, {}, P::idle, false, false}}},
      {"loading again during the checkmark keeps the earlier reset",
       false,
       {{0, true, P::loading, false, false},
        {1000, false, P::done, true, true},
        {1500, true, P::loading, true, true},
        {2400, {}, P::loading, false, false},
        {3000, false, P::done, true, true},
        {4400, {}, P::idle, false, false}}},
  };
  const PremiumButtonStyle callerStyle{AppPalette::accent, AppPalette::ocean};
  for (const Script &script : scripts) {
    SCOPED_TRACE(script.what);
    ManualClock clock;
    ManualKitTimer timer(clock);
    AsyncActionButton button(QStringLiteral("Run research"), callerStyle, script.initiallyLoading, timer);
    button.show();
    int now = 0;
    for (const PhaseStep &step : script.steps) {
      SCOPED_TRACE(step.atMs);
      // Turns the script's absolute time into a step for the clock: from 1000 to 2399 the advance
      // is 1399 ms, one short of the reset.
      timer.advance(std::chrono::milliseconds(step.atMs - now));
      now = step.atMs;
      // Applied after the clock has moved, so the flag changes exactly at atMs and any reset due
      // by then has already run.
      if (step.setLoading)
        button.setLoading(*step.setLoading);
      EXPECT_EQ(button.phase(), step.phase);
      EXPECT_EQ(button.showsDone(), step.showDone);
      EXPECT_EQ(button.isEnabled(), step.phase == P::idle) << "presses are ignored while busy or done";
      // The expected colours follow the success flag and not the phase, so a button loading again
      // during the checkmark keeps the success tint.
      const QColor tint = step.successStyle ? AppPalette::success : callerStyle.tint;
      EXPECT_EQ(button.buttonStyle().tint, tint);
      EXPECT_EQ(button.buttonStyle().glow, step.successStyle ? AppPalette::success : callerStyle.glow);
      EXPECT_EQ(button.targetLook(), premiumButtonLook(button.buttonStyle(), false, false));
      EXPECT_EQ(button.labelOpacity(), step.phase == P::loading ? 0.75 : 1.0);
      // Reduce motion is on, so the indicator is either fully there or gone, with no value in
      // between to allow for.
      EXPECT_EQ(button.indicatorPresence(), step.phase == P::idle ? 0 : 1);
    }
  }
}

TEST_F(KitTest, AsyncActionButtonIgnoresPressesWhileBusyAndDropsTheCheckmarkWhenHidden) {
  ManualClock clock;
  ManualKitTimer timer(clock);
  AsyncActionButton button(QStringLiteral("Refresh"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, false,
                           timer);
  button.show();
  QSignalSpy clicks(&button, &QAbstractButton::clicked);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  button.setLoading(true);
  QTest::mouseClick(&button, Qt::LeftButton);
  // The fall puts the button in its done phase, so the next click meets the checkmark and the one
  // before it met the spinner.
  button.setLoading(false);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1) << "no press runs during the spinner or the checkmark";
  EXPECT_GT(button.sizeHint().width(), PremiumButton(QStringLiteral("Refresh"), button.callerStyle()).sizeHint().width())
      << "the indicator takes its place in the row";

  button.hide();
  EXPECT_EQ(button.phase(), AsyncActionPhase::idle) << "it does not come back stuck in the checkmark";
  EXPECT_TRUE(button.isEnabled());
  button.show();
  // Runs past the moment the checkmark would have ended, to show that the hidden button's old wait
  // does not disturb the one shown again.
  timer.advance(1400ms);
  EXPECT_EQ(button.phase(), AsyncActionPhase::idle);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 2);
}

TEST(PulsingHalo, EachCycleEasesOutFromOneToTwo) {
  struct Case {
    const char *what;
    double seconds;
    qreal scale;
    qreal opacity;
  } cases[] = {
      {"start", 0, 1, 0.5},
      {"a full cycle starts again", 1.4, 1, 0.5},
      {"two cycles", 2.8, 1, 0.5},
      {"just before the end", 1.4 - 1e-9, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const HaloFrame frame = pulsingHaloFrame(std::chrono::duration<double>(c.seconds));
    EXPECT_NEAR(frame.scale, c.scale, 1e-6);
    EXPECT_NEAR(frame.opacity, c.opacity, 1e-6);
  }
  const HaloFrame halfway = pulsingHaloFrame(0.7s);
  EXPECT_GT(halfway.scale, 1.5) << "ease-out covers more than half the way in half the time";
  // Opacity falls in a straight line with scale, so both share one easing: scale 1 gives 0.5,
  // scale 1.5 gives 0.25 and scale 2 gives 0.
  EXPECT_NEAR(halfway.opacity, 0.5 * (2 - halfway.scale), 1e-9);
}

TEST(PulsingDotView, PulsesOnTheInjectedClockBeyondItsSquare) {
  // Set here because this is not a KitTest and the flag is global to the program.
  setReduceMotion(false);
  ManualClock clock;
  ManualKitTimer timer(clock);
  QWidget parent;
  parent.resize(100, 100);
  auto *dot = new PulsingDot(AppPalette::success, 10, timer, &parent);
  dot->move(38, 38); // a 25-point square centred at (50.5, 50.5)
  EXPECT_EQ(dot->size(), QSize(25, 25));
  EXPECT_FALSE(dot->isAnimating()) << "still until it comes on screen";
  // Taking the picture shows the parent, and that is what starts the dot; the clock has not moved,
  // so the halo is still at its first frame.
  const QImage still = test::picture(parent, QSize(100, 100));
  EXPECT_TRUE(dot->isAnimating());
  EXPECT_EQ(dot->haloFrame(), (HaloFrame{1, 0.5}));
  // The square covers x from 38 to 62 and this pixel is at 66, so whatever appears here later can
  // only have been drawn outside the dot's own widget.
  EXPECT_EQ(still.pixelColor(50 + 16, 50).alpha(), 0) << "at scale 1 nothing lies outside the square";

  timer.advance(16ms * 25); // 0.4 s, on a frame boundary
  EXPECT_EQ(dot->haloFrame(), pulsingHaloFrame(400ms));
  EXPECT_GT(dot->haloRect().width(), 25 * dot->haloFrame().scale) << "drawn into the parent, wider than the square";
  QApplication::processEvents();
  const QImage pulsing = parent.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_GT(pulsing.pixelColor(50 + 16, 50).alpha(), 0) << "the halo reaches past the dot's own square";

  // A hidden dot asks for no frames; shown again it carries on with the same cycle.
  dot->hide();
  // The clock moves on while the dot is hidden, but its frame stays at the 400 ms one because no
  // tick reaches it.
  timer.advance(1s);
  EXPECT_EQ(dot->haloFrame(), pulsingHaloFrame(400ms));
  dot->show();
  timer.advance(16ms);
  // The hidden second counts as well: 400 + 1000 + 16 is 1416 ms, which is 16 ms into the second
  // cycle.
  EXPECT_EQ(dot->haloFrame(), pulsingHaloFrame(1416ms));

  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(dot);
  ASSERT_NE(accessible, nullptr);
  EXPECT_TRUE(accessible->state().invisible) << "hidden from assistive technologies";
}

TEST(PulsingDotView, ReduceMotionAtFirstShowKeepsItStill) {
  setReduceMotion(true);
  ManualClock clock;
  ManualKitTimer timer(clock);
  QWidget parent;
  auto *dot = new PulsingDot(AppPalette::ocean, 8, timer, &parent);
  parent.show();
  setReduceMotion(false); // read only when it came on screen
  timer.advance(2s);
  EXPECT_FALSE(dot->isAnimating());
  EXPECT_EQ(dot->haloFrame(), (HaloFrame{1, 0.5}));
  // Standing still must also cost nothing, so no tick may be waiting on the timer.
  EXPECT_EQ(timer.pendingCount(), 0u);
}

TEST(LastUpdatedText, CountsSecondsMinutesAndHours) {
  struct Case {
    // Seconds. Ages below 8, negative ones included, read as "just now"; beyond that the value is
    // cut and not rounded, so 59.9 gives 59s and 3599 gives 59m. Hours do not turn into days:
    // 172800 / 3600 is 48h.
    double age;
    const char *text;
  } cases[] = {
      {-30, "Updated just now"}, {0, "Updated just now"},  {7.9, "Updated just now"}, {8, "Updated 8s ago"},
      {59.9, "Updated 59s ago"}, {60, "Updated 1m ago"},   {3599, "Updated 59m ago"}, {3600, "Updated 1h ago"},
      {90000, "Updated 25h ago"}, {172800, "Updated 48h ago"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.age);
    EXPECT_EQ(lastUpdatedText(c.age), QString::fromUtf8(c.text));
  }
}

TEST_F(KitTest, LastUpdatedLabelAdvancesOnItsFifteenSecondTick) {
  ManualClock clock;
  ManualKitTimer timer(clock);
  QWidget parent;
  auto *label = new LastUpdatedLabel(clock.now(), timer, &parent);
  parent.show();
  EXPECT_EQ(label->text(), QStringLiteral("Updated just now"));
  EXPECT_TRUE(label->isTicking());

  // The caption's text would change at 8 s, but it is rendered on the 15 s tick, so at 14.9 s it
  // still shows the old words.
  timer.advance(14900ms);
  EXPECT_EQ(label->text(), QStringLiteral("Updated just now")) << "nothing changes between ticks";
  timer.advance(100ms);
  EXPECT_EQ(label->text(), QStringLiteral("Updated 15s ago")) << "the first tick after 8 s switches to seconds";
  timer.advance(15s);
  EXPECT_EQ(label->text(), QStringLiteral("Updated 30s ago"));
  // Two more ticks bring the age to 60 s, where minutes take over.
  timer.advance(30s);
  EXPECT_EQ(label->text(), QStringLiteral("Updated 1m ago"));

  // A new date renders at once and keeps the schedule.
  label->setDate(clock.now() - std::chrono::duration<double>(7200));
  EXPECT_EQ(label->text(), QStringLiteral("Updated 2h ago"));
  const Date date = *label->date();
  // Rounded to whole milliseconds because QDateTime takes an integer count; cutting instead could
  // land one millisecond early.
  const auto ms = static_cast<qint64>(std::llround(unixSeconds(date) * 1000));
  EXPECT_EQ(label->accessibleName(), QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat))
      << "read as the date, not the relative text";

  label->setDate(clock.now() + std::chrono::duration<double>(300));
  EXPECT_EQ(label->text(), QStringLiteral("Updated just now")) << "a future date";

  // Clearing the date hides the label, stops its ticks and gives its space back; setting a date
  // again has to undo all three.
  label->setDate(std::nullopt);
  EXPECT_FALSE(label->isVisible());
  EXPECT_FALSE(label->isTicking());
  EXPECT_EQ(label->sizeHint(), QSize(0, 0));
  label->setDate(clock.now());
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(label->isTicking());
}

TEST_F(KitTest, LastUpdatedLabelWithoutADateTakesNoSpace) {
  ManualClock clock;
  ManualKitTimer timer(clock);
  QWidget parent;
  auto *label = new LastUpdatedLabel(std::nullopt, timer, &parent);
  parent.show();
  EXPECT_FALSE(label->isVisible());
  EXPECT_TRUE(label->text().isEmpty());
  // Without a date there is nothing to refresh, so showing the parent must not start the tick.
  EXPECT_EQ(timer.pendingCount(), 0u);
}

TEST_F(KitTest, SlidingTabBarSelectsByPressAndMovesThePill) {
  SlidingTabBar bar({"1D", "1W", "1M", "1W"}, QStringLiteral("1D"), AppPalette::ocean);
  bar.show();
  QApplication::processEvents();
  EXPECT_EQ(bar.items(), (QStringList{"1D", "1W", "1M"})) << "a repeated title shows once";
  // An assertion that ends the test, because the lines below index into the tabs.
  ASSERT_EQ(bar.tabs().size(), 3u);
  EXPECT_EQ(bar.pillRect(), QRectF(bar.tabs()[0]->geometry()));
  EXPECT_EQ(bar.tabs()[0]->textColor(), AppPalette::ice);
  EXPECT_EQ(bar.tabs()[1]->textColor(), AppPalette::mutedText);
  EXPECT_EQ(bar.layout()->contentsMargins(), QMargins(4, 4, 4, 4));

  QSignalSpy changes(&bar, &SlidingTabBar::selectionChanged);
  QTest::mouseClick(bar.tabs()[2], Qt::LeftButton);
  EXPECT_EQ(bar.selection(), QStringLiteral("1M"));
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("1M"));
  EXPECT_EQ(bar.pillRect(), QRectF(bar.tabs()[2]->geometry()));
  EXPECT_EQ(bar.tabs()[2]->textColor(), AppPalette::ice);
  EXPECT_EQ(bar.tabs()[0]->textColor(), AppPalette::mutedText);
  // A second press on the same tab must not emit again, or listeners would reload for a selection
  // that did not change.
  QTest::mouseClick(bar.tabs()[2], Qt::LeftButton);
  EXPECT_EQ(changes.count(), 1) << "pressing the selected tab changes nothing";

  QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(bar.tabs()[2]);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->text(QAccessible::Name), QStringLiteral("1M"));
  EXPECT_EQ(tab->role(), QAccessible::PageTab);
  EXPECT_TRUE(tab->state().selected);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(bar.tabs()[0])->state().selected);

  bar.setSelection(QStringLiteral("1Y"));
  // The pill is an optional rectangle, so callers must check it before reading; it is empty while
  // the selection matches no tab, and then no tab has the selected colour either.
  EXPECT_FALSE(bar.pillRect().has_value()) << "a selection naming no tab shows no pill";
  for (const SlidingTab *each : bar.tabs())
    EXPECT_EQ(each->textColor(), AppPalette::mutedText);
}

TEST(SlidingTabBarMotion, ThePillSlidesBetweenTabs) {
  setReduceMotion(false);
  SlidingTabBar bar({"Equity", "Drawdown"}, QStringLiteral("Equity"), AppPalette::ocean);
  bar.show();
  QApplication::processEvents();
  const QRectF from = bar.tabs()[0]->geometry();
  const QRectF to = bar.tabs()[1]->geometry();
  QTest::mouseClick(bar.tabs()[1], Qt::LeftButton);
  ASSERT_TRUE(bar.animator().isRunning());
  EXPECT_EQ(bar.animator().spring().dampingFraction, 0.82);
  bar.animator().animation().pause();
  // A tenth of the way in is early enough that the spring has left the first tab but not reached
  // the second, although its damping of 0.82 lets it overshoot later.
  bar.animator().animation().setCurrentTime(bar.animator().animation().duration() / 10);
  const QRectF midway = *bar.pillRect();
  EXPECT_GT(midway.left(), from.left());
  EXPECT_LT(midway.left(), to.left());
  EXPECT_NE(bar.tabs()[1]->textColor(), AppPalette::ice) << "the colours change within the same motion";
  bar.animator().animation().setCurrentTime(bar.animator().animation().duration());
  // At the end of the animation the pill must match the tab exactly, with no trace of the
  // overshoot left.
  EXPECT_EQ(*bar.pillRect(), to);
  EXPECT_EQ(bar.tabs()[1]->textColor(), AppPalette::ice);
}

} // namespace
} // namespace lv
