// The tools column on the real screen and coordinator: typed and H/L/C levels, the trend and
// Fibonacci tools with their rows, the level rows with their alert action, and the lower panels.
#include "tests/app/chartworkspace/ChartScreenFixtures.hpp"
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/ChartIconButton.hpp"
#include "app/chartworkspace/ChartIndicatorPanel.hpp"
#include "app/charts/ChartCategoryScale.hpp"
#include "app/chartworkspace/ChartLevelRows.hpp"
#include "app/chartworkspace/ChartMenuField.hpp"
#include "app/chartworkspace/ChartStatusLine.hpp"
#include "app/chartworkspace/ChartToolsPanel.hpp"
#include "app/chartworkspace/ChartToolsValues.hpp"
#include "app/core/ResearchStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "core/foundation/Fmt.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// The shared chart rig plus shortcuts for the tools column. Tests press buttons by object name, as
// a user would, then read the outcome from the chart store, the widgets or the coordinator's
// toast. The ASSERT in press only leaves press itself, so a test goes on after a missing button
// and may report follow-on failures.
struct ToolsScreen : ChartScreenRig {
  ChartToolsPanel &tools() { return *view->toolsPanel(); }
  std::optional<ToastState> toast() const { return coordinator->toast(); }
  // The toast stays set until something replaces it, so a test that expects none has to empty it
  // first.
  void clearToast() { coordinator->toast.set(std::nullopt); }
  void press(const char *name) {
    auto *button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // setText replaces the whole content and emits textChanged but not textEdited, so handlers tied
  // to keystrokes alone are not exercised here.
  void typeLevel(const QString &text) { tools().levelField()->lineEdit()->setText(text); }
};

// Toasts are compared as whole values, so an expectation built here fails on a wrong type as well
// as on a wrong text.
ToastState warning(std::string text) { return {std::move(text), ToastType::warning}; }
ToastState success(std::string text) { return {std::move(text), ToastType::success}; }

// Runs each text through the real field and add button. An accepted level must reach the store
// silently and empty the field; a refused one must leave the store empty, raise its own message
// and keep the text so it can be corrected.
TEST(ChartToolsPanel, TypedLevelTextsAreReadWholeAndLocaleFree) {
  ToolsScreen screen;
  // Exactly one of added and toast is set per row. The refusal branch dereferences toast without a
  // check, so a new row with no added value must supply a message.
  struct Case {
    const char *text;
    std::optional<double> added;
    std::optional<std::string> toast;
  };
  // The rows with a comma, an inner space or a currency sign guard against reading only a leading
  // part: "180,50" must not become 180, and "1,805.00" must not become 1. Blank text is an invalid
  // price, not zero. "nan" must get the finite message although it also fails any
  // greater-than-zero comparison.
  const Case cases[] = {
      {"180.50", 180.5, std::nullopt},
      {"  180.5 \n", 180.5, std::nullopt},
      {"1.805e2", 180.5, std::nullopt},
      {"+42", 42, std::nullopt},
      {"180,50", std::nullopt, "Enter a valid price level"},
      {"180 50", std::nullopt, "Enter a valid price level"},
      {"1,805.00", std::nullopt, "Enter a valid price level"},
      {"$180", std::nullopt, "Enter a valid price level"},
      {"", std::nullopt, "Enter a valid price level"},
      {"   ", std::nullopt, "Enter a valid price level"},
      {"0", std::nullopt, "Price level must be greater than zero"},
      {"-3", std::nullopt, "Price level must be greater than zero"},
      {"inf", std::nullopt, "Price level must be finite"},
      {"nan", std::nullopt, "Price level must be finite"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Several rows add the same 180.5. Without emptying the store, the second of them would be
    // refused as already drawn.
    screen.chart().chartSupportLevels.set({});
    screen.clearToast();
    screen.typeLevel(QString::fromUtf8(c.text));
    screen.press("add_price_level");
    if (c.added) {
      EXPECT_EQ(screen.chart().chartSupportLevels(), (std::vector<double>{*c.added}));
      EXPECT_EQ(screen.toast(), std::nullopt) << "a typed level raises no toast";
      EXPECT_EQ(screen.tools().levelField()->text(), QString());
      // The draft is also held in the view state, so it has to be emptied together with the widget
      // or the old text could come back from it.
      EXPECT_EQ(screen.view->viewState().levelDraft, "");
    } else {
      EXPECT_TRUE(screen.chart().chartSupportLevels().empty());
      EXPECT_EQ(screen.toast(), warning(*c.toast));
      EXPECT_EQ(screen.tools().levelField()->text(), QString::fromUtf8(c.text)) << "the field keeps its text";
    }
  }

  // Near duplicates: within 0.0001 is refused with two decimals, just outside is accepted.
  screen.chart().chartSupportLevels.set({180.50004});
  // The drawn level is 0.00004 away, inside the tolerance. The message shows the price with two
  // decimals, and the field keeps the refused text.
  screen.typeLevel(QStringLiteral("180.5"));
  screen.press("add_price_level");
  EXPECT_EQ(screen.toast(), warning("Price level 180.50 is already drawn"));
  EXPECT_EQ(screen.tools().levelField()->text(), QStringLiteral("180.5"));
  // Here the gap is 0.0002, twice the tolerance, so the second level is stored next to the first.
  screen.chart().chartSupportLevels.set({180.5});
  screen.typeLevel(QStringLiteral("180.5002"));
  screen.press("add_price_level");
  EXPECT_EQ(screen.chart().chartSupportLevels().size(), 2u);
}

// QLineEdit::setText moves the cursor to the end. A refresh that wrote the text back on every
// store change would leave the text equal but push the cursor from 2 to 6, which is why both are
// checked.
TEST(ChartToolsPanel, TheLevelFieldKeepsItsCursorThroughStoreChanges) {
  ToolsScreen screen;
  QLineEdit *edit = screen.tools().levelField()->lineEdit();
  edit->setText(QStringLiteral("181.25"));
  edit->setCursorPosition(2);
  screen.chart().chartSupportLevels.set({90});
  screen.chart().replayStatus.set({DiagnosticSeverity::info, "Replay idle again"});
  EXPECT_EQ(edit->text(), QStringLiteral("181.25"));
  EXPECT_EQ(edit->cursorPosition(), 2);
}

// The button offers the high, close and low of the latest displayed candle. Whatever is new gets
// added and counted; a refusal is reported only when nothing could be added.
TEST(ChartToolsPanel, LatestLevelsCountWhatWasAddedOrNameTheFirstRefusal) {
  ToolsScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData({});
  EXPECT_FALSE(screen.tools().latestLevelsButton()->isVisibleTo(screen.view.get())) << "absent without candles";
  EXPECT_TRUE(screen.shows("clear_price_levels")) << "clear stays, even with no levels";

  std::vector<MarketCandle> candles = screenCandles(3); // last: high 104, low 100, close 102
  chart.setChartData(candles);
  ASSERT_TRUE(screen.tools().latestLevelsButton()->isVisibleTo(screen.view.get()));
  screen.press("add_latest_levels");
  EXPECT_EQ(screen.toast(), success("Added 3 chart levels"));
  EXPECT_EQ(chart.chartSupportLevels(), (std::vector<double>{104, 102, 100}));

  screen.press("add_latest_levels");
  EXPECT_EQ(screen.toast(), warning("Price level 104.00 is already drawn")) << "the high's refusal comes first";

  // With the close moved from 102 to 103, the high 104 and the low 100 are still drawn, so 103 is
  // the single addition. The two refusals stay silent and the count is worded in the singular.
  candles.back().close = 103;
  chart.setChartData(candles);
  screen.press("add_latest_levels");
  EXPECT_EQ(screen.toast(), success("Added 1 chart level"));

  // During a replay the replayed candle counts: the last loaded one is still to come.
  chart.chartSupportLevels.set({});
  // Closes run from 100 to 139 in steps of one, with the high and low two either side. The replay
  // index counts from zero, so index 3 is the candle closing at 103.
  chart.setChartData(screenCandles(40));
  chart.startReplay(3);
  screen.press("add_latest_levels");
  EXPECT_EQ(chart.chartSupportLevels(), (std::vector<double>{105, 103, 101})) << "the cursor's bar, not 141/139/137";

  screen.press("clear_price_levels");
  EXPECT_TRUE(chart.chartSupportLevels().empty());
  EXPECT_FALSE(screen.shows("chart_level_list"));
}

// Walks one screen through the drawing tools in sequence. Drawings stay in the store when new
// candles are loaded, so later counts and indexes build on what earlier steps added.
TEST(ChartToolsPanel, TrendAndFibonacciToolsWithTheirRows) {
  ToolsScreen screen;
  ChartStore &chart = screen.chart();
  // Reads the subtitle afresh on each call, so the same lambda can check the counts before and
  // after drawings are added.
  const auto banner = [&] { return screen.tools().drawingToolsBanner()->banner()->subtitle(); };
  chart.setChartData(screenCandles(1));
  EXPECT_EQ(banner(), QStringLiteral("0 trend \u00B7 0 fib"));
  EXPECT_FALSE(screen.shows("chart_drawing_list"));
  // Both tools need two candles to span a drawing, so a single candle is refused with the same
  // message for each.
  screen.press("add_close_trendline");
  EXPECT_EQ(screen.toast(), warning("At least two candles are required to create this drawing"));
  screen.press("add_recent_fibonacci");
  EXPECT_EQ(screen.toast(), warning("At least two candles are required to create this drawing"));

  chart.setChartData(screenCandles(12));
  screen.press("add_close_trendline");
  EXPECT_EQ(screen.toast(), success("Trendline added"));
  // Pressing again over unchanged candles yields the same drawing, which is refused rather than
  // stacked on top of the first.
  screen.press("add_close_trendline");
  EXPECT_EQ(screen.toast(), warning("This drawing already exists"));
  screen.press("add_recent_fibonacci");
  EXPECT_EQ(screen.toast(), success("Fibonacci retracement added"));
  ASSERT_EQ(chart.chartFibonacciRetracements().size(), 1u);
  EXPECT_EQ(chart.chartFibonacciRetracements()[0].label, "12-bar range");
  screen.press("add_recent_fibonacci");
  EXPECT_EQ(screen.toast(), warning("This drawing already exists"));
  EXPECT_EQ(banner(), QStringLiteral("1 trend \u00B7 1 fib"));

  // Trend lines are listed before Fibonacci ranges. The twelve closes run from 100 to 111, so the
  // range goes from the first low, 98, to the last high, 113.
  ASSERT_EQ(screen.tools().drawingRows().size(), 2u);
  ChartDrawingRow *line = screen.tools().drawingRows()[0];
  EXPECT_EQ(line->titleLabel()->text(), QStringLiteral("Close trend"));
  EXPECT_EQ(line->subtitleLabel()->text(), trendLineSubtitle(chart.chartTrendLines()[0]));
  EXPECT_TRUE(line->subtitleLabel()->text().contains(QString::fromStdString(Fmt::currency(100, 2) + " \u2192 ")));
  EXPECT_EQ(screen.tools().drawingRows()[1]->subtitleLabel()->text(),
            QString::fromStdString(Fmt::currency(98, 2) + "\u2013" + Fmt::currency(113, 2)));

  // 500 candles, replaying near the start: the six bars shown, never one still to come.
  chart.setChartData(screenCandles(500));
  // Index 5 is the sixth candle, closing at 105. The range therefore covers six bars, from the
  // first low of 98 to the cursor's high of 107. Reading the loaded candles instead would take in
  // prices near 600.
  chart.startReplay(5);
  screen.press("add_recent_fibonacci");
  ASSERT_EQ(chart.chartFibonacciRetracements().size(), 2u);
  const FibonacciRetracement &recent = chart.chartFibonacciRetracements()[1];
  EXPECT_EQ(recent.label, "6-bar range");
  EXPECT_EQ(recent.lowPrice, 100 - 2);
  EXPECT_EQ(recent.highPrice, 100 + 5 + 2);
  screen.press("add_close_trendline");
  // The new line ends at another date and price than the twelve-candle one, so it is no duplicate
  // and is added as the second.
  ASSERT_EQ(chart.chartTrendLines().size(), 2u);
  EXPECT_EQ(chart.chartTrendLines()[1].endDate, screenDay(5));
  EXPECT_EQ(chart.chartTrendLines()[1].endPrice, 105) << "the trend line ends at the cursor's close, not 599";

  // Leaves the replay so the flat candles are measured as live data. High, low and open are
  // overwritten because a constant close alone would still leave a spread between high and low.
  chart.returnReplayToLive();
  std::vector<MarketCandle> flat = screenCandles(40, 50, 0);
  for (MarketCandle &candle : flat) {
    candle.high = 50;
    candle.low = 50;
    candle.open = 50;
  }
  chart.setChartData(flat);
  screen.press("add_recent_fibonacci");
  EXPECT_EQ(screen.toast(), warning("Drawing price is invalid: range must span more than one price"));

  // Deleting rows through their buttons.
  const std::size_t rows = screen.tools().drawingRows().size();
  // The first row belongs to a trend line, so the trend lines drop from two to one. The row count
  // is compared with the number taken just before, not with a fixed figure.
  screen.tools().drawingRows().front()->deleteButton()->click();
  drainEvents();
  EXPECT_EQ(chart.chartTrendLines().size(), 1u);
  EXPECT_EQ(screen.tools().drawingRows().size(), rows - 1);
}

// Builds a drawing as the toolbar would leave it, with the same two anchors for every kind, so
// only kind and symbol can influence the counts. Callers supply distinct ids and may replace the
// symbol.
ChartDrawing toolbarDrawing(const std::string &id, ChartDrawingKind kind) {
  ChartDrawing drawing;
  drawing.id = id;
  drawing.kind = kind;
  drawing.start = ChartAnchor{"2025-03-03", 100};
  drawing.end = ChartAnchor{"2025-03-14", 110};
  drawing.symbol = "AAPL";
  return drawing;
}

// The banner adds up two sources: quick drawings made with the panel's buttons and those placed
// with the toolbar. With one of each kind from both sources it must read 2 and 2.
TEST(ChartToolsPanel, DrawingToolsCountEveryDrawingTheObjectsListShows) {
  struct Case {
    const char *description;
    bool closeTrend;
    bool recentFib;
    std::vector<ChartDrawingKind> drawn; // placed with the drawing toolbar
    const char *expected;
    // Rows that leave this out use AAPL. The last row sets another symbol to show that the count
    // does not filter by symbol.
    std::string symbol = "AAPL";
  } cases[] = {
      {"nothing drawn", false, false, {}, "0 trend \u00B7 0 fib"},
      {"a trend drawn on the chart", false, false, {ChartDrawingKind::trendline}, "1 trend \u00B7 0 fib"},
      {"a fib range drawn on the chart", false, false, {ChartDrawingKind::fibonacci}, "0 trend \u00B7 1 fib"},
      {"drawn and quick ones together", true, true, {ChartDrawingKind::trendline, ChartDrawingKind::fibonacci},
       "2 trend \u00B7 2 fib"},
      {"other kinds are no trend or fib", false, false,
       {ChartDrawingKind::ray, ChartDrawingKind::rectangle, ChartDrawingKind::text, ChartDrawingKind::measure},
       "0 trend \u00B7 0 fib"},
      {"a drawing of another symbol, listed too", false, false, {ChartDrawingKind::trendline}, "1 trend \u00B7 0 fib",
       "MSFT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // A new screen per row keeps quick drawings of one case out of the next count.
    ToolsScreen screen;
    ChartStore &chart = screen.chart();
    chart.setChartData(screenCandles(12));
    if (c.closeTrend)
      screen.press("add_close_trendline");
    if (c.recentFib)
      screen.press("add_recent_fibonacci");
    std::vector<ChartDrawing> drawings;
    for (const ChartDrawingKind kind : c.drawn) {
      // The id is taken from the size before the push, giving DR-0, DR-1 and so on, unique within
      // the case.
      drawings.push_back(toolbarDrawing("DR-" + std::to_string(drawings.size()), kind));
      drawings.back().symbol = c.symbol;
    }
    chart.interactiveDrawings.set(drawings);
    drainEvents();
    EXPECT_EQ(screen.tools().drawingToolsBanner()->banner()->subtitle(), QString::fromUtf8(c.expected));
  }
}

// Chips are addressed by position, so reordering them breaks these indexes: 0 toggles the
// 20-period average, which starts selected, and 4 toggles RSI, which starts off.
TEST(ChartToolsPanel, IndicatorChipsToggleTheirIndicator) {
  ToolsScreen screen;
  ChartStore &chart = screen.chart();
  const auto &chips = screen.tools().indicatorChips();
  ASSERT_EQ(chips.size(), 7u);
  EXPECT_EQ(chips[4]->titleLabel()->text(), QStringLiteral("RSI"));
  EXPECT_EQ(chips[4]->tint(), AppPalette::ocean);
  EXPECT_EQ(chips[6]->tint(), AppPalette::ember);
  EXPECT_TRUE(chips[0]->isSelected());
  chips[0]->click();
  EXPECT_FALSE(chart.selectedChartIndicators().contains(ChartIndicator::sma20));
  EXPECT_FALSE(chips[0]->isSelected());
  chips[4]->click();
  EXPECT_TRUE(chart.selectedChartIndicators().contains(ChartIndicator::rsi));
  EXPECT_TRUE(chips[4]->isSelected());
}

TEST(ChartToolsPanel, WorkspaceGroupDrivesMarkersAndComparison) {
  ToolsScreen screen;
  ChartStore &chart = screen.chart();
  ChartToolsPanel &tools = screen.tools();
  EXPECT_TRUE(tools.markersSwitch()->isChecked());
  tools.markersSwitch()->click();
  EXPECT_FALSE(chart.showRecommendationMarkers());
  // Changes the store directly to check the way back: the switch must follow the store as well as
  // drive it.
  chart.showRecommendationMarkers.set(true);
  EXPECT_TRUE(tools.markersSwitch()->isChecked());

  ChartMenuField *compare = tools.compareMenu();
  EXPECT_EQ(compare->value(), QStringLiteral("SPY"));
  QStringList expected;
  for (const std::string &symbol : chart.comparisonTickerOptions())
    expected << QString::fromStdString(symbol);
  EXPECT_EQ(compare->options(), expected);
  ASSERT_TRUE(expected.contains(QStringLiteral("SPY")));
  // A marker message that any refresh replaces. Choosing the symbol already shown leaves the
  // overlay unchanged, so the status is the only visible sign that the comparison ran again.
  chart.comparisonStatus.set({DiagnosticSeverity::info, "before"});
  compare->menu()->findChild<QAction *>(QStringLiteral("SPY"))->trigger();
  screen.settle();
  EXPECT_NE(chart.comparisonStatus().message, "before") << "the shown symbol again still refreshes";
  // Picks an option other than SPY from either end of the list, which works only while at least
  // two options are offered.
  const QString other = expected.front() == QStringLiteral("SPY") ? expected.back() : expected.front();
  compare->menu()->findChild<QAction *>(other)->trigger();
  // Checked before settle on purpose: the overlay must change within the click, while the status
  // is read once the pending work has finished.
  EXPECT_EQ(chart.benchmarkOverlay(), other.toStdString()) << "set at once";
  screen.settle();
  EXPECT_EQ(compare->value(), other);
  EXPECT_EQ(tools.compareStatus()->banner()->subtitle(), QString::fromStdString(chart.comparisonStatus().message));
  EXPECT_EQ(tools.liveTape()->banner()->subtitle(), QString::fromStdString(chart.streamingStatus().message));
}

TEST(ChartLevelRows, IdentifiersKeepTheFullStopAndPricesReadAsFmtShowsThem) {
  // German formatting uses a decimal comma. An object name built with it would end in 1234,50 and
  // lookups by name would miss, while the visible price is still expected with its grouping comma.
  const test::ScopedNumberLocales locales("de_DE.UTF-8", "en_US");
  ASSERT_TRUE(locales.applied()) << "de_DE.UTF-8 is generated by scripts/setup.sh";
  struct Case {
    double level;
    const char *identifier;
    const char *shown;
  };
  const Case cases[] = {{1234.5, "1234.50", "1,234.50"}, {180.5, "180.50", "180.50"}, {0.004, "0.00", "0.00"}};
  ToolsScreen screen;
  screen.chart().setChartData({});
  std::vector<double> levels;
  for (const Case &c : cases)
    levels.push_back(c.level);
  screen.chart().chartSupportLevels.set(levels);
  drainEvents();
  const std::vector<ChartLevelRow *> rows = screen.tools().levelRows();
  // Must stop the test on a mismatch, because the loop uses one index for both rows and cases.
  // Rows are expected in the order of the table.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(rows[i]->objectName(), QStringLiteral("chart_level_row_") + QLatin1String(c.identifier));
    for (const char *prefix : {"create_alert_for_level_", "remove_level_"})
      EXPECT_NE(screen.find((std::string(prefix) + c.identifier).c_str()), nullptr) << prefix;
    EXPECT_EQ(rows[i]->priceLabel()->text(), QLatin1String(c.shown));
  }
}

// A level reads Above only when it is strictly higher than the last displayed close. Equality, no
// candles and an unusable close all give Below.
TEST(ChartLevelRows, DirectionFollowsTheLastDisplayedClose) {
  ToolsScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData({});
  chart.chartSupportLevels.set({180.5, 175, 170});
  const auto directions = [&] {
    std::vector<QString> texts;
    for (ChartLevelRow *row : screen.tools().levelRows())
      texts.push_back(row->directionLabel()->text());
    return texts;
  };
  EXPECT_EQ(directions(), (std::vector<QString>{"Below", "Below", "Below"})) << "no candles";
  ASSERT_NE(screen.find("create_alert_for_level_180.50"), nullptr);
  ASSERT_NE(screen.find("remove_level_180.50"), nullptr);
  EXPECT_EQ(screen.tools().levelRows()[0]->priceLabel()->text(), QString::fromStdString(Fmt::decimal(180.5, 2)));

  chart.setChartData(screenCandles(76, 100, 1)); // last close 175
  // The level 175 equals the last close and so reads Below; only 180.5 is higher.
  EXPECT_EQ(directions(), (std::vector<QString>{"Above", "Below", "Below"}));
  chart.startReplay(10); // replayed close 110
  EXPECT_EQ(directions(), (std::vector<QString>{"Above", "Above", "Above"}));

  // Ordering comparisons with NaN are false, so a broken close must not turn a level into an
  // "above" alert.
  std::vector<MarketCandle> broken = screenCandles(3);
  broken.back().close = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(levelAlertCondition(1, broken), "below");

  chart.returnReplayToLive();
  screen.find<QAbstractButton>("remove_level_175.00")->click();
  drainEvents();
  EXPECT_EQ(chart.chartSupportLevels(), (std::vector<double>{180.5, 170}));
  EXPECT_EQ(screen.tools().levelRows().size(), 2u);
}

TEST(ChartLevelRows, AnAlertDuringReplayIsRefusedAndTheDraftUntouched) {
  ToolsScreen screen;
  ChartStore &chart = screen.chart();
  ResearchStore &research = screen.coordinator->researchStore;
  chart.setChartData(screenCandles(20));
  chart.chartSupportLevels.set({150});
  // Recognisable values stand in the draft so that any write by the row shows up, even when the
  // alert itself is refused.
  research.alertDraftTicker.set("KEEP");
  research.alertDraftPrice.set("1.23");
  research.alertDraftNote.set("mine");
  chart.startReplay(4);
  screen.find<QAbstractButton>("create_alert_for_level_150.00")->click();
  screen.settle();
  EXPECT_EQ(screen.toast(), warning("Return to live before creating price alerts from chart levels."));
  EXPECT_EQ(research.alertDraftTicker(), "KEEP");
  EXPECT_EQ(research.alertDraftPrice(), "1.23");
  EXPECT_EQ(research.alertDraftNote(), "mine");
  // This field was not preset. The replayed close is 104, so a row that had filled in the draft
  // for level 150 would have written "above" here.
  EXPECT_EQ(research.alertDraftCondition(), "below");
  EXPECT_TRUE(screen.rig.alerts->snapshot().alerts.empty());
}

// Follows a level from its row through the alert draft to the stored alert, checking ticker and
// interval as well as price, condition and note.
TEST(ChartLevelRows, ALevelBecomesAStoredAlertAtItsOwnPrice) {
  ToolsScreen screen;
  ChartStore &chart = screen.chart();
  ResearchStore &research = screen.coordinator->researchStore;
  chart.setChartData(screenCandles(76, 100, 1)); // last close 175
  chart.selectedChartTicker.set("MSFT");
  chart.selectedChartInterval.set("1h");

  // The draft as the row writes it, seen before the coordinator takes it over.
  std::vector<std::string> seen;
  // The coordinator empties price and note after storing, so the filled draft can only be caught
  // while the store reports changes. The filter skips drafts that are half written or already
  // cleared, and the last match is kept.
  QObject::connect(&research, &ObservableStore::changed, [&] {
    if (research.alertDraftNote().starts_with("Chart level") && !research.alertDraftPrice().empty())
      seen = {research.alertDraftTicker(), research.alertDraftMetric(), research.alertDraftInterval(),
              research.alertDraftCondition(), research.alertDraftPrice(), research.alertDraftNote()};
  });
  chart.chartSupportLevels.set({400, 0.0456});
  screen.find<QAbstractButton>("create_alert_for_level_400.00")->click();
  screen.settle();
  EXPECT_EQ(seen, (std::vector<std::string>{"MSFT", "price", "1h", "above", "400.00", "Chart level 400.00"}));
  std::vector<PriceAlert> stored = screen.rig.alerts->snapshot().alerts;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].ticker, "MSFT");
  EXPECT_EQ(stored[0].condition, "above");
  EXPECT_EQ(stored[0].targetPrice, 400);
  EXPECT_EQ(stored[0].note, "Chart level 400.00");
  EXPECT_EQ(research.alertDraftPrice(), "") << "the coordinator clears price and note on success";

