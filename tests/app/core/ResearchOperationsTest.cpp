// The coordinator's research runs on fakes: recorded candles, a scripted model, a scripted cloud answer.
#include "tests/app/core/ResearchRig.hpp"

#include "app/core/AppCoordinatorResearch.hpp"
#include "app/core/AppCoordinatorRuns.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Fmt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace lv {
namespace {

using namespace lv::testing;

// One summary, one observation and one limitation, so each reply adds three notes to a run. The
// 228.375 is the last close of the recorded chart.
constexpr const char *kGoodReply =
    R"({"summary":"Closes drifted.","observations":["The latest close was 228.375."],"limitations":["Daily closes only."]})";
constexpr const char *kPinnedModel = "mlx-community/Llama-3.2-3B-Instruct-4bit@7f0dc925e0d0afb0322d96f9255cfddf2ba5636e";
constexpr const char *kChatPath = "/v1/chat/completions";
constexpr const char *kFixedNoteOne =
    "Native price-action research only. Fundamentals, sentiment, news, valuation, and agent overrides were not evaluated.";
constexpr const char *kFixedNoteTwo =
    "These are model observations, not trade recommendations. No backtest or paper trade was run.";

// Matches on a part of the URL, so a host or a path is enough to count the requests to one service
// among the others the fake has seen.
std::size_t requestsTo(const FakeHttpClient &http, const std::string &part) {
  std::size_t count = 0;
  for (const auto &request : http.requests())
    if (request.url.find(part) != std::string::npos)
      ++count;
  return count;
}

// Every text the research screens and the toast show, to prove a key never reaches them.
std::vector<std::string> shownTexts(const AppCoordinator &coordinator) {
  const ResearchStore &research = coordinator.researchStore;
  std::vector<std::string> texts = research.notes();
  texts.insert(texts.end(), research.researchDebugLog().begin(), research.researchDebugLog().end());
  texts.push_back(research.statusLine());
  texts.push_back(research.runPhase());
  if (research.runsLoadError())
    texts.push_back(*research.runsLoadError());
  if (coordinator.toast())
    texts.push_back(coordinator.toast()->message);
  return texts;
}

// Follows one run through a launch and a relaunch. The first half checks what the live coordinator
// publishes; the second builds a new service and coordinator over the same folder, so the run it
// shows has to come from the archive.
TEST(CoordinatorResearch, ACompletedRunIsPublishedArchivedAndListedAfterARestart) {
  ResearchRig setup;
  // One reply per ticker, as the basket is AAPL and MSFT and each is asked about once.
  setup.runtime.state.replies = {kGoodReply, kGoodReply};
  std::string runID;
  {
    auto coordinator = setup.make();
    ASSERT_EQ(nativeResearchBlocker(*coordinator), std::nullopt) << "the on-device runtime needs no key";
    ASSERT_TRUE(runToEnd(*coordinator, runResearch(*coordinator)));
    const ResearchStore &research = coordinator->researchStore;

    ASSERT_EQ(research.runs().size(), 1u);
    const RunSummary &summary = research.runs().front();
    runID = summary.runID;
    EXPECT_EQ(summary.tickers, (std::vector<std::string>{"AAPL", "MSFT"}));
    EXPECT_EQ(summary.topActions, (std::vector<std::string>{"AAPL: OBSERVATION", "MSFT: OBSERVATION"}));
    EXPECT_EQ(summary.llmProvider, "Native MLX");
    EXPECT_EQ(summary.llmModel, kPinnedModel);
    EXPECT_EQ(research.runsLoadError(), std::nullopt);

    EXPECT_FALSE(research.isRunning());
    EXPECT_TRUE(coordinator->researchRunTask.isEmpty());
    EXPECT_EQ(research.statusLine(), "Run " + runID + " complete");
    EXPECT_EQ(research.runPhase(), "Price observations complete");
    EXPECT_EQ(research.researchDebugLog(),
              (std::vector<std::string>{"Native research started for AAPL, MSFT",
                                        "Native run " + runID + " saved to research-runs.json"}));
    EXPECT_EQ(coordinator->toast(), (ToastState{"Price observations saved for AAPL, MSFT", ToastType::success}));

    // Observations come out with no action and a confidence of 0, so a reply can't pass for a
    // trade recommendation.
    ASSERT_EQ(research.recommendations().size(), 2u);
    for (const Recommendation &recommendation : research.recommendations()) {
      EXPECT_EQ(recommendation.action, RecommendationAction::none);
      EXPECT_EQ(recommendation.confidence, 0);
      EXPECT_DOUBLE_EQ(recommendation.currentPrice, 228.375) << "the recorded chart's last close";
    }
    // Two fixed notes and three per ticker make eight, in the order of the basket. Summaries and
    // observations carry the unverified label; limitations carry the ticker alone.
    EXPECT_EQ(research.notes(),
              (std::vector<std::string>{kFixedNoteOne, kFixedNoteTwo,
                                        "AAPL LLM observation (unverified): Closes drifted.",
                                        "AAPL LLM observation (unverified): The latest close was 228.375.",
                                        "AAPL: Daily closes only.", "MSFT LLM observation (unverified): Closes drifted.",
                                        "MSFT LLM observation (unverified): The latest close was 228.375.",
                                        "MSFT: Daily closes only."}))
        << "the draft's paper trade and browser flags are not sent";
    // An end date of yesterday rolls forward before the request is made.
    EXPECT_EQ(research.endDate(), "2025-08-26");
    EXPECT_EQ(coordinator->chartStore.selectedChartTicker(), "AAPL");
    EXPECT_EQ(setup.rig.chartRequests(), 3u)
        << "one per ticker and the SPY comparison; the chart refresh reads the cached AAPL series";
    EXPECT_FALSE(coordinator->chartStore.chartCandles().empty()) << "the chart was refreshed";

    // Two completions but a single load: the model stays loaded between the tickers. Temperature 0
    // asks for the most likely token each time instead of a random draw.
    ASSERT_EQ(setup.runtime.state.parameters.size(), 2u);
    EXPECT_EQ(setup.runtime.state.parameters[0].temperature, 0.0f);
    EXPECT_EQ(setup.runtime.state.parameters[0].maxTokens, 700);
    EXPECT_EQ(setup.runtime.state.loads.size(), 1u) << "the pipeline loaded the default model once";
  }
  ASSERT_TRUE(setup.archiveExists());

  // A new launch: a new research service and coordinator on the same folder.
  setup.rig.research = std::make_shared<NativeResearchService>(*setup.rig.http, *setup.rig.clock, nullptr,
                                                               setup.rig.folder.path,
                                                               setup.rig.folder.path / "no-legacy.sqlite3");
  auto restarted = setup.rig.make(true);
  ASSERT_TRUE(finishStart(*restarted));
  ResearchStore &research = restarted->researchStore;
  ASSERT_EQ(research.runs().size(), 1u);
  EXPECT_EQ(research.runs().front().runID, runID);

  // Differs from the run's own benchmark on purpose, so the check for blended below shows that
  // opening the run changed it.
  research.benchmarkMode.set(BenchmarkMode::nasdaq100);
  ASSERT_TRUE(runToEnd(*restarted, loadRunDetail(*restarted, runID)));
  ASSERT_TRUE(research.selectedRunDetail());
  const RunDetail &detail = *research.selectedRunDetail();
  EXPECT_EQ(detail.runID, runID);
  EXPECT_EQ(detail.request.tickers, (std::vector<std::string>{"AAPL", "MSFT"}));
  EXPECT_EQ(detail.request.endDate, "2025-08-26");
  EXPECT_FALSE(detail.request.paperTrade);
  EXPECT_EQ(detail.request.watchlistID, std::nullopt);
  ASSERT_TRUE(detail.frozenMarketSnapshot);
  EXPECT_EQ(detail.frozenMarketSnapshot->series.size(), 2u);
  EXPECT_EQ(research.recommendations().size(), 2u);
  EXPECT_EQ(research.notes().size(), 8u);
  EXPECT_EQ(research.benchmarkMode(), BenchmarkMode::blended) << "the run's own benchmark";
  EXPECT_EQ(research.lastBacktest().strategyName, "Not run");
  EXPECT_EQ(research.featureStatuses().at("diagnostics"),
            (DiagnosticStatus{DiagnosticSeverity::warning, "Native run diagnostics are not yet available"}));
  EXPECT_EQ(research.pendingRunDetailID(), std::nullopt);
  EXPECT_EQ(restarted->chartStore.selectedChartTicker(), "AAPL");
}

// One ticker without prices doesn't fail the run, but it is named in the status line, the toast
// and a note, and the toast drops from success to warning.
TEST(CoordinatorResearch, ARunNamesTheTickerThatHadNoPricesInItsStatusAndNotes) {
  ResearchRig setup;
  // An answer in the right shape with neither timestamps nor quotes, so the request itself
  // succeeds and the candles are what is lacking. The narrow pattern leaves the other tickers on
  // their usual charts.
  setup.rig.http->route("/chart/MSFT?", 200,
                        R"({"chart":{"result":[{"meta":{"symbol":"MSFT","dataGranularity":"1d"},)"
                        R"("indicators":{"quote":[{}]}}],"error":null}})");
  setup.runtime.state.replies = {kGoodReply, kGoodReply};
  auto coordinator = setup.make();
  ASSERT_TRUE(runToEnd(*coordinator, runResearch(*coordinator)));
  const ResearchStore &research = coordinator->researchStore;

  ASSERT_EQ(research.recommendations().size(), 1u);
  EXPECT_EQ(research.recommendations().front().ticker, "AAPL");
  ASSERT_EQ(research.runs().size(), 1u);
  const std::string runID = research.runs().front().runID;
  EXPECT_EQ(research.statusLine(), "Run " + runID + " complete; no observed prices for MSFT");
  EXPECT_EQ(research.runPhase(), "Price observations complete");
  EXPECT_EQ(coordinator->toast(),
            (ToastState{"Price observations saved for AAPL; no observed prices for MSFT", ToastType::warning}));
  const std::vector<std::string> &notes = research.notes();
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "MSFT was left out of this run: Market provider returned no usable candles for MSFT."),
            notes.end());
  EXPECT_EQ(setup.runtime.state.parameters.size(), 1u) << "the model is asked about AAPL only";
}

