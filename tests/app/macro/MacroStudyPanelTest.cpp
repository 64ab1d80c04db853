// The correlation study panel: runs from the ECB answer to its summary, scatter and export; imports; errors.
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"
#include "tests/app/macro/MacroStudyTestSupport.hpp"

#include "app/macro/MacroAssetCorrelationView.hpp"
#include "app/macro/MacroStudyScatter.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace lv {
namespace {

using namespace lv::testing;

constexpr const char *kStudyECBPath = "/service/data/FM/D.U2.EUR.4F.KR.DFR.LEV";

struct StudyRig {
  CoordinatorRig rig;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<MacroAssetCorrelationView> view;

  StudyRig() {
    rig.clock->setWall(dateFromUnixSeconds(1'712'750'400));   // 2024-04-10T12:00:00Z
    rig.http->route(kStudyECBPath, 200,
                    FakeHttpClient::readFixture(std::string(LV_MACRO_FIXTURES_DIR) + "/ecb-dfr.csv"));
    // Weekday bars from 2022-11-01 to 2024-04-09.
    rig.http->route(kChartPath, 200, macroDailyChartBody(1'667'260'800, 526));
    AppDependencies deps = rig.dependencies();
    deps.fileDialogs = dialogs;
    coordinator = std::make_unique<AppCoordinator>(false, deps);
    view = std::make_unique<MacroAssetCorrelationView>(*coordinator);
  }

  std::size_t requestsTo(const char *part) const {
    std::size_t count = 0;
    for (const auto &request : rig.http->requests())
      count += request.url.find(part) != std::string::npos;
    return count;
  }

  // Presses a run button, checks the busy face at once, and waits for the run to end.
  void press(QPushButton *button) {
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_TRUE(view->busy());
    for (QPushButton *each : {view->ecbButton(), view->fredButton(), view->importButton(), view->compareButton()})
      EXPECT_FALSE(each->isEnabled()) << each->text().toStdString();
    EXPECT_FALSE(view->progress()->isHidden());
    ASSERT_TRUE(runUntil([&] { return !view->busy(); }));
    EXPECT_TRUE(view->progress()->isHidden());
    EXPECT_TRUE(view->ecbButton()->isEnabled());
  }

  std::filesystem::path file(const char *name, const std::string &bytes) const {
    const auto path = rig.folder.path / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void importPath(const std::filesystem::path &path) {
    dialogs->openAnswers.push_back(QString::fromStdString(path.string()));
    view->importButton()->click();
  }
};

TEST(MacroStudyPanel, RunsTheECBSeriesToItsSummaryScatterAndExport) {
  StudyRig study;
  MacroAssetCorrelationView &view = *study.view;
  EXPECT_EQ(view.objectName(), "macro_asset_correlation");
  EXPECT_EQ(view.title(), "Macro / asset correlation");
  EXPECT_EQ(view.seriesField()->text(), "FEDFUNDS");
  EXPECT_EQ(view.tickerField()->placeholderText(), "Asset ticker");
  EXPECT_FALSE(view.compareButton()->isEnabled()) << "nothing loaded yet";
  EXPECT_TRUE(view.resultSection()->isHidden());

  study.press(view.ecbButton());
  ASSERT_EQ(view.error(), std::nullopt);
  ASSERT_TRUE(view.result());
  const MacroAssetCorrelation &result = *view.result();
  ASSERT_EQ(result.pairs.size(), 15u);   // 2023-01 through 2024-03
  ASSERT_TRUE(result.correlation);
  EXPECT_EQ(view.summaryLabel()->text().toStdString(),
            "ECB-DFR-month-end × SPY · 15 paired months · Pearson r: " + fixedPointText(*result.correlation, 3));
  EXPECT_FALSE(view.resultSection()->isHidden());
  EXPECT_TRUE(view.compareButton()->isEnabled());

  // One point per pair, the return in percent.
  const std::vector<ChartMark> &marks = view.scatter()->marks();
  ASSERT_EQ(marks.size(), result.pairs.size());
  EXPECT_EQ(marks[3].id.toStdString(), result.pairs[3].month);
  EXPECT_EQ(*marks[3].x, result.pairs[3].macroChange);
  EXPECT_DOUBLE_EQ(marks[3].yHigh, result.pairs[3].assetReturn * 100);
  EXPECT_EQ(view.scatter()->xLabel(), QString::fromStdString("Macro change (" + result.unit + ")"));
  EXPECT_EQ(view.alignedLines()->findChildren<QLabel *>().size(), 15);
  EXPECT_TRUE(view.alignedLines()->isHidden()) << "collapsed at first";

  // "Macro source" goes to the desktop's handler.
  MacroLinkCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "open");
  EXPECT_FALSE(view.sourceLink()->isHidden());
  view.sourceLink()->click();
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.opened.size(), 1u);
  EXPECT_EQ(catcher.opened[0].toString().toStdString(), result.sourceURL);

  // The export is the canonical study bytes; a cancelled panel writes nothing.
  const auto target = study.rig.folder.path / "study.json";
  study.dialogs->answers = {std::nullopt, QString::fromStdString(target.string())};
  view.exportButton()->click();
  EXPECT_FALSE(std::filesystem::exists(target));
  view.exportButton()->click();
  EXPECT_EQ(study.dialogs->suggestedNames.back(), "macro-asset-study.json");
  EXPECT_EQ(readFile(target), SelectionHash::data(toJson(result)));

  // Comparing again re-runs the held ECB series against the newly typed ticker without another ECB fetch.
  view.tickerField()->setText("qqq");
  study.press(view.compareButton());
  EXPECT_EQ(study.requestsTo(kStudyECBPath), 1u);
  ASSERT_TRUE(view.result());
  EXPECT_EQ(view.result()->ticker, "QQQ");
  EXPECT_TRUE(view.summaryLabel()->text().startsWith("ECB-DFR-month-end × QQQ · 15 paired months"));

  // An exported study is not a sourced series: the import fails to decode and keeps the held input.
  const auto held = view.input();
  study.importPath(target);
  ASSERT_TRUE(view.error());
  EXPECT_FALSE(view.errorLabel()->isHidden());
  EXPECT_EQ(view.input(), held);
  EXPECT_TRUE(view.result()) << "a failed import leaves the result";
}

TEST(MacroStudyPanel, FailuresShowAsOneLineAndLeaveNoResult) {
  StudyRig study;
  MacroAssetCorrelationView &view = *study.view;
  view.run(false, false);
  ASSERT_TRUE(runUntil([&] { return !view.busy(); }));
  EXPECT_EQ(view.error(), "Load or import a sourced monthly macro series first.");
  EXPECT_EQ(view.errorLabel()->text(), "Load or import a sourced monthly macro series first.");
  EXPECT_TRUE(view.errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

  study.press(view.fredButton());
  EXPECT_EQ(view.error(), "Add a FRED API key in Settings to load macro data.");

  // A panel closed before its run's first turn: the run ends quietly.
  auto closing = std::make_unique<MacroAssetCorrelationView>(*study.coordinator);
  closing->run(false, false);
  closing.reset();
  drainEvents();
  EXPECT_EQ(study.coordinator->tasks().activeCount(), 0u);
  EXPECT_EQ(view.input(), std::nullopt);
  EXPECT_EQ(view.result(), std::nullopt);
  EXPECT_TRUE(view.resultSection()->isHidden());
  EXPECT_EQ(study.rig.http->requestCount(), 0u);

  // The ticker is checked by the market client after the ECB load, which is kept.
  view.tickerField()->setText("bad ticker!");
  study.press(view.ecbButton());
  ASSERT_TRUE(view.error());
  EXPECT_TRUE(view.input());
  EXPECT_EQ(view.result(), std::nullopt);
}

TEST(MacroStudyPanel, AFredLoadIsSourcedToItsPageAndKeptWhenTheStudyRefusesIt) {
  StudyRig study;
  study.coordinator->setFredApiKeyDraft("fred-key");
  const std::string fixtures = LV_MACRO_FIXTURES_DIR;
  study.rig.http->route("/fred/series?", 200, FakeHttpClient::readFixture(fixtures + "/fred-series-FEDFUNDS.json"));
  study.rig.http->route("/fred/series/observations?", 200,
                        FakeHttpClient::readFixture(fixtures + "/fred-observations-FEDFUNDS.json"));
  study.view->seriesField()->setText("fedfunds");
  study.press(study.view->fredButton());
  ASSERT_TRUE(study.view->input());
  EXPECT_EQ(study.view->input()->sourceURL, "https://fred.stlouisfed.org/series/FEDFUNDS");
  EXPECT_EQ(study.view->input()->retrievedAt, "2024-04-10T12:00:00Z");
  EXPECT_EQ(study.view->input()->rawSource, std::nullopt);
  bool asked240 = false;
  for (const auto &request : study.rig.http->requests())
    asked240 = asked240 || (request.url.find("/observations?") != std::string::npos &&
                            request.url.find("limit=240") != std::string::npos);
  EXPECT_TRUE(asked240);
  // Four monthly points make no twelve pairs: the study's refusal, and no result.
  ASSERT_TRUE(study.view->error());
  EXPECT_EQ(study.view->result(), std::nullopt);
  EXPECT_EQ(study.requestsTo(kChartPath), 1u);
}

TEST(MacroStudyPanel, ImportsASourcedSeriesWithinTwoMillionBytes) {
  StudyRig study;
  MacroAssetCorrelationView &view = *study.view;
  study.press(view.ecbButton());
  ASSERT_TRUE(view.input());
  MacroCorrelationInput constant = *view.input();
  for (MacroSeriesPoint &point : constant.series.observations)
    point.value = 2.0;
  study.view = std::make_unique<MacroAssetCorrelationView>(*study.coordinator);
  MacroAssetCorrelationView &fresh = *study.view;

  // Over the limit by one byte: refused with the panel's own sentence; a FIFO is never read.
  study.importPath(study.file("big.json", std::string(2'000'001, ' ')));
  EXPECT_EQ(fresh.error(), "Macro import exceeds two megabytes.");
  const auto fifo = study.rig.folder.path / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  study.importPath(fifo);
  ASSERT_TRUE(fresh.error());
  EXPECT_NE(fresh.error(), "Macro import exceeds two megabytes.");
  // Exactly the limit passes the size check and fails only to decode.
  study.importPath(study.file("limit.json", std::string(2'000'000, ' ')));
  ASSERT_TRUE(fresh.error());
  EXPECT_NE(fresh.error(), "Macro import exceeds two megabytes.");
  EXPECT_EQ(fresh.input(), std::nullopt);
  // A cancelled panel changes nothing.
  fresh.importButton()->click();
  EXPECT_TRUE(fresh.error());

  // A sourced file: held, error cleared, not run until "Compare imported series".
  study.importPath(study.file("constant.json", SelectionHash::data(toJson(constant))));
  EXPECT_EQ(fresh.error(), std::nullopt);
  EXPECT_EQ(fresh.input(), constant);
  EXPECT_EQ(fresh.result(), std::nullopt);
  ASSERT_TRUE(fresh.compareButton()->isEnabled());
  study.press(fresh.compareButton());
  ASSERT_TRUE(fresh.result());
  EXPECT_EQ(fresh.result()->correlation, std::nullopt);
  EXPECT_TRUE(fresh.summaryLabel()->text().endsWith("Pearson r: undefined"));
  QStringList lines;
  for (QLabel *label : fresh.resultSection()->findChildren<QLabel *>())
    lines << label->text();
  EXPECT_TRUE(lines.contains("A constant series has undefined correlation."));
}

// Both figures of a pair line are shown numbers and follow the user's locale; the dates are identifiers.
TEST(MacroStudyPanel, LinesShowBothFiguresInTheUserLocale) {
  MacroAssetPair pair{"2024-02", 0.25, -0.0512, "2024-02-29", "2024-01-31", "2024-02-29", "2024-01-31"};
  EXPECT_EQ(macroStudyPairLine(pair, "en_US"),
            "2024-02 · macro 2024-01-31 → 2024-02-29: 0.250000 · prices 2024-01-31 → 2024-02-29: -5%");
  EXPECT_EQ(macroStudyPairLine(pair, "de_DE"),
            "2024-02 · macro 2024-01-31 → 2024-02-29: 0,250000 · prices 2024-01-31 → 2024-02-29: -5\u00A0%");

  MacroAssetCorrelation study;
  study.seriesID = "FEDFUNDS";
  study.ticker = "SPY";
  study.pairs.resize(12);
  study.correlation = -0.12345;
  EXPECT_EQ(macroStudySummary(study), "FEDFUNDS × SPY · 12 paired months · Pearson r: -0.123");
  study.correlation.reset();
  EXPECT_EQ(macroStudySummary(study), "FEDFUNDS × SPY · 12 paired months · Pearson r: undefined");
}

} // namespace
} // namespace lv