  // A sub-dollar level keeps its own price rather than "%.2f" of it.
  screen.find<QAbstractButton>("create_alert_for_level_0.05")->click();
  screen.settle();
  // The button's name rounds the level to 0.05, but the draft must carry 0.0456. Taking the price
  // from the name would store an alert at the wrong level.
  EXPECT_EQ(seen[4], "0.0456");
  EXPECT_EQ(seen[5], "Chart level 0.0456");
  stored = screen.rig.alerts->snapshot().alerts;
  ASSERT_EQ(stored.size(), 2u);
  // Finds the alert by its price, so the check does not depend on the order in which alerts are
  // stored.
  const auto subDollar = std::find_if(stored.begin(), stored.end(), [](const PriceAlert &alert) { return alert.targetPrice < 1; });
  ASSERT_NE(subDollar, stored.end());
  EXPECT_EQ(subDollar->targetPrice, 0.0456);
  EXPECT_EQ(subDollar->condition, "below");
}

// Three texts for one level. The draft has at least two decimals and as many more as needed to
// read back as the same number, so 400 gives 400.00 and 12.345 stays whole. The identifier is cut
// to two decimals, making 12.345 into 12.35, and the row text follows Fmt.
TEST(ChartLevelRows, AlertDraftPriceTextReadsBackAsTheLevel) {
  struct Case {
    double level;
    const char *draft;
    const char *identifier;
  };
  const Case cases[] = {{180.5, "180.50", "180.50"},   {400, "400.00", "400.00"},    {0.0456, "0.0456", "0.05"},
                        {0.001, "0.001", "0.00"},      {12.345, "12.345", "12.35"}, {1.0 / 3, "0.3333333333333333", "0.33"},
                        {12345.678, "12345.678", "12345.68"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.draft);
    EXPECT_EQ(alertDraftLevelText(c.level), c.draft) << "the draft price never takes the locale";
    EXPECT_EQ(levelIdentifierText(c.level), QString::fromLatin1(c.identifier)) << "identifiers never take the locale";
    EXPECT_EQ(levelText(c.level), QString::fromStdString(Fmt::decimal(c.level, 2))) << "the row shows two decimals";
  }
}

