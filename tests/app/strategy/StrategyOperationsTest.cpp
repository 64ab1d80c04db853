// The coordinator's strategy operations against hand-made and recorded chart answers and real files.
#include "tests/app/strategy/StrategyTestRig.hpp"

#include "core/backtest/WalkForwardReport.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/strategy/NativeStrategyScript.hpp"
#include "core/strategy/PortfolioAllocationParser.hpp"
#include "core/strategy/StrategyTemplates.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

using namespace lv::testing;

// On the alternating series each fall is followed by a rise, so scoring 1 after a fall holds the
// basket on the rising days. The momentum rule below does the reverse and catches the falls.
constexpr const char *kMeanReversion = "score = price_change_24h < 0 ? 1 : 0";
constexpr const char *kMomentum = "score = price_change_24h > 0 ? 1 : 0";
// 49 sessions split as 22 + 3 * 9. With sessions at indices 10 to 58, the folds cover 32 to 40, 41
// to 49 and 50 to 58. Changing this number shifts the folds and with them the skipped bars used
// further down.
constexpr std::size_t kSeriesBars = 59; // days 10 to 58 give 49 sessions: 3 folds of 9 after 22 of training
// Common start of every finished run's toast; the performance status and, if coverage fails, a
// coverage note follow it.
const std::string kDone = "Historical simulation and walk-forward evaluation complete \u00b7 performance rubric ";

// Every toast the coordinator shows, in order.
struct ToastLog {
  // The changed signal also fires for changes that have nothing to do with toasts, so a toast
  // equal to the last logged one is not added again.
  std::vector<ToastState> shown;
  QMetaObject::Connection connection;
  explicit ToastLog(AppCoordinator &coordinator) {
    connection = QObject::connect(&coordinator, &ObservableStore::changed, [this, &coordinator] {
      const auto &toast = coordinator.toast();
      if (toast && (shown.empty() || shown.back() != *toast))
        shown.push_back(*toast);
    });
  }
  // The connected lambda holds a pointer to this log, so it has to go before the log does. Declare
  // the log after the rig, so that the coordinator is still alive here.
  ~ToastLog() { QObject::disconnect(connection); }
};

// A basket of two tickers over the hand-made series, dated to leave ten bars of lookback.
void prepareRun(StrategyRig &rig, const std::string &script, const std::vector<std::size_t> &skipped = {}) {
  const std::string answer = dailyChartAnswer(alternatingCloses(kSeriesBars, skipped));
  rig.routeChart("ZIG", answer);
  rig.routeChart("ZAG", answer);
  // Mixed case, stray spaces and a duplicate: three entries that must come down to ZIG and ZAG.
  rig.research().tickersInput.set("zig, ZIG ,zag");
  // Index 10 is 2025-01-11, which leaves bars 0 to 9 before the run; the end date, index 58, is
  // 2025-02-28, the last bar.
  rig.research().startDate.set(seriesDate(10));
  rig.research().endDate.set(seriesDate(kSeriesBars - 1));
  rig.research().strategyScript.set(script);
  // An empty allocation lets the script drive the run. Tests that want an allocation set it after
  // this call.
  rig.research().backtestAllocationInput.set("");
}

// Stands for a run already in the list. It is put only into the store, never into the archive, so
// the tests can tell the two apart.
BacktestSummary earlierRun() {
  BacktestSummary summary = defaultBacktestSummary();
  summary.runID = "native-bt-earlier";
  return summary;
}

// Runs the call and returns the text of the error it throws, so expected toasts follow the
// thrower's own wording. Error must be named by the caller; an exception of another type passes
// through and fails the test. If nothing is thrown, a failure is recorded and the text is empty.
template <class Error, class Call> std::string errorText(Call call) {
  try {
    call();
  } catch (const Error &error) {
    return error.what();
  }
  ADD_FAILURE() << "expected an error";
  return {};
}

