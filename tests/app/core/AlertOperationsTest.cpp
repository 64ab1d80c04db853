// The coordinator's alert operations and the five-minute monitor, on manual timers over recorded chart answers.
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/AppCoordinatorAlerts.hpp"
#include "core/alerts/NativeAlertService.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Fmt.hpp"

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace lv {
namespace {

using namespace lv::testing;

// What the rig's notification service answers unless a test sets another delivery status.
constexpr const char *kAccepted = "accepted by the desktop notification service; visible presentation not verified";

// Numbers and dates in US English for the whole test.
class UsEnglish {
public:
  // Saves the old locale before replacing it. ICU's default is shared by the whole process, so
  // without the restoring destructor later tests would format in US English too.
  UsEnglish() : previous_(icu::Locale::getDefault()) { set(icu::Locale("en_US")); }
  ~UsEnglish() { set(previous_); }

private:
  static void set(const icu::Locale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(locale, status);
  }
  icu::Locale previous_;
};

// The order of members matters. The locale is set before anything can format text, and the
// coordinator is destroyed before the rig it was made from.
struct AlertRig {
  UsEnglish english;
  CoordinatorRig rig;
  std::unique_ptr<AppCoordinator> coordinator;
  // The toasts in the order they appeared. The store holds just the current one, so without this
  // list a test could not see two toasts shown in a row.
  std::vector<ToastState> toasts;
  std::optional<ToastState> lastToast;

  AlertRig() { build(); }

  // Tests that replace the monitor steps call this again, so that the coordinator they use is made
  // with the new steps. Alerts already in the rig's service are kept.
  void build() {
    coordinator = rig.make(false);
    QObject::connect(coordinator.get(), &ObservableStore::changed, [this] {
      const auto &toast = coordinator->toast();
      // The signal also fires for changes that have nothing to do with toasts, so a toast still on
      // display must not be recorded twice. If it is cleared in between, the same text counts as
      // new.
      if (toast && toast != lastToast)
        toasts.push_back(*toast);
      lastToast = toast;
    });
  }

  ResearchStore &research() { return coordinator->researchStore; }

  // Runs one operation to its end on the coordinator's own task scope, so the lines after it can
  // check the result directly.
  void run(Async<void> operation) {
    bool done = false;
    // The operation and the flag are passed as parameters because a coroutine keeps its parameters
    // in its own frame. Captures would live in the lambda object instead, and could be gone when
    // the coroutine resumes.
    const auto wrapper = [](Async<void> inner, bool &finished) -> Async<void> {
      co_await std::move(inner);
      finished = true;
    };
    coordinator->tasks().spawn(wrapper(std::move(operation), done));
    // A fatal assertion leaves only this helper; the calling test carries on with its next line
    // after a timeout.
    ASSERT_TRUE(runUntil([&] { return done; }));
  }

  // The rig logs other events in the same list, so deliveries are picked out by their prefix.
  std::vector<std::string> deliveries() const {
    std::vector<std::string> lines;
    for (const std::string &event : rig.events)
      if (event.starts_with("deliver "))
        lines.push_back(event);
    return lines;
  }

  // Uses the rig's clock, as the date in the status comes from there and not from the real day.
  std::string checkedToday() const { return "Checked " + Fmt::shortDate(formatIso8601(rig.clock->now())) + ": "; }
};

TEST(AlertNotificationText, TitleAndBodyFollowTheMetric) {
  UsEnglish english;
  struct Case {
    const char *metric;
    double threshold, observed;
    const char *title, *body;
  };
  // The metric sets the number format: one decimal for RSI, so 28.44 reads 28.4; grouped whole
  // numbers for volume; currency for price, so 149.999 reads $150.00. An unknown metric is worded
  // as a price, and a value that is not a number shows as a dash.
  const std::vector<Case> cases = {
      {"rsi", 30, 28.44, "NVDA RSI(14) below 30.0", "Observed 28.4 at 3/2/26 \u00b7 Feed"},
      {"volume", 5e7, 61234567.4, "NVDA volume below 50,000,000", "Observed 61,234,567 at 3/2/26 \u00b7 Feed"},
      {"price", 150, 149.999, "NVDA price below $150.00", "Observed $150.00 at 3/2/26 \u00b7 Feed"},
      {"macd", 1, std::nan(""), "NVDA price below $1.00", "Observed \u2014 at 3/2/26 \u00b7 Feed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.metric);
    AlertTriggerEvent event;
    event.ticker = "NVDA";
    event.metric = c.metric;
    event.condition = "below";
    event.threshold = c.threshold;
    event.observedValue = c.observed;
    event.observedAt = "2026-03-02T14:35:00Z";
    event.source = "Feed";
    EXPECT_EQ(alertNotificationTitle(event), c.title);
    EXPECT_EQ(alertNotificationBody(event), c.body);
  }
}

TEST(AlertMonitor, QuietForFiveMinutesThenEveryStepWithTheLaterStatusWinning) {
  AlertRig alerts;
  std::vector<std::string> steps;
  // The first pass reports two failed feeds, which the status joins with a semicolon. The second
  // reports none, so nothing covers the risk failure from the step before.
  std::vector<std::vector<std::string>> feedAnswers = {{"Feed A: timed out", "Feed B: HTTP 404"}, {}};
  alerts.rig.alertMonitorSteps.checkRiskRules = [&](const CancelToken &) {
    steps.push_back("risk");
    // A step that throws must not end the pass: the feed refresh still has to run after it, as the
    // step counts below require.
    throw std::runtime_error("Create a paper portfolio first.");
  };
  alerts.rig.alertMonitorSteps.refreshMonitoredFeeds = [&](const CancelToken &) {
    steps.push_back("feeds");
    auto answer = feedAnswers.front();
    // The last answer stays in the list, so further passes would get it again instead of reading
    // from an empty vector.
    if (feedAnswers.size() > 1)
      feedAnswers.erase(feedAnswers.begin());
    return answer;
  };
  alerts.build();
  // Created in the service and not through the coordinator, so the store learns of it only from
  // the reload at the start of monitoring.
  alerts.rig.alerts->create("AAPL", "volume", "above", 1000, "1d", "");

  startAlertMonitoring(*alerts.coordinator);
  ASSERT_TRUE(runUntil([&] { return alerts.research().alertCenter().alerts.size() == 1; })) << "reloaded at once";
  // One second short of the five minutes. Nothing may have run yet: no step, no chart request, and
  // the status still has its initial text.
  alerts.rig.timers->advance(std::chrono::seconds(299));
  drainEvents();
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(alerts.rig.chartRequests(), 0u);
  EXPECT_EQ(alerts.research().alertMonitorStatus().message, "Alert rules not checked yet");

  alerts.rig.timers->advance(std::chrono::seconds(1));
  ASSERT_TRUE(runUntil([&] { return steps.size() == 2; }));
  EXPECT_EQ(alerts.deliveries().size(), 1u);
  // All three steps had something to report in this pass, and the feed refresh, being last,
  // decides the status. The toast still tells of the triggered alert.
  EXPECT_EQ(alerts.research().alertMonitorStatus(),
            (DiagnosticStatus{DiagnosticSeverity::warning, "Intelligence refresh failed: Feed A: timed out; Feed B: HTTP 404"}));
  EXPECT_EQ(alerts.toasts.back(), (ToastState{"1 alert(s) triggered: AAPL", ToastType::warning}));

  // The rule is triggered now: the next pass makes no alert check, and the risk failure stands.
  const std::size_t requests = alerts.rig.chartRequests();
  // Another full interval after the first pass, which shows that the monitor repeats. Four steps
  // in total mean that risk and feeds both ran again, though no rule was left to check.
  alerts.rig.timers->advance(std::chrono::seconds(300));
  ASSERT_TRUE(runUntil([&] { return steps.size() == 4; }));
  EXPECT_EQ(alerts.rig.chartRequests(), requests);
  EXPECT_EQ(alerts.deliveries().size(), 1u);
  EXPECT_EQ(alerts.research().alertMonitorStatus(),
            (DiagnosticStatus{DiagnosticSeverity::warning, "Portfolio risk evaluation failed: Create a paper portfolio first."}));
}

TEST(AlertMonitor, EveryStepSeesTheMonitorsTokenAndACancelledStepChangesNoStatus) {
  struct Case {
    const char *description;
    // The off-thread job running when the monitor is stopped: 0 the price check, 1 its reload,
    // 2 the risk check, 3 the feed refresh.
    std::size_t heldStep;
  };
  const Case cases[] = {
      {"stopped during the price check", 0},
      {"stopped during the risk check", 2},
      {"stopped during the feed refresh", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    AlertRig alerts;
    std::vector<std::string> seen;
    // Behaves as a cancelled request would, throwing a cancelled error. The monitor must not
    // report that as a failed risk evaluation.
    alerts.rig.alertMonitorSteps.checkRiskRules = [&](const CancelToken &cancel) {
      seen.push_back(cancel.isCancelled() ? "risk cancelled" : "risk");
      if (cancel.isCancelled())
        throw HttpError(HttpFailure::cancelled, "cancelled");
    };
    alerts.rig.alertMonitorSteps.refreshMonitoredFeeds = [&](const CancelToken &cancel) {
      seen.push_back(cancel.isCancelled() ? "feeds cancelled" : "feeds");
      // Feeds return their failures instead of throwing, so cancellation shows up as a failure
      // text. It must not reach the status either.
      return cancel.isCancelled() ? std::vector<std::string>{"Feed A: cancelled"} : std::vector<std::string>{};
    };
    alerts.build();
    // The recorded volume cannot reach this threshold, so the rule stays active and no trigger
    // gets mixed into the result.
    alerts.rig.alerts->create("AAPL", "volume", "above", 1e12, "1d", "");
    startAlertMonitoring(*alerts.coordinator);
    ASSERT_TRUE(runUntil([&] { return alerts.research().alertCenter().alerts.size() == 1; }));
    const DiagnosticStatus before = alerts.research().alertMonitorStatus();
    const std::size_t requests = alerts.rig.chartRequests();

    // Switched on only after the first reload has finished; otherwise that reload would be the job
    // held back.
    alerts.rig.holdBackgroundWork = true;
    alerts.rig.timers->advance(std::chrono::seconds(300));
    // Lets the earlier jobs through one at a time until the wanted one is held. For step 2 that
    // releases the price check and its reload and leaves the risk check waiting.
    for (std::size_t step = 0; step < c.heldStep; ++step) {
      ASSERT_TRUE(runUntil([&] { return alerts.rig.heldWork.size() == 1; }));
      alerts.rig.release(0);
    }
    ASSERT_TRUE(runUntil([&] { return alerts.rig.heldWork.size() == 1; }));
    // Taken here and not before the pass, because steps already released may have set a status of
    // their own. Only when the price check itself is stopped must the status equal the one from
    // before.
    const DiagnosticStatus during = alerts.research().alertMonitorStatus();
    // Cancelling comes before the release, so the held job starts with a token that is already
    // cancelled. The other way round, it could finish normally first.
    alerts.coordinator->alertMonitorTask.cancel();
    alerts.rig.release(0);
    // Anything the monitor might still start can now run freely, so a step that wrongly followed
    // the cancelled one would show up in the seen list.
    alerts.rig.holdBackgroundWork = false;
    ASSERT_TRUE(runUntil([&] { return !alerts.coordinator->alertMonitorTask.isActive(); }));

    EXPECT_EQ(alerts.research().alertMonitorStatus(), during) << "a cancelled step reports nothing";
    if (c.heldStep == 0) {
      EXPECT_EQ(alerts.research().alertMonitorStatus(), before);
      EXPECT_EQ(alerts.rig.chartRequests(), requests) << "the cancelled check fetched nothing";
      EXPECT_TRUE(alerts.rig.alerts->snapshot().checks.empty()) << "and recorded nothing";
      EXPECT_TRUE(seen.empty()) << "no step follows a cancelled check: " << (seen.empty() ? "" : seen.front());
    }
    // Only the risk step was entered: after its cancellation the feed refresh is not started.
    if (c.heldStep == 2) {
      EXPECT_EQ(seen, (std::vector<std::string>{"risk cancelled"}));
    }
    if (c.heldStep == 3) {
      EXPECT_EQ(seen, (std::vector<std::string>{"risk", "feeds cancelled"}));
    }
  }
}

// Follows a trigger to every place it must reach: the notification, the toast, the monitor status,
// the published snapshot and the file.
TEST(AlertOperations, ACheckDeliversEachTriggerAndStoresItsStatus) {
  AlertRig alerts;
  // Two rules lie far below the recorded volume of 15,079,988 and the third far above it, so
  // exactly two trigger.
  const PriceAlert apple = alerts.rig.alerts->create("AAPL", "volume", "above", 1000, "1d", "");
  alerts.rig.alerts->create("MSFT", "volume", "above", 1000, "1d", "");
  alerts.rig.alerts->create("NVDA", "volume", "above", 1e12, "1d", "");
  alerts.rig.notifications->deliveryStatus = "not delivered: no desktop notification service is running";

  alerts.run(checkPriceAlerts(*alerts.coordinator, false));
  const std::string body = "Observed 15,079,988 at " + Fmt::shortDate("2025-08-25T16:38:35Z") +
                           " \u00b7 Yahoo Finance direct session volume";
  EXPECT_EQ(alerts.deliveries(), (std::vector<std::string>{"deliver AAPL volume above 1,000 | " + body,
                                                           "deliver MSFT volume above 1,000 | " + body}));
  // Both triggers share one toast, although each has its own notification.
  EXPECT_EQ(alerts.toasts, (std::vector<ToastState>{{"2 alert(s) triggered: AAPL, MSFT", ToastType::warning}}));
  // The failed delivery does not turn this into a warning; it is recorded on each event instead.
  EXPECT_EQ(alerts.research().alertMonitorStatus(),
            (DiagnosticStatus{DiagnosticSeverity::success, alerts.checkedToday() + "2 rule(s) triggered"}));
  const AlertCenterSnapshot &published = alerts.research().alertCenter();
  ASSERT_EQ(published.events.size(), 2u);
  EXPECT_EQ(published.events[0].notificationStatus, "not delivered: no desktop notification service is running");
  EXPECT_EQ(alerts.research().priceAlerts(), published.alerts);
  // Reads the file itself, since the delivery status is known only after the notification was
  // attempted and must still be saved with the event.
  const Json stored = parseJson(readFile(alerts.rig.folder.path / "alerts.json"));
  for (const Json &event : stored["events"])
    EXPECT_EQ(event["notificationStatus"], "not delivered: no desktop notification service is running");
  EXPECT_EQ(published.checks.at(apple.id).observedValue, 15079988);
}

// The second argument decides whether a check without triggers or with failures shows a toast. The
// monitor status is updated in either case.
TEST(AlertOperations, AnnouncedAndQuietChecksWithoutTriggers) {
  AlertRig alerts;
  // Without an active rule there is nothing to check, and an announced check says so.
  alerts.run(checkPriceAlerts(*alerts.coordinator, false));
  EXPECT_TRUE(alerts.toasts.empty()) << "the loop's quiet check";
  alerts.run(checkPriceAlerts(*alerts.coordinator, true));
  EXPECT_EQ(alerts.toasts, (std::vector<ToastState>{{std::string(kNothingToCheckText), ToastType::info}}));
  EXPECT_EQ(alerts.research().alertMonitorStatus(),
            (DiagnosticStatus{DiagnosticSeverity::info, alerts.checkedToday() + "no active rule to check"}));

  // A rule whose threshold the recorded volume does not reach.
  alerts.rig.alerts->create("NVDA", "volume", "above", 1e12, "1d", "");
  alerts.run(checkPriceAlerts(*alerts.coordinator, false));
  // The count is still one from the announced check before, so the quiet one added nothing.
  EXPECT_EQ(alerts.toasts.size(), 1u) << "the loop's quiet check";
  alerts.run(checkPriceAlerts(*alerts.coordinator, true));
  EXPECT_EQ(alerts.toasts.back(), (ToastState{"Alerts checked; no rule triggered.", ToastType::info}));
  EXPECT_EQ(alerts.research().alertMonitorStatus(),
            (DiagnosticStatus{DiagnosticSeverity::success, alerts.checkedToday() + "0 rule(s) triggered"}));

  // A price rule asks for 5-minute bars; the recorded daily answer is refused, so the rule fails.
  alerts.rig.alerts->create("AAPL", "price", "above", 1, "1d", "");
  // The NVDA rule is still active and evaluates without trouble; a single failing rule is enough
  // to turn both toast and status into a warning.
  alerts.run(checkPriceAlerts(*alerts.coordinator, true));
  EXPECT_EQ(alerts.toasts.back(), (ToastState{"Alerts checked with 1 failure(s).", ToastType::warning}));
  EXPECT_EQ(alerts.research().alertMonitorStatus(),
            (DiagnosticStatus{DiagnosticSeverity::warning,
                              alerts.checkedToday() + "1 rule(s) could not be evaluated \u2014 see each rule"}));
  EXPECT_TRUE(alerts.deliveries().empty());
}

TEST(AlertOperations, AnUnreadableFileFailsRefreshAndCheck) {
  AlertRig alerts;
  // Only the version number is out of the ordinary here. The temporary stream is closed at the end
  // of the statement, so the file is complete before the refresh reads it.
  std::ofstream(alerts.rig.folder.path / "alerts.json") << R"({"version":2,"alerts":[],"checks":{},"events":[]})";
  alerts.run(refreshAlerts(*alerts.coordinator));
  EXPECT_EQ(alerts.research().alertMonitorStatus(),
            (DiagnosticStatus{DiagnosticSeverity::error,
                              "Alert rules could not be loaded: Unsupported alert file schema version 2."}));
  EXPECT_EQ(alerts.toasts.back(),
            (ToastState{"Unable to load alerts: Unsupported alert file schema version 2.", ToastType::error}));

  alerts.toasts.clear();
  // The quiet check puts its failure in the status alone, while the announced one below shows the
  // same text as a toast too. A refresh always reported it in both places above.
  alerts.run(checkPriceAlerts(*alerts.coordinator, false));
  EXPECT_EQ(alerts.research().alertMonitorStatus(),
            (DiagnosticStatus{DiagnosticSeverity::error, "Alert check failed: Unsupported alert file schema version 2."}));
  EXPECT_TRUE(alerts.toasts.empty());
  alerts.run(checkPriceAlerts(*alerts.coordinator, true));
  EXPECT_EQ(alerts.toasts.back(),
            (ToastState{"Alert check failed: Unsupported alert file schema version 2.", ToastType::error}));
}

TEST(AlertOperations, CreateReadsTheDraftStrictlyAndChecksAtOnce) {
  AlertRig alerts;
  ResearchStore &research = alerts.research();
  research.alertDraftTicker.set("aapl");
  research.alertDraftMetric.set("volume");
  research.alertDraftCondition.set("above");
  research.alertDraftNote.set("earnings week");
  // The whole text must be a number with a decimal point: a leading space, a unit, a decimal comma
  // and an empty field are each refused. The draft is left as typed so that it can be corrected.
  for (const char *refused : {" 150", "150 USD", "150,5", ""}) {
    SCOPED_TRACE(refused);
    research.alertDraftPrice.set(refused);
    alerts.run(createPriceAlert(*alerts.coordinator));
    EXPECT_EQ(alerts.toasts.back(),
              (ToastState{"Enter a numeric threshold before creating an alert.", ToastType::warning}));
    EXPECT_EQ(research.alertDraftPrice(), refused);
  }

  research.alertDraftTicker.set("A,B");
  // Exponent form is accepted and means 150. With the threshold now readable, the invalid ticker
  // is what gets the alert rejected.
  research.alertDraftPrice.set("1.5e2");
  alerts.run(createPriceAlert(*alerts.coordinator));
  EXPECT_EQ(alerts.toasts.back(), (ToastState{"Alert rejected: ticker \"A,B\" is not a valid symbol.", ToastType::error}));
  EXPECT_EQ(research.alertDraftPrice(), "1.5e2") << "the draft stays";

  alerts.toasts.clear();
  research.alertDraftTicker.set("aapl");
  alerts.run(createPriceAlert(*alerts.coordinator));
  // Creating runs a check at once, so the triggered toast follows the created one without waiting
  // for the monitor.
  EXPECT_EQ(alerts.toasts, (std::vector<ToastState>{{"Alert created for AAPL. Checking it now\u2026", ToastType::success},
                                                     {"1 alert(s) triggered: AAPL", ToastType::warning}}));
  // Success clears only the threshold and the note. Ticker and metric stay for the next alert, and
  // the ticker keeps the lower case it was typed in although the alert is for AAPL.
  EXPECT_EQ(research.alertDraftPrice(), "");
  EXPECT_EQ(research.alertDraftNote(), "");
  EXPECT_EQ(research.alertDraftTicker(), "aapl");
  EXPECT_EQ(research.alertDraftMetric(), "volume");
  ASSERT_EQ(research.alertCenter().alerts.size(), 1u);
  // The field holds the threshold of any metric; here it is a volume of 150, not a price.
  EXPECT_EQ(research.alertCenter().alerts[0].targetPrice, 150);
  EXPECT_EQ(research.alertCenter().alerts[0].status, "triggered");
  EXPECT_EQ(alerts.deliveries().size(), 1u);
  const Json stored = parseJson(readFile(alerts.rig.folder.path / "alerts.json"));
  ASSERT_EQ(stored["events"].size(), 1u);
  EXPECT_EQ(stored["events"][0]["notificationStatus"], kAccepted);
}

TEST(AlertOperations, DeleteAndRearmReportWhatTheServiceSays) {
  AlertRig alerts;
  // The id was never created, so the service's own message has to appear after the coordinator's
  // introduction.
  alerts.run(deletePriceAlert(*alerts.coordinator, "alert-gone"));
  EXPECT_EQ(alerts.toasts.back(),
            (ToastState{"Unable to delete alert: Alert alert-gone no longer exists.", ToastType::error}));
  alerts.run(rearmPriceAlert(*alerts.coordinator, "alert-gone"));
  EXPECT_EQ(alerts.toasts.back(),
            (ToastState{"Unable to re-arm alert: Alert alert-gone no longer exists.", ToastType::error}));

  const PriceAlert rule = alerts.rig.alerts->create("AAPL", "volume", "above", 1, "1d", "");
  alerts.run(checkPriceAlerts(*alerts.coordinator, false));
  ASSERT_EQ(alerts.research().alertCenter().alerts.at(0).status, "triggered");
  // Counted after the check, whose trigger has already shown a toast, so any increase would come
  // from re-arming or deleting.
  const std::size_t toastCount = alerts.toasts.size();
  alerts.run(rearmPriceAlert(*alerts.coordinator, rule.id));
  EXPECT_EQ(alerts.research().alertCenter().alerts.at(0).status, "active");
  alerts.run(deletePriceAlert(*alerts.coordinator, rule.id));
  EXPECT_TRUE(alerts.research().alertCenter().alerts.empty());
  EXPECT_TRUE(alerts.research().priceAlerts().empty());
  // Deleting a rule removes it from both alert lists but keeps the event it produced.
  EXPECT_EQ(alerts.research().alertCenter().events.size(), 1u);
  EXPECT_EQ(alerts.toasts.size(), toastCount) << "success shows no toast";
}

} // namespace
} // namespace lv
