// The indexed comparison panel: its marks from the store's displayed series, the axis labels, and the
// banner in place of the chart when the comparison cannot be drawn.
#include "tests/app/chartworkspace/ChartScreenFixtures.hpp"
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/ChartComparisonPanel.hpp"
#include "app/charts/DataColor.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "core/charts/ComparisonSeries.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QLabel>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Feeds short price series into a chart store and checks what the comparison panel draws from
// them. Candles here are flat and dated one day apart from a chosen first day, so indexed values
// and dates can be worked out by hand. Helpers then pull the values and dates of each line back
// out of the chart's marks. Most tests use a panel on a bare store, and the last one uses the
// whole charts screen.
std::vector<MarketCandle> closes(std::vector<double> values, int firstDay = 0) {
  std::vector<MarketCandle> candles;
  for (std::size_t index = 0; index < values.size(); ++index) {
    const double close = values[index];
    candles.push_back({screenDay(firstDay + static_cast<int>(index)), close, close, close, close, 1000, std::nullopt});
  }
  return candles;
}

// The values of each line of the marks, by series.
std::map<QString, std::vector<double>> lineValues(const std::vector<ChartMark> &marks) {
  // Marks of other kinds, such as the base rule, are skipped. Points keep the order in which the
  // marks were emitted, so front() is the first point drawn.
  std::map<QString, std::vector<double>> lines;
  for (const ChartMark &mark : marks)
    if (mark.kind == ChartMarkKind::line)
      lines[mark.series].push_back(mark.yHigh);
  return lines;
}

// Each line mark must carry an x, since it is dereferenced unchecked. The values are in seconds,
// as the day arithmetic in the first test relies on.
std::vector<double> lineDates(const std::vector<ChartMark> &marks, const QString &series) {
  std::vector<double> dates;
  for (const ChartMark &mark : marks)
    if (mark.kind == ChartMarkKind::line && mark.series == series)
      dates.push_back(*mark.x);
  return dates;
}

void expectValues(const std::vector<double> &actual, const std::vector<double> &expected) {
  // A size mismatch returns here, before the loop could read past the shorter vector.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t index = 0; index < actual.size(); ++index)
    EXPECT_NEAR(actual[index], expected[index], 1e-9) << "point " << index;
}

// Member order matters: the store is built from the defaults and the panel from the store.
// Destruction runs in reverse, so the panel goes before the store it was built on.
struct PanelRig {
  UserDefaults defaults;
  ChartStore store{defaults};
  ChartComparisonPanel panel{store};
  PanelRig() {
    store.selectedChartTicker.set("MSFT");
    panel.resize(700, 300);
    panel.show();
  }
};

TEST(ChartComparisonPanel, IndexesEachSeriesToItsOwnFirstPoint) {
  PanelRig rig;
  rig.store.setChartData(closes({50, 55, 60}));
  rig.store.setComparisonData("SPY", closes({400, 380, 440}, 10));
  ASSERT_TRUE(rig.panel.chart()->isVisibleTo(&rig.panel));
  EXPECT_EQ(rig.panel.banner(), nullptr);
  const std::vector<ChartMark> &marks = rig.panel.chart()->marks();
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks.front().kind, ChartMarkKind::horizontalRule) << "the base rule is drawn first";
  EXPECT_EQ(marks.front().yLow, 100);
  EXPECT_EQ(marks.front().yLowName, "Base");
  EXPECT_EQ(marks.front().dash, (QVector<qreal>{4, 4}));
  EXPECT_EQ(marks.front().color, DataColor::gridline());

  const auto lines = lineValues(marks);
  // Each close is divided by the first of its own series and multiplied by 100: 55 / 50 gives 110
  // and 60 / 50 gives 120. For the benchmark, 380 / 400 gives 95 and 440 / 400 gives 110.
  expectValues(lines.at("primary"), {100, 110, 120});
  expectValues(lines.at("benchmark"), {100, 95, 110});
  const std::vector<double> primaryDates = lineDates(marks, "primary");
  const std::vector<double> benchmarkDates = lineDates(marks, "benchmark");
  // The benchmark candles begin at day 10, and their line is neither shifted nor rebased to the
  // primary's first date.
  EXPECT_EQ(benchmarkDates.front() - primaryDates.front(), 10 * 86'400.0) << "the later benchmark starts at 100 on its own date";
  for (const ChartMark &mark : marks) {
    if (mark.kind != ChartMarkKind::line)
      continue;
    const bool primary = mark.series == "primary";
    EXPECT_EQ(mark.yHighName, primary ? "MSFT" : "SPY");
    EXPECT_EQ(mark.color, primary ? DataColor::accent() : DataColor::baseline());
    EXPECT_EQ(mark.lineWidth, primary ? 2.2 : 1.8);
    // Only the benchmark is dashed, so the two lines differ by more than colour and width.
    EXPECT_EQ(mark.dash.isEmpty(), primary);
  }

  EXPECT_EQ(rig.panel.title()->titleLabel()->text().toUpper(), "COMPARE");
  EXPECT_EQ(rig.panel.title()->subtitleLabel()->text(), "MSFT vs SPY, indexed to 100");
  EXPECT_EQ(rig.panel.primaryTag()->text(), "MSFT 100");
  EXPECT_EQ(rig.panel.primaryTag()->tint(), AppPalette::ember);
  EXPECT_EQ(rig.panel.benchmarkTag()->text(), "SPY 100");
  EXPECT_EQ(rig.panel.benchmarkTag()->tint(), AppPalette::ocean);
  EXPECT_EQ(rig.panel.statusLabel()->text(), QString::fromStdString(rig.store.comparisonStatus().message));
  EXPECT_EQ(rig.panel.chart()->accessibleName(), "Indexed comparison chart of MSFT and SPY.");
}

