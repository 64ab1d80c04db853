// The home page offscreen: live figures, the ticker search with its refusal, journeys, guide and grid.
#include "app/shell/HomeView.hpp"

#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/StatusRail.hpp"
#include "app/shell/AppShellView.hpp"
#include "app/shell/HomeCards.hpp"
#include "app/shell/ShellValues.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Shows the home page on its own, outside the shell, and settles the rig before a test reads it.
// The view works on the rig's app state, so declare the rig first: locals are destroyed in reverse
// order, and the page then goes before what it reads.
struct Home {
  explicit Home(ShellRig &rig, int width = 1180) : view(rig.app()) {
    view.resize(width, 760);
    view.show();
    rig.settle();
  }
  // Flattens the rail to "label=value" strings in display order. The tests index into the result,
  // with equity at 0 and alerts at 1, so reordering the rail breaks them.
  std::vector<std::string> railValues() const {
    std::vector<std::string> values;
    for (const auto &item : view.statusRail()->items())
      values.push_back(item.label.toStdString() + "=" + item.value.toStdString());
    return values;
  }
  HomeView view;
};

// Reads the rail before and after the stores fill. Nothing settles between the last store change
// and the reading, so the rail has to follow a store's change at once and not on a later event
// loop pass.
TEST(HomeView, TheStatusRailReadsTheStores) {
  ShellRig rig;
  Home home(rig);
  // With no portfolio the rail says "Not loaded" and not a zero amount, while alerts and briefs do
  // start from 0.
  EXPECT_EQ(home.railValues(), (std::vector<std::string>{"Paper equity=Not loaded", "Active alerts=0", "Watchlist=None",
                                                         "Briefs=0"}));

  PortfolioSnapshot portfolio;
  portfolio.equity = 12345.67;
  portfolio.holdings = {PortfolioHolding{}};
  rig.app().portfolioStore.portfolio.set(portfolio);
  // The status match is exact and case-sensitive: "a" and "d" count, "triggered" and "ACTIVE" do
  // not, which gives 2.
  rig.research().priceAlerts.set({alertWithStatus("a", "active"), alertWithStatus("b", "triggered"),
                                  alertWithStatus("c", "ACTIVE"), alertWithStatus("d", "active")});
  rig.selectWatchlist("Core Watchlist", {"MSFT", "AAPL", "NVDA"});
  rig.research().runs.set(std::vector<RunSummary>(3));
  // The equity text comes from the page's own label helper, so this checks that the rail uses it
  // without fixing the number format here.
  EXPECT_EQ(home.railValues(),
            (std::vector<std::string>{"Paper equity=" + portfolioEquityLabel(portfolio), "Active alerts=2",
                                      "Watchlist=Core Watchlist \u00B7 3", "Briefs=3"}));
  const auto &items = home.view.statusRail()->items();
  EXPECT_EQ(items[0].tint, AppPalette::ice);
  EXPECT_EQ(items[1].tint, AppPalette::ember);
  EXPECT_EQ(items[2].tint, AppPalette::ocean);
  EXPECT_EQ(items[3].tint, AppPalette::success);

  // The snapshot still carries 12345.67 and a holding, and now a profile too. A failed load must
  // still win over them, so that a stale figure is never shown as the current one.
  portfolio.dataStatus = "load_error";
  portfolio.profile = PortfolioProfile{};
  rig.app().portfolioStore.portfolio.set(portfolio);
  EXPECT_EQ(home.railValues()[0], "Paper equity=Not loaded");
}

// The button's wording depends on whether the snapshot has holdings or a profile, either being
// enough, and not on its load status. The click leads to the portfolio screen in every case.
TEST(HomeView, ThePortfolioJourneyOpensAPortfolioThatExists) {
  struct Case {
    const char *description;
    bool holding;
    bool profile;
    std::optional<std::string> dataStatus;
    const char *button;
  };
  const Case cases[] = {
      {"none yet", false, false, std::nullopt, "Create portfolio"},
      {"a profile without holdings", false, true, std::nullopt, "Open portfolio"},
      {"holdings without a profile", true, false, std::nullopt, "Open portfolio"},
      {"both", true, true, "ok", "Open portfolio"},
      {"one that failed to load is still there", true, true, "load_error", "Open portfolio"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ShellRig rig;
    Home home(rig);
    PortfolioSnapshot portfolio;
    if (c.holding)
      portfolio.holdings = {PortfolioHolding{}};
    if (c.profile)
      portfolio.profile = PortfolioProfile{};
    portfolio.dataStatus = c.dataStatus;
    rig.app().portfolioStore.portfolio.set(portfolio);
    // Looked up after the store has changed, so the check holds whether the page relabels its
    // button or builds a new one.
    auto *journey = home.view.findChild<QAbstractButton *>("journey_portfolio");
    ASSERT_NE(journey, nullptr);
    EXPECT_EQ(journey->text(), QString::fromUtf8(c.button));
    journey->click();
    EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::portfolio);
  }
}

