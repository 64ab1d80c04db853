// The start-up sequence on fakes: statuses with good and broken workspaces and markets, order, verification mode.
#include "tests/app/core/CoordinatorRig.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Runs the coordinator's start on a rig of fakes and checks what it leaves in the stores, the
// toast and the rig's records of requests and events. Tests prepare the rig first, then call make,
// which builds the coordinator; with true the start is queued and finishStart carries it through
// on the event loop. A start loads the workspace, fills the stores and the chart, and probes
// workspace and market for the health line. Files, secrets and scripted answers must therefore be
// in place before make. Resetting the coordinator ends its loops, while the rig stays alive to be
// inspected.
constexpr const char *kLoadedNote = "Native workspace loaded. Research results are price observations, not trading advice.";
constexpr const char *kReady = "Native workspace ready \u00B7 market provider reachable";

enum class Market { recorded, noCandles, unreachable };

// Sets what the fake HTTP client answers on the chart path. It has to run before the event loop
// turns, since the start sends its requests from there; recorded changes nothing and leaves the
// rig's own answers.
void serve(CoordinatorRig &rig, Market market) {
  switch (market) {
  case Market::recorded:
    return;
  // The answer is a 200 with a well-formed body whose candle arrays are all empty, so the request
  // succeeds and the failure comes from finding nothing usable in it.
  case Market::noCandles: {
    const Json empty = {
        {"chart",
         {{"result", Json::array({{{"meta", {{"currency", "USD"}, {"dataGranularity", "1d"}}},
                                    {"timestamp", Json::array()},
                                    {"indicators",
                                     {{"quote", Json::array({{{"open", Json::array()},
                                                              {"high", Json::array()},
                                                              {"low", Json::array()},
                                                              {"close", Json::array()},
                                                              {"volume", Json::array()}}})}}}}})},
          {"error", nullptr}}}};
    rig.http->route(kChartPath, 200, empty.dump());
    return;
  }
  case Market::unreachable:
    rig.http->fail(kChartPath, HttpFailure::cannotConnect, "Could not connect to the server.");
    return;
  }
}

