// The range selector and the candle chart's clipboard exports: pills, scale toggle, export menu, CSV
// and PNG on the clipboard, and the export message on the timer seam.
#include "app/charts/CandlestickChartView.hpp"
#include "app/charts/ChartExports.hpp"
#include "app/charts/ChartRangeSelector.hpp"
#include "app/kit/KitTimer.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/SelectableButton.hpp"
#include "core/foundation/Clock.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>

namespace lv {
namespace {

using namespace std::chrono_literals;

// Drives the range selector and the candle chart's exports through their widgets and reads the
// results back from the clipboard, the export message and the chart model. Widgets are found by
// object name, so those names are part of what the tests fix. ExportRig loads a chart with candles
// on a manual clock and timer, which lets the tests step through a message's lifetime without
// waiting. pillNames picks out the range buttons by their name prefix, leaving out the scale
// buttons, which share their class. The clipboard is shared by the whole process, so each check
// follows the export it belongs to.
std::vector<QString> pillNames(const ChartRangeSelector &selector) {
  std::vector<QString> names;
  for (const auto *button : selector.findChildren<SelectableButton *>())
    if (button->objectName().startsWith("chart_range_"))
      names.push_back(button->objectName());
  return names;
}

TEST(ChartRangeSelector, OffersItsPillsScalesAndMenuAsGiven) {
  const std::vector<ChartTimeRange> all{ChartTimeRange::m1, ChartTimeRange::m3, ChartTimeRange::m6, ChartTimeRange::ytd,
                                        ChartTimeRange::y1, ChartTimeRange::y5, ChartTimeRange::all};
  ChartRangeSelector full(all, ChartTimeRange::m3, ChartScale::linear, {ChartScale::linear, ChartScale::log}, true, true);
  EXPECT_EQ(pillNames(full), (std::vector<QString>{"chart_range_m1", "chart_range_m3", "chart_range_m6",
                                                   "chart_range_ytd", "chart_range_y1", "chart_range_y5",
                                                   "chart_range_all"}));
  const auto *m3 = full.findChild<SelectableButton *>("chart_range_m3");
  ASSERT_NE(m3, nullptr);
  EXPECT_EQ(m3->accessibleName(), "Range 3M");
  EXPECT_TRUE(m3->isSelected());
  EXPECT_FALSE(full.findChild<SelectableButton *>("chart_range_m1")->isSelected());
  // The scale buttons carry no object name, which is how they are told apart from the pills here;
  // their accessible names identify them.
  std::vector<QString> scales;
  for (const auto *button : full.findChildren<SelectableButton *>())
    if (button->objectName().isEmpty())
      scales.push_back(button->accessibleName());
  EXPECT_EQ(scales, (std::vector<QString>{"Linear scale", "Log scale"}));
  ASSERT_NE(full.exportMenu(), nullptr);
  EXPECT_EQ(full.exportMenu()->objectName(), "chart_export_menu");
  EXPECT_EQ(full.exportMenu()->accessibleName(), "Chart export menu");
  const auto actions = full.exportMenu()->menu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->objectName(), "chart_export_png");
  EXPECT_EQ(actions[0]->text(), "Copy as PNG");
  EXPECT_EQ(actions[1]->objectName(), "chart_export_csv");
  EXPECT_EQ(actions[1]->text(), "Copy data as CSV");

