// The coordinator's strategy runs: candles, backtest, walk-forward validation and the run archive.
#include "app/core/AppCoordinatorStrategy.hpp"

#include "app/core/AppCoordinator.hpp"
#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/backtest/WalkForwardValidation.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/strategy/PortfolioAllocationParser.hpp"

#include <algorithm>

namespace lv {

namespace {

// Fixed when the run starts: later edits in the screens do not reach it. Throws the parser's error.
BacktestRunRequest strategyRunRequest(const ResearchStore &research, const std::vector<std::string> &tickers) {
  BacktestRunRequest request;
  request.strategyScript = research.strategyScript();
  request.tickers = tickers;
  request.startDate = research.startDate();
  request.endDate = research.endDate();
  request.initialCapital = kStrategyRunInitialCapital;
  request.commissionRate = research.backtestCommissionRate();
  request.slippageBps = research.backtestSlippageBps();
  request.targetWeights = PortfolioAllocationParser::parse(research.backtestAllocationInput(), tickers);
  if (request.targetWeights)
    request.rebalanceFrequency = research.backtestRebalanceFrequency();
  return request;
}

bool sameRun(const BacktestSummary &left, const BacktestSummary &right) { return left.runID == right.runID; }

// A new attempt takes the last failure off the panel and out of the notes.
void forgetBacktestFailure(ResearchStore &research) {
  const std::optional<std::string> failure = research.backtestFailure();
  if (!failure)
    return;
  research.backtestFailure.set(std::nullopt);
  research.notes.modify([&](std::vector<std::string> &notes) {
    const auto found = std::ranges::find(notes, *failure);
    if (found != notes.end())
      notes.erase(found);
  });
}

// The failure stays on the backtest panel and heads the notes until the next attempt; the toast only
// announces it.
void reportBacktestFailure(AppCoordinator &coordinator, std::string failure, ToastType type) {
  ResearchStore &research = coordinator.researchStore;
  research.notes.modify([&](std::vector<std::string> &notes) { notes.insert(notes.begin(), failure); });
  research.backtestFailure.set(failure);
  coordinator.showToast(std::move(failure), type);
}

} // namespace

ToastState strategyRunToast(const WalkForwardValidationReport &report) {
  std::string message =
      "Historical simulation and walk-forward evaluation complete \u00b7 performance rubric " + report.performanceStatus;
  // Folds too short to judge make even a passing rubric unfit to announce as a pass.
  if (report.coverageStatus != "PASS")
    message += " \u00b7 fold coverage " + report.coverageStatus;
  return {std::move(message), walkForwardPassed(report) ? ToastType::success : ToastType::warning};
}

std::shared_ptr<NativeStrategyRunStore> strategyRunStore(const AppCoordinator &coordinator) {
  if (const auto &injected = coordinator.dependencies().strategyRuns)
    return injected;
  static const auto shared = std::make_shared<NativeStrategyRunStore>();
  return shared;
}

Async<void> runStrategyValidation(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  if (research.isBacktestRunning()) {
    coordinator.showToast("Backtest already running. Wait for it to finish before launching another.", ToastType::warning);
    co_return;
  }
  forgetBacktestFailure(research);
  const std::vector<std::string> tickers = research.resolvedTickers();
  if (tickers.empty()) {
    reportBacktestFailure(coordinator, "Add at least one ticker before running a backtest", ToastType::warning);
    co_return;
  }
  research.isBacktestRunning.set(true);

  std::optional<BacktestSummary> summary;
  std::string failure;
  try {
    const BacktestRunRequest request = strategyRunRequest(research, tickers);
    // The resolved tickers are already upper-cased and distinct; one fetch after another.
    const auto fetch = [&market = coordinator.nativeMarketData, tickers](const CancelToken &cancel) {
      auto candles = std::make_shared<CandlesByTicker>();
      for (const std::string &ticker : tickers)
        (*candles)[ticker] = market.candles(ticker, "1d", kStrategyRunCandleDays, &cancel).candles;
      return std::shared_ptr<const CandlesByTicker>(std::move(candles));
    };
    const std::shared_ptr<const CandlesByTicker> candles = co_await coordinator.tasks().background(fetch);
    // Nothing is saved unless both the backtest and the walk-forward validation succeed.
    const auto simulate = [request, candles, clock = coordinator.dependencies().wallClock,
                           runs = strategyRunStore(coordinator)] {
      BacktestSummary result = NativeStrategyBacktest::run(request, *candles, clock->now());
      result.walkForwardValidation =
          NativeWalkForwardValidation::validate(request, *candles, kStrategyRunWalkForwardFolds,
                                                kStrategyRunCostStressMultiplier, clock->now());
      runs->save(result);
      return result;
    };
    summary = co_await coordinator.tasks().background(simulate);
  } catch (const std::exception &error) {
    failure = std::string("Backtest failed: ") + error.what();
  }
  if (!summary) {
    research.isBacktestRunning.set(false);
    // Leaving the screen mid-run is no failure to report.
    if (!coordinator.tasks().isCancelled())
      reportBacktestFailure(coordinator, std::move(failure), ToastType::error);
    co_return;
  }

  research.lastBacktest.set(*summary);
  research.selectedBacktestRun.set(*summary);
  research.backtestRuns.modify([&](std::vector<BacktestSummary> &runs) {
    std::erase_if(runs, [&](const BacktestSummary &run) { return sameRun(run, *summary); });
    // The list holds headers only: the run in full stays with the last and the selected run.
    runs.insert(runs.begin(), backtestHeaderOf(*summary));
  });
  coordinator.selectedSidebar.set(SidebarItem::runs);
  const ToastState toast = strategyRunToast(*summary->walkForwardValidation);
  coordinator.showToast(toast.message, toast.type);
  research.isBacktestRunning.set(false);
}

Async<void> restoreBacktestRuns(AppCoordinator &coordinator) {
  std::optional<std::vector<BacktestSummary>> stored;
  std::string failure;
  const auto read = [runs = strategyRunStore(coordinator)] { return runs->headers(); };
  try {
    stored = co_await coordinator.tasks().background(read);
  } catch (const std::exception &error) {
    failure = std::string("Unable to load backtest runs: ") + error.what();
  }
  if (!stored) {
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  if (stored->empty())
    co_return;
  coordinator.researchStore.backtestRuns.modify([&](std::vector<BacktestSummary> &runs) {
    for (BacktestSummary &summary : *stored) {
      const bool listed = std::ranges::any_of(runs, [&](const BacktestSummary &run) { return sameRun(run, summary); });
      if (!listed)
        runs.push_back(std::move(summary));
    }
  });
}

Async<void> loadBacktestRun(AppCoordinator &coordinator, std::string runID) {
  ResearchStore &research = coordinator.researchStore;
  // The list holds headers; only the last run and the open one are held in full.
  if (research.selectedBacktestRun() && research.selectedBacktestRun()->runID == runID)
    co_return;
  if (research.lastBacktest().runID == runID) {
    research.selectedBacktestRun.set(research.lastBacktest());
    co_return;
  }
  std::optional<BacktestSummary> loaded;
  std::string failure;
  const auto load = [runs = strategyRunStore(coordinator), runID] { return runs->run(runID); };
  try {
    loaded = co_await coordinator.tasks().background(load);
  } catch (const std::exception &error) {
    failure = std::string("Unable to load backtest run: ") + error.what();
  }
  if (!loaded) {
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  research.selectedBacktestRun.set(std::move(loaded));
}

} // namespace lv