TEST(HomeView, ShowingThePageReloadsTheAlertRules) {
  // Rules saved on disk before the page appears; the monitor has not run.
  struct Case {
    const char *what;
    std::vector<const char *> tickers;
    std::string shown;
  } cases[] = {{"no rules", {}, "Active alerts=0"}, {"two active rules", {"AAPL", "MSFT"}, "Active alerts=2"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShellRig rig;
    for (const char *ticker : c.tickers)
      rig.base.alerts->create(ticker, "price", "above", 100, "1d", "");
    Home home(rig);
    // Polls because the reload may finish after the page has appeared. With no rules the condition
    // already holds at the rail's starting value, so the two-rule case is the one that proves a
    // reload.
    ASSERT_TRUE(runUntil([&] { return home.railValues()[1] == c.shown; })) << home.railValues()[1];
    EXPECT_EQ(rig.research().priceAlerts().size(), c.tickers.size());
  }
}

TEST(HomeView, TheTickerSearchOpensOnlyATicker) {
  struct Case {
    const char *typed;
    bool byReturn;
    bool buttonEnabled;
    std::optional<std::string> opened; // the chart ticker, when the chart opens
    bool refused;
  };
  // Surrounding blanks are trimmed and letters upper-cased, so "  aapl  " opens AAPL, and a dot is
  // allowed. Blank input disables the button and makes Return do nothing, without a refusal. Other
  // bad input keeps the button enabled and is refused on submit, as with the 17-letter entry.
  const Case cases[] = {
      {"  aapl  ", false, true, "AAPL", false},
      {"brk.b", true, true, "BRK.B", false},
      {"   ", true, false, std::nullopt, false},
      {"", false, false, std::nullopt, false},
      {"AAPL; rm -rf", false, true, std::nullopt, true},
      {"nvda$", true, true, std::nullopt, true},
      {"ABCDEFGHIJKLMNOPQ", false, true, std::nullopt, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    ShellRig rig;
    // A ticker that no case types, so an unwanted change of selection shows up as something other
    // than MSFT.
    rig.app().chartStore.selectedChartTicker.set("MSFT");
    Home home(rig);
    QLineEdit *field = home.view.tickerField();
    EXPECT_EQ(field->objectName(), "home_ticker_search");
    field->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(home.view.openChartButton()->isEnabled(), c.buttonEnabled);
    if (c.byReturn)
      QTest::keyClick(field, Qt::Key_Return);
    else
      home.view.openChartButton()->click();
    // Checked before settling: the switch to the chart screen happens within the click or key
    // press itself, while the ticker and its chart request are only checked afterwards.
    EXPECT_EQ(rig.app().selectedSidebar(), c.opened ? SidebarItem::charts : SidebarItem::home)
        << "the chart screen is asked for at once";
    rig.settle();
    EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), c.opened.value_or("MSFT"));
    if (c.opened)
      EXPECT_GE(rig.chartRequestsFor(*c.opened), 1u) << "the chart loads the ticker";
    else
      EXPECT_EQ(rig.base.chartRequests(), 0u) << "nothing is fetched";
    EXPECT_EQ(home.view.tickerError()->isVisibleTo(&home.view), c.refused);
    if (c.refused) {
      EXPECT_EQ(home.view.tickerError()->text().toStdString(), kInvalidTickerMessage);
    }
    EXPECT_EQ(field->text(), QString::fromUtf8(c.typed)) << "the typed text stays";
    // setText emits textChanged but not textEdited, so the refusal has to clear on any change of
    // the text, not just on typing.
    field->setText(field->text() + "x");
    EXPECT_FALSE(home.view.tickerError()->isVisibleTo(&home.view)) << "editing clears the refusal";
  }
}