  // The selected range, 3M, is not among those offered, so no pill is selected rather than another
  // one standing in. A missing scale hides the toggle even though a scale is listed, and with both
  // export flags off there is no menu.
  ChartRangeSelector bare({ChartTimeRange::all}, ChartTimeRange::m3, std::nullopt, {ChartScale::linear}, false, false);
  EXPECT_EQ(pillNames(bare), std::vector<QString>{"chart_range_all"});
  EXPECT_FALSE(bare.findChild<SelectableButton *>("chart_range_all")->isSelected());
  EXPECT_EQ(bare.findChildren<SelectableButton *>().size(), 1) << "no scale, no toggle";
  EXPECT_EQ(bare.exportMenu(), nullptr);
  // One export flag is enough for the menu to exist, and it then holds a single action.
  ChartRangeSelector csvOnly({ChartTimeRange::all}, ChartTimeRange::all, std::nullopt, {}, false, true);
  ASSERT_NE(csvOnly.exportMenu(), nullptr);
  EXPECT_EQ(csvOnly.exportMenu()->menu()->actions().size(), 1);
}

TEST(ChartRangeSelector, APillChoiceSlidesTheHighlight) {
  // Reduced motion is switched off explicitly because the test expects a running spring.
  setReduceMotion(false);
  ChartRangeSelector selector({ChartTimeRange::m1, ChartTimeRange::m3, ChartTimeRange::all}, ChartTimeRange::m1,
                              ChartScale::linear, {ChartScale::linear, ChartScale::log}, true, true);
  // The selector gets a size and is shown before the first rectangle is read, so that the pills
  // have been laid out and the start and end positions are real.
  selector.resize(600, 40);
  selector.show();
  const QRectF start = selector.highlightRect();
  // The spy has to be connected before the click, since it records only signals sent after that.
  QSignalSpy chosen(&selector, &ChartRangeSelector::rangeChosen);
  selector.findChild<SelectableButton *>("chart_range_all")->click();
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).value<ChartTimeRange>(), ChartTimeRange::all);
  EXPECT_TRUE(selector.findChild<SelectableButton *>("chart_range_all")->isSelected());
  EXPECT_TRUE(selector.highlightSpring().isRunning());
  EXPECT_EQ(selector.highlightRect(), start) << "the slide starts where the highlight was";
  // Setting the animation's time to its full duration finishes the slide at once, with no real
  // waiting; the highlight must then cover the chosen pill exactly.
  selector.highlightSpring().animation().setCurrentTime(selector.highlightSpring().animation().duration());
  EXPECT_EQ(selector.highlightRect(), QRectF(selector.findChild<QWidget *>("chart_range_all")->geometry()));
}

// The members depend on one another in declaration order: the timer is built on the clock, and the
// view takes the clock and a pointer to the timer. Reordering them would hand out objects not yet
// built, and on destruction the view must go first.
struct ExportRig {
  explicit ExportRig(std::vector<MarketCandle> candles, double height = 340)
      : clock(*parseIso8601("2025-06-15T12:00:00Z")), timer(clock), view(clock, std::nullopt, nullptr, &timer) {
    CandlestickChartInputs inputs;
    inputs.candles = std::move(candles);
    inputs.height = height;
    view.setInputs(inputs);
    // The range is set to all once the inputs are in, and the model is prepared last so that it
    // reflects both.
    view.setRange(ChartTimeRange::all);
    view.prepareIfNeeded();
  }
  ManualClock clock;
  ManualKitTimer timer;
  CandlestickChartView view;
};

TEST(CandlestickChartExport, CsvHoldsEveryLoadedCandleInShortestText) {
  // Prices keep at least one decimal, so 100 becomes "100.0", while the volume stays a whole
  // number. The adjusted close is left empty and has no column.
  ExportRig one({{"2024-01-02", 100, 101.5, 99.25, 101, 1200, std::nullopt}});
  one.view.exportCSV();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "date,open,high,low,close,volume\n2024-01-02,100.0,101.5,99.25,101.0,1200");
  EXPECT_EQ(one.view.lastExportToast(), "Data copied as CSV (1 rows)");

  const auto aapl = testing::recordedAaplDailyCandles();
  ExportRig recorded(aapl);
  recorded.view.exportCSV();
  const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
  // The extra line is the header. No newline ends the text, or the split would give one empty line
  // more.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(aapl.size()) + 1);
  EXPECT_TRUE(lines[1].startsWith(QString::fromStdString(aapl[0].date) + ","));

  // A thousand days are enough for the chart to draw aggregated candles. The export must still
  // write the loaded ones, hence 1,001 lines with the header.
  ExportRig aggregated(testing::risingDays(1000));
  ASSERT_TRUE(aggregated.view.model().isDownsampled());
  aggregated.view.exportCSV();
  EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').size(), 1001) << "one line per loaded candle";
  EXPECT_EQ(aggregated.view.lastExportToast(), "Data copied as CSV (1000 rows)");

  // With no candles the export still succeeds: it replaces the clipboard's text with the bare
  // header and reports 0 rows.
  ExportRig empty({});
  empty.view.exportCSV();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "date,open,high,low,close,volume");
  EXPECT_EQ(empty.view.lastExportToast(), "Data copied as CSV (0 rows)");
}

