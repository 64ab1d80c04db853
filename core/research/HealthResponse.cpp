// JSON form of the health answer.
#include "core/research/HealthResponse.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const HealthResponse &value) {
  return JsonObjectWriter()
      .field("status", value.status)
      .field("lightpanda", value.lightpanda)
      .field("researchBackend", value.researchBackend)
      .field("llmRuntime", value.llmRuntime)
      .field("runsCount", value.runsCount)
      .field("watchlistsCount", value.watchlistsCount)
      .done();
}

void fromJson(const JsonReader &reader, HealthResponse &out) {
  out.status = reader.required<std::string>("status");
  out.lightpanda = reader.required<std::string>("lightpanda");
  out.researchBackend = reader.required<std::string>("researchBackend");
  out.llmRuntime = reader.required<std::string>("llmRuntime");
  out.runsCount = reader.required<std::int64_t>("runsCount");
  out.watchlistsCount = reader.required<std::int64_t>("watchlistsCount");
}

} // namespace lv