// While the on-device model reads each ticker's prompt the status line says how far it has got, in
// the prompt's own tokens, then that the brief is being written; the final status covers them.
TEST(CoordinatorResearch, TheStatusLineFollowsThePromptTheModelReads) {
  ResearchRig setup;
  setup.runtime.state.replies = {kGoodReply, kGoodReply};
  auto coordinator = setup.make();
  ResearchStore &research = coordinator->researchStore;
  std::vector<std::string> lines;
  // The signal stands for the store as a whole, so the same status line can come by repeatedly;
  // just the transitions are kept.
  QObject::connect(&research, &ObservableStore::changed, [&] {
    if (lines.empty() || lines.back() != research.statusLine())
      lines.push_back(research.statusLine());
  });
  ASSERT_TRUE(runToEnd(*coordinator, runResearch(*coordinator)));
  ASSERT_EQ(setup.runtime.state.prompts.size(), 2u);
  std::vector<std::string> expected;
  const std::string tickers[] = {"AAPL", "MSFT"};
  // The fake runtime counts one token per byte of prompt text. The totals are summed from the
  // prompts it recorded, so the test holds when the prompt's wording changes.
  for (std::size_t i = 0; i < 2; ++i) {
    std::size_t total = 0;
    for (const ChatMessage &message : setup.runtime.state.prompts[i])
      total += message.content.size();
    expected.push_back("Reading prompt for " + tickers[i] + ": 0 / " + Fmt::decimal(static_cast<double>(total), 0) + " tokens");
    expected.push_back("Writing the price brief for " + tickers[i] + "...");
  }
  const auto first = std::find(lines.begin(), lines.end(), expected.front());
  ASSERT_NE(first, lines.end()) << "no prompt progress was shown";
  // The four lines must follow one another with nothing between them. The minimum keeps the copy
  // inside the list when fewer than four are left, which then fails as a plain mismatch.
  EXPECT_EQ(std::vector<std::string>(first, first + std::min<std::ptrdiff_t>(lines.end() - first, 4)), expected);
  EXPECT_EQ(lines.back(), "Run " + research.runs().front().runID + " complete");
}

