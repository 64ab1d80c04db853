// The coordinator's research runs: what keeps a run from starting, launching one and cancelling it.
#include "app/core/AppCoordinatorResearch.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/AppCoordinatorRuns.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"
#include "core/llm/Generator.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "core/research/NativeResearchError.hpp"
#include "core/research/NativeResearchService.hpp"

#include <QPointer>

#include <algorithm>

namespace lv {

namespace {

// A key the service refused is shown as refused (in Settings and the composer) until it is saved again.
void markOpenAIKeyRefused(SettingsStore &settings, const std::string &refusal) {
  AppSecretsStatus status = settings.backendSecretsStatus().value_or(AppSecretsStatus{});
  status.openAIAPIKeyPresent = true;
  status.openAIAPIKeyValidated = false;
  status.validationMessages["openai_api_key"] = refusal;
  settings.backendSecretsStatus.set(std::move(status));
}

void clearOpenAIKeyRefusal(SettingsStore &settings) {
  std::optional<AppSecretsStatus> status = settings.backendSecretsStatus();
  if (!status || !status->validationMessages.contains("openai_api_key"))
    return;
  status->validationMessages.erase("openai_api_key");
  status->openAIAPIKeyValidated = true;
  settings.backendSecretsStatus.set(std::move(status));
}

// The status line while the on-device model reads a ticker's prompt, then writes its brief.
std::string promptReadingLine(const PromptReading &reading) {
  if (reading.read >= reading.total)
    return "Writing the price brief for " + reading.ticker + "...";
  return "Reading prompt for " + reading.ticker + ": " + Fmt::decimal(static_cast<double>(reading.read), 0) + " / " +
         Fmt::decimal(static_cast<double>(reading.total), 0) + " tokens";
}

std::string joinedTickers(const std::vector<std::string> &tickers) {
  std::string text;
  for (std::size_t i = 0; i < tickers.size(); ++i)
    text += (i == 0 ? "" : ", ") + tickers[i];
  return text;
}

ResearchRequest requestFromDraft(const ResearchStore &research, std::vector<std::string> tickers) {
  ResearchRequest request;
  request.tickers = std::move(tickers);
  request.startDate = research.startDate();
  request.endDate = research.endDate();
  request.llmRuntime = research.llmRuntime();
  request.useLightpanda = false;
  request.watchlistID = research.selectedWatchlistID();
  request.paperTrade = false;
  request.strategyScript = research.strategyScript();
  request.benchmarkMode = research.benchmarkMode();
  return request;
}

// The run list after a completed run. The run itself is saved, so a failing legacy import is only a
// warning, and the runs made here are still shown when they can be read.
Async<void> publishRunsAfterRun(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  RunListRead read = co_await readRunList(coordinator);
  if (read.error.empty()) {
    research.runs.set(std::move(*read.runs));
    research.runsLoadError.set(std::nullopt);
    co_return;
  }
  const std::string failure = "Legacy research history could not be imported: " + read.error;
  research.runsLoadError.set(failure);
  if (read.runs)
    research.runs.set(std::move(*read.runs));
  coordinator.showToast(failure, ToastType::warning);
}

Async<void> publishCompletedRun(AppCoordinator &coordinator, const std::vector<std::string> &tickers,
                                const ResearchResponse &response) {
  ResearchStore &research = coordinator.researchStore;
  research.recommendations.set(response.recommendations);
  research.notes.set(response.notes);
  research.alerts.set(response.alerts);
  co_await publishRunsAfterRun(coordinator);

  ChartStore &chart = coordinator.chartStore;
  const auto watchlist = research.currentWatchlist();
  std::vector<std::string> recommendationTickers;
  for (const auto &recommendation : response.recommendations)
    recommendationTickers.push_back(recommendation.ticker);
  chart.updateMarketContext(watchlist ? watchlist->tickers : std::vector<std::string>{}, recommendationTickers);
  if (!response.recommendations.empty()) {
    chart.selectedChartTicker.set(response.recommendations.front().ticker);
    chart.recomputeTickerTape();
    co_await refreshChartData(coordinator, ChartRefreshReason::selectionChanged);
  }

  // The pipeline leaves out the tickers it found no prices for; the status and the toast name them.
  std::vector<std::string> briefed;
  std::vector<std::string> unbriefed;
  for (const std::string &ticker : tickers)
    (std::find(recommendationTickers.begin(), recommendationTickers.end(), ticker) == recommendationTickers.end()
         ? unbriefed
         : briefed)
        .push_back(ticker);
  const std::string lacking = unbriefed.empty() ? "" : "; no observed prices for " + joinedTickers(unbriefed);
  research.statusLine.set("Run " + response.runID + " complete" + lacking);
  research.runPhase.set("Price observations complete");
  research.researchDebugLog.modify([&](std::vector<std::string> &log) {
    log.push_back("Native run " + response.runID + " saved to research-runs.json" + lacking);
  });
  coordinator.showToast("Price observations saved for " + joinedTickers(briefed) + lacking,
                        unbriefed.empty() ? ToastType::success : ToastType::warning);
}

// The body of one run, in its own task. Held weakly: the coordinator's teardown ends the task.
Async<void> performResearchRun(QPointer<AppCoordinator> self) {
  // Replaced by a newer launch before it began: that launch runs instead.
  if (!self || self->tasks().isCancelled())
    co_return;
  AppCoordinator &coordinator = *self;
  ResearchStore &research = coordinator.researchStore;
  const std::vector<std::string> tickers = research.resolvedTickers();
  if (tickers.empty()) {
    research.statusLine.set("Awaiting tickers");
    research.researchRunFailure.set("Add at least one ticker before running research");
    coordinator.showToast("Add at least one ticker before running research", ToastType::warning);
    co_return;
  }
  research.isRunning.set(true);
  research.researchRunFailure.set(std::nullopt);
  research.refreshEndDateIfStale();
  research.runPhase.set("Analyzing observed prices");
  research.statusLine.set("Running native research...");
  research.notes.set({});
  research.researchDebugLog.set({"Native research started for " + joinedTickers(tickers)});
  const ResearchRequest request = requestFromDraft(research, tickers);

  NativeInferenceServer &server = coordinator.nativeInferenceServer;
  if (request.llmRuntime == LLMRuntime::localMLX && !server.status().isModelReady) {
    // The pipeline loads the model itself; this only tells the user why the start takes a while.
    research.runPhase.set("Loading MLX model");
    research.statusLine.set("Loading local model for native research...");
  }

  // The key goes to the service as stored; it trims it and refuses control characters before any
  // header is built, and it never appears in a note, toast or log line.
  // Prompt progress comes from the worker thread and is shown by a queued call, only while the run
  // is still going (a late one never covers the final status).
  const auto work = [&service = coordinator.nativeResearchService, &market = coordinator.nativeMarketData, &server,
                     &tasks = coordinator.tasks(), &research, request,
                     key = coordinator.settingsStore.secrets().openAIKey](const CancelToken &cancel) {
    const auto onPromptReading = [&tasks, &research](const PromptReading &reading) {
      tasks.post([&research, line = promptReadingLine(reading)] {
        if (research.isRunning())
          research.statusLine.set(line);
      });
    };
    return service.run(request, market, server, key, &cancel, onPromptReading);
  };
  std::optional<ResearchResponse> response;
  bool cancelled = false;
  std::string failure;
  std::optional<std::string> refusedKey;
  try {
    response = co_await coordinator.tasks().background(work);
  } catch (const ResearchCancelled &) {
    cancelled = true;
  } catch (const GenerationCancelled &) {
    cancelled = true;
  } catch (const NativeResearchError &error) {
    cancelled = coordinator.tasks().isCancelled();
    failure = error.what();
    if (error.which == NativeResearchError::Case::modelServiceRefused && error.httpStatus == 401)
      refusedKey = failure;
  } catch (const std::exception &error) {
    // Whatever stopped first after a cancel (an aborted request, say) is the cancellation.
    cancelled = coordinator.tasks().isCancelled();
    failure = error.what();
  }
  if (!self)
    co_return;

  if (response) {
    // A cloud run that completed used the key: a refusal recorded before no longer holds.
    if (research.llmRuntime() == LLMRuntime::cloud)
      clearOpenAIKeyRefusal(coordinator.settingsStore);
    co_await publishCompletedRun(coordinator, tickers, *response);
  } else if (cancelled) {
    research.statusLine.set("Run cancelled");
    research.runPhase.set("Cancelled");
    research.researchDebugLog.modify([line = std::string("Native run cancelled")](std::vector<std::string> &log) {
      log.push_back(line);
    });
  } else {
    research.statusLine.set("Run failed");
    research.runPhase.set("Failed");
    research.notes.set({failure});
    research.researchRunFailure.set(failure);
    research.researchDebugLog.modify([&](std::vector<std::string> &log) { log.push_back("Failed: " + failure); });
    if (refusedKey)
      markOpenAIKeyRefused(coordinator.settingsStore, *refusedKey);
    coordinator.showToast("Run failed: " + failure, ToastType::error);
  }
  if (!self)
    co_return;
  research.activeResearchJobID.set(std::nullopt);
  research.isRunning.set(false);
  coordinator.researchRunTask = {};
}

} // namespace

std::optional<std::string> nativeResearchBlocker(const AppCoordinator &coordinator) {
  const ResearchStore &research = coordinator.researchStore;
  if (research.isRunning())
    return "Research is already running.";
  if (research.resolvedTickers().empty())
    return "Add at least one ticker.";
  switch (research.llmRuntime()) {
  case LLMRuntime::localOllama:
    return "Select Native MLX or Cloud; Ollama is no longer supported.";
  case LLMRuntime::cloud:
    if (trimmed(coordinator.settingsStore.secrets().openAIKey).empty())
      return "Add an OpenAI API key in Settings before using Cloud.";
    return std::nullopt;
  case LLMRuntime::localMLX:
    return std::nullopt;
  }
  return std::nullopt;
}

Async<void> runResearch(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  if (research.isRunning())
    co_return;
  if (const auto blocker = nativeResearchBlocker(coordinator)) {
    research.statusLine.set(research.resolvedTickers().empty() ? "Awaiting tickers" : "Run failed");
    research.runPhase.set("Failed");
    research.notes.set({*blocker});
    research.researchRunFailure.set(*blocker);
    coordinator.showToast(*blocker, ToastType::warning);
    co_return;
  }
  // A run is marked running only once its task begins; a launch that has not begun yet gives way.
  coordinator.researchRunTask.cancel();
  const TaskHandle run = coordinator.tasks().spawn(performResearchRun(QPointer<AppCoordinator>(&coordinator)));
  coordinator.researchRunTask = run;
  co_await coordinator.tasks().join(run);
}

void cancelResearchRun(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  if (!research.isRunning() || !coordinator.researchRunTask.isActive()) {
    coordinator.showToast("No active research run to cancel", ToastType::warning);
    return;
  }
  research.statusLine.set("Cancelling native research...");
  coordinator.researchRunTask.cancel();
}

} // namespace lv
