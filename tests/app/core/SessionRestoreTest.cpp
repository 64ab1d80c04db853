// What a new session brings back on its own: the journal's finished backtests from the run archive,
// and the main chart's studies and drawings from the standard defaults.
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/core/ChartAnnotationMemory.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Starts from the summary of a run that was not made and fills in just what the tests compare. The
// return doubles as a marker: it tells two runs with the same ID apart.
BacktestSummary archivedRun(const std::string &id, double totalReturn) {
  BacktestSummary summary = notRunBacktestSummary();
  summary.runID = id;
  summary.strategyName = "Momentum";
  summary.tickers = {"AAPL"};
  summary.totalReturn = totalReturn;
  return summary;
}

// Keeps the store's order, so a comparison checks the sorting as well. A run without an ID appears
// as "(none)" and so fails the comparison instead of dropping out of it.
std::vector<std::string> listedIDs(const ResearchStore &research) {
  std::vector<std::string> ids;
  for (const BacktestSummary &run : research.backtestRuns())
    ids.push_back(run.runID.value_or("(none)"));
  return ids;
}

// Each row fills an archive, starts a coordinator over it, compares the journal's list, and then
// opens the last listed run to see that the list and the archive work together.
TEST(SessionRestore, TheJournalListsTheArchivedBacktestsAtStart) {
  struct Case {
    const char *description;
    std::vector<std::string> archived; // saved oldest first, so the archive holds them newest first
    std::optional<std::string> listedBefore; // a run already in the journal when the archive is read
    std::vector<std::string> expected;
    bool brokenArchive = false;
  };
  const Case cases[] = {
      {"no archive", {}, std::nullopt, {}},
      {"two archived runs, newest first", {"BT-OLD", "BT-NEW"}, std::nullopt, {"BT-NEW", "BT-OLD"}},
      {"a run finished meanwhile stays first and is not repeated", {"BT-OLD", "BT-NEW"}, "BT-NEW", {"BT-NEW", "BT-OLD"}},
      {"a run finished meanwhile, not yet archived, stays first", {"BT-OLD"}, "BT-FRESH", {"BT-FRESH", "BT-OLD"}},
      {"an archive that no longer decodes leaves the list alone", {}, std::nullopt, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    auto archive = std::make_shared<NativeStrategyRunStore>(rig.folder.path / "runs");
    // Archived runs get the returns 1, 2 and so on in the order they are saved. None reaches 9,
    // the return of the run that is already listed, so the two sources stay distinguishable.
    double figure = 1;
    for (const std::string &id : c.archived)
      archive->save(archivedRun(id, figure++));
    if (c.brokenArchive) {
      // This row saves no run, so the folder is made here before the file is written into it.
      std::filesystem::create_directories(rig.folder.path / "runs");
      // The text is valid JSON, but the ID is a number where a run has text. The failure therefore
      // comes from decoding the record, not from parsing the file.
      writeFileAtomically(archive->fileURL(), "[{\"runID\": 3}]");
    }
    AppDependencies deps = rig.dependencies();
    deps.strategyRuns = archive;
    AppCoordinator coordinator(false, std::move(deps));
    // The run has to be in the list before the start is spawned, or it would not stand for one
    // that finished while the archive was still to be read.
    if (c.listedBefore)
      coordinator.researchStore.backtestRuns.set({archivedRun(*c.listedBefore, 9)});
    coordinator.bootstrapTask = coordinator.tasks().spawn(coordinator.start());
    ASSERT_TRUE(finishStart(coordinator));
    EXPECT_EQ(listedIDs(coordinator.researchStore), c.expected);
    if (c.listedBefore) {
      // The IDs alone cannot show which copy of BT-NEW survived. The archived one has the return 2
      // and the listed one 9, so 9 proves that the archive did not overwrite it.
      EXPECT_EQ(coordinator.researchStore.backtestRuns().front().totalReturn, 9) << "the listed run was replaced";
    }
    if (c.brokenArchive) {
      ASSERT_TRUE(coordinator.toast().has_value());
      // Searching backwards from position 0 can match at the very start only, so this is a prefix
      // test. The reason that follows the prefix is left open.
      EXPECT_EQ(coordinator.toast()->message.rfind("Unable to load backtest runs: ", 0), 0u) << coordinator.toast()->message;
      EXPECT_EQ(coordinator.toast()->type, ToastType::error);
    }
    // The journal opens an archived run from its list, in full from the archive.
    if (!c.expected.empty()) {
      // The last ID is one the archive holds in each row that gets here. The first would not do:
      // BT-FRESH is in the list but was not saved to the archive.
      coordinator.tasks().spawn(loadBacktestRun(coordinator, c.expected.back()));
      // The load is a spawned task, so its result is looked at after the pending events have run.
      drainEvents();
      ASSERT_TRUE(coordinator.researchStore.selectedBacktestRun().has_value());
      EXPECT_EQ(coordinator.researchStore.selectedBacktestRun()->runID, c.expected.back());
    }
  }
}

// The archive holds one sound run and one whose points cannot be decoded. Both must be listed
// after the start, and the damage may show itself only when the broken run is opened.
TEST(SessionRestore, StartRestoresRunHeadersAndTheDetailOnlyWhenARunIsOpened) {
  CoordinatorRig rig;
  auto archive = std::make_shared<NativeStrategyRunStore>(rig.folder.path / "runs");
  BacktestSummary sound = archivedRun("BT-SOUND", 2);
  // Points and a validation report give this run detail beyond its headline figures, which opening
  // it must bring back in full.
  sound.points = {BacktestPoint{"p1", "2025-01-02", 100000, 100000, 0, 0, 0}};
  sound.walkForwardValidation = WalkForwardValidationReport{};
  // Its points are not of their record's form: only opening the run may find that out.
  Json broken = toJson(archivedRun("BT-BROKEN", 3));
  // The date is the number 5 where a point has text, so the record stays valid JSON but its points
  // do not decode.
  broken["points"] = Json::array({Json{{"date", 5}}});
  std::filesystem::create_directories(rig.folder.path / "runs");
  // The file is put together by hand because no summary object would encode to the broken record.
  // The broken run comes first, and the list below follows that order.
  writeFileAtomically(archive->fileURL(), "[" + writeJsonCompact(broken) + "," + encodeJsonText(sound) + "]");

  AppDependencies deps = rig.dependencies();
  deps.strategyRuns = archive;
  AppCoordinator coordinator(false, std::move(deps));
  coordinator.bootstrapTask = coordinator.tasks().spawn(coordinator.start());
  ASSERT_TRUE(finishStart(coordinator));
  EXPECT_EQ(listedIDs(coordinator.researchStore), (std::vector<std::string>{"BT-BROKEN", "BT-SOUND"}));
  // The list entry must equal the header made from the full run, so the start hands over the
  // reduced form.
  EXPECT_EQ(coordinator.researchStore.backtestRuns().back(), backtestHeaderOf(sound));
  EXPECT_EQ(coordinator.researchStore.backtestRuns().back().totalReturn, 2);
  // Another message may be showing, so a toast as such is no failure. Just the one about the list
  // of runs is ruled out.
  if (coordinator.toast()) {
    EXPECT_NE(coordinator.toast()->message.rfind("Unable to load backtest runs", 0), 0u) << coordinator.toast()->message;
  }

  coordinator.tasks().spawn(loadBacktestRun(coordinator, "BT-SOUND"));
  drainEvents();
  EXPECT_EQ(coordinator.researchStore.selectedBacktestRun(), sound);
  coordinator.tasks().spawn(loadBacktestRun(coordinator, "BT-BROKEN"));
  drainEvents();
  ASSERT_TRUE(coordinator.toast().has_value());
  // The singular "run" sets this message apart from the one for the whole list, which says "runs".
  EXPECT_EQ(coordinator.toast()->message.rfind("Unable to load backtest run: ", 0), 0u) << coordinator.toast()->message;
  // A failed opening leaves the earlier selection in place: BT-SOUND is still shown in full.
  EXPECT_EQ(coordinator.researchStore.selectedBacktestRun(), sound);
}

// Both anchors, the colour and the symbol are set so that comparing a restored drawing covers them
// too.
ChartDrawing trendDrawing(const std::string &id) {
  ChartDrawing drawing;
  drawing.id = id;
  drawing.kind = ChartDrawingKind::trendline;
  drawing.start = ChartAnchor{"2025-03-03", 200};
  drawing.end = ChartAnchor{"2025-04-01", 220};
  drawing.color = "#FF8800";
  drawing.symbol = "AAPL";
  return drawing;
}

ChartStudyConfig emaStudy(const std::string &id, int period) {
  ChartStudyConfig study;
  study.id = id;
  study.kind = ChartStudyKind::ema;
  study.period = period;
  return study;
}

// Three coordinators run one after the other over the same rig, so what one session stores in its
// defaults is what the next one finds.
TEST(SessionRestore, TheMainChartKeepsItsStudiesAndDrawingsForTheNextSession) {
  CoordinatorRig rig;
  const std::vector<ChartStudyConfig> studies = {emaStudy("st-1", 21), emaStudy("st-2", 50)};
  const std::vector<ChartDrawing> drawings = {trendDrawing("dr-1")};
  {
    // The inner scope ends the first session before the stored keys are checked and the second
    // session begins.
    auto first = rig.make(false);
    EXPECT_TRUE(first->chartStore.selectedStudies().empty()) << "a first session starts with none";
    first->chartStore.selectedStudies.set(studies);
    first->chartStore.interactiveDrawings.set(drawings);
  }
  EXPECT_TRUE(rig.defaults->contains(kChartStudiesDefaultsKey));
  EXPECT_TRUE(rig.defaults->contains(kChartDrawingsDefaultsKey));

  auto second = rig.make(false);
  EXPECT_EQ(second->chartStore.selectedStudies(), studies);
  EXPECT_EQ(second->chartStore.interactiveDrawings(), drawings);

  // Removing them is kept too.
  second->chartStore.interactiveDrawings.set({});
  // Ends the second session first, so that the third restores from the defaults with no other
  // coordinator alive.
  second.reset();
  auto third = rig.make(false);
  EXPECT_TRUE(third->chartStore.interactiveDrawings().empty());
  // Emptying the drawings must not take the studies along; the two are stored under separate keys.
  EXPECT_EQ(third->chartStore.selectedStudies(), studies);
}

// What the settings cannot hold is said on the chart where it was added, and is not kept in the file:
// what is added after it, and every other setting, still saves.
TEST(SessionRestore, AnnotationsTheSettingsCannotHoldAreToldAndTheRestStillSaves) {
  // The limits hold while this object lives, so it stays in scope for the whole test. The smaller
  // one is 64 * 1024 = 65,536 bytes.
  const ScopedFileByteLimits limits(64 * 1024, 1u << 20);
  const ScratchFolder folder("lv-annotation-cap");
  const std::filesystem::path file = folder.path / "defaults.json";
  CoordinatorRig rig;
  // The file-backed defaults must be in the rig before the coordinator is made, or the coordinator
  // would work with the rig's own.
  rig.defaults = std::make_shared<UserDefaults>(file);
  auto coordinator = rig.make(false);

  std::vector<double> levels;
  for (int i = 0; i < 10'000; ++i)
    levels.push_back(100.0 + i * 0.013);
  // Levels such as 100.013 take about eight characters with their separator, so 10,000 of them
  // come to some 80,000 bytes of text, more than the smaller limit.
  coordinator->chartStore.chartSupportLevels.set(levels);
  ASSERT_TRUE(coordinator->toast().has_value()) << "the refusal is not told";
  EXPECT_TRUE(coordinator->toast()->message.starts_with("What was added to the chart is kept for this session only: "))
      << coordinator->toast()->message;
  EXPECT_EQ(coordinator->chartStore.chartSupportLevels(), levels) << "the session keeps what the user added";

  const std::vector<ChartStudyConfig> studies = {emaStudy("st-1", 21)};
  coordinator->chartStore.selectedStudies.set(studies);
  rig.defaults->set("window.main.geometry", DefaultsBytes{"geometry"});
  // An empty result means the flush succeeded. The refused levels must not stay queued, or they
  // would make this write fail as well.
  EXPECT_EQ(rig.defaults->flush(), std::nullopt) << "later changes are refused for the earlier one";
  // A second object reads the file afresh, so the checks below see what is on disk and not what
  // the first one holds in memory.
  UserDefaults reader(file);
  EXPECT_FALSE(reader.contains(kChartSupportLevelsDefaultsKey));
  EXPECT_TRUE(reader.contains(kChartStudiesDefaultsKey));
  EXPECT_TRUE(reader.contains("window.main.geometry"));
}

// Studies and drawings are decoded separately: if one text is unreadable, the other is still
// restored, and the unreadable text itself stays stored.
TEST(SessionRestore, StoredAnnotationsThatNoLongerDecodeAreLeftOut) {
  struct Case {
    const char *description;
    std::string studies;
    std::string drawings;
    std::size_t studiesRestored;
    std::size_t drawingsRestored;
  };
  const std::string oneStudy = encodeJsonText(std::vector<ChartStudyConfig>{emaStudy("st-1", 21)});
  const std::string oneDrawing = encodeJsonText(std::vector<ChartDrawing>{trendDrawing("dr-1")});
  const Case cases[] = {
      {"both readable", oneStudy, oneDrawing, 1, 1},
      {"studies not JSON", "{not json", oneDrawing, 0, 1},
      {"drawings of the wrong shape", oneStudy, "{\"id\": \"dr-1\"}", 1, 0},
      {"a drawing without its anchors", oneStudy, "[{\"id\": \"dr-1\"}]", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    // The texts go in before the coordinator is made, because making it is what restores them.
    rig.defaults->set(kChartStudiesDefaultsKey, c.studies);
    rig.defaults->set(kChartDrawingsDefaultsKey, c.drawings);
    auto coordinator = rig.make(false);
    EXPECT_EQ(coordinator->chartStore.selectedStudies().size(), c.studiesRestored);
    EXPECT_EQ(coordinator->chartStore.interactiveDrawings().size(), c.drawingsRestored);
    // An unrelated change of the store writes nothing over what was stored.
    coordinator->chartStore.selectedChartTicker.set("MSFT");
    // The raw texts are compared, so even one that did not decode must survive unchanged. Writing
    // back the empty list that stands in for it would destroy the user's data.
    EXPECT_EQ(rig.defaults->textValue(kChartStudiesDefaultsKey), c.studies);
    EXPECT_EQ(rig.defaults->textValue(kChartDrawingsDefaultsKey), c.drawings);
  }
}

} // namespace
} // namespace lv
