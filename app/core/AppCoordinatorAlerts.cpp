// The coordinator's alert operations and the five-minute monitor that checks the alert rules.
#include "app/core/AppCoordinatorAlerts.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/NotificationManager.hpp"
#include "core/alerts/NativeAlertService.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/NumberText.hpp"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lv {

namespace {

// Runs the alert rules' load, check, create, delete and re-arm operations and the timed loop that
// repeats the check. Each operation hands its service call to a background task, waits for it,
// then writes the outcome to the research store and, where needed, a toast. Snapshots reach the
// screens through one publishing helper, which sets the rule list and the alert centre together. A
// change to the rules goes to the service first and is followed by a reload, so the stores show
// what the service holds. The check, the loop's extra steps and a failed load share one status
// line, where the last writer wins.
std::string alertValueText(std::string_view metric, double value) {
  if (metric == "rsi")
    return Fmt::decimal(value, 1);
  if (metric == "volume")
    return Fmt::decimal(value, 0);
  // A metric other than the two above is shown as money, the same fallback that alertMetricLabel
  // names "price"; a new metric needs a branch in both.
  return Fmt::currency(value, 2);
}

std::string alertMetricLabel(std::string_view metric) {
  if (metric == "rsi")
    return "RSI(14)";
  if (metric == "volume")
    return "volume";
  return "price";
}

void publishAlertSnapshot(AppCoordinator &coordinator, AlertCenterSnapshot snapshot) {
  // The rule list is copied out before the snapshot is moved into the alert centre; the other
  // order would read a moved-from list.
  coordinator.researchStore.priceAlerts.set(snapshot.alerts);
  coordinator.researchStore.alertCenter.set(std::move(snapshot));
}

bool hasActiveAlertRule(const AlertCenterSnapshot &snapshot) {
  // An empty list gives false, so the monitor makes no check when there are no rules.
  return std::any_of(snapshot.alerts.begin(), snapshot.alerts.end(),
                     [](const PriceAlert &rule) { return rule.status == "active"; });
}

std::string joinedAlertTexts(const std::vector<std::string> &texts, std::string_view separator) {
  std::string joined;
  for (const std::string &text : texts) {
    // The separator depends on the text gathered so far: "a" and "b" with "; " give "a; b", while
    // a leading empty text adds no separator.
    if (!joined.empty())
      joined += separator;
    joined += text;
  }
  return joined;
}

// Both neighbour steps report into the status line and never end the pass; a cancelled step reports nothing.
Async<void> runMonitorNeighbours(AppCoordinator &coordinator) {
  const AlertMonitorSteps steps = coordinator.dependencies().alertMonitorSteps;
  // A step left unset in the dependencies is skipped.
  if (steps.checkRiskRules) {
    const auto checkRisk = [check = steps.checkRiskRules](const CancelToken &cancel) { check(cancel); };
    try {
      co_await coordinator.tasks().background(checkRisk);
    } catch (const std::exception &error) {
      if (!coordinator.tasks().isCancelled())
        coordinator.researchStore.alertMonitorStatus.set(
            {DiagnosticSeverity::warning, std::string("Portfolio risk evaluation failed: ") + error.what()});
    }
  }
  // A failed risk step does not hold this one back; only cancellation does.
  if (steps.refreshMonitoredFeeds && !coordinator.tasks().isCancelled()) {
    const auto refreshFeeds = [refresh = steps.refreshMonitoredFeeds](const CancelToken &cancel) {
      return refresh(cancel);
    };
    std::vector<std::string> failures;
    try {
      failures = co_await coordinator.tasks().background(refreshFeeds);
    } catch (const std::exception &error) {
      // A thrown error becomes a list of one, so it is reported below just like the failures the
      // step returns.
      failures = {error.what()};
    }
    if (!failures.empty() && !coordinator.tasks().isCancelled())
      coordinator.researchStore.alertMonitorStatus.set(
          {DiagnosticSeverity::warning, "Intelligence refresh failed: " + joinedAlertTexts(failures, "; ")});
  }
}

// The pointer turns null when the coordinator is destroyed, which can happen while the loop is
// suspended. It is therefore tested again after each wait before the coordinator is used.
Async<void> monitorAlerts(QPointer<AppCoordinator> self) {
  if (self)
    co_await refreshAlerts(*self);
  while (self && !self->tasks().isCancelled()) {
    co_await self->tasks().sleep(kAlertMonitorInterval);
    if (!self || self->tasks().isCancelled())
      co_return;
    // This reads the published snapshot, not the service, so it is only as current as the last
    // publish. With no active rule the pass still goes on to the neighbour steps.
    if (hasActiveAlertRule(self->researchStore.alertCenter()))
      co_await checkPriceAlerts(*self, false);
    if (!self || self->tasks().isCancelled())
      co_return;
    co_await runMonitorNeighbours(*self);
  }
}

} // namespace

// The returned reference owns nothing. The background jobs below capture it, so the service has to
// outlive them.
NativeAlertService &alertServiceOf(AppCoordinator &coordinator) {
  const std::shared_ptr<NativeAlertService> &service = coordinator.dependencies().alertService;
  return service ? *service : NativeAlertService::shared();
}