TEST(CoordinatorStartup, StatusesFollowTheWorkspaceAndTheMarket) {
  struct Case {
    const char *description;
    // Answers to successive loads: a text makes the load fail with that message, a workspace makes
    // it succeed. A start loads twice, once to fill the stores and once in the probe, and a script
    // with one step answers both.
    std::vector<ScriptedWorkspace::Step> workspace;
    Market market;
    DiagnosticStatus health;
    std::vector<std::string> notes;
    std::string lightpanda;
    std::optional<ToastState> toast;
    // In the first case one chart, one comparison, one probe and four quotes (AAPL, MSFT, NVDA and
    // SPY) make 7. With the workspace unreadable throughout nothing is requested, because the
    // probe needs the workspace before it asks the market; when it is readable again at the probe,
    // the probe's own request is the only one.
    std::size_t chartRequests; // the chart, its comparison, the probe, and quotes until the first failure
  };
  const std::string damaged = "The workspace file is damaged.";
  // One failure text, expected unchanged in the note, the toast and, when the probe succeeds after
  // a failed load, the health line. When the probe fails as well, its own message takes the health
  // line.
  const std::string bootstrapFailure = "Lumbrevault could not load workspace data: " + damaged;
  const Case cases[] = {
      {"readable workspace, reachable market",
       {coreWorkspace()},
       Market::recorded,
       {DiagnosticSeverity::success, kReady},
       {kLoadedNote},
       "not used",
       std::nullopt,
       7},
      {"workspace unreadable at start-up and at the probe",
       {damaged},
       Market::recorded,
       {DiagnosticSeverity::error, "Native market access unavailable: " + damaged},
       {bootstrapFailure},
       "unknown",
       ToastState{bootstrapFailure, ToastType::error},
       0},
      {"workspace readable again at the probe: the failed start-up is not reported ready",
       {damaged, coreWorkspace()},
       Market::recorded,
       {DiagnosticSeverity::error, bootstrapFailure},
       {bootstrapFailure},
       "not used",
       ToastState{bootstrapFailure, ToastType::error},
       1},
      {"market answers without candles",
       {coreWorkspace()},
       Market::noCandles,
       {DiagnosticSeverity::error, "Native market access unavailable: Market provider returned no usable candles for AAPL."},
       {kLoadedNote},
       "unknown",
       ToastState{"Unable to load chart data: Market provider returned no usable candles for MSFT.", ToastType::error},
       3},
      {"market unreachable",
       {coreWorkspace()},
       Market::unreachable,
       {DiagnosticSeverity::error, "Native market access unavailable: Could not connect to the server."},
       {kLoadedNote},
       "unknown",
       ToastState{"Unable to load chart data: Market data (query1.finance.yahoo.com): Could not connect to the server.",
                  ToastType::error},
       3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    rig.workspace->script.assign(c.workspace.begin(), c.workspace.end());
    serve(rig, c.market);
    auto coordinator = rig.make(true);
    EXPECT_EQ(coordinator->runtimeStore.runtimeStatus().message, "Research engine not started yet")
        << "start() waits for the event loop";
    ASSERT_TRUE(finishStart(*coordinator));

    EXPECT_EQ(coordinator->settingsStore.healthStatus(), c.health);
    EXPECT_EQ(coordinator->researchStore.notes(), c.notes);
    EXPECT_EQ(coordinator->settingsStore.lightpandaStatus(), c.lightpanda);
    EXPECT_EQ(coordinator->toast(), c.toast);
    EXPECT_EQ(rig.chartRequests(), c.chartRequests);
    // Expected in all five cases, damaged workspace included: a failed load or probe shows in the
    // health line and leaves the runtime status alone.
    EXPECT_EQ(coordinator->runtimeStore.runtimeStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Native workspace active"}));
    EXPECT_EQ(coordinator->runtimeStore.availability().reason, "Native Linux workspace");
    EXPECT_EQ(coordinator->settingsStore.notificationStatus(), rig.notifications->answer);
    EXPECT_TRUE(coordinator->alertMonitorTask.isActive());
    EXPECT_TRUE(coordinator->shouldShowRuntimeRescuePanel() == (c.health.severity == DiagnosticSeverity::error));
  }
}

TEST(CoordinatorStartup, AGoodStartFillsTheStoresFromTheWorkspace) {
  CoordinatorRig rig;
  // Seeded before make because the secrets are read while the coordinator is built. The key is
  // what turns the first field of persistedSettings to true further down.
  rig.secrets->seed(kKeychainService, "OpenAI", "sk-test");
  auto coordinator = rig.make(true);
  ASSERT_TRUE(finishStart(*coordinator));
  EXPECT_EQ(coordinator->researchStore.selectedWatchlistID(), "watchlist-default");
  EXPECT_EQ(coordinator->researchStore.tickersInput(), "MSFT,AAPL,NVDA");
  EXPECT_EQ(coordinator->settingsStore.persistedSettings(), (SettingsState{true, "watchlist-default", std::nullopt}));
  EXPECT_EQ(coordinator->chartStore.selectedChartTicker(), "MSFT") << "the watchlist's first ticker, not the sorted first";
  EXPECT_EQ(coordinator->chartStore.chartDataStatus().severity, DiagnosticSeverity::success);
  EXPECT_FALSE(coordinator->chartStore.chartCandles().empty());
  EXPECT_TRUE(coordinator->directQuotePollingTask.isActive());
  EXPECT_EQ(coordinator->chartStore.liveQuotes().size(), 4u) << "AAPL, MSFT, NVDA and the comparison SPY";
  EXPECT_EQ(coordinator->researchStore.runsLoadError(), std::nullopt);
  EXPECT_FALSE(coordinator->researchStore.isLoadingRuns());
}

TEST(CoordinatorStartup, AFailedLegacyImportIsReportedOnceAndTheStartGoesOn) {
  CoordinatorRig rig;
  const std::string failure = "The legacy workspace could not be imported: file is not a database";
  rig.workspace->importFailure = failure;
  auto coordinator = rig.make(true);
  ASSERT_TRUE(finishStart(*coordinator));
  // The import failure reaches the user as a warning, not an error; health still ends at ready and
  // the watchlist is selected as in a good start.
  EXPECT_EQ(coordinator->toast(), (ToastState{failure, ToastType::warning}));
  EXPECT_EQ(coordinator->settingsStore.healthStatus().message, kReady);
  EXPECT_EQ(coordinator->researchStore.selectedWatchlistID(), "watchlist-default");
  EXPECT_FALSE(rig.workspace->importFailure) << "taken, so a later start does not repeat it";
}

// A settings file that could not be read is kept aside; the start tells which file, where it went and
// that the settings started on the defaults, in a toast and in a line that stays, and nothing the
// run writes lands on the kept file.
TEST(CoordinatorStartup, ASettingsFileKeptAsideIsToldWhereItWentAndStaysUntouched) {
  CoordinatorRig rig;
  const std::filesystem::path file = rig.folder.path / "defaults.json";
  const std::string damaged = "{\"hasCompletedOnboarding\": tru";
  writeFileAtomically(file, damaged);
  // The damaged text has to be on disk before this line opens it, and the rig's defaults are
  // replaced before make so that the coordinator gets this file-backed object.
  rig.defaults = std::make_shared<UserDefaults>(file);
  auto coordinator = rig.make(true);
  ASSERT_TRUE(finishStart(*coordinator));

  std::vector<std::filesystem::path> kept;
  for (const auto &entry : std::filesystem::directory_iterator(rig.folder.path))
    if (entry.path().filename().string().starts_with("defaults.json.unreadable-"))
      kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  const std::vector<std::string> &lines = coordinator->settingsStore.unreadableSettingsFiles();
  ASSERT_EQ(lines.size(), 1u) << "a line that outlives the toast";
  EXPECT_NE(lines.front().find(file.string() + " could not be read"), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("kept as " + kept.front().string()), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("default settings"), std::string::npos) << lines.front();
  EXPECT_EQ(coordinator->toast(), (ToastState{lines.front(), ToastType::warning}));

  coordinator->researchStore.tickersInput.set("SPY");
  rig.defaults->set("hasCompletedOnboarding", true);
  EXPECT_EQ(rig.defaults->flush(), std::nullopt);
  EXPECT_EQ(readFile(kept.front()), damaged) << "the kept file is never written over";
  // A second object opened on the path reads what is on disk, not what the running one holds in
  // memory.
  EXPECT_EQ(UserDefaults(file).textValue("draft.tickersInput"), "SPY") << "the new file takes the changes";
  coordinator->tellUnreadableSettings(*rig.defaults);
  EXPECT_EQ(coordinator->settingsStore.unreadableSettingsFiles().size(), 1u) << "told once";
}

// A hand edit that does not read, made to the settings file while the program runs, is kept aside
// at the next write as at start-up, and told the same way: a toast and a line that stays.
TEST(CoordinatorStartup, ASettingsFileLeftUnreadableDuringTheSessionIsKeptAsideAndTold) {
  CoordinatorRig rig;
  const std::filesystem::path file = rig.folder.path / "defaults.json";
  rig.defaults = std::make_shared<UserDefaults>(file);
  auto coordinator = rig.make(true);
  ASSERT_TRUE(finishStart(*coordinator));
  rig.defaults->set("hasCompletedOnboarding", true);
  ASSERT_EQ(rig.defaults->flush(), std::nullopt);

  const std::string edit = "{\"hasCompletedOnboarding\": tru";
  // Written past the UserDefaults object, as another program would do it. The set and flush that
  // follow are needed to bring the object back to the file, where it meets the edit.
  writeFileAtomically(file, edit);
  rig.defaults->set("draft.tickersInput", std::string("SPY"));
  EXPECT_EQ(rig.defaults->flush(), std::nullopt);
  const auto told = [&] { return !coordinator->settingsStore.unreadableSettingsFiles().empty(); };
  // The telling comes through the event loop, so the loop is turned until the line appears. The
  // 200 rounds bound the wait; if they run out, the size check on the lines fails instead of the
  // test hanging.
  for (int round = 0; round < 200 && !told(); ++round)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  std::vector<std::filesystem::path> kept;
  for (const auto &entry : std::filesystem::directory_iterator(rig.folder.path))
    if (entry.path().filename().string().starts_with("defaults.json.unreadable-"))
      kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u) << "the edit was written over with no copy kept";
  EXPECT_EQ(readFile(kept.front()), edit);
  const std::vector<std::string> &lines = coordinator->settingsStore.unreadableSettingsFiles();
  ASSERT_EQ(lines.size(), 1u);
  // The whole line is compared, since it differs from the start-up one: here good values were in
  // memory and were saved, where a start has only the defaults to fall back on.
  EXPECT_EQ(lines.front(), "The settings file " + file.string() +
                               " was changed by another program and could not be read; it was kept as " +
                               kept.front().string() + " and the settings in use were saved in its place.");
  EXPECT_EQ(coordinator->toast(), (ToastState{lines.front(), ToastType::warning}));
  EXPECT_EQ(UserDefaults(file).boolValue("hasCompletedOnboarding"), true) << "the settings in use were saved";
}

TEST(CoordinatorStartup, AnUnreadableRunArchiveKeepsItsOwnNote) {
  CoordinatorRig rig;
  writeFileAtomically(rig.folder.path / "research-runs.json", "{not json");
  auto coordinator = rig.make(true);
  ASSERT_TRUE(finishStart(*coordinator));
  ASSERT_EQ(coordinator->researchStore.notes().size(), 1u);
  EXPECT_TRUE(coordinator->researchStore.notes().front().starts_with("Unable to import research history: "));
  // The same text stands in both places, where a good start leaves runsLoadError empty. The single
  // note also shows that the usual loaded note did not replace it.
  EXPECT_EQ(coordinator->researchStore.runsLoadError(), coordinator->researchStore.notes().front());
  EXPECT_EQ(coordinator->settingsStore.healthStatus().message, kReady);
  EXPECT_GT(rig.chartRequests(), 0u) << "the chart still loads";
}

TEST(CoordinatorStartup, TheOnDeviceServerStartsBeforeTheWorkspaceOnlyForTheOnDeviceRuntime) {
  struct Case {
    const char *description;
    std::optional<std::string> storedRuntime;
    std::vector<std::string> events;
    bool serverRunning;
  };
  // The load event records whether the server was running at that moment, so the suffix on the
  // first load proves the server came up before it. Cloud gives the same two loads without the
  // suffix.
  const Case cases[] = {
      {"on-device runtime",
       std::nullopt,
       {"request notifications", "load workspace (server running)", "load workspace (server running)"},
       true},
      {"cloud runtime", "cloud", {"request notifications", "load workspace", "load workspace"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    if (c.storedRuntime)
      rig.defaults->set("draft.llmRuntime", *c.storedRuntime);
    auto coordinator = rig.make(true);
    ASSERT_TRUE(finishStart(*coordinator));
    EXPECT_EQ(rig.events, c.events);
    EXPECT_EQ(rig.inference->status().isRunning, c.serverRunning);
    coordinator.reset();
    EXPECT_FALSE(rig.inference->status().isRunning) << "teardown stops the server";
  }
}

TEST(CoordinatorStartup, VerificationModeReadsNoSecretAndStartsNothing) {
  struct Case {
    const char *description;
    std::vector<std::string> arguments;
    bool startImmediately;
    std::string openAIKey;
    bool secretsRead;
  };
  // All three build without starting, so the rows differ in the arguments alone: the same key is
  // seeded for each, and either verification flag leaves it unread while an ordinary build loads
  // it.
  const Case cases[] = {
      {"native verification", {"--verify-native-workflows", "/tmp/evidence"}, false, "", false},
      {"free verification", {"--verify-free-workflows", "/tmp/evidence"}, false, "", false},
      {"normal launch built without starting", {}, false, "sk-test", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    CoordinatorRig rig;
    rig.arguments = c.arguments;
    rig.secrets->seed(kKeychainService, "OpenAI", "sk-test");
    auto coordinator = rig.make(c.startImmediately);
    EXPECT_EQ(coordinator->settingsStore.secrets().openAIKey, c.openAIKey);
    EXPECT_EQ(!rig.secrets->operations().empty(), c.secretsRead);
    if (!c.secretsRead) {
      EXPECT_EQ(coordinator->settingsStore.keychainStatus().message, "No keys saved yet");
    }
    EXPECT_TRUE(coordinator->bootstrapTask.isEmpty());
    // Gives any queued step its chance to run; without it the empty event list would prove
    // nothing, because a start waits for the event loop.
    drainEvents();
    EXPECT_TRUE(rig.events.empty()) << "no start-up step ran";
    EXPECT_EQ(coordinator->tasks().activeCount(), 0u);
  }
}

TEST(CoordinatorStartup, TeardownCancelsTheRunningLoops) {
  CoordinatorRig rig;
  auto coordinator = rig.make(true);
  ASSERT_TRUE(finishStart(*coordinator));
  // Copies of the handles, because the members go with the coordinator; a copy still tells whether
  // its task is active after the reset.
  const TaskHandle monitor = coordinator->alertMonitorTask;
  const TaskHandle polling = coordinator->directQuotePollingTask;
  ASSERT_TRUE(monitor.isActive());
  ASSERT_TRUE(polling.isActive());
  coordinator.reset();
  EXPECT_FALSE(monitor.isActive());
  EXPECT_FALSE(polling.isActive());
  const auto before = rig.http->requestCount();
  // The fake clock jumps ten minutes so that a loop still waiting on it would wake, and draining
  // the events lets it send its request, which the count would show.
  rig.timers->advance(std::chrono::seconds(600));
  drainEvents();
  EXPECT_EQ(rig.http->requestCount(), before) << "no loop outlives the coordinator";
}

} // namespace
} // namespace lv
