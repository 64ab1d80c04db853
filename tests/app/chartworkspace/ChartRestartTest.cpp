// What a user adds on the Charts screen comes back after a restart, whichever control added it:
// each tool of the drawing toolbar, the tools column's buttons and level field, an indicator chip,
// the study library, a saved layout and the comparison symbol. The screen and its stores are made again on the same folders.
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/ChartMenuField.hpp"
#include "app/chartworkspace/ChartToolsPanel.hpp"
#include "app/chartworkspace/ChartToolsValues.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/PremiumTextField.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Adds things to a Charts screen through its controls, makes the screen again on the same folders
// and checks that the stores hold the same things. Each entry in a list of controls pairs an
// action with a count read from a snapshot of the stores. The count has to grow by one when the
// action runs and be the same after the restart; whole snapshots are then compared for content.
// The controls work on one screen in turn, so what they add piles up and only differences in the
// counts mean anything. Removals are checked last, across a second restart.
void pressControl(ChartScreenRig &screen, const char *name) {
  auto *button = screen.find<QAbstractButton>(name);
  ASSERT_NE(button, nullptr) << name;
  button->click();
  drainEvents();
}

// Only fills the field; the caller still has to press the button that takes the text.
void typeInto(ChartScreenRig &screen, const char *field, const QString &text) {
  auto *edit = screen.find<PremiumTextField>(field);
  ASSERT_NE(edit, nullptr) << field;
  edit->lineEdit()->setText(text);
}

// What the user added, as the stores hold it and as the screen says it.
struct Kept {
  std::vector<ChartDrawing> drawings;
  std::vector<ChartTrendLine> trendLines;
  std::vector<FibonacciRetracement> retracements;
  std::vector<double> levels;
  std::set<ChartIndicator> indicators;
  std::vector<ChartStudyConfig> studies;
  std::vector<ChartLayout> layouts;
  // The line the screen derives from the store, kept as text so that the wording is compared too.
  QString drawingToolsLine;
  std::string comparison;
};

// The values fill the struct by position, so their order has to follow the order of its fields.
Kept kept(ChartScreenRig &screen) {
  const ChartStore &chart = screen.chart();
  return {chart.interactiveDrawings(),     chart.chartTrendLines(), chart.chartFibonacciRetracements(),
          chart.chartSupportLevels(),      chart.selectedChartIndicators(), chart.selectedStudies(),
          chart.savedChartLayouts(),       drawingToolsSubtitle(chart),     chart.benchmarkOverlay()};
}

