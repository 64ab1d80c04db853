// The detail pane at the journal's smallest sizes: its panels share the height, so the actions row and
// the comparison below it stay on screen however long the run is, and a backtest fills the pane.
#include "tests/app/runs/RunsTestRig.hpp"

#include "app/runs/RunActionsRow.hpp"
#include "app/runs/RunPanelParts.hpp"
#include "app/runs/RunsDetailPane.hpp"
#include "core/backtest/RunComparison.hpp"
#include "core/foundation/Dates.hpp"

#include <QAbstractButton>
#include <QLayout>

#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

using namespace lv::testing;

// The i-th day of 2025 (0-based) as "yyyy-MM-dd".
std::string dayOf2025(int i) { return formatDayGMT(dateFromUnixSeconds(1735689600.0 + 86400.0 * i)); }

// Starts from the not-run summary and gives it an id, a strategy name, three tickers and one point
// per day from 2025-01-01. Equity gains 25 a day and the benchmark 20, so point 299 of a 300-point
// run stands at 107475 against 105980.
BacktestSummary longBacktest(int points) {
  BacktestSummary summary = notRunBacktestSummary();
  summary.runID = "BT-LONG";
  summary.strategyName = "Momentum";
  summary.tickers = {"AAPL", "MSFT", "NVDA"};
  for (int i = 0; i < points; ++i) {
    BacktestPoint point;
    point.id = "p" + std::to_string(i);
    point.date = dayOf2025(i);
    point.equity = 100000 + i * 25.0;
    point.benchmarkEquity = 100000 + i * 20.0;
    // Drawdown cycles through 0 to -0.06 every seven points and the daily return through -0.002 to
    // 0.002 every five. Neither is derived from the equity above, so don't expect the series to
    // agree.
    point.drawdown = -0.01 * (i % 7);
    point.dailyReturn = 0.001 * ((i % 5) - 2);
    point.rollingVolatility = 0.2;
    summary.points.push_back(point);
  }
  return summary;
}

// Fills the panels that can grow: long reasoning on each recommendation, five alerts and, on
// request, 300 backtest points. Without a backtest the run keeps whatever journalRun gave it.
RunDetail longRun(bool withBacktest) {
  RunDetail run = journalRun("RUN-LONG", {"AAPL", "MSFT", "NVDA"});
  for (Recommendation &recommendation : run.recommendations) {
    recommendation.reasoning = "A long thesis that wraps over several lines of the recommendations panel, as real ones do.";
    recommendation.confidence = 70;
  }
  if (withBacktest)
    run.backtest = longBacktest(300);
  for (int i = 1; i <= 5; ++i)
    run.alerts.push_back(AlertItem{"al-" + std::to_string(i), "high", "Alert " + std::to_string(i),
                                   "A run-level change worth a second look before acting on it.", "AAPL"});
  return run;
}

// True when the widget lies wholly inside the root's rectangle, as the root shows it.
bool whollyInside(const QWidget *widget, const QWidget *root) {
  // mapTo needs root to be an ancestor of the widget. Touching root's edge still counts as inside,
  // and isVisibleTo does not depend on root itself being shown.
  const QRect placed(widget->mapTo(root, QPoint(0, 0)), widget->size());
  return root->rect().contains(placed) && widget->isVisibleTo(root);
}

// The shown widget of that name; a rebuilt stack's old panels wait for deletion hidden.
const QWidget *shownChild(const QWidget *root, const char *name) {
  // findChildren searches the whole subtree, so a hidden leftover can come before the live panel;
  // the visibility test skips it. The result is null when no shown widget has the name.
  for (const QWidget *widget : root->findChildren<QWidget *>(QString::fromLatin1(name)))
    if (widget->isVisibleTo(root))
      return widget;
  return nullptr;
}

