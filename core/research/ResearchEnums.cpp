// JSON form of the agent routing row.
#include "core/research/ResearchEnums.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const AgentModelOverride &value) {
  return JsonObjectWriter()
      .field("agentID", value.agentID)
      .field("modelName", value.modelName)
      .field("provider", value.provider)
      .done();
}

void fromJson(const JsonReader &reader, AgentModelOverride &out) {
  out.agentID = reader.required<std::string>("agentID");
  out.modelName = reader.required<std::string>("modelName");
  out.provider = reader.required<std::string>("provider");
}

} // namespace lv
