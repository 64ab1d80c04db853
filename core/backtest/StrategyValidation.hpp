// The outcome of checking a strategy script.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <string>
#include <vector>

namespace lv {

// `normalizedScript` is the normalised script when it parsed, the script as passed otherwise;
// `errors` holds at most the parse error's message.
struct StrategyValidation {
  bool isValid = false;
  std::string normalizedScript;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  double previewScore = 0;

  bool operator==(const StrategyValidation &) const = default;
};

Json toJson(const StrategyValidation &value);
void fromJson(const JsonReader &reader, StrategyValidation &out);

} // namespace lv
