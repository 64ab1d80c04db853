// JSON form of the strategy validation record.
#include "core/strategy/StrategyValidation.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const StrategyValidation &value) {
  return JsonObjectWriter()
      .field("isValid", value.isValid)
      .field("normalizedScript", value.normalizedScript)
      .field("errors", value.errors)
      .field("warnings", value.warnings)
      .field("previewScore", value.previewScore)
      .done();
}

void fromJson(const JsonReader &reader, StrategyValidation &out) {
  out.isValid = reader.required<bool>("isValid");
  out.normalizedScript = reader.required<std::string>("normalizedScript");
  out.errors = reader.required<std::vector<std::string>>("errors");
  out.warnings = reader.required<std::vector<std::string>>("warnings");
  out.previewScore = reader.required<double>("previewScore");
}

} // namespace lv