TEST(CandlestickChartExport, PngLandsOnTheClipboardAtTwicePointSize) {
  ExportRig rig(testing::recordedAaplDailyCandles(), 460);
  rig.view.exportPNG();
  EXPECT_EQ(rig.view.lastExportToast(), "Chart copied as PNG");
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // Decoding the bytes shows that the clipboard holds a real PNG under its MIME type. At two
  // pixels per point, 2264 by 984 pixels is a picture of 1132 by 492 points.
  QImage image;
  ASSERT_TRUE(image.loadFromData(data->data("image/png"), "PNG"));
  EXPECT_EQ(image.size(), QSize(2264, 984));

  QWidget nothing;
  nothing.resize(0, 0);
  EXPECT_FALSE(copyChartAsPNG(nothing, 2)) << "an empty picture is not copied";
}

TEST(CandlestickChartExport, EachMessageClearsWhateverShowsWhenItsTimeIsUp) {
  ExportRig rig(testing::risingDays(20));
  rig.view.exportCSV();
  rig.timer.advance(1s);
  rig.view.exportPNG();
  EXPECT_EQ(rig.view.lastExportToast(), "Chart copied as PNG");
  rig.timer.advance(1500ms);
  EXPECT_EQ(rig.view.lastExportToast(), std::nullopt) << "the first export's timer clears the second message";
  rig.timer.advance(5s);
  EXPECT_EQ(rig.view.lastExportToast(), std::nullopt);
}

TEST(CandlestickChartExport, TheMessageFadesInAndOutWithItsText) {
  setReduceMotion(false);
  ExportRig rig(testing::risingDays(20));
  rig.view.resize(900, 460);
  // A child widget counts as visible only when its parents are shown, so without this the
  // visibility checks on the label would fail.
  rig.view.show();
  auto *note = rig.view.findChild<QLabel *>("chart_export_message");
  ASSERT_NE(note, nullptr);
  auto *fade = note->findChild<WidgetFade *>();
  ASSERT_NE(fade, nullptr);
  EXPECT_FALSE(note->isVisible());
  rig.view.exportCSV();
  EXPECT_TRUE(note->isVisible());
  EXPECT_LT(fade->opacity(), 1) << "the message fades in";
  fade->animation().setCurrentTime(fade->animation().duration());
  EXPECT_EQ(fade->opacity(), 1);
  // From here the view's message and the label differ: lastExportToast is empty as soon as the
  // time is up, while the label keeps its text until the fade ends, so that no blank box fades
  // out.
  rig.timer.advance(2500ms);
  EXPECT_EQ(rig.view.lastExportToast(), std::nullopt);
  EXPECT_TRUE(note->isVisible()) << "it fades out rather than vanishing";
  EXPECT_FALSE(note->text().isEmpty()) << "and keeps its words while it does";
  fade->animation().setCurrentTime(fade->animation().duration());
  EXPECT_FALSE(note->isVisible());
}

// Clicking the pill inside the view must reach the model, not just the button. The visible span of
// 1,900,800 seconds is 22 days of 86,400 seconds.
TEST(CandlestickChartExport, ThePillsChangeTheWindow) {
  ExportRig rig(testing::risingDays(400));
  auto *pill = rig.view.rangeSelector()->findChild<SelectableButton *>("chart_range_m1");
  ASSERT_NE(pill, nullptr);
  pill->click();
  EXPECT_EQ(rig.view.model().range(), ChartTimeRange::m1);
  EXPECT_EQ(rig.view.model().visibleDomainSeconds(), 1'900'800);
  EXPECT_EQ(rig.view.rangeSelector()->findChild<SelectableButton *>("chart_range_y5"), nullptr)
      << "400 days do not offer 5Y";
}

} // namespace
} // namespace lv
