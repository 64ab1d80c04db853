// The lab store over the fake SEC and chart answers: coverage, saving, cancelling, normalising, forking, reloading.
#include "app/selection/SelectionLabStore.hpp"

#include "SelectionLabRig.hpp"

#include "core/foundation/Files.hpp"
#include "core/selection/SelectionRunStore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lv {
namespace {

using testing::LabRig;

// The snapshots' order is kept, so comparing the result with a list also checks the order of
// collection.
std::vector<std::string> labTickers(const std::vector<SelectionSnapshot> &snapshots) {
  std::vector<std::string> tickers;
  for (const SelectionSnapshot &snapshot : snapshots)
    tickers.push_back(snapshot.ticker);
  return tickers;
}

TEST(SelectionLabStore, StartsWithTheDocumentedInputsAndSplitsTheUniverse) {
  LabRig rig;
  // The rig's own store was made before this clock setting, so a second store is needed to see the
  // new day. At 23:30 UTC a zone one hour ahead already has 15 March, which would show up a cutoff
  // taken from local time.
  rig.clock->setWall(*parseIso8601(std::string("2024-03-14T23:30:00Z")));
  const auto store = rig.makeStore();
  EXPECT_EQ(store->cutoff(), "2024-03-14") << "the UTC day, whatever the local zone";
  EXPECT_EQ(store->question(), "Which companies resist the stated scenarios?");
  EXPECT_EQ(store->horizon(), 12);
  EXPECT_EQ(store->risk(), "Moderate");
  EXPECT_EQ(store->benchmark(), "SPY");
  const std::map<std::string, double> percent = {
      {"quality", 30}, {"valuation", 25}, {"growth", 20}, {"solvency", 15}, {"priceRisk", 10}};
  EXPECT_EQ(store->weights(), percent);
  EXPECT_EQ(store->scenarios(), SelectionScenario::defaults());
  EXPECT_EQ(store->stage(), "Choose a universe and check coverage.");
  EXPECT_FALSE(store->canSavePreparedRun());

  // Comma, semicolon and line break all separate tickers, and the trailing break adds no empty
  // one. The second text adds blanks, a tab and repeated commas, and shows that request() keeps
  // lower case as typed.
  store->tickerText.set("AAPL, MSFT;NVDA\n");
  const SelectionRequest request = store->request();
  EXPECT_EQ(request.tickers, (std::vector<std::string>{"AAPL", "MSFT", "NVDA"}));
  EXPECT_DOUBLE_EQ(request.weights.at("quality"), 0.3);
  store->tickerText.set(" aapl\tmsft ,, ");
  EXPECT_EQ(store->request().tickers, (std::vector<std::string>{"aapl", "msft"})) << "no cleaning beyond the split";
}

// Holding the background work turns the check into single steps. Each ticker's job waits in
// heldWork until the test releases it, so the stage and the partial evidence can be read between
// two tickers.
TEST(SelectionLabStore, CoverageGrowsTickerByTickerThenSavesAVerifiedRun) {
  LabRig rig;
  rig.holdBackgroundWork = true;
  auto &store = *rig.store;
  rig.fillUniverse(store);
  // An old error is planted so that the start of the check can be seen to clear it.
  store.error.set("older failure");
  store.checkCoverage();
  EXPECT_TRUE(store.isRunning());
  EXPECT_EQ(store.error(), std::nullopt);
  EXPECT_FALSE(store.task.isEmpty());

  // The check goes through the tickers in alphabetical order, not in the order of kLabUniverse, so
  // BRK-B comes second and NVDA last.
  const std::vector<std::string> sorted = {"AAPL", "BRK-B", "GOOG", "GOOGL", "NVDA"};
  // While job `index` is held, the stage already counts it and the evidence does not: at index 2
  // the stage reads GOOG and 3/5 with two snapshots prepared. Releasing first would lose that
  // moment.
  for (std::size_t index = 0; index < sorted.size(); ++index) {
    ASSERT_TRUE(testing::runUntil([&] { return !rig.heldWork.empty(); })) << index;
    EXPECT_EQ(store.stage(), "Collecting " + sorted[index] + " \u00b7 " + std::to_string(index + 1) + "/5");
    EXPECT_EQ(store.prepared().size(), index);
    EXPECT_FALSE(store.canSavePreparedRun());
    rig.release(0);
  }
  ASSERT_TRUE(rig.finishCheck(store));
  EXPECT_EQ(labTickers(store.prepared()), sorted);
  for (const SelectionSnapshot &snapshot : store.prepared())
    EXPECT_TRUE(isComparable(snapshot)) << snapshot.ticker << ": "
                                        << (snapshot.providerError ? *snapshot.providerError
                                            : snapshot.exclusions.empty() ? "" : snapshot.exclusions.front());
  EXPECT_EQ(store.stage(), "Coverage: 5 eligible / 5 requested. Review exclusions before saving.");
  EXPECT_TRUE(store.task.isEmpty());
  ASSERT_TRUE(store.canSavePreparedRun());

  // Holding ends before the save starts, otherwise background work it needs could wait for a
  // release that never comes.
  rig.holdBackgroundWork = false;
  const TaskHandle save = store.startSave();
  ASSERT_TRUE(rig.finishTask(save));
  ASSERT_NE(store.selected(), nullptr) << store.error().value_or("");
  EXPECT_EQ(store.selected()->status, "complete");
  EXPECT_EQ(store.stage(), "Run " + store.selected()->id + " and verified on disk.");
  // A save uses up the prepared request, so the same check cannot be saved twice, though its
  // snapshots stay on show.
  EXPECT_EQ(store.preparedRequest, std::nullopt);
  EXPECT_FALSE(store.canSavePreparedRun());
  EXPECT_EQ(store.prepared().size(), 5u) << "saving keeps the evidence";
  ASSERT_EQ(store.runs().size(), 1u);
  EXPECT_EQ(*store.runs().front(), *store.selected());
  EXPECT_TRUE(std::filesystem::exists(rig.runFolder.path / (store.selected()->id + ".json")));
}

TEST(SelectionLabStore, WhetherThePreparedRunCanBeSaved) {
  LabRig rig;
  auto &store = *rig.store;
  rig.fillUniverse(store);
  store.checkCoverage();
  ASSERT_TRUE(rig.finishCheck(store));

  struct Case {
    const char *description;
    std::function<void(SelectionLabStore &)> edit;
    bool expected;
  };
  // The cases share one store and their edits add up, so their order counts. The question has to
  // be set back before the universe is retyped, and the changed weights are still there in the
  // last case. The retyped universe passes because the comparison uses cleaned requests, not the
  // typed text: case and order make no difference to it.
  const Case cases[] = {
      {"right after the check", [](SelectionLabStore &) {}, true},
      {"the question edited", [](SelectionLabStore &lab) { lab.question.set("Another question?"); }, false},
      {"the question edited back",
       [](SelectionLabStore &lab) { lab.question.set(kSelectionDefaultQuestion); }, true},
      {"the same universe typed in another case and order",
       [](SelectionLabStore &lab) { lab.tickerText.set("brk-b nvda aapl goog googl"); }, true},
      {"a weight changed",
       [](SelectionLabStore &lab) {
         lab.weights.modify([](auto &weights) {
           weights["solvency"] = 60;
           weights["priceRisk"] = 40;
         });
       },
       false},
      {"inputs that fail validation", [](SelectionLabStore &lab) { lab.tickerText.set("AAPL"); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    c.edit(store);
    EXPECT_EQ(store.canSavePreparedRun(), c.expected);
  }
  // With the error cleared first, the message read below can only come from this save.
  store.error.set(std::nullopt);
  const TaskHandle save = store.startSave();
  ASSERT_TRUE(rig.finishTask(save));
  EXPECT_EQ(store.error(), "Recheck coverage after changing the request.");
  EXPECT_EQ(store.selected(), nullptr);
  EXPECT_TRUE(store.runs().empty());
}

TEST(SelectionLabStore, CancellingDuringTheThirdTickerSavesSelectsAndListsACancelledRun) {
  LabRig rig;
  rig.holdBackgroundWork = true;
  auto &store = *rig.store;
  rig.fillUniverse(store);
  store.checkCoverage();
  // Two releases finish AAPL and BRK-B. The third job, GOOG, is then held, which fixes the point
  // at which the cancel arrives.
  for (int released = 0; released < 2; ++released) {
    ASSERT_TRUE(testing::runUntil([&] { return !rig.heldWork.empty(); }));
    rig.release(0);
  }
  ASSERT_TRUE(testing::runUntil([&] { return !rig.heldWork.empty(); }));
  EXPECT_EQ(store.stage(), "Collecting GOOG \u00b7 3/5");
  store.checkCoverage();
  EXPECT_EQ(rig.heldWork.size(), 1u) << "a second check while one runs changes nothing";
  // GOOG's job is still held when the cancel comes. It finishes afterwards, but its snapshot is
  // dropped, which is why only two tickers are expected below.
  store.task.cancel();
  // Holding has to stop before the release. The cancelled run is saved after the third job
  // returns, and a job held at that point would keep the check from ending.
  rig.holdBackgroundWork = false;
  rig.release(0);
  ASSERT_TRUE(rig.finishCheck(store));

  EXPECT_EQ(store.stage(), "Coverage cancelled; partial evidence retained.");
  EXPECT_EQ(labTickers(store.prepared()), (std::vector<std::string>{"AAPL", "BRK-B"}));
  EXPECT_EQ(store.preparedRequest, std::nullopt);
  ASSERT_NE(store.selected(), nullptr) << store.error().value_or("");
  EXPECT_EQ(store.selected()->status, "cancelled");
  // The cancelled run is saved with exactly the snapshots the store still shows, so the journal
  // and the page agree on the partial evidence.
  EXPECT_EQ(store.selected()->snapshots, store.prepared());
  ASSERT_EQ(store.runs().size(), 1u);
  EXPECT_EQ(store.runs().front()->id, store.selected()->id);
  EXPECT_TRUE(store.task.isEmpty());

  // Both requests count as absent now: the rule lets the save through, and the save refuses it.
  store.tickerText.set("");
  EXPECT_TRUE(store.canSavePreparedRun());
  const TaskHandle save = store.startSave();
  ASSERT_TRUE(rig.finishTask(save));
  EXPECT_EQ(store.error(), "Recheck coverage after changing the request.");
}

TEST(SelectionLabStore, AReleasedStoreFinishesItsCheckAndSavesTheCancelledRun) {
  LabRig rig;
  rig.holdBackgroundWork = true;
  rig.fillUniverse(*rig.store);
  rig.store->checkCoverage();
  ASSERT_TRUE(testing::runUntil([&] { return !rig.heldWork.empty(); }));
  // The handle is copied before the store is let go, as it is the only way left to cancel the
  // check and wait for it.
  TaskHandle check = rig.store->task;
  std::weak_ptr<SelectionLabStore> watch = rig.store;
  // This drops the rig's reference. From here the store lives only through its running task, and
  // it goes when that task ends.
  rig.store.reset();
  ASSERT_FALSE(watch.expired()) << "the task holds the store";
  check.cancel();
  rig.holdBackgroundWork = false;
  rig.release(0);
  ASSERT_TRUE(rig.finishTask(check));
  EXPECT_TRUE(watch.expired());
  // The lab store is gone by now, so the run is read back from the folder, which shows that the
  // cancelled run reached the disk.
  const std::vector<SelectionRun> saved = SelectionRunStore(rig.runFolder.path).load();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().status, "cancelled");
}

TEST(SelectionLabStore, ProviderFailuresAndInvalidInputs) {
  LabRig rig;
  auto &store = *rig.store;
  rig.fillUniverse(store);
  // Seven months is outside the allowed horizons. The inputs are validated before the check
  // touches anything else, so the stage set by hand below has to survive and no task may start.
  store.horizon.set(7);
  store.stage.set("as it was");
  store.checkCoverage();
  EXPECT_EQ(store.error(), "Horizon must be 6, 12 or 24 months.");
  EXPECT_FALSE(store.isRunning());
  EXPECT_EQ(store.stage(), "as it was");
  EXPECT_TRUE(store.prepared().empty());

  store.horizon.set(12);
  // Only the company facts fail here. Each ticker still gets a snapshot that carries its provider
  // error, so the count reads 0 eligible of 5 requested rather than the check stopping at the
  // first failure.
  rig.http->fail("/api/xbrl/companyfacts/", HttpFailure::connectionLost);
  store.checkCoverage();
  ASSERT_TRUE(rig.finishCheck(store));
  EXPECT_EQ(store.stage(), "Coverage: 0 eligible / 5 requested. Review exclusions before saving.");
  EXPECT_EQ(store.prepared().size(), 5u);
  EXPECT_EQ(store.error(), std::nullopt) << "single failures never reach the error line";
  EXPECT_TRUE(store.prepared().front().providerError.has_value());
}

TEST(SelectionLabStore, NormalisesWeightsWithoutRounding) {
  struct Case {
    const char *description;
    std::map<std::string, double> weights;
    std::map<std::string, double> expected;
    std::optional<std::string> error;
  };
  // In the first case the sum is 200, so 60 becomes 30 and 20 becomes 10. The sums of 0 and of -5
  // + 2 = -3 are refused, as is an infinite one, and a refusal leaves the weights as they were.
  const Case cases[] = {
      {"sixty to twenty",
       {{"quality", 60}, {"valuation", 50}, {"growth", 40}, {"solvency", 30}, {"priceRisk", 20}},
       {{"quality", 30}, {"valuation", 25}, {"growth", 20}, {"solvency", 15}, {"priceRisk", 10}},
       std::nullopt},
      {"three equal", {{"quality", 1}, {"valuation", 1}, {"growth", 1}},
       {{"quality", 33.333333333333336}, {"valuation", 33.333333333333336}, {"growth", 33.333333333333336}},
       std::nullopt},
      {"all zero", {{"quality", 0}, {"valuation", 0}}, {{"quality", 0}, {"valuation", 0}},
       "Provide positive weights before normalization."},
      {"negative sum", {{"quality", -5}, {"valuation", 2}}, {{"quality", -5}, {"valuation", 2}},
       "Provide positive weights before normalization."},
      {"infinite", {{"quality", INFINITY}}, {{"quality", INFINITY}}, "Provide positive weights before normalization."},
  };
  LabRig rig;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    auto &store = *rig.store;
    store.error.set(std::nullopt);
    store.weights.set(c.weights);
    store.normalizeWeights();
    // The maps are compared exactly, down to the last digit of 33.333333333333336, so rounding the
    // shares would fail here. The infinite case can be compared as well, since infinity equals
    // itself.
    EXPECT_EQ(store.weights(), c.expected);
    EXPECT_EQ(store.error(), c.error);
  }
}

TEST(SelectionLabStore, ForkRefillsTheInputsAndCarriesTheParent) {
  LabRig rig;
  SelectionRequest request = testing::labRequest({"AAA", "BBB", "CCC", "DDD", "EEE"});
  // The fractions add up to 1. In doubles 0.07 times 100 gives 7.000000000000001, and the fork is
  // expected to keep that value rather than tidy it to 7.
  request.weights = {{"quality", 0.07}, {"valuation", 0}, {"growth", 0}, {"solvency", 0.93}, {"priceRisk", 0}};
  request.horizonMonths = 24;
  request.risk = "Growth";
  request.benchmark = "QQQ";
  const SelectionRun run = SelectionEngine::run(request, {}, "0A0B0C0D-0000-4000-8000-000000000001",
                                                *parseIso8601(std::string("2024-06-01T00:00:00Z")), true);
  auto &store = *rig.store;
  // Evidence, a selected run and an error are put in place first, so the test can tell what a fork
  // clears, the first two, from what it leaves alone.
  store.prepared.set({testing::labSnapshot("AAA", 0.1, "2024-05-01")});
  store.selected.set(std::make_shared<const SelectionRun>(run));
  store.error.set("kept");
  store.fork(run);

  EXPECT_EQ(store.parentRunID, run.id);
  EXPECT_EQ(store.tickerText(), "AAA, BBB, CCC, DDD, EEE");
  EXPECT_EQ(store.question(), "Which hold up?");
  EXPECT_EQ(store.cutoff(), "2024-05-01");
  EXPECT_EQ(store.horizon(), 24);
  EXPECT_EQ(store.weights().at("quality"), 7.000000000000001);
  EXPECT_EQ(store.risk(), "Moderate") << "risk and benchmark stay";
  EXPECT_EQ(store.benchmark(), "SPY");
  EXPECT_EQ(store.error(), "kept");
  EXPECT_EQ(store.selected(), nullptr);
  EXPECT_TRUE(store.prepared().empty());
  EXPECT_EQ(store.stage(), "Edit a hypothesis then check coverage to create a new immutable run.");
  // The parent's id travels with the next request, which ties the new run to the one it was forked
  // from.
  EXPECT_EQ(store.request().parentRunID, run.id);
}

TEST(SelectionLabStore, AFailedReloadKeepsTheListAndReportsTheFile) {
  LabRig rig;
  auto &store = *rig.store;
  const SelectionRun run = SelectionEngine::run(testing::labRequest({"AAA", "BBB", "CCC", "DDD", "EEE"}), {},
                                                "0A0B0C0D-0000-4000-8000-000000000002",
                                                *parseIso8601(std::string("2024-06-01T00:00:00Z")), true);
  const SharedSelectionRun listed = std::make_shared<const SelectionRun>(run);
  // The listed run exists only in memory, not in the folder, so a reload that replaced the list
  // would lose it.
  store.runs.set({listed});
  writeFileAtomically(rig.runFolder.path / "broken.json", "{");
  const TaskHandle load = store.startLoad();
  ASSERT_TRUE(rig.finishTask(load));
  ASSERT_TRUE(store.error().has_value());
  EXPECT_NE(store.error()->find("broken.json"), std::string::npos) << *store.error();
  // The lists are compared by pointer, so the store has to keep the very same run object and not
  // an equal copy.
  EXPECT_EQ(store.runs(), std::vector<SharedSelectionRun>{listed});
}

} // namespace
} // namespace lv
