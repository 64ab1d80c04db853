// JSON forms of the alert rule records.
#include "core/records/PriceAlert.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const PriceAlert &alert) {
  return JsonObjectWriter()
      .field("id", alert.id)
      .field("ticker", alert.ticker)
      .field("condition", alert.condition)
      .field("targetPrice", alert.targetPrice)
      .field("metric", alert.metric)
      .field("interval", alert.interval)
      .field("note", alert.note)
      .field("status", alert.status)
      .field("createdAt", alert.createdAt)
      .field("triggeredAt", alert.triggeredAt)
      .done();
}

void fromJson(const JsonReader &reader, PriceAlert &out) {
  out.id = reader.required<std::string>("id");
  out.ticker = reader.required<std::string>("ticker");
  out.condition = reader.required<std::string>("condition");
  out.targetPrice = reader.required<double>("targetPrice");
  out.metric = reader.optional<std::string>("metric");
  out.interval = reader.optional<std::string>("interval");
  out.note = reader.required<std::string>("note");
  out.status = reader.required<std::string>("status");
  out.createdAt = reader.required<std::string>("createdAt");
  out.triggeredAt = reader.optional<std::string>("triggeredAt");
}

Json toJson(const AlertCheckFailure &failure) {
  return JsonObjectWriter()
      .field("alertID", failure.alertID)
      .field("ticker", failure.ticker)
      .field("error", failure.error)
      .done();
}

void fromJson(const JsonReader &reader, AlertCheckFailure &out) {
  out.alertID = reader.required<std::string>("alertID");
  out.ticker = reader.required<std::string>("ticker");
  out.error = reader.required<std::string>("error");
}

} // namespace lv
