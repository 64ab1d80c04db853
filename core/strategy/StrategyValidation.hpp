// The outcome of validating a strategy script, as the editor shows it.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <string>
#include <vector>

namespace lv {

// `previewScore` is 0 when there is no preview.
struct StrategyValidation {
  bool isValid = false;
  std::string normalizedScript;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  double previewScore = 0;

  bool operator==(const StrategyValidation &) const = default;
};

// Every key required; unknown keys ignored.
Json toJson(const StrategyValidation &value);
void fromJson(const JsonReader &reader, StrategyValidation &out);

} // namespace lv