TEST(HomeView, OpeningATickerReturnsTheChartToLiveFirst) {
  ShellRig rig;
  ChartStore &chart = rig.app().chartStore;
  std::vector<MarketCandle> candles;
  for (int day = 1; day <= 9; ++day)
    candles.push_back({"2025-08-0" + std::to_string(day), 10, 10, 10, 10, 100, std::nullopt});
  // Replay runs over loaded candles, so the data goes in first; the assertion below makes sure
  // that replay really is on before the page is asked to leave it.
  chart.setChartData(candles);
  chart.startReplay(2);
  ASSERT_TRUE(chart.replayModeEnabled());
  Home home(rig);
  home.view.tickerField()->setText("nvda");
  home.view.openChartButton()->click();
  rig.settle();
  EXPECT_EQ(chart.selectedChartTicker(), "NVDA");
  EXPECT_FALSE(chart.replayModeEnabled()) << "the new ticker's history shows whole";
  // The status still reads as the return to live after the new ticker has been opened, so opening
  // it must not overwrite that message.
  EXPECT_EQ(chart.replayStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Live chart restored"}));
}

TEST(HomeView, JourneysPromisesAndGuideRouteToTheirModules) {
  struct Case {
    QString button;
    SidebarItem selected;
  };
  std::vector<Case> cases = {
      {"journey_portfolio", SidebarItem::portfolio},
      {"journey_research", SidebarItem::dashboard},
      {"journey_alert", SidebarItem::alerts},
  };
  // Button names are built from the item's raw value, so renaming a raw value renames its guide
  // button too. Only the pointer is passed on, which relies on that value being null-terminated.
  for (const SidebarItem item : homeGuideItems())
    cases.push_back({QStringLiteral("guide_") + QString::fromUtf8(toRaw(item).data()), item});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.button.toStdString());
    // A fresh rig for each case, so a selection left by the previous button cannot satisfy the
    // next check.
    ShellRig rig;
    Home home(rig);
    clickNamed(home.view, c.button);
    EXPECT_EQ(rig.app().selectedSidebar(), c.selected);
  }

  // Three different tickers tell the sources apart: MSFT is selected, nvda is typed, and the
  // journey must open AAPL while leaving the typed text alone.
  ShellRig rig;
  rig.app().chartStore.selectedChartTicker.set("MSFT");
  Home home(rig);
  home.view.tickerField()->setText("nvda");
  clickNamed(home.view, "journey_analyze");
  rig.settle();
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::charts);
  EXPECT_EQ(rig.app().chartStore.selectedChartTicker(), "AAPL") << "the journey's fixed ticker";
  EXPECT_EQ(home.view.tickerField()->text(), "nvda");

  EXPECT_EQ(home.view.findChildren<GuideRow *>().size(), 10u) << "no Home, no Settings";
  // These links carry no object name, so they are found by their text. Requiring an empty name
  // skips named buttons with the same caption. One page serves all three, which works because each
  // link selects a different item from the one before.
  const std::pair<const char *, SidebarItem> links[] = {
      {"Macro", SidebarItem::macro}, {"SEC Fundamentals", SidebarItem::financials}, {"Research Journal", SidebarItem::runs}};
  for (const auto &[text, item] : links) {
    SCOPED_TRACE(text);
    QPushButton *link = nullptr;
    for (QPushButton *candidate : home.view.findChildren<QPushButton *>())
      if (candidate->text() == text && candidate->objectName().isEmpty())
        link = candidate;
    ASSERT_NE(link, nullptr);
    link->click();
    EXPECT_EQ(rig.app().selectedSidebar(), item);
  }
}

class HomeKeys : public test::InstalledAppStyle {};

// A module link reached by Tab opens on every key a user opens a link with, not on Space alone.
TEST_F(HomeKeys, TheModuleLinksOpenOnSpaceReturnAndKeypadEnter) {
  const std::pair<const char *, SidebarItem> links[] = {
      {"Charts", SidebarItem::charts}, {"SEC Fundamentals", SidebarItem::financials}, {"Research Journal", SidebarItem::runs}};
  for (const ActivationKey &key : kActivationKeys) {
    for (const auto &[text, item] : links) {
      SCOPED_TRACE(std::string(key.name) + " on " + text);
      ShellRig rig;
      Home home(rig);
      // Qt gives a widget keyboard focus only while its window is active, so the window must be
      // active before the link is focused.
      home.view.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&home.view));
      QPushButton *link = nullptr;
      for (QPushButton *candidate : home.view.findChildren<QPushButton *>())
        if (candidate->text() == text && candidate->objectName().isEmpty())
          link = candidate;
      ASSERT_NE(link, nullptr);
      link->setFocus(Qt::TabFocusReason);
      // The modifiers are passed along because Qt marks keypad keys with a modifier of their own.
      QTest::keyClick(link, key.key, key.modifiers);
      EXPECT_EQ(rig.app().selectedSidebar(), item);
    }
  }
}