TEST(StrategyRunOperation, SuccessSavesPublishesAndOpensTheRunsJournal) {
  StrategyRig rig;
  prepareRun(rig, kMeanReversion);
  rig.research().backtestRuns.set({earlierRun()});
  ToastLog toasts(rig.app());

  // A second launch while the first waits for its candles is turned away.
  rig.app().tasks().spawn(runStrategyValidation(rig.app()));
  rig.app().tasks().spawn(runStrategyValidation(rig.app()));
  // Opening the runs page marks the first run's success; the settling afterwards lets whatever is
  // still queued finish before anything is counted.
  ASSERT_TRUE(runUntil([&] { return rig.app().selectedSidebar() == SidebarItem::runs; }));
  rig.settle();

  EXPECT_EQ(rig.chartRequests(), 2u) << "one fetch per distinct upper-cased ticker, for the first run only";
  for (const auto &request : rig.base.http->requests())
    EXPECT_NE(request.url.find("interval=1d"), std::string::npos) << request.url;
  // The refusal comes first although it belongs to the second launch, because the first is still
  // waiting for its candles.
  ASSERT_EQ(toasts.shown.size(), 2u);
  EXPECT_EQ(toasts.shown[0],
            (ToastState{"Backtest already running. Wait for it to finish before launching another.", ToastType::warning}));
  EXPECT_EQ(toasts.shown[1], (ToastState{kDone + "PASS", ToastType::success}));
  EXPECT_FALSE(rig.research().isBacktestRunning());

  const BacktestSummary &last = rig.research().lastBacktest();
  ASSERT_TRUE(last.runID.has_value());
  // The tickers come out in alphabetical order, not in the order typed.
  EXPECT_EQ(last.tickers, (std::vector<std::string>{"ZAG", "ZIG"}));
  EXPECT_EQ(last.initialCapital, kStrategyRunInitialCapital);
  EXPECT_EQ(last.strategyName, "Native daily rule");
  ASSERT_TRUE(last.walkForwardValidation.has_value());
  EXPECT_EQ(last.walkForwardValidation->folds.size(), 3u);
  EXPECT_EQ(last.walkForwardValidation->costStressMultiplier, 2.0);
  EXPECT_EQ(rig.research().selectedBacktestRun(), last);

  ASSERT_EQ(rig.research().backtestRuns().size(), 2u);
  // The new run goes in front of the earlier one. The list keeps only its header, while the last
  // and the selected backtest hold the whole summary.
  EXPECT_EQ(rig.research().backtestRuns()[0], backtestHeaderOf(last)) << "the list holds the run's header";
  EXPECT_EQ(rig.research().backtestRuns()[1].runID, "native-bt-earlier");

  const auto stored = rig.runs->runs();
  // Just one, because the earlier run was set in the store alone.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front(), last) << "the archive holds the summary with its walk-forward report";
}

TEST(StrategyRunOperation, RecordedChartAnswerRunsEndToEnd) {
  // The recorded answer's last bar is 2025-08-25; the day after is "now".
  StrategyRig rig(1756209600);
  rig.routeChart("AAPL", chartFixture("yfinance-rs__history_chart_AAPL.json"));
  rig.research().tickersInput.set("AAPL");
  rig.research().startDate.set("2025-04-01");
  rig.research().endDate.set("2025-08-25");
  rig.research().strategyScript.set(std::string(starterStrategyScript()));
  rig.run(runStrategyValidation(rig.app()));

  const BacktestSummary &last = rig.research().lastBacktest();
  // Without a report the run failed, and the toast printed here gives the reason.
  ASSERT_TRUE(last.walkForwardValidation.has_value()) << (rig.toast() ? rig.toast()->message : "no toast");
  EXPECT_FALSE(last.points.empty());
  EXPECT_TRUE(last.frozenMarketSnapshot.has_value());
  // The recorded prices decide the outcome, so the toast is compared with what the report yields
  // instead of a fixed text.
  EXPECT_EQ(rig.toast(), strategyRunToast(*last.walkForwardValidation));
  EXPECT_EQ(rig.runs->run(*last.runID), last);
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::runs);
}