TEST(ChartRestart, EverythingAddedByAnyControlComesBack) {
  ChartScreenRig screen;
  // A copy: `from` and `to` point into it, and one of the count closures reads `to` after the
  // restart has replaced the store.
  const std::vector<MarketCandle> candles = screen.chart().chartCandles();
  // The start anchor is taken 30 candles from the end, which needs at least that many; with 40 it
  // would be index 10.
  ASSERT_GE(candles.size(), 40u);
  const MarketCandle &from = candles[candles.size() - 30];
  const MarketCandle &to = candles.back();

  struct Control {
    const char *description;
    std::function<void()> add;
    // The kept object it adds, read from a store snapshot: how many there are.
    std::function<std::size_t(const Kept &)> count;
  };
  std::vector<Control> controls;
  // Each kind gets an entry of its own. The closures take the kind by value because they run after
  // this loop has ended.
  for (const ChartDrawingKind kind : allChartDrawingKinds())
    controls.push_back({"a drawing by the toolbar's tool", [&, kind] { screen.placeDrawing(kind, {from.date, from.close}, {to.date, to.close}); },
                        [kind](const Kept &k) {
                          // Counts only drawings of this kind, so a tool that placed another kind
                          // would fail its entry.
                          return static_cast<std::size_t>(std::count_if(k.drawings.begin(), k.drawings.end(),
                                                                        [kind](const ChartDrawing &d) { return d.kind == kind; }));
                        }});
  controls.push_back({"the tools column's Trend", [&] { pressControl(screen, "add_close_trendline"); },
                      [](const Kept &k) { return k.trendLines.size(); }});
  controls.push_back({"the tools column's Fib", [&] { pressControl(screen, "add_recent_fibonacci"); },
                      [](const Kept &k) { return k.retracements.size(); }});
  // The level is looked for by value, so levels from other controls do not disturb the count. The
  // typed text and the literal have to give the same double.
  controls.push_back({"a typed price level",
                      [&] {
                        typeInto(screen, "chart_price_level_field", QStringLiteral("123.45"));
                        pressControl(screen, "add_price_level");
                      },
                      [](const Kept &k) { return static_cast<std::size_t>(std::count(k.levels.begin(), k.levels.end(), 123.45)); }});
  // One press adds several levels, so only those equal to the latest close are counted, and
  // exactly one more is expected.
  controls.push_back({"the latest bar's H/L/C levels", [&] { pressControl(screen, "add_latest_levels"); },
                      [&to](const Kept &k) {
                        return static_cast<std::size_t>(std::count(k.levels.begin(), k.levels.end(), to.close));
                      }});
  // A set either holds the indicator or not, so the count is 0 or 1 and RSI has to be off when the
  // entry runs.
  controls.push_back({"the RSI chip", [&] { pressControl(screen, "chart_indicator_rsi"); },
                      [](const Kept &k) { return static_cast<std::size_t>(k.indicators.contains(ChartIndicator::rsi)); }});
  controls.push_back({"the study library's Add", [&] { pressControl(screen, "study_add"); },
                      [](const Kept &k) { return k.studies.size(); }});
  controls.push_back({"a saved layout",
                      [&] {
                        typeInto(screen, "chart_layout_name_field", QStringLiteral("Pre-trade review"));
                        pressControl(screen, "chart_save_layout");
                      },
                      [](const Kept &k) { return k.layouts.size(); }});
  controls.push_back({"the Compare menu's QQQ",
                      [&] {
                        auto *compare = screen.find<ChartMenuField>("chart_compare_menu");
                        ASSERT_NE(compare, nullptr);
                        // The entry is found by its object name and triggered directly, without
                        // opening the menu.
                        QAction *entry = compare->menu()->findChild<QAction *>(QStringLiteral("QQQ"));
                        ASSERT_NE(entry, nullptr);
                        entry->trigger();
                        // Draining events is not enough here: this waits until the only active
                        // tasks left are those that wait on the hand-driven timers.
                        screen.settle();
                      },
                      [](const Kept &k) { return static_cast<std::size_t>(k.comparison == "QQQ"); }});

  for (const Control &control : controls) {
    // The count is taken just before the action, so what earlier controls added does not matter.
    const std::size_t before = control.count(kept(screen));
    control.add();
    EXPECT_EQ(control.count(kept(screen)), before + 1) << control.description << " added nothing";
  }
  const Kept beforeQuit = kept(screen);

  screen.restart();
  const Kept afterStart = kept(screen);
  // This pass names the control whose object is missing; the comparisons after it check the
  // contents.
  for (const Control &control : controls)
    EXPECT_EQ(control.count(afterStart), control.count(beforeQuit)) << control.description << " did not come back";
  EXPECT_EQ(afterStart.drawings, beforeQuit.drawings);
  EXPECT_EQ(afterStart.trendLines, beforeQuit.trendLines);
  EXPECT_EQ(afterStart.retracements, beforeQuit.retracements);
  EXPECT_EQ(afterStart.levels, beforeQuit.levels);
  EXPECT_EQ(afterStart.indicators, beforeQuit.indicators);
  EXPECT_EQ(afterStart.studies, beforeQuit.studies);
  EXPECT_EQ(afterStart.layouts, beforeQuit.layouts);
  EXPECT_EQ(afterStart.drawingToolsLine.toStdString(), beforeQuit.drawingToolsLine.toStdString());
  // Compared with a fixed symbol, so two equally empty snapshots could not pass.
  EXPECT_EQ(afterStart.comparison, "QQQ");
  EXPECT_EQ(screen.find<ChartMenuField>("chart_compare_menu")->value(), "QQQ") << "the menu's face says it too";

  // Taking them away is kept the same way.
  screen.chart().removeTrendLine(afterStart.trendLines.front().id);
  pressControl(screen, "clear_price_levels");
  drainEvents();
  // The second restart shows that the removals were stored as well; otherwise the old line and
  // levels would come back.
  screen.restart();
  EXPECT_TRUE(screen.chart().chartTrendLines().empty());
  EXPECT_TRUE(screen.chart().chartSupportLevels().empty());
}

} // namespace
} // namespace lv
