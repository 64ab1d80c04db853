// The alert center's derived texts and its form test.
#include "app/alerts/AlertCenterTexts.hpp"

#include "core/foundation/Fmt.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"

#include <cmath>

namespace lv {

// Turns alert rules, check records and trigger events into the sentences, tags and form texts
// shown to the user, and tests a drafted alert before it is accepted. Optional rule fields get
// their defaults first, then the metric name picks label, number format and limits. A metric other
// than "rsi" or "volume" is handled as a price throughout. The functions keep no state, but
// alertStatusTag() needs the line that alertCheckLine() made for the same rule.
std::string alertRuleMetric(const PriceAlert &rule) { return rule.metric.value_or("price"); }

std::string alertRuleInterval(const PriceAlert &rule) { return rule.interval.value_or("1d"); }

// The interval appears only for RSI; a rule without one uses "1d".
std::string alertRuleMetricLabel(const PriceAlert &rule) {
  const std::string metric = alertRuleMetric(rule);
  if (metric == "rsi")
    return "RSI(14) " + upperCased(alertRuleInterval(rule));
  if (metric == "volume")
    return "VOLUME";
  return "PRICE";
}

std::string alertHistoryMetricName(std::string_view metric) {
  if (metric == "rsi")
    return "RSI(14)";
  if (metric == "volume")
    return "volume";
  return "price";
}

// Keeps one number format per metric, so thresholds and observed values in the same sentence look
// alike.
std::string alertMetricValue(std::string_view metric, double value) {
  if (metric == "rsi")
    return Fmt::decimal(value, 1);
  if (metric == "volume")
    return Fmt::decimal(value, 0);
  return Fmt::currency(value, 2);
}

std::string alertMetricChipTitle(std::string_view metric) {
  if (metric == "rsi")
    return "RSI(14)";
  if (metric == "volume")
    return "Volume";
  return "Price";
}

std::string alertThresholdTitle(std::string_view metric) {
  if (metric == "rsi")
    return "RSI threshold (0\u2013100)";
  if (metric == "volume")
    return "Session volume (shares)";
  return "Price (USD)";
}

std::string alertThresholdPlaceholder(std::string_view metric) {
  if (metric == "rsi")
    return "70";
  if (metric == "volume")
    return "50000000";
  return "150.00";
}

std::string alertRuleLine(const PriceAlert &rule) {
  return alertRuleMetricLabel(rule) + " " + rule.condition + " " + alertMetricValue(alertRuleMetric(rule), rule.targetPrice);
}

// The order of the cases matters. An error that still carries both a value and its time is stale
// data; with either of them missing it falls through to a plain failure. Testing for the error
// alone first would hide every stale line. A check with neither error nor value gives a line
// without text.
AlertCheckLine alertCheckLine(const PriceAlert &rule, const std::optional<AlertCheckRecord> &check) {
  if (!check)
    return {AlertCheckLineKind::notChecked, "Not checked yet"};
  if (check->error && check->observedValue && check->observedAt)
    return {AlertCheckLineKind::stale, "Stale data, not evaluated: last value " +
                                           alertMetricValue(alertRuleMetric(rule), *check->observedValue) +
                                           " observed " + Fmt::shortDate(*check->observedAt) + " \u00b7 " +
                                           check->source.value_or("") + " \u00b7 checked " +
                                           Fmt::shortDate(check->checkedAt)};
  if (check->error)
    return {AlertCheckLineKind::failed, "Last check " + Fmt::shortDate(check->checkedAt) + " failed: " + *check->error};
  if (!check->observedValue)
    return {};
  return {AlertCheckLineKind::observed, "Last value " + alertMetricValue(alertRuleMetric(rule), *check->observedValue) +
                                            " observed " + Fmt::shortDate(check->observedAt.value_or("")) + " \u00b7 " +
                                            check->source.value_or("") + " \u00b7 checked " +
                                            Fmt::shortDate(check->checkedAt)};
}

// Only an active rule has its tag replaced; a triggered one keeps its status even when its latest
// check failed. A rule not checked yet counts as evaluated here. AlertRuleRow compares the result
// with "ACTIVE" to choose the tint, so a change of wording here affects the colour too.
std::string alertStatusTag(const PriceAlert &rule, const AlertCheckLine &line) {
  const bool evaluated = line.kind != AlertCheckLineKind::stale && line.kind != AlertCheckLineKind::failed;
  if (rule.status == "active" && !evaluated)
    return "NOT EVALUATED";
  return upperCased(rule.status);
}

std::string alertEventLine(const AlertTriggerEvent &event) {
  return event.ticker + " " + alertHistoryMetricName(event.metric) + " " + event.condition + " " +
         alertMetricValue(event.metric, event.threshold) + " \u2014 observed " +
         alertMetricValue(event.metric, event.observedValue);
}

// The notification status is inserted as it stands, while AlertHistoryList colours the line by
// comparing that same field with "delivered".
std::string alertDeliveryLine(const AlertTriggerEvent &event) {
  return Fmt::shortDate(event.triggeredAt) + " \u00b7 data " + Fmt::shortDate(event.observedAt) + " \u00b7 " +
         event.source + " \u00b7 notification " + event.notificationStatus;
}

bool isAlertDraftValid(std::string_view ticker, std::string_view price, std::string_view metric) {
  if (trimmedSpacesAndTabs(ticker).empty())
    return false;
  const std::optional<double> value = parseDecimal(price);
  // Infinity would pass the volume and price tests below, so finiteness is checked separately.
  if (!value || !std::isfinite(*value))
    return false;
  // The limits differ at the edges: RSI accepts both 0 and 100 but not 100.5, volume accepts 0,
  // and a price has to be above 0.
  if (metric == "rsi")
    return *value >= 0 && *value <= 100;
  if (metric == "volume")
    return *value >= 0;
  return *value > 0;
}

// Cuts at the first colon followed by a space: "Save failed: disk full" gives "Save failed", while
// "Checked 12:30" has no such pair and stays whole.
std::string statusHeadline(const std::string &message) {
  const std::size_t colon = message.find(": ");
  return colon == std::string::npos ? message : message.substr(0, colon);
}

} // namespace lv