TEST(StrategyRunOperation, RefusalsAndFailuresLeaveTheStoreAndArchiveAlone) {
  // An allocation that names ZIG but not ZAG is refused by the parser; its own message is taken as
  // the expected one.
  const std::string allocationError = errorText<PortfolioAllocationError>(
      [] { PortfolioAllocationParser::parse("ZIG=60", {"ZIG", "ZAG"}); });
  const std::string scriptError = errorText<NativeStrategyError>([] { NativeStrategyScript script("score = clamp("); });
  // Each setup spoils one input of an otherwise good run. The request count shows how far the run
  // got: 0 means it stopped before fetching, 2 means both tickers were asked for first. A bad
  // script belongs to the second kind. In the last case indices 10 to 40 give 31 sessions, fewer
  // than the 40 required.
  struct Case {
    const char *description;
    std::function<void(StrategyRig &)> setup;
    ToastState expected;
    std::size_t chartRequests;
  } cases[] = {
      {"no tickers", [](StrategyRig &rig) { rig.research().tickersInput.set(" , "); },
       {"Add at least one ticker before running a backtest", ToastType::warning}, 0},
      {"allocation that misses a ticker", [](StrategyRig &rig) { rig.research().backtestAllocationInput.set("ZIG=60"); },
       {"Backtest failed: " + allocationError, ToastType::error}, 0},
      {"market failure on the second ticker", [](StrategyRig &rig) { rig.routeChart("ZAG", "{}", 503); },
       {"Backtest failed: Market provider error: HTTP 503", ToastType::error}, 2},
      {"invalid script", [](StrategyRig &rig) { rig.research().strategyScript.set("score = clamp("); },
       {"Backtest failed: " + scriptError, ToastType::error}, 2},
      {"too short for three folds", [](StrategyRig &rig) { rig.research().endDate.set(seriesDate(40)); },
       {"Backtest failed: Unavailable in native strategies: walk-forward validation requires at least 40 aligned "
        "sessions",
        ToastType::error},
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    StrategyRig rig;
    prepareRun(rig, kMeanReversion);
    rig.research().backtestRuns.set({earlierRun()});
    const BacktestSummary lastBefore = rig.research().lastBacktest();
    // Has to follow prepareRun(), which would otherwise overwrite the spoiled input or route.
    c.setup(rig);
    rig.run(runStrategyValidation(rig.app()));
    EXPECT_EQ(rig.toast(), c.expected);
    EXPECT_EQ(rig.research().backtestFailure(), c.expected.message) << "the panel keeps the whole reason";
    EXPECT_EQ(rig.research().notes(), std::vector<std::string>{c.expected.message});
    EXPECT_EQ(rig.chartRequests(), c.chartRequests);
    EXPECT_FALSE(rig.research().isBacktestRunning());
    // A failed run must leave no trace of itself in the results: the last backtest, selection,
    // list, page and archive are all as before. Only the toast, failure text and notes change.
    EXPECT_EQ(rig.research().lastBacktest(), lastBefore);
    EXPECT_EQ(rig.research().selectedBacktestRun(), std::nullopt);
    ASSERT_EQ(rig.research().backtestRuns().size(), 1u);
    EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::home);
    EXPECT_TRUE(rig.runs->runs().empty());
  }
}

TEST(StrategyRunOperation, ToastIsSuccessOnlyWhenRubricAndCoverageBothPass) {
  // The rule itself, over every combination.
  struct Rule {
    const char *performance;
    const char *coverage;
    ToastState expected;
  } rules[] = {
      {"PASS", "PASS", {kDone + "PASS", ToastType::success}},
      {"FAIL", "PASS", {kDone + "FAIL", ToastType::warning}},
      {"PASS", "FAIL", {kDone + "PASS \u00b7 fold coverage FAIL", ToastType::warning}},
      {"FAIL", "FAIL", {kDone + "FAIL \u00b7 fold coverage FAIL", ToastType::warning}},
  };
  for (const Rule &rule : rules) {
    SCOPED_TRACE(std::string(rule.performance) + "/" + rule.coverage);
    WalkForwardValidationReport report;
    report.performanceStatus = rule.performance;
    report.coverageStatus = rule.coverage;
    EXPECT_EQ(strategyRunToast(report), rule.expected);
  }

  // And through whole runs whose prices decide the outcome.
  struct Case {
    const char *description;
    const char *script;
    std::vector<std::size_t> skipped;
    const char *performance;
    const char *coverage;
    ToastType type;
  } cases[] = {
      {"buying after each fall beats the basket", kMeanReversion, {}, "PASS", "PASS", ToastType::success},
      {"buying after each rise loses to it", kMomentum, {}, "FAIL", "PASS", ToastType::warning},
      // Zero closes in the last fold leave its backtest four sessions while the fold still counts nine.
      {"last fold too short to judge", kMeanReversion, {50, 52, 54, 56, 58}, "PASS", "FAIL", ToastType::warning},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    StrategyRig rig;
    prepareRun(rig, c.script, c.skipped);
    rig.run(runStrategyValidation(rig.app()));
    const auto &report = rig.research().lastBacktest().walkForwardValidation;
    ASSERT_TRUE(report.has_value()) << (rig.toast() ? rig.toast()->message : "no toast");
    EXPECT_EQ(report->performanceStatus, c.performance);
    EXPECT_EQ(report->coverageStatus, c.coverage);
    ASSERT_TRUE(rig.toast().has_value());
    EXPECT_EQ(rig.toast()->type, c.type);
    // Ties both halves together: the toast shown is the one the rule gives for this report.
    EXPECT_EQ(*rig.toast(), strategyRunToast(*report));
    EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::runs) << "a warning still opens the saved run";
  }
}

