// JSON forms of the alerts file records.
#include "core/alerts/AlertRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

// Converts check records, trigger events and the whole alert state to JSON and back. The state's
// functions pass their lists and map on to the conversions of the elements. Writer and reader are
// tied only by the field names, so a name must be changed in both.
Json toJson(const AlertCheckRecord &check) {
  return JsonObjectWriter()
      .field("checkedAt", check.checkedAt)
      .field("observedValue", check.observedValue)
      .field("observedAt", check.observedAt)
      .field("source", check.source)
      .field("error", check.error)
      .done();
}

// Only the time is required, because the rest depends on the outcome: a failed observation has an
// error but no value, and a good one has a value but no error.
void fromJson(const JsonReader &reader, AlertCheckRecord &out) {
  out.checkedAt = reader.required<std::string>("checkedAt");
  out.observedValue = reader.optional<double>("observedValue");
  out.observedAt = reader.optional<std::string>("observedAt");
  out.source = reader.optional<std::string>("source");
  out.error = reader.optional<std::string>("error");
}

Json toJson(const AlertTriggerEvent &event) {
  return JsonObjectWriter()
      .field("id", event.id)
      .field("alertID", event.alertID)
      .field("ticker", event.ticker)
      .field("metric", event.metric)
      .field("condition", event.condition)
      .field("threshold", event.threshold)
      .field("observedValue", event.observedValue)
      .field("observedAt", event.observedAt)
      .field("triggeredAt", event.triggeredAt)
      .field("source", event.source)
      .field("notificationStatus", event.notificationStatus)
      .done();
}

// Every field is required, the notification status included; the check pass already sets it to
// "pending" when it creates the event.
void fromJson(const JsonReader &reader, AlertTriggerEvent &out) {
  out.id = reader.required<std::string>("id");
  out.alertID = reader.required<std::string>("alertID");
  out.ticker = reader.required<std::string>("ticker");
  out.metric = reader.required<std::string>("metric");
  out.condition = reader.required<std::string>("condition");
  out.threshold = reader.required<double>("threshold");
  out.observedValue = reader.required<double>("observedValue");
  out.observedAt = reader.required<std::string>("observedAt");
  out.triggeredAt = reader.required<std::string>("triggeredAt");
  out.source = reader.required<std::string>("source");
  out.notificationStatus = reader.required<std::string>("notificationStatus");
}

Json toJson(const NativeAlertState &state) {
  return JsonObjectWriter()
      .field("version", state.version)
      .field("alerts", state.alerts)
      .field("checks", state.checks)
      .field("events", state.events)
      .done();
}

// The version is only copied into the state here, not compared with a supported one. The checks
// come back keyed by rule id, as the check pass stores them.
void fromJson(const JsonReader &reader, NativeAlertState &out) {
  out.version = reader.required<int>("version");
  out.alerts = reader.required<std::vector<PriceAlert>>("alerts");
  out.checks = reader.required<std::map<std::string, AlertCheckRecord>>("checks");
  out.events = reader.required<std::vector<AlertTriggerEvent>>("events");
}

} // namespace lv