TEST(RunsDetailPaneFit, EveryActionIsReachableAtTheSmallestSizes) {
  struct Case {
    const char *description;
    QSize size;
    bool withBacktest;
    bool compared;
  };
  const Case cases[] = {
      {"research window minimum, run with a 300-point backtest", {1000, 700}, true, true},
      {"research window minimum, run without a backtest", {1000, 700}, false, false},
      // 1180 x 760 less the shell's sidebar (282) and its menu and toolbar rows.
      {"main window's detail area, run with a backtest", {898, 700}, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Each case gets its own journal, so no selection or leftover panel carries over from the case
    // before.
    JournalRig journal(runPanelParts(std::make_shared<ManualClock>()));
    journal.view->resize(c.size);
    journal.research().selectedRunDetail.set(longRun(c.withBacktest));
    if (c.compared)
      journal.research().runComparison.set(RunComparison{});
    drainEvents();
    // Geometry is read below, so pending events are handled first, then the layout is forced to
    // run, then the events it caused are handled too.
    journal.view->layout()->activate();
    drainEvents();

    const QSize needed = journal.view->minimumSizeHint();
    EXPECT_LE(needed.width(), c.size.width());
    EXPECT_LE(needed.height(), c.size.height());
    // A Qt layout can enlarge a top-level widget to its minimum size, so an unchanged size shows
    // the content did not force it to grow.
    EXPECT_EQ(journal.view->size(), c.size) << "the journal grew past the window";
    RunActionsRow *actions = journal.view->detailPane()->actions();
    ASSERT_NE(actions, nullptr);
    const auto buttons = actions->findChildren<QAbstractButton *>();
    // Stops the loop below from passing on an empty or short list, since hidden buttons are
    // skipped there.
    ASSERT_GE(buttons.size(), 6) << "compare, the paper shortcut and the four exports";
    for (const QAbstractButton *button : buttons) {
      if (button->isVisibleTo(actions)) {
        EXPECT_TRUE(whollyInside(button, journal.view.get())) << button->objectName().toStdString();
      }
    }
    // A panel taller than its share scrolls inside it; the share itself stays in the pane.
    for (const char *name : {"runs_backtest_chart_box", "runs_alerts_box", "runs_recommendations_box",
                             "runs_comparison_panel_box"}) {
      const QWidget *share = shownChild(journal.view.get(), name);
      // An absent panel is passed over here; the three checks after the loop settle which panels
      // must exist.
      if (!share)
        continue;
      // A share squeezed to nothing would show nothing even if its position were fine, so height
      // is checked apart from placement.
      EXPECT_GT(share->height(), 0) << name;
      const QPoint at = share->mapTo(journal.view.get(), QPoint(0, 0));
      EXPECT_TRUE(whollyInside(share, journal.view.get()))
          << name << " is pushed out of the pane: at " << at.x() << "," << at.y() << " size " << share->width() << "x"
          << share->height();
    }
    // longRun always adds alerts, so their box is expected in each case, while the chart and
    // comparison boxes must follow the case's flags in both directions.
    EXPECT_NE(shownChild(journal.view.get(), "runs_alerts_box"), nullptr);
    EXPECT_EQ(shownChild(journal.view.get(), "runs_backtest_chart_box") != nullptr, c.withBacktest);
    EXPECT_EQ(shownChild(journal.view.get(), "runs_comparison_panel_box") != nullptr, c.compared);
  }
}

// Only a backtest is selected here, with no run behind it, so the pane shows the backtest detail
// alone.
TEST(RunsDetailPaneFit, ABacktestFillsThePaneHeight) {
  JournalRig journal(runPanelParts(std::make_shared<ManualClock>()));
  journal.view->resize(1200, 900);
  journal.research().selectedBacktestRun.set(longBacktest(300));
  drainEvents();
  journal.view->layout()->activate();
  drainEvents();
  const QWidget *pane = journal.find("runs_detail_pane");
  const QWidget *detail = journal.find("runs_backtest_detail");
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(detail, nullptr);
  // Space left under the detail, in the pane's coordinates: a pane 800 high with the detail at y
  // 50 and 720 high leaves 30, which passes.
  const int bottomGap = pane->height() - (detail->mapTo(pane, QPoint(0, 0)).y() + detail->height());
  EXPECT_LT(bottomGap, 60) << "the backtest sits in a short box over an empty panel";
  // Filling a 900-high window must not raise the minimum above 700, the height used by the
  // smallest cases above.
  EXPECT_LE(journal.view->minimumSizeHint().height(), 700);
}

} // namespace
} // namespace lv
