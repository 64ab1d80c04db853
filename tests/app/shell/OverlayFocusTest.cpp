// Tab inside a card laid over the window (the first-run card, the command palette) stays in that card.
#include "app/core/AppCoordinator.hpp"
#include "app/onboarding/OnboardingPresentation.hpp"
#include "app/onboarding/OnboardingView.hpp"
#include "app/palette/PaletteCommands.hpp"
#include "app/shell/AppShellView.hpp"
#include "app/shell/ShellSidebar.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"
#include "tests/app/shell/ShellSweepSupport.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <cstddef>
#include <set>
#include <string>

namespace lv {
namespace {

using namespace lv::testing;

// Checks that an overlay card keeps keyboard focus to itself while the page beneath stays in
// place. Each case opens its card over a freshly built shell; the test then looks for focus in the
// card, forces it onto a sidebar row and expects it back, and finally tabs many times in both
// directions. The event loop is settled after every step that can move focus, and focus is read
// again each time, because the card may correct it late.
class OverlayFocus : public test::InstalledAppStyle {};

TEST_F(OverlayFocus, TabGoesRoundTheCardOverThePageAndNeverIntoThePageBeneath) {
  const struct Case {
    const char *what;
    // Installs the overlay and returns its widget at once, without a settle between. The lambda
    // may keep a reference to the coordinator because the rig is declared before the view and
    // outlives it.
    std::function<QWidget *(ShellRig &, AppShellView &)> open;
    std::size_t leastStops; // the controls Tab reaches in turn: the palette has its search field only
  } cases[] = {
      {"first-run card",
       [](ShellRig &rig, AppShellView &view) {
         AppCoordinator &coordinator = rig.app();
         view.setOnboardingOverlay(makeOnboardingOverlayFactory(
             coordinator, [&coordinator](OnboardingPresentation presentation, QWidget *parent) -> QWidget * {
               return new OnboardingView(coordinator, std::move(presentation), parent);
             }));
         return view.onboardingOverlay();
       },
       2},
      {"command palette",
       [](ShellRig &rig, AppShellView &view) {
         rig.app().settingsStore.hasCompletedOnboarding.set(true);
         view.setPaletteOverlay(makeCommandPaletteFactory(rig.app(), ShellOperations{}));
         rig.app().isCommandPalettePresented.set(true);
         return view.paletteOverlay();
       },
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig and view for each case, so that no overlay, store value or focus carries over.
    ShellRig rig;
    rig.selectWatchlist("Core Watchlist", {"AAPL", "MSFT"});
    AppShellView view(rig.context());
    // QApplication::focusWidget() gives a widget only while one of the application's windows is
    // active, so nothing below would mean anything if this failed.
    ASSERT_TRUE(showActiveAtMinimumSize(view));
    rig.settle();
    QWidget *card = c.open(rig, view);
    ASSERT_NE(card, nullptr);
    rig.settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget())) << "the card takes the keyboard when it opens";
    // Focus the program puts beneath the card (the focused button of a step that went away moves it
    // on along the chain) comes back into the card.
    view.sidebar()->row(SidebarItem::home)->setFocus(Qt::TabFocusReason);
    rig.settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget())) << "focus stayed beneath the card";
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      SCOPED_TRACE(modifiers == Qt::NoModifier ? "Tab" : "Shift+Tab");
      // Kept per direction, so Tab and Shift+Tab must each reach the required number of controls.
      std::set<QWidget *> visited;
      // Forty presses go round a small card many times, twenty rounds for one with two stops, so
      // the wrap at either end is crossed again and again.
      for (int press = 0; press < 40; ++press) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_Tab, modifiers);
        rig.settle();
        focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Stops at the first escape, because later presses would start from the page beneath and
        // say nothing about the card.
        ASSERT_TRUE(card->isAncestorOf(focused))
            << "Tab went on to " << focused->metaObject()->className() << " "
            << focused->objectName().toStdString() << " beneath the card";
        visited.insert(focused);
      }
      // A count of two shows that Tab really moves within the first-run card. The palette's one is
      // met by its first press, so there the check inside the loop carries the weight.
      EXPECT_GE(visited.size(), c.leastStops) << "Tab goes round the card's controls";
    }
  }
}

} // namespace
} // namespace lv
