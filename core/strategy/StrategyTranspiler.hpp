// Writes a valid strategy graph out as strategy script text.
#pragma once

#include "core/strategy/StrategyGraph.hpp"

#include <string>
#include <vector>

namespace lv {

// Exactly one of the two is non-empty.
struct StrategyTranspileResult {
  std::string script; // lines joined by line feeds, none after the last
  std::vector<std::string> errors;

  bool operator==(const StrategyTranspileResult &) const = default;
};

struct StrategyTranspiler {
  // One "signal" line per signal, operator and function node that feeds the output, in
  // dependency order, then "score = ...". A graph that fails validation gives its messages.
  static StrategyTranspileResult transpile(const StrategyGraph &graph);
};

} // namespace lv
