// The alert center's derived texts and its form test, apart from the widgets so tests read them as tables.
#pragma once

#include "core/alerts/AlertRecords.hpp"
#include "core/records/PriceAlert.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv {

// A rule without a metric counts as "price", one without an interval as "1d".
std::string alertRuleMetric(const PriceAlert &rule);
std::string alertRuleInterval(const PriceAlert &rule);

// "RSI(14) 1WK", "VOLUME" or "PRICE".
std::string alertRuleMetricLabel(const PriceAlert &rule);
// "RSI(14)", "volume" or "price": the metric as the trigger history names it.
std::string alertHistoryMetricName(std::string_view metric);
// RSI with one decimal, volume with none, anything else as dollars with two (process locale).
std::string alertMetricValue(std::string_view metric, double value);
// "RSI(14)", "Volume", "Price".
std::string alertMetricChipTitle(std::string_view metric);
std::string alertThresholdTitle(std::string_view metric);
std::string alertThresholdPlaceholder(std::string_view metric);

// A status message up to its first ": " ("Notifications unavailable" of "Notifications unavailable:
// no desktop notification service is running."); a message without one as it is.
std::string statusHeadline(const std::string &message);

// "<metric label> <condition> <threshold>", e.g. "RSI(14) 1D below 30.0".
std::string alertRuleLine(const PriceAlert &rule);

enum class AlertCheckLineKind { none, notChecked, failed, stale, observed };
struct AlertCheckLine {
  AlertCheckLineKind kind = AlertCheckLineKind::none;
  std::string text;
  bool operator==(const AlertCheckLine &) const = default;
};
// What a rule row says about its latest check: an error beside the value and time seen is data too
// old to evaluate, an error alone a failed check, a value alone the value observed.
AlertCheckLine alertCheckLine(const PriceAlert &rule, const std::optional<AlertCheckRecord> &check);
// The rule's badge: its status in capitals, except an active rule whose latest check could not
// evaluate it (data too old, or the check failed), which reads "NOT EVALUATED".
std::string alertStatusTag(const PriceAlert &rule, const AlertCheckLine &line);

// "<ticker> <metric> <condition> <threshold> — observed <value>".
std::string alertEventLine(const AlertTriggerEvent &event);
// "<triggered> · data <observed> · <source> · notification <status>".
std::string alertDeliveryLine(const AlertTriggerEvent &event);

// The create button's test: a ticker that is not blank (spaces and tabs), a whole-text "." decimal
// that is finite, and the metric's range (RSI 0 to 100, volume 0 or more, else above 0).
bool isAlertDraftValid(std::string_view ticker, std::string_view price, std::string_view metric);

} // namespace lv
