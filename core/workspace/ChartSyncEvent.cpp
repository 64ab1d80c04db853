// JSON form of the chart sync event.
#include "core/workspace/ChartSyncEvent.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"

#include <utility>

namespace lv {

ChartSyncEvent ChartSyncEvent::make(std::string source, std::optional<double> from, std::optional<double> to,
                                    std::optional<double> crosshair, std::optional<std::string> id) {
  return ChartSyncEvent{.id = id ? std::move(*id) : uuidUpper(),
                        .source = std::move(source),
                        .from = from,
                        .to = to,
                        .crosshair = crosshair};
}

Json toJson(const ChartSyncEvent &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("source", value.source)
      .field("from", value.from)
      .field("to", value.to)
      .field("crosshair", value.crosshair)
      .done();
}

void fromJson(const JsonReader &reader, ChartSyncEvent &out) {
  ChartSyncEvent event;
  event.id = reader.required<std::string>("id");
  event.source = reader.required<std::string>("source");
  event.from = reader.optional<double>("from");
  event.to = reader.optional<double>("to");
  event.crosshair = reader.optional<double>("crosshair");
  out = std::move(event);
}

} // namespace lv