// A trigger for AAPL with metric "rsi", condition "above" and threshold 70.5 reads "AAPL RSI(14)
// above 70.5" in a locale with a decimal point.
std::string alertNotificationTitle(const AlertTriggerEvent &event) {
  return event.ticker + " " + alertMetricLabel(event.metric) + " " + event.condition + " " +
         alertValueText(event.metric, event.threshold);
}

std::string alertNotificationBody(const AlertTriggerEvent &event) {
  // The observed value goes through the same formatter as the title's threshold, so the two can be
  // compared at a glance.
  return "Observed " + alertValueText(event.metric, event.observedValue) + " at " + Fmt::shortDate(event.observedAt) +
         " \u00b7 " + event.source;
}

void startAlertMonitoring(AppCoordinator &coordinator) {
  // The old loop is cancelled before its handle is replaced, so a repeated start does not leave
  // two loops checking the same rules.
  coordinator.alertMonitorTask.cancel();
  coordinator.alertMonitorTask = coordinator.tasks().spawn(monitorAlerts(QPointer<AppCoordinator>(&coordinator)));
}

Async<void> refreshAlerts(AppCoordinator &coordinator) {
  NativeAlertService &service = alertServiceOf(coordinator);
  const auto load = [&service] { return service.snapshot(); };
  std::optional<AlertCenterSnapshot> snapshot;
  std::string failure;
  try {
    snapshot = co_await coordinator.tasks().background(load);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // Success leaves the status line alone. On failure nothing is published, and the rules shown
  // before stay in the stores.
  if (snapshot) {
    publishAlertSnapshot(coordinator, std::move(*snapshot));
    co_return;
  }
  coordinator.researchStore.alertMonitorStatus.set(
      {DiagnosticSeverity::error, "Alert rules could not be loaded: " + failure});
  coordinator.showToast("Unable to load alerts: " + failure, ToastType::error);
}

void refreshAlertsUnlessUnderWay(AppCoordinator &coordinator) {
  // A task that was cancelled but has not finished does not count as under way, so a new load can
  // start beside its end.
  if (coordinator.alertRefreshTask.isActive() && !coordinator.alertRefreshTask.isCancelled())
    return;
  coordinator.alertRefreshTask = coordinator.tasks().spawn(refreshAlerts(coordinator));
}

namespace {

Async<void> refreshAlertsIfChanged(AppCoordinator &coordinator) {
  NativeAlertService &service = alertServiceOf(coordinator);
  const auto stamped = [&service] { return service.holdsCurrentFile(); };
  const bool current = co_await coordinator.tasks().background(stamped);
  // When the file is unchanged, the published snapshot and the status line stay as they are.
  if (!current)
    co_await refreshAlerts(coordinator);
}

} // namespace

void refreshAlertsIfChangedElsewhere(AppCoordinator &coordinator) {
  // The field is shared with refreshAlertsUnlessUnderWay, so a full load under way also keeps a
  // stamp check from starting, and the reverse.
  if (coordinator.alertRefreshTask.isActive() && !coordinator.alertRefreshTask.isCancelled())
    return;
  coordinator.alertRefreshTask = coordinator.tasks().spawn(refreshAlertsIfChanged(coordinator));
}

// Evaluates the rules, delivers and records the triggers one after another, then reloads and
// reports. One outer try covers all of this, so a reload that throws after two deliveries is still
// reported as a failed check.
Async<void> checkPriceAlerts(AppCoordinator &coordinator, bool announce) {
  NativeAlertService &service = alertServiceOf(coordinator);
  // The jobs capture this shared pointer, which keeps the manager alive while a delivery runs.
  const std::shared_ptr<NotificationManager> notifier = coordinator.dependencies().notificationManager;
  std::optional<std::string> failure;
  AlertCheckResult result;
  try {
    const auto check = [&service](const CancelToken &cancel) { return service.check(&cancel); };
    result = co_await coordinator.tasks().background(check);
    for (const AlertTriggerEvent &event : result.triggered) {
      const auto deliver = [notifier, title = alertNotificationTitle(event), body = alertNotificationBody(event)] {
        return notifier->deliverAlert(title, body);
      };
      const std::string status = co_await coordinator.tasks().background(deliver);
      const auto record = [&service, id = event.id, status] { service.recordNotificationStatus(id, status); };
      // The inner try keeps a failed write of one status from stopping the deliveries of the
      // remaining triggers.
      try {
        co_await coordinator.tasks().background(record);
      } catch (const std::exception &) {
        // The delivery happened either way; the event keeps "pending".
      }
    }
    // The reload comes after the recording, so the published events carry their delivery status.
    const auto reload = [&service] { return service.snapshot(); };
    publishAlertSnapshot(coordinator, co_await coordinator.tasks().background(reload));
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // Cancelled: the screen or the monitor went away, which changes no status.
  if (failure && coordinator.tasks().isCancelled())
    co_return;
  if (failure) {
    coordinator.researchStore.alertMonitorStatus.set({DiagnosticSeverity::error, "Alert check failed: " + *failure});
    if (announce)
      coordinator.showToast("Alert check failed: " + *failure, ToastType::error);
    co_return;
  }

  // The clock is read after the deliveries and the reload, so the line dates the end of the pass,
  // not its start.
  const std::string date = Fmt::shortDate(formatIso8601(coordinator.dependencies().wallClock->now()));
  // A check asked for with nothing to evaluate says so, rather than reporting zero triggers.
  if (result.activeRules == 0) {
    coordinator.researchStore.alertMonitorStatus.set(
        {DiagnosticSeverity::info, "Checked " + date + ": no active rule to check"});
    if (announce)
      coordinator.showToast(std::string(kNothingToCheckText), ToastType::info);
    co_return;
  }
  // Failures take the status line ahead of triggers: with three rules triggered and one failed,
  // the line tells of the one failure and the toast below of the three triggers.
  if (!result.failures.empty())
    coordinator.researchStore.alertMonitorStatus.set(
        {DiagnosticSeverity::warning, "Checked " + date + ": " + std::to_string(result.failures.size()) +
                                          " rule(s) could not be evaluated \u2014 see each rule"});
  else
    coordinator.researchStore.alertMonitorStatus.set(
        {DiagnosticSeverity::success,
         "Checked " + date + ": " + std::to_string(result.triggered.size()) + " rule(s) triggered"});

  // Triggers are toasted even without announce, so the monitor's passes show them too. Tickers are
  // not merged: two AAPL rules give "2 alert(s) triggered: AAPL, AAPL".
  if (!result.triggered.empty()) {
    std::vector<std::string> tickers;
    for (const AlertTriggerEvent &event : result.triggered)
      tickers.push_back(event.ticker);
    coordinator.showToast(std::to_string(result.triggered.size()) + " alert(s) triggered: " +
                              joinedAlertTexts(tickers, ", "),
                          ToastType::warning);
  } else if (announce && !result.failures.empty()) {
    coordinator.showToast("Alerts checked with " + std::to_string(result.failures.size()) + " failure(s).",
                          ToastType::warning);
  } else if (announce) {
    coordinator.showToast("Alerts checked; no rule triggered.", ToastType::info);
  }
}

Async<void> createPriceAlert(AppCoordinator &coordinator) {
  ResearchStore &research = coordinator.researchStore;
  const std::optional<double> threshold = parseDecimal(research.alertDraftPrice());
  // Text that does not parse ends here, before the service is called, and the draft stays as
  // typed.
  if (!threshold) {
    coordinator.showToast("Enter a numeric threshold before creating an alert.", ToastType::warning);
    co_return;
  }
  NativeAlertService &service = alertServiceOf(coordinator);
  // The draft is copied into the job, so typing while the rule is being created cannot change it.
  const auto make = [&service, ticker = research.alertDraftTicker(), metric = research.alertDraftMetric(),
                     condition = research.alertDraftCondition(), interval = research.alertDraftInterval(),
                     note = research.alertDraftNote(), value = *threshold] {
    return service.create(ticker, metric, condition, value, interval, note);
  };
  std::optional<PriceAlert> created;
  std::string failure;
  try {
    created = co_await coordinator.tasks().background(make);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // The service's own error text is the whole toast, and the draft is kept for another try.
  if (!created) {
    coordinator.showToast(failure, ToastType::error);
    co_return;
  }
  // Ticker, metric, condition and interval stay filled in for the next rule.
  research.alertDraftPrice.set("");
  research.alertDraftNote.set("");
  co_await refreshAlerts(coordinator);
  coordinator.showToast("Alert created for " + created->ticker + ". Checking it now\u2026", ToastType::success);
  // Without announce only a trigger raises a toast, so the creation message is otherwise left in
  // place and a failed check shows in the status line alone.
  co_await checkPriceAlerts(coordinator, false);
}

Async<void> deletePriceAlert(AppCoordinator &coordinator, std::string id) {
  NativeAlertService &service = alertServiceOf(coordinator);
  const auto erase = [&service, id] { service.remove(id); };
  // The job returns no value, so the optional tells success from failure, even for an error with
  // an empty text.
  std::optional<std::string> failure;
  try {
    co_await coordinator.tasks().background(erase);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  if (failure) {
    coordinator.showToast("Unable to delete alert: " + *failure, ToastType::error);
    co_return;
  }
  co_await refreshAlerts(coordinator);
}

Async<void> rearmPriceAlert(AppCoordinator &coordinator, std::string id) {
  NativeAlertService &service = alertServiceOf(coordinator);
  const auto arm = [&service, id] { service.rearm(id); };
  std::optional<std::string> failure;
  try {
    co_await coordinator.tasks().background(arm);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  if (failure) {
    coordinator.showToast("Unable to re-arm alert: " + *failure, ToastType::error);
    co_return;
  }
  // Unlike createPriceAlert, no check follows; a rule that the reload shows as active waits for
  // the next check.
  co_await refreshAlerts(coordinator);
}

} // namespace lv