TEST(HomeView, AGuideButtonReplacesThePageItSitsOn) {
  ShellRig rig;
  AppShellView shell(rig.context());
  shell.resize(1180, 760);
  shell.show();
  rig.settle();
  // A QPointer turns null when its widget is deleted, which lets the checks below ask about the
  // old page without touching freed memory.
  QPointer<QWidget> home = shell.currentScreen();
  ASSERT_EQ(home->objectName(), "home_view");
  clickNamed(*home, "guide_selection");
  EXPECT_EQ(shell.shownItem(), SidebarItem::selection);
  EXPECT_FALSE(home.isNull()) << "not deleted inside its own button's click";
  EXPECT_FALSE(home->isVisible());
  // A page queued for deletion would still be alive straight after the click, so its survival is
  // checked again once pending work has run.
  rig.settle();
  ASSERT_FALSE(home.isNull()) << "kept for the next visit";
  EXPECT_FALSE(home->isVisible());
  EXPECT_NE(shell.currentScreen(), home.data());
}

TEST(HomeView, TheJourneyGridFitsColumnsOfTwoHundredFifty) {
  struct Case {
    int viewWidth;
    int columns;
  };
  // The page pads its content by 24 on each side.
  const Case cases[] = {{1180, 4}, {1096, 4}, {1095, 3}, {829, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.viewWidth);
    ShellRig rig;
    Home home(rig, c.viewWidth);
    const AdaptiveGrid &grid = *home.view.journeyGrid();
    EXPECT_EQ(grid.width(), c.viewWidth - 48);
    EXPECT_EQ(grid.columnCount(), c.columns);
    EXPECT_EQ(grid.columnCount(), adaptiveColumnCount(grid.width(), kJourneyMinimumWidth, kJourneySpacing));
    // The card is two parents above its button. Adding or removing a container between them makes
    // the size checks measure the wrong widget.
    const QWidget *first = home.view.findChild<QWidget *>("journey_analyze")->parentWidget()->parentWidget();
    EXPECT_GE(first->width(), 250);
    EXPECT_GE(first->height(), 130);
  }
}

TEST(HomeView, NarrowGridsWrapIntoMoreRows) {
  AdaptiveGrid grid(kJourneyMinimumWidth, kJourneySpacing);
  std::vector<QWidget *> cells;
  for (int index = 0; index < 4; ++index) {
    cells.push_back(new QWidget);
    // Gives each row a real height, so that cells in a later row have a larger y than the first
    // cell.
    cells.back()->setMinimumHeight(130);
    grid.addCell(cells.back());
  }
  struct Case {
    int width;
    int columns;
    int secondRowFirstCell; // the index of the first cell in the second row; -1 when there is none
  };
  // The widths sit on both sides of the step from three columns to four, and the last one shrinks
  // the same grid from four columns back to one, so reflow is tested in both directions.
  const Case cases[] = {{400, 1, 1}, {600, 2, 2}, {1047, 3, 3}, {1048, 4, -1}, {500, 1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.width);
    grid.resize(c.width, 600);
    grid.show();
    drainEvents();
    EXPECT_EQ(grid.columnCount(), c.columns);
    // A cell counts as wrapped when it lies below the first one. At 1047 only index 3 does; at
    // 1048 the -1 makes the expectation false for every cell.
    for (int index = 0; index < 4; ++index)
      EXPECT_EQ(cells[index]->y() > cells[0]->y(), c.secondRowFirstCell >= 0 && index >= c.secondRowFirstCell) << index;
  }
}

TEST(HomeView, WhatCanIDoScrollsTheGuideToTheTop) {
  // Without animation the scroll bar reaches its final value within the click, so it can be read
  // without waiting.
  setReduceMotion(true);
  ShellRig rig;
  Home home(rig);
  QScrollBar *bar = home.view.scrollArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the page is taller than the window";
  clickNamed(home.view, "home_what_can_i_do");
  // Measured within the scrolled content, so the result does not depend on how far the page has
  // already moved. The bar cannot pass its maximum, so a guide too near the end of the page stops
  // there instead of reaching the top.
  const int guideTop = home.view.moduleGuide()->mapTo(home.view.scrollArea()->widget(), QPoint(0, 0)).y();
  EXPECT_EQ(bar->value(), std::min(guideTop, bar->maximum()));
  EXPECT_EQ(home.view.moduleGuide()->objectName(), "home_guide");
  setReduceMotion(false);
}

} // namespace
} // namespace lv