TEST(ChartIndicatorPanels, NativeOnlyWithTheirLabels) {
  ToolsScreen screen;
  ChartStore &chart = screen.chart();
  chart.setChartData(screenCandles(120, 100, 0.5));
  // Selecting the indicators is not enough: the panels stay hidden until the native renderer is
  // chosen below.
  chart.selectedChartIndicators.set({ChartIndicator::rsi, ChartIndicator::macd});
  EXPECT_FALSE(screen.shows("chart_rsi_panel")) << "the web page draws them itself";
  EXPECT_FALSE(screen.shows("chart_macd_panel"));
  chart.chartRenderer.set(ChartRenderer::native);
  ASSERT_TRUE(screen.shows("chart_rsi_panel"));
  ASSERT_TRUE(screen.shows("chart_macd_panel"));
  const std::vector<RollingMetricPoint> rsi = chart.displayedRSIPoints();
  // Guards the later use of rsi.back(), which is undefined on an empty vector.
  ASSERT_FALSE(rsi.empty());
  EXPECT_EQ(screen.view->rsiPanel()->chart()->values().size(), rsi.size());
  EXPECT_EQ(screen.view->rsiPanel()->chart()->accessibleName(),
            QString::asprintf("RSI indicator: %d data points, latest value %.2f.", static_cast<int>(rsi.size()), rsi.back().value));
  chart.startReplay(40);
  EXPECT_EQ(screen.view->rsiPanel()->chart()->values().size(), chart.displayedRSIPoints().size()) << "stops at the cursor";
  chart.selectedChartIndicators.set({ChartIndicator::macd});
  EXPECT_FALSE(screen.shows("chart_rsi_panel"));

  ChartIndicatorPanel empty(QStringLiteral("RSI"), AppPalette::ember);
  EXPECT_EQ(empty.chart()->accessibleName(), QStringLiteral("RSI indicator \u2014 no data"));
  // 119 points of 50 and a final 61.237 make 120, so the name must report the last value, rounded
  // to 61.24, and not an average or the first one.
  IndicatorValues values;
  for (int index = 0; index < 119; ++index)
    values.emplace_back(QString::number(index), 50);
  values.emplace_back(QStringLiteral("last"), 61.237);
  empty.setValues(values);
  EXPECT_EQ(empty.chart()->accessibleName(), QStringLiteral("RSI indicator: 120 data points, latest value 61.24."));
  // The panel is never shown, so it needs an explicit size; grab then renders it into a pixmap and
  // runs the painting code.
  empty.resize(400, 200);
  empty.grab(); // paints without a fault
}

// The scale is filled while the marks are built. The first date takes slot 0 and the second slot
// 1; the third value repeats the first date, so it still gets its own mark but lands back on x 0.
TEST(ChartIndicatorPanels, MarksUseTheLabelsAsCategories) {
  ChartCategoryScale scale;
  const IndicatorValues values = {{"2024-01-02", 40}, {"2024-01-03", 55}, {"2024-01-02", 60}};
  const std::vector<ChartMark> marks = indicatorPanelMarks(QStringLiteral("MACD"), values, AppPalette::ocean, scale);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(scale.size(), 2) << "a repeated label is one slot";
  EXPECT_EQ(marks[2].x, 0);
  EXPECT_EQ(marks[1].yHigh, 55);
  EXPECT_EQ(marks[0].lineWidth, 2);
  EXPECT_EQ(marks[0].color, AppPalette::ocean);
  EXPECT_EQ(marks[0].yHighName, QStringLiteral("MACD"));
}

} // namespace
} // namespace lv