TEST(StrategyRunOperation, AllocationCarriesTheRebalanceFrequencyOnlyWhenGiven) {
  struct Case {
    const char *allocation;
    std::string strategyName;
  } cases[] = {
      {"ZIG=60, ZAG=40", "Target allocation \u00b7 Quarterly"},
      {"", "Native daily rule"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.allocation);
    StrategyRig rig;
    prepareRun(rig, kMeanReversion);
    rig.research().backtestAllocationInput.set(c.allocation);
    // The frequency is set in both cases. Only the run with an allocation may show it in its name;
    // the empty one must ignore it.
    rig.research().backtestRebalanceFrequency.set(PortfolioRebalanceFrequency::quarterly);
    rig.run(runStrategyValidation(rig.app()));
    EXPECT_EQ(rig.research().lastBacktest().strategyName, c.strategyName);
  }
}

TEST(StrategyRunOperation, LoadBacktestRunPrefersTheRunsHeldInFullThenTheArchive) {
  StrategyRig rig;
  prepareRun(rig, kMeanReversion);
  rig.run(runStrategyValidation(rig.app()));
  // A copy, so that the later loads are compared with the run as it was first finished.
  const BacktestSummary saved = rig.research().lastBacktest();
  ASSERT_TRUE(saved.runID.has_value());

  // A fresh coordinator on the same archive knows nothing of the run in memory.
  rig.research().backtestRuns.set({});
  rig.research().selectedBacktestRun.set(std::nullopt);
  rig.run(loadBacktestRun(rig.app(), *saved.runID));
  EXPECT_EQ(rig.research().selectedBacktestRun(), saved);

  // This id is neither the last run nor in the archive, so the lookup ends in the error toast.
  rig.run(loadBacktestRun(rig.app(), "native-bt-missing"));
  EXPECT_EQ(rig.toast(), (ToastState{"Unable to load backtest run: Invalid strategy: backtest run native-bt-missing was "
                                     "not found in native storage",
                                     ToastType::error}));
  EXPECT_EQ(rig.research().selectedBacktestRun(), saved) << "a failed load keeps the selection";

  // The last run is held in full and never asks the archive: a damaged file does not matter to it.
  writeFileAtomically(rig.runs->fileURL(), "[{");
  // Cleared so that finding the run selected again proves that this load set it.
  rig.research().selectedBacktestRun.set(std::nullopt);
  // The toast of the failed load above would otherwise still be there and hide whether this load
  // showed one.
  rig.app().dismissToast();
  rig.run(loadBacktestRun(rig.app(), *saved.runID));
  EXPECT_EQ(rig.research().selectedBacktestRun(), saved);
  EXPECT_EQ(rig.toast(), std::nullopt);

  // A listed run is a header: its detail comes from the archive, which now fails.
  rig.research().backtestRuns.set({backtestHeaderOf(earlierRun())});
  rig.run(loadBacktestRun(rig.app(), "native-bt-earlier"));
  ASSERT_TRUE(rig.toast().has_value());
  // Finding the prefix at position 0 is a starts-with test. The rest of the message is the
  // reader's complaint about the damaged file and is left open.
  EXPECT_EQ(rig.toast()->message.rfind("Unable to load backtest run: ", 0), 0u) << rig.toast()->message;
  EXPECT_EQ(rig.research().selectedBacktestRun(), saved) << "a failed load keeps the selection";
}