TEST(ChartComparisonPanel, BothLinesEndAtTheReplayCursor) {
  PanelRig rig;
  rig.store.setChartData(closes({50, 51, 52, 53, 54, 55, 56, 57, 58, 59}));
  rig.store.setComparisonData("SPY", closes({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  // The cursor index counts from zero and its bar is included, so index 4 leaves five points, days
  // 0 to 4. The benchmark has to be cut at the same date, or its later closes would reveal what
  // the replay still hides.
  rig.store.startReplay(4);
  const std::vector<ChartMark> &marks = rig.panel.chart()->marks();
  const std::vector<double> primary = lineDates(marks, "primary");
  const std::vector<double> benchmark = lineDates(marks, "benchmark");
  ASSERT_EQ(primary.size(), 5u);
  ASSERT_EQ(benchmark.size(), 5u);
  EXPECT_EQ(primary.back(), benchmark.back());
  rig.store.stepReplayForward();
  // The marks are read again after the step, and the benchmark gains its sixth point along with
  // the cursor.
  EXPECT_EQ(lineDates(rig.panel.chart()->marks(), "benchmark").size(), 6u);
}

TEST(ChartComparisonPanel, ShowsTheBannerWhenTheComparisonCannotBeDrawn) {
  struct Case {
    const char *description;
    std::string benchmark;
    std::vector<MarketCandle> benchmarkCandles;
    DiagnosticSeverity severity;
    QColor tint;
  };
  // Each case blocks the drawing in its own way. The zero close sits in the middle, so one
  // unusable value rejects the whole benchmark, not just its own point. The tint follows the
  // status severity alone, even when that is success.
  const Case cases[] = {
      {"the benchmark is the charted ticker", "MSFT", closes({50, 55, 60}), DiagnosticSeverity::warning, AppPalette::warning},
      {"benchmark candles not loaded yet", "SPY", {}, DiagnosticSeverity::info, AppPalette::ocean},
      {"a zero benchmark close", "SPY", closes({400, 0, 410}), DiagnosticSeverity::error, AppPalette::danger},
      {"a failed load", "QQQ", {}, DiagnosticSeverity::success, AppPalette::success},
  };
  for (const Case &c : cases) {
    PanelRig rig;
    rig.store.setChartData(closes({50, 55, 60}));
    rig.store.setComparisonData(c.benchmark, c.benchmarkCandles);
    // Set after the data, so the banner shows this text whatever status the earlier calls left
    // behind.
    rig.store.comparisonStatus.set({c.severity, std::string("Status for ") + c.description});
    EXPECT_FALSE(rig.panel.chart()->isVisibleTo(&rig.panel)) << c.description;
    EXPECT_FALSE(rig.panel.legend()->isVisibleTo(&rig.panel)) << c.description;
    ASSERT_NE(rig.panel.banner(), nullptr) << c.description;
    EXPECT_EQ(rig.panel.banner()->title(), "Comparison unavailable");
    EXPECT_EQ(rig.panel.banner()->subtitle(), QString("Status for ") + c.description);
    EXPECT_EQ(rig.panel.banner()->tint(), c.tint) << c.description;
  }
}

TEST(ChartComparisonPanel, LabelsTheValueAxisInWholeNumbers) {
  struct Case {
    double lower;
    double upper;
  };
  // The ranges differ in width on purpose. From 99.1 to 100.9 is only 1.8 wide, where fractional
  // labels would be tempting, yet each label must still be its value with no decimals.
  for (const Case c : {Case{94.2, 106.3}, Case{99.1, 100.9}, Case{60, 240}}) {
    const std::vector<ChartAxisTick> ticks = comparisonValueTicks(c.lower, c.upper);
    ASSERT_FALSE(ticks.empty());
    for (const ChartAxisTick &tick : ticks)
      EXPECT_EQ(tick.label, QString::fromStdString(Fmt::decimal(tick.value, 0))) << c.lower << "…" << c.upper;
  }
  // The rule at 100 is inside the automatic domain even when both lines stay above it.
  const ComparisonSeries above{"A", {{dateFromUnixSeconds(0), 100}, {dateFromUnixSeconds(86'400), 130}}};
  // The same series serves as both lines, so the highest value is 130. Inequalities leave the
  // domain free to add padding around 100 and 130.
  const ComparisonChartDomain domain = comparisonChartDomain(comparisonChartMarks(above, above));
  EXPECT_LE(domain.yLower, 100);
  EXPECT_GE(domain.yUpper, 130);
}

TEST(ChartComparisonPanel, TheChartsScreenShowsBothLinesForTheLoadedTicker) {
  ChartScreenRig screen;
  auto *panel = screen.view->findChild<ChartComparisonPanel *>();
  ASSERT_NE(panel, nullptr);
  // No candles are set here, so the comparison rests on what the screen rig loaded. If it cannot
  // be drawn, the store's own status message is printed as the reason.
  ASSERT_TRUE(screen.chart().canRenderDisplayedComparison()) << screen.chart().comparisonStatus().message;
  const auto lines = lineValues(panel->chart()->marks());
  // Must hold before the lookups below, because at() throws when a series is absent.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.at("primary").front(), 100);
  EXPECT_EQ(lines.at("benchmark").front(), 100);
  EXPECT_EQ(panel->benchmarkTag()->text(), "SPY 100");
  EXPECT_TRUE(screen.shows("chart_study_library"));
}

} // namespace
} // namespace lv
