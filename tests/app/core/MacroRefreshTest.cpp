// The coordinator's macro refresh: the snapshot, the loading flag, the status line and the toast.
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/AppCoordinatorMacro.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lv {
namespace {

using namespace lv::testing;

// FRED's series answer names the series asked for, as the service checks.
std::string fredSeriesBody(const std::string &url) {
  // The address must contain "series_id=", as the start is computed without checking that it was
  // found.
  const std::size_t start = url.find("series_id=") + std::string_view("series_id=").size();
  // Takes the text up to the next "&", so "series_id=UNRATE&limit=24" gives "UNRATE". If the id
  // ends the address, the count is huge and substr stops at the end.
  const std::string id = url.substr(start, url.find('&', start) - start);
  return R"({"realtime_start":"2024-04-10","seriess":[{"id":")" + id +
         R"(","title":"Series","frequency":"Monthly","frequency_short":"M",)"
         R"("units":"Percent","units_short":"%","last_updated":"2024-04-01 15:17:02-05","popularity":90}]})";
}
// Newest first, as the sort order says, and with "." as the value for February; the success test
// relies on both.
constexpr const char *kFredObservationsBody =
    R"({"count":2,"limit":24,"sort_order":"desc","observations":[{"realtime_start":"2024-04-10","date":"2024-03-01","value":"5.33"},)"
    R"({"realtime_start":"2024-04-10","date":"2024-02-01","value":"."}]})";

// The coordinator is built from the rig, so the rig must be declared first. The routes hold a
// pointer to this object, so it must not be copied or moved once built.
struct MacroRig {
  CoordinatorRig rig;
  std::unique_ptr<AppCoordinator> coordinator = rig.make(false);
  std::vector<bool> loadingDuringRequests;

  MacroRig() { answerFred(200); }

  // Called again in the middle of a test to change what FRED answers from then on.
  void answerFred(int status) {
    // Wraps a body builder into a request handler. The handler outlives this call, so it holds its
    // own copies of the status and the builder.
    const auto answer = [this, status](std::function<std::string(const std::string &)> body) {
      return [this, status, body](const HttpRequest &request) {
        // The flag is noted while a request is being served, the only moment a test can see it
        // switched on; after the refresh it is off again.
        loadingDuringRequests.push_back(coordinator->researchStore.isLoadingMacro());
        HttpResponse response;
        response.status = status;
        response.finalUrl = request.url;
        response.body = status == 200 ? body(request.url) : "";
        return response;
      };
    };
    // The question mark keeps the two patterns apart, since neither text then occurs in the other.
    rig.http->route("/fred/series?", answer(fredSeriesBody));
    rig.http->route("/fred/series/observations?", answer([](const std::string &) { return kFredObservationsBody; }));
  }

  void refresh() {
    bool done = false;
    // The coordinator and the flag are passed as parameters and not captured: a coroutine keeps
    // its parameters in its own frame, while captures stay in the lambda object.
    const auto run = [](AppCoordinator &coordinator, bool &finished) -> Async<void> {
      co_await refreshMacroSnapshot(coordinator, 24);
      finished = true;
    };
    coordinator->tasks().spawn(run(*coordinator, done));
    // Runs until the spawned task sets the flag. A failed ASSERT here leaves only this helper, and
    // the calling test goes on.
    ASSERT_TRUE(runUntil([&] { return done; }));
  }
};

TEST(MacroRefresh, WithoutAKeyReportsTheServiceSentenceWithOneFullStop) {
  MacroRig macro;
  macro.refresh();
  const ResearchStore &research = macro.coordinator->researchStore;
  EXPECT_EQ(research.macroDataStatus(),
            (DiagnosticStatus{DiagnosticSeverity::error,
                              "Macro data unavailable: Add a FRED API key in Settings to load macro data."}));
  EXPECT_EQ(macro.coordinator->toast(),
            (ToastState{"Macro data unavailable: Add a FRED API key in Settings to load macro data.", ToastType::warning}));
  EXPECT_EQ(research.macroSnapshot(), std::nullopt);
  EXPECT_FALSE(research.isLoadingMacro());
  // The missing key is noticed before anything is sent.
  EXPECT_EQ(macro.rig.http->requestCount(), 0u);
}

// A failure the status line already says is not toasted again; a new cause is.
TEST(MacroRefresh, AStandingFailureIsToastedOnce) {
  MacroRig macro;
  // A toast is expected when the cause changes: the third step has a key, so the failure is now
  // FRED's HTTP 500 and no longer the missing key. The status 200 of the first two steps plays no
  // part, because without a key no request is made.
  struct Step {
    const char *description;
    const char *key;
    int fredStatus;
    bool toasted;
  } steps[] = {
      {"the first failure", "", 200, true},
      {"the same failure again", "", 200, false},
      {"FRED refuses the key", "fred-key", 500, true},
      {"and refuses it again", "fred-key", 500, false},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.description);
    // Clears the toast of the step before, so that one found after the refresh belongs to this
    // step.
    macro.coordinator->dismissToast();
    macro.coordinator->setFredApiKeyDraft(step.key);
    macro.answerFred(step.fredStatus);
    macro.rig.clock->advance(std::chrono::hours(1)); // past the service's cache
    macro.refresh();
    EXPECT_EQ(macro.coordinator->researchStore.macroDataStatus().severity, DiagnosticSeverity::error) << "said in place";
    EXPECT_EQ(macro.coordinator->toast().has_value(), step.toasted);
  }
}