// Each case breaks the run at some stage, and the two counts show how far it got: modelLoads for
// the on-device runtime, chatRequests for the cloud. The same error text has to appear in the
// notes, the log and the toast, and no archive may be left.
TEST(CoordinatorResearch, AFailedRunReportsItsErrorAndStoresNothing) {
  const std::string secret = "sk-live-Secret123";
  struct Case {
    const char *description;
    std::uint64_t memoryBytes;
    LLMRuntime runtime;
    std::string key;
    std::function<void(ResearchRig &, AppCoordinator &)> arrange;
    std::string error;
    std::size_t chatRequests;
    std::size_t modelLoads;
  };
  // The order of stages can be read from the counts. Too little memory stops before a load, 4 GiB
  // being under the 8 GB named in the message; dates without prices stop after one. A first reply
  // that isn't JSON is followed by a second request, so the preview quotes the second reply. In
  // the cloud cases the market data comes before the model, so a failed chart request leaves no
  // chat request.
  const Case cases[] = {
      {"the model answers twice without the JSON object", 16ull << 30, LLMRuntime::localMLX, "",
       [](ResearchRig &setup, AppCoordinator &) { setup.runtime.state.replies = {"not json", "still not json"}; },
       "The model did not return usable research: Expected summary, observations, and limitations in JSON. Response "
       "preview: still not json",
       0, 1},
      {"the model cannot be loaded", 16ull << 30, LLMRuntime::localMLX, "",
       [](ResearchRig &setup, AppCoordinator &) { setup.runtime.state.loadFailure = "The weights are damaged."; },
       "The weights are damaged.", 0, 1},
      {"an unsupported memory tier is refused before any download", 4ull << 30, LLMRuntime::localMLX, "",
       [](ResearchRig &setup, AppCoordinator &) {
         setup.runtime.state.askDownloader = true;
         setup.runtime.state.replies = {kGoodReply};
       },
       "Invalid inference request: Less than 8 GB detected. Local MLX is not recommended; use Cloud or a smaller "
       "pinned model.",
       0, 0},
      {"no prices inside the dates", 16ull << 30, LLMRuntime::localMLX, "",
       [](ResearchRig &setup, AppCoordinator &coordinator) {
         setup.runtime.state.replies = {kGoodReply};
         // The range lies after the recorded candles, so they are fetched and then none falls
         // within it.
         coordinator.researchStore.startDate.set("2026-01-01");
         coordinator.researchStore.endDate.set("2026-01-31");
       },
       "No observed daily prices are available for AAPL in the selected dates.", 0, 1},
      {"a cloud key with a control character inside", 16ull << 30, LLMRuntime::cloud, "sk-live-\nSecret123",
       [](ResearchRig &, AppCoordinator &) {}, "Add an OpenAI API key in Settings before running cloud research.", 0, 0},
      {"the cloud service refuses the key", 16ull << 30, LLMRuntime::cloud, secret,
       [](ResearchRig &setup, AppCoordinator &) { setup.rig.http->route(kChatPath, 401, R"({"error":"bad key"})"); },
       "OpenAI refused the API key (HTTP 401): bad key", 1, 0},
      {"the market data cannot be reached", 16ull << 30, LLMRuntime::cloud, secret,
       [](ResearchRig &setup, AppCoordinator &) {
         setup.rig.http->route("/v8/finance/chart/", [](const HttpRequest &) -> HttpResponse {
           throw HttpError(HttpFailure::cannotConnect, "Could not connect to the server.");
         });
       },
       "Market data (query1.finance.yahoo.com): Could not connect to the server.", 0, 0},
      {"the model endpoint cannot be reached", 16ull << 30, LLMRuntime::cloud, secret,
       [](ResearchRig &setup, AppCoordinator &) {
         // The handler throws after the fake has noted the request, so the attempt still counts as
         // one.
         setup.rig.http->route(kChatPath, [](const HttpRequest &) -> HttpResponse {
           throw HttpError(HttpFailure::cannotConnect, "Could not connect to the server.");
         });
       },
       "OpenAI-compatible server (api.openai.com): Could not connect to the server.", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ResearchRig setup(c.memoryBytes);
    // The key is stored before the coordinator is made; an empty key in the table means that none
    // is stored.
    if (!c.key.empty())
      setup.storeKey(c.key);
    auto coordinator = setup.make();
    coordinator->researchStore.tickersInput.set("AAPL");
    coordinator->researchStore.llmRuntime.set(c.runtime);
    // Runs last, so a case can overwrite the dates and other settings made so far.
    c.arrange(setup, *coordinator);
    ASSERT_TRUE(runToEnd(*coordinator, runResearch(*coordinator)));
    const ResearchStore &research = coordinator->researchStore;

    EXPECT_EQ(research.statusLine(), "Run failed");
    EXPECT_EQ(research.runPhase(), "Failed");
    EXPECT_EQ(research.notes(), std::vector<std::string>{c.error});
    EXPECT_EQ(research.researchDebugLog(),
              (std::vector<std::string>{"Native research started for AAPL", "Failed: " + c.error}));
    EXPECT_EQ(coordinator->toast(), (ToastState{"Run failed: " + c.error, ToastType::error}));
    EXPECT_FALSE(research.isRunning());
    EXPECT_TRUE(coordinator->researchRunTask.isEmpty());
    EXPECT_TRUE(research.runs().empty());
    EXPECT_TRUE(research.recommendations().empty());
    EXPECT_FALSE(setup.archiveExists());
    EXPECT_EQ(requestsTo(*setup.rig.http, kChatPath), c.chatRequests);
    EXPECT_EQ(setup.runtime.state.loads.size(), c.modelLoads);
    EXPECT_EQ(requestsTo(*setup.rig.http, "models.invalid"), 0u) << "nothing is downloaded";
    // Searches for the tail of the key, which also finds the variant with a line break in the
    // middle.
    for (const std::string &text : shownTexts(*coordinator))
      EXPECT_EQ(text.find("Secret123"), std::string::npos) << text;
  }
}

// White space around the stored key is dropped before it goes into the header, where a line break
// would not be allowed. One chat answer is scripted, as the basket is cut to AAPL.
TEST(CoordinatorResearch, TheCloudRuntimeSendsTheTrimmedStoredKey) {
  ResearchRig setup;
  setup.storeKey("  sk-live-Secret123\n");
  // The reply is a JSON text inside the JSON answer, so dump() escapes it as a string and it has
  // to be parsed a second time. Json::array makes choices a list whatever the nested braces would
  // otherwise be read as.
  const Json answer = {{"choices", Json::array({{{"message", {{"content", kGoodReply}}}}})}};
  setup.rig.http->route(kChatPath, 200, answer.dump());
  auto coordinator = setup.make();
  coordinator->researchStore.tickersInput.set("AAPL");
  coordinator->researchStore.llmRuntime.set(LLMRuntime::cloud);
  ASSERT_TRUE(runToEnd(*coordinator, runResearch(*coordinator)));

  ASSERT_EQ(coordinator->researchStore.runs().size(), 1u);
  EXPECT_EQ(coordinator->researchStore.runs().front().llmProvider, "OpenAI direct");
  EXPECT_EQ(coordinator->researchStore.runs().front().llmModel, "gpt-4.1-mini");
  const auto requests = setup.rig.http->requests();
  const auto chat = std::find_if(requests.begin(), requests.end(),
                                 [](const HttpRequest &request) { return request.url.find(kChatPath) != std::string::npos; });
  ASSERT_NE(chat, requests.end());
  EXPECT_EQ(chat->method, "POST");
  const auto authorization = std::find_if(chat->headers.begin(), chat->headers.end(),
                                          [](const auto &header) { return header.first == "Authorization"; });
  ASSERT_NE(authorization, chat->headers.end());
  EXPECT_EQ(authorization->second, "Bearer sk-live-Secret123");
  EXPECT_TRUE(setup.runtime.state.loads.empty()) << "no on-device model is touched";
  for (const std::string &text : shownTexts(*coordinator))
    EXPECT_EQ(text.find("Secret123"), std::string::npos) << text;
}

// These launches are refused before a run starts: no request goes out and no task is left. Status,
// notes and toast are still set, and the toast is a warning, where a run that started and failed
// shows an error.
TEST(CoordinatorResearch, ABlockedLaunchExplainsWhyAndStartsNothing) {
  struct Case {
    const char *description;
    std::string tickers;
    LLMRuntime runtime;
    std::string key;
    std::string blocker;
    std::string statusLine;
  };
  // A comma between blanks names no ticker, and a key of white space is empty once trimmed, so
  // both count as nothing entered. An empty basket waits for input and gets its own status line;
  // the others read as a failed run.
  const Case cases[] = {
      {"no tickers", " , ", LLMRuntime::localMLX, "", "Add at least one ticker.", "Awaiting tickers"},
      {"the retired Ollama runtime", "AAPL", LLMRuntime::localOllama, "",
       "Select Native MLX or Cloud; Ollama is no longer supported.", "Run failed"},
      {"cloud without a key", "AAPL", LLMRuntime::cloud, "", "Add an OpenAI API key in Settings before using Cloud.",
       "Run failed"},
      {"cloud with a key of white space", "AAPL", LLMRuntime::cloud, " \t\n",
       "Add an OpenAI API key in Settings before using Cloud.", "Run failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ResearchRig setup;
    if (!c.key.empty())
      setup.storeKey(c.key);
    auto coordinator = setup.make();
    coordinator->researchStore.tickersInput.set(c.tickers);
    coordinator->researchStore.llmRuntime.set(c.runtime);
    EXPECT_EQ(nativeResearchBlocker(*coordinator), c.blocker);
    ASSERT_TRUE(runToEnd(*coordinator, runResearch(*coordinator)));
    const ResearchStore &research = coordinator->researchStore;
    EXPECT_EQ(research.statusLine(), c.statusLine);
    EXPECT_EQ(research.runPhase(), "Failed");
    EXPECT_EQ(research.notes(), std::vector<std::string>{c.blocker});
    EXPECT_EQ(coordinator->toast(), (ToastState{c.blocker, ToastType::warning}));
    EXPECT_FALSE(research.isRunning());
    EXPECT_TRUE(coordinator->researchRunTask.isEmpty());
    EXPECT_EQ(setup.rig.http->requestCount(), 0u);
  }
}

// Holds a run on its first token, so the second launch and the cancel both meet a run that is
// certainly under way. Two threads take part: the pool thread parks in onToken, and the test's
// thread drives the event loop until it lets it go.
TEST(CoordinatorResearch, CancellingARunInProgressEndsItWithoutSavingOrToast) {
  ResearchRig setup;
  setup.runtime.state.replies = {kGoodReply, kGoodReply};
  // Atomic because the pool thread sets it and the test's thread polls it.
  std::atomic<bool> generating{false};
  std::promise<void> release;
  // A shared future may be waited on more than once and stays ready after set_value, so later
  // waits return at once.
  std::shared_future<void> released = release.get_future().share();
  setup.runtime.state.onToken = [&](std::size_t index) {
    if (index != 0)
      return;
    // Raised before the wait; after it, the test would not learn that the run has got here.
    generating = true;
    released.wait();
  };
  // Real threads here: the run must be under way on the pool while the GUI thread cancels it.
  AppDependencies deps = setup.rig.dependencies();
  deps.executor = {};
  auto coordinator = setup.make(std::move(deps));
  ResearchStore &research = coordinator->researchStore;

  // With no run there is nothing to cancel, which is a warning. The toast is dismissed so that the
  // later checks for no toast aren't upset by this one.
  cancelResearchRun(*coordinator);
  EXPECT_EQ(coordinator->toast(), (ToastState{"No active research run to cancel", ToastType::warning}));
  coordinator->dismissToast();

  std::vector<std::string> lines;
  const QMetaObject::Connection following = QObject::connect(&research, &ObservableStore::changed, [&] {
    if (lines.empty() || lines.back() != research.statusLine())
      lines.push_back(research.statusLine());
  });
  auto done = std::make_shared<bool>(false);
  // Takes the task by value, so the frame owns it, and the flag as a shared pointer, so it stays
  // valid for as long as the coroutine may set it.
  const auto wrap = [](Async<void> task, std::shared_ptr<bool> flag) -> Async<void> {
    co_await std::move(task);
    *flag = true;
  };
  coordinator->tasks().spawn(wrap(runResearch(*coordinator), done));
  ASSERT_TRUE(runUntil([&] { return generating.load(); }));
  // Handles the events already queued, so the store has caught up with the pool before it is read.
  drainEvents();
  EXPECT_TRUE(research.isRunning());
  // The model's load is announced first; once it reads the prompt, its progress takes the line.
  const auto loading = std::find(lines.begin(), lines.end(), "Loading local model for native research...");
  ASSERT_NE(loading, lines.end()) << "no model was loaded at the start";
  EXPECT_NE(std::find_if(loading, lines.end(), [](const std::string &line) { return line.starts_with("Reading prompt for AAPL: "); }),
            lines.end());
  EXPECT_EQ(research.statusLine(), "Writing the price brief for AAPL...");
  QObject::disconnect(following);
  EXPECT_EQ(research.runPhase(), "Loading MLX model");
  EXPECT_EQ(nativeResearchBlocker(*coordinator), "Research is already running.");

  // A second launch while running returns at once and changes nothing.
  const auto logBefore = research.researchDebugLog();
  // This finishes although the first run is still parked, so the second launch doesn't queue
  // behind it.
  EXPECT_TRUE(runToEnd(*coordinator, runResearch(*coordinator)));
  EXPECT_EQ(research.researchDebugLog(), logBefore);
  EXPECT_EQ(coordinator->toast(), std::nullopt);
  EXPECT_FALSE(*done) << "the first launch waits for its run";

  // Cancelling is a request: the status line changes at once, but the run ends after the parked
  // token is released.
  cancelResearchRun(*coordinator);
  EXPECT_EQ(research.statusLine(), "Cancelling native research...");
  // Without this the pool thread would stay in wait() and the run could not come to its end.
  release.set_value();
  ASSERT_TRUE(runUntil([&] { return *done; }));

  EXPECT_FALSE(research.isRunning());
  EXPECT_TRUE(coordinator->researchRunTask.isEmpty());
  EXPECT_EQ(research.statusLine(), "Run cancelled");
  EXPECT_EQ(research.runPhase(), "Cancelled");
  EXPECT_EQ(research.researchDebugLog().back(), "Native run cancelled");
  EXPECT_EQ(coordinator->toast(), std::nullopt);
  EXPECT_TRUE(research.runs().empty());
  EXPECT_FALSE(setup.archiveExists());
  EXPECT_EQ(setup.runtime.state.parameters.size(), 1u) << "the second ticker is never asked";
}

// Both launches are spawned before the test turns the event loop. Which of the two carries the run
// doesn't matter; each must return, and one basket must be run.
TEST(CoordinatorResearch, TwoLaunchesInOneTurnRunTheBasketOnce) {
  ResearchRig setup;
  // Enough for two full runs, so a second one would succeed and show up in the counts instead of
  // failing for want of a reply.
  setup.runtime.state.replies = {kGoodReply, kGoodReply, kGoodReply, kGoodReply};
  auto coordinator = setup.make();
  auto finished = std::make_shared<int>(0);
  const auto wrap = [](Async<void> task, std::shared_ptr<int> count) -> Async<void> {
    co_await std::move(task);
    ++*count;
  };
  coordinator->tasks().spawn(wrap(runResearch(*coordinator), finished));
  coordinator->tasks().spawn(wrap(runResearch(*coordinator), finished));
  ASSERT_TRUE(runUntil([&] { return *finished == 2; }));
  EXPECT_EQ(coordinator->researchStore.runs().size(), 1u);
  EXPECT_EQ(setup.runtime.state.parameters.size(), 2u) << "one completion per ticker";
  EXPECT_FALSE(coordinator->researchStore.isRunning());
}

// Builds a finished run from ticker and confidence pairs for import into the history. Texts and
// IDs carry the run ID, so a test can tell whose data is shown: RUN-A with AAPL gives the ID
// RUN-A-AAPL and the reasoning "RUN-A on AAPL".
RunDetail storedRun(std::string id, std::string createdAt, std::vector<std::pair<std::string, int>> lines) {
  RunDetail detail;
  detail.runID = std::move(id);
  detail.createdAt = std::move(createdAt);
  detail.request.startDate = "2025-03-01";
  detail.request.endDate = "2025-08-25";
  detail.request.benchmarkMode = BenchmarkMode::sp500;
  for (const auto &[ticker, confidence] : lines) {
    Recommendation recommendation;
    recommendation.id = detail.runID + "-" + ticker;
    recommendation.ticker = ticker;
    // Above 60 is a buy, 60 and below a hold: 70 gives buy, 55 gives hold.
    recommendation.action = confidence > 60 ? RecommendationAction::buy : RecommendationAction::hold;
    recommendation.confidence = confidence;
    recommendation.reasoning = detail.runID + " on " + ticker;
    detail.request.tickers.push_back(ticker);
    detail.recommendations.push_back(std::move(recommendation));
  }
  detail.notes = {detail.runID + " note"};
  detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
  detail.backtest = notRunBacktestSummary();
  return detail;
}

TEST(CoordinatorResearch, OpeningRunsShowsOnlyTheLastAskedAndReportsAMissingOne) {
  ResearchRig setup;
  setup.rig.research->importRuns({storedRun("RUN-A", "2025-08-01T10:00:00Z", {{"AAPL", 70}}),
                                  storedRun("RUN-B", "2025-08-02T10:00:00Z", {{"MSFT", 55}})});
  auto coordinator = setup.make();
  ResearchStore &research = coordinator->researchStore;

  auto finished = std::make_shared<int>(0);
  const auto wrap = [](Async<void> task, std::shared_ptr<int> count) -> Async<void> {
    co_await std::move(task);
    ++*count;
  };
  // Both loads are started before the first is waited for, and the later request is the one that
  // counts: nothing of RUN-A may remain on show, including its note and its chart ticker.
  coordinator->tasks().spawn(wrap(loadRunDetail(*coordinator, "RUN-A"), finished));
  coordinator->tasks().spawn(wrap(loadRunDetail(*coordinator, "RUN-B"), finished));
  ASSERT_TRUE(runUntil([&] { return *finished == 2; }));
  ASSERT_TRUE(research.selectedRunDetail());
  EXPECT_EQ(research.selectedRunDetail()->runID, "RUN-B");
  EXPECT_EQ(research.notes(), std::vector<std::string>{"RUN-B note"});
  EXPECT_EQ(research.benchmarkMode(), BenchmarkMode::sp500);
  EXPECT_EQ(research.pendingRunDetailID(), std::nullopt);
  EXPECT_EQ(coordinator->chartStore.selectedChartTicker(), "MSFT");

  // A run that isn't in the history replaces the notes with the error but leaves the open run, and
  // the pending ID is cleared on failure as on success.
  ASSERT_TRUE(runToEnd(*coordinator, loadRunDetail(*coordinator, "RUN-Z")));
  const std::string missing = "Unable to load run detail: Research run RUN-Z was not found in native history.";
  EXPECT_EQ(research.notes(), std::vector<std::string>{missing});
  EXPECT_EQ(coordinator->toast(), (ToastState{missing, ToastType::error}));
  EXPECT_EQ(research.selectedRunDetail()->runID, "RUN-B") << "the open run stays";
  EXPECT_EQ(research.pendingRunDetailID(), std::nullopt);
}

// A run must be open, a second one chosen, the two must differ, and the chosen one must exist. The
// first three refusals are warnings, the failed load an error.
TEST(CoordinatorResearch, ComparingRunsNeedsTwoDifferentRunsAndPairsSharedTickers) {
  ResearchRig setup;
  // RUN-A and RUN-B list AAPL at different positions, so the pairing has to go by ticker and not
  // by place. RUN-C shares none with RUN-A.
  setup.rig.research->importRuns({storedRun("RUN-A", "2025-08-01T10:00:00Z", {{"AAPL", 70}, {"MSFT", 40}}),
                                  storedRun("RUN-B", "2025-08-02T10:00:00Z", {{"NVDA", 30}, {"AAPL", 55}}),
                                  storedRun("RUN-C", "2025-08-03T10:00:00Z", {{"TSLA", 20}})});
  struct Case {
    const char *description;
    std::optional<std::string> open;
    std::optional<std::string> other;
    std::optional<ToastState> toast;
    std::optional<RunComparison> comparison;
  };
  // The open run comes first, so the difference is 70 - 55 = 15 and the action goes from buy to
  // hold. MSFT and NVDA each stand in one of the two runs and get no row.
  const RunComparisonRow shared{"AAPL", RecommendationAction::buy, RecommendationAction::hold, 15, 70, 55,
                                "RUN-A on AAPL", "RUN-B on AAPL"};
  // Two runs with nothing in common still compare: the result is present with no rows, unlike the
  // refusals, which leave none.
  const Case cases[] = {
      {"no open run", std::nullopt, "RUN-B", ToastState{"Open a run before comparing", ToastType::warning}, std::nullopt},
      {"no comparison run", "RUN-A", std::nullopt, ToastState{"Select a comparison run first", ToastType::warning},
       std::nullopt},
      {"the same run", "RUN-A", "RUN-A", ToastState{"Select a different run to compare", ToastType::warning}, std::nullopt},
      {"a run that is gone", "RUN-A", "RUN-Z",
       ToastState{"Unable to compare runs: Research run RUN-Z was not found in native history.", ToastType::error},
       std::nullopt},
      {"one shared ticker", "RUN-A", "RUN-B", std::nullopt, RunComparison{"RUN-A", "RUN-B", {shared}}},
      {"nothing in common", "RUN-A", "RUN-C", std::nullopt, RunComparison{"RUN-A", "RUN-C", {}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // A new coordinator per case over the same service, so an earlier comparison or open run
    // doesn't carry over while the history does.
    auto coordinator = setup.make();
    ResearchStore &research = coordinator->researchStore;
    if (c.open) {
      ASSERT_TRUE(runToEnd(*coordinator, loadRunDetail(*coordinator, *c.open)));
    }
    // Clears what opening the run may have shown, so the toast checked below comes from the
    // comparison.
    coordinator->dismissToast();
    research.selectedComparisonRunID.set(c.other);
    ASSERT_TRUE(runToEnd(*coordinator, compareSelectedRuns(*coordinator)));
    EXPECT_EQ(coordinator->toast(), c.toast);
    EXPECT_EQ(research.runComparison(), c.comparison);
    if (c.comparison)
      EXPECT_EQ(research.comparisonRunDetail()->runID, *c.other);
    else
      EXPECT_FALSE(research.comparisonRunDetail());
  }
}

} // namespace
} // namespace lv