// Counts validations by the rising edges of the validating flag.
struct ValidationCounter {
  int count = 0;
  bool was = false;
  QMetaObject::Connection connection;
  explicit ValidationCounter(ResearchStore &research) {
    connection = QObject::connect(&research, &ObservableStore::changed, [this, &research] {
      if (research.isStrategyValidating() && !was)
        ++count;
      // Updated on every signal and after the comparison; done earlier, no edge would ever be
      // seen.
      was = research.isStrategyValidating();
    });
  }
  ~ValidationCounter() { QObject::disconnect(connection); }
};

TEST(StrategyEditorOperations, EditsWithinTheDelayValidateOnceAfterTheLast) {
  StrategyRig rig;
  ValidationCounter validations(rig.research());
  rig.app().setStrategyScript("score = 0.1");
  // Each edit restarts the 500 ms wait. The edits fall at 0, 200 and 400 ms, so the validation is
  // due at 900 ms. If the first wait had survived, it would have ended at 500 ms, inside the 499
  // ms step that must still count 0.
  rig.advance(std::chrono::milliseconds(200));
  rig.app().setStrategyScript("score = 0.2");
  rig.advance(std::chrono::milliseconds(200));
  rig.app().setStrategyScript("score = 0.3");
  rig.advance(std::chrono::milliseconds(499));
  EXPECT_EQ(validations.count, 0);
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(validations.count, 1);
  EXPECT_EQ(rig.research().strategyValidation(), NativeStrategyScript::validate("score = 0.3"));
  EXPECT_FALSE(rig.research().isStrategyValidating());
  // Long enough for any leftover wait of the first two edits to show itself as a second
  // validation.
  rig.advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(validations.count, 1);

  // A script changed by another path during the wait is left to whoever changed it.
  const StrategyValidation before = rig.research().strategyValidation();
  // The wait begins with "score = 0.3" as the script. The next line sets the store directly, which
  // starts no new wait, so when this one ends the script no longer matches and the validation is
  // skipped.
  scheduleStrategyValidation(rig.app());
  rig.research().strategyScript.set("score = 0.4");
  rig.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(validations.count, 1);
  EXPECT_EQ(rig.research().strategyValidation(), before);
  EXPECT_FALSE(rig.app().strategyValidationTask.isActive());
}