TEST(MacroRefresh, SuccessFailureAndSuccessAgain) {
  MacroRig macro;
  const ResearchStore &research = macro.coordinator->researchStore;
  EXPECT_EQ(research.macroDataStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Macro data not loaded"}));
  macro.coordinator->setFredApiKeyDraft("  fred-key ");

  macro.refresh();
  EXPECT_EQ(research.macroDataStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Macro data refreshed"}));
  EXPECT_EQ(macro.coordinator->toast(), std::nullopt);
  ASSERT_TRUE(research.macroSnapshot());
  // A copy, so that the later snapshots can be compared with the state of this moment.
  const MacroSnapshot first = *research.macroSnapshot();
  ASSERT_TRUE(first.unemployment);
  EXPECT_EQ(first.unemployment->seriesId, "UNRATE");
  // FRED sent March first, yet February is in front, so the series is kept oldest first; its "."
  // has become an empty value.
  EXPECT_EQ(first.unemployment->observations.front(), (MacroSeriesPoint{"2024-02-01", std::nullopt}));
  // Four series with two requests each, one for the description and one for the observations.
  EXPECT_EQ(macro.rig.http->requestCount(), 8u);
  EXPECT_EQ(macro.loadingDuringRequests, std::vector<bool>(8, true));
  EXPECT_FALSE(research.isLoadingMacro());

  macro.rig.clock->advance(std::chrono::hours(1));   // past the service's cache
  macro.answerFred(500);
  macro.refresh();
  EXPECT_EQ(research.macroDataStatus(),
            (DiagnosticStatus{DiagnosticSeverity::error,
                              "Macro data unavailable: FRED returned HTTP 500. Showing last successful snapshot."}));
  // Only the status line adds that the last snapshot is still shown; the toast stops after the
  // cause.
  EXPECT_EQ(macro.coordinator->toast(), (ToastState{"Macro data unavailable: FRED returned HTTP 500.", ToastType::warning}));
  // A failed refresh keeps the data of the last good one, including its time.
  EXPECT_EQ(research.macroSnapshot(), first);
  EXPECT_FALSE(research.isLoadingMacro());

  macro.coordinator->dismissToast();
  macro.answerFred(200);
  // The clock is not moved this time: the cached answers ran out before the failed refresh, and
  // the failure did not stop FRED from being asked again.
  macro.refresh();
  EXPECT_EQ(research.macroDataStatus(), (DiagnosticStatus{DiagnosticSeverity::success, "Macro data refreshed"}));
  EXPECT_EQ(macro.coordinator->toast(), std::nullopt);
  ASSERT_TRUE(research.macroSnapshot());
  // The clock went on by an hour since the first snapshot, so a different time proves that this
  // one is new.
  EXPECT_NE(research.macroSnapshot()->fetchedAt, first.fetchedAt);
  // The key is stored as typed, spaces included, and the refreshes above worked with it.
  EXPECT_EQ(macro.coordinator->settingsStore.secrets().fredApiKey, "  fred-key ");
}

TEST(MacroRefresh, StatusNamesTheFirstDegradedSeriesWarning) {
  const auto seriesWith = [](std::optional<std::string> status, std::optional<std::string> warning) {
    MacroSeries series;
    series.seriesId = "X";
    series.dataStatus = std::move(status);
    series.dataWarning = std::move(warning);
    return series;
  };
  struct Case {
    const char *description;
    MacroSnapshot snapshot;
    DiagnosticStatus expected;
  };
  // The series are looked at in order and the first one marked exactly "degraded" decides. In the
  // first row W1 wins over W2; in the second the deciding series has no warning, so the result is
  // success and W4 is not used. A warning on an "observed" series is ignored.
  const Case cases[] = {
      {"cpi and unemployment degraded",
       {seriesWith("observed", std::nullopt), seriesWith("degraded", "W1"), std::nullopt, seriesWith("degraded", "W2"), "t"},
       {DiagnosticSeverity::warning, "W1"}},
      {"the first degraded series has no warning",
       {std::nullopt, seriesWith("degraded", std::nullopt), seriesWith("observed", "W3"), seriesWith("degraded", "W4"), "t"},
       {DiagnosticSeverity::success, "Macro data refreshed"}},
      {"status spelled differently", {seriesWith("Degraded", "W1"), std::nullopt, std::nullopt, std::nullopt, "t"},
       {DiagnosticSeverity::success, "Macro data refreshed"}},
      {"nothing degraded", {seriesWith("observed", "W1"), std::nullopt, std::nullopt, std::nullopt, "t"},
       {DiagnosticSeverity::success, "Macro data refreshed"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(macroRefreshStatus(c.snapshot), c.expected);
  }
}

} // namespace
} // namespace lv
