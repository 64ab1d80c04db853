// The selection question: universe, cutoff, horizon, weights and scenario assumptions.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/selection/SelectionFactor.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class WallClock;

// One scenario assumption: additive shocks to raw factor values, keyed by factor raw value.
struct SelectionScenario {
  std::string id;
  std::string title;
  std::map<std::string, double> shocks;
  std::string rationale;

  // Throws SelectionError invalid on an empty id or title, a key that is no factor, or a shock
  // that is not finite or above 1.0 in magnitude. An empty shock map passes.
  void validate() const;
  // The four scenarios a new request starts with, reference scenario first.
  static const std::vector<SelectionScenario> &defaults();

  bool operator==(const SelectionScenario &) const = default;
};

struct SelectionRequest {
  std::vector<std::string> tickers;
  std::string question;
  std::string asOf;
  std::int64_t horizonMonths = 0;
  std::string risk;
  std::string benchmark;
  std::map<std::string, double> weights = defaultSelectionWeights();
  std::vector<SelectionScenario> scenarios = SelectionScenario::defaults();
  std::optional<std::string> parentRunID;

  // A copy whose tickers are trimmed, upper-cased, distinct and ascending; every other field
  // unchanged. Today is the clock's UTC day. Throws SelectionError invalid at the first failed
  // check, or the error of a scenario's validate().
  SelectionRequest validated(const WallClock &clock) const;

  bool operator==(const SelectionRequest &) const = default;
};

Json toJson(const SelectionScenario &scenario);
void fromJson(const JsonReader &reader, SelectionScenario &out);
Json toJson(const SelectionRequest &request);
void fromJson(const JsonReader &reader, SelectionRequest &out);

} // namespace lv