TEST(StrategyEditorOperations, PresetsSaveSelectAndPersist) {
  StrategyRig rig;
  rig.research().strategyScript.set("score = 0.6");

  // A name made only of spaces and a line break counts as empty. Neither the store nor the
  // workspace file may gain a preset.
  rig.run(saveStrategyPreset(rig.app(), " \n ", "blank"));
  EXPECT_EQ(rig.toast(), (ToastState{"Strategy name cannot be empty.", ToastType::warning}));
  EXPECT_TRUE(rig.research().strategies().empty());
  EXPECT_TRUE(rig.workspace->load().strategies.empty());

  rig.run(saveStrategyPreset(rig.app(), "Momentum", "Buys strength"));
  ASSERT_EQ(rig.research().strategies().size(), 1u);
  const StrategyPreset saved = rig.research().strategies().front();
  EXPECT_EQ(saved.name, "Momentum");
  EXPECT_EQ(saved.script, "score = 0.6");
  EXPECT_EQ(rig.research().selectedStrategyID(), saved.id);
  // The clock has not moved, so saving validates at once instead of going through the delay.
  EXPECT_EQ(rig.research().strategyValidation(), NativeStrategyScript::validate("score = 0.6"));
  // Loading the workspace again checks what was written to the file, not just the store.
  EXPECT_EQ(rig.workspace->load().selectedStrategyID, saved.id);

  // Each script set beforehand differs from the preset's "score = 0.6", so a replaced script can
  // be told from a kept one. The id is stored as given in all three cases, even when no preset has
  // it.
  struct Case {
    const char *description;
    std::optional<std::string> id;
    std::string scriptBefore;
    std::string scriptAfter;
  } cases[] = {
      {"a known preset replaces the script", saved.id, "score = 0.9", "score = 0.6"},
      {"an unknown id is kept but the script stays", std::string("strategy-gone"), "score = 0.8", "score = 0.8"},
      {"none clears the choice", std::nullopt, "score = 0.7", "score = 0.7"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Setting the store directly leaves the saved draft behind, so the draft check below passes
    // only if selectStrategy() writes it.
    rig.research().strategyScript.set(c.scriptBefore);
    rig.run(selectStrategy(rig.app(), c.id));
    EXPECT_EQ(rig.research().selectedStrategyID(), c.id);
    EXPECT_EQ(rig.research().strategyScript(), c.scriptAfter);
    EXPECT_EQ(rig.base.defaults->textValue("draft.strategyScript"), c.scriptAfter);
    EXPECT_EQ(rig.research().strategyValidation(), NativeStrategyScript::validate(c.scriptAfter));
    EXPECT_EQ(rig.workspace->load().selectedStrategyID, c.id);
  }

  // A workspace that cannot be read refuses the save; the store keeps what it had.
  writeFileAtomically(rig.workspaceFile, "{");
  // Asks the workspace store directly for its error on the same broken file, so the expected toast
  // carries the exact reason. The file must already be damaged at this point, or the call would
  // save a preset.
  const std::string reason = errorText<std::exception>([&] { rig.workspace->saveStrategy("Again", "score = 1", ""); });
  rig.run(saveStrategyPreset(rig.app(), "Again", ""));
  EXPECT_EQ(rig.toast(), (ToastState{"Unable to save strategy preset: " + reason, ToastType::error}));
  EXPECT_EQ(rig.research().strategies().size(), 1u);
}

TEST(StrategyEditorOperations, TemplateAndGraphChangesWriteTheScriptAndValidateLater) {
  StrategyRig rig;
  // Any id will do: it is there so that applying a template can be seen to clear the selection.
  rig.research().selectedStrategyID.set("strategy-1");
  // Refers to the store's own list, so that list must stay unchanged until the test is done with
  // the entry.
  const StrategyTemplate &entry = rig.research().strategyTemplates.at(3);
  applyStrategyTemplate(rig.app(), entry);
  EXPECT_EQ(rig.research().selectedStrategyID(), std::nullopt);
  EXPECT_EQ(rig.research().strategyScript(), entry.script);
  EXPECT_EQ(rig.base.defaults->textValue("draft.strategyScript"), entry.script);
  rig.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(rig.research().strategyValidation(), NativeStrategyScript::validate(entry.script));

  // The starter graph is unwired: its error becomes the validation and the script stays.
  applyVisualGraphChange(rig.app(), StrategyGraph::starter());
  // The graph is kept even though no script can be made from it, so unfinished work on the canvas
  // is not lost.
  EXPECT_EQ(rig.research().strategyGraph(), StrategyGraph::starter());
  EXPECT_EQ(rig.research().strategyScript(), entry.script);
  // The graph's error is published at once, without the delay, and alongside the script that was
  // left in place.
  EXPECT_EQ(rig.research().strategyValidation(),
            (StrategyValidation{false, entry.script, {"The output node is missing its value connection."}, {}, 0}));

  // The smallest graph that gives a script: a constant of 0.5 wired into the score node, which
  // becomes "score = 0.5".
  StrategyGraph graph;
  graph.nodes = {{"6F1C2A4E-0000-4000-8000-000000000001", StrategyNodeKind::constant, {20, 20}, "constant", "0.5"},
                 {"6F1C2A4E-0000-4000-8000-000000000002", StrategyNodeKind::score, {240, 20}, "score", ""}};
  // Without this connection the graph would be refused like the starter graph above.
  ASSERT_TRUE(graph.connectFirstAvailableInput(graph.nodes[0].id, graph.nodes[1].id));
  applyVisualGraphChange(rig.app(), graph);
  EXPECT_EQ(rig.research().strategyScript(), "score = 0.5");
  EXPECT_EQ(rig.base.defaults->textValue("draft.strategyScript"), "score = 0.5");
  rig.advance(std::chrono::milliseconds(499));
  // Until the delay has passed, the store still holds the invalid result of the starter graph,
  // although the script is already the new one.
  EXPECT_FALSE(rig.research().strategyValidation().isValid) << "validated only after the delay";
  rig.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(rig.research().strategyValidation(), NativeStrategyScript::validate("score = 0.5"));
}

} // namespace
} // namespace lv
