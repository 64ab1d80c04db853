// Validation and JSON forms of the selection request and its scenarios.
#include "core/selection/SelectionRequest.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace lv {
namespace {

bool isFactorKey(const std::string &key) { return fromRaw<SelectionFactor>(key).has_value(); }

bool weightsAreSound(const std::map<std::string, double> &weights) {
  if (weights.empty())
    return false;
  double sum = 0;
  for (const auto &[key, weight] : weights) {
    if (!isFactorKey(key) || !std::isfinite(weight) || weight < 0)
      return false;
    sum += weight;
  }
  return std::fabs(sum - 1) < 1e-6;
}

bool scenarioIDsAreUnique(const std::vector<SelectionScenario> &scenarios) {
  std::set<std::string> seen;
  for (const auto &scenario : scenarios)
    if (!seen.insert(scenario.id).second)
      return false;
  return true;
}

std::vector<std::string> normalizedTickers(const std::vector<std::string> &entries) {
  std::vector<std::string> tickers;
  tickers.reserve(entries.size());
  for (const auto &entry : entries)
    tickers.push_back(upperCased(trimmed(entry)));
  // std::string orders bytes as unsigned, which for UTF-8 is Unicode scalar order.
  std::sort(tickers.begin(), tickers.end());
  tickers.erase(std::unique(tickers.begin(), tickers.end()), tickers.end());
  return tickers;
}

std::vector<SelectionScenario> makeDefaultScenarios() {
  return {
      {"central", "Unchanged factors", {}, "Reference hypothesis; no forecast."},
      {"demand", "Demand slowdown", {{"quality", -0.03}, {"growth", -0.1}},
       "Assume revenue growth \u221210 pp and net margin \u22123 pp."},
      {"balance", "Balance-sheet stress", {{"quality", -0.02}, {"solvency", 0.1}, {"priceRisk", 0.15}},
       "Assume liabilities/assets +10 pp, net margin \u22122 pp and volatility +15 pp."},
      {"upside", "Favorable counter-scenario", {{"quality", 0.02}, {"growth", 0.05}},
       "Assume revenue growth +5 pp and net margin +2 pp."},
  };
}

} // namespace

void SelectionScenario::validate() const {
  bool sound = !id.empty() && !title.empty();
  for (const auto &[key, shock] : shocks)
    sound = sound && isFactorKey(key) && std::isfinite(shock) && std::fabs(shock) <= 1.0;
  if (!sound)
    throw SelectionError::invalid("Scenario shocks must name a factor and stay within \u00b1100 percentage points.");
}

const std::vector<SelectionScenario> &SelectionScenario::defaults() {
  static const std::vector<SelectionScenario> scenarios = makeDefaultScenarios();
  return scenarios;
}

SelectionRequest SelectionRequest::validated(const WallClock &clock) const {
  SelectionRequest copy = *this;
  copy.tickers = normalizedTickers(tickers);
  if (copy.tickers.size() < 5 || copy.tickers.size() > 30)
    throw SelectionError::invalid("Choose 5\u201330 distinct US stocks.");
  // "yyyy-MM-dd" texts compare as dates; today is the UTC day.
  if (graphemeCount(asOf) != 10 || !SelectionDates::parse(asOf) || asOf > formatDayGMT(clock.now()))
    throw SelectionError::invalid("Choose a valid cutoff date YYYY-MM-DD, no later than today.");
  if (horizonMonths != 6 && horizonMonths != 12 && horizonMonths != 24)
    throw SelectionError::invalid("Horizon must be 6, 12 or 24 months.");
  if (!weightsAreSound(weights))
    throw SelectionError::invalid("Factor weights must be finite, nonnegative and sum to 100%.");
  if (!scenarioIDsAreUnique(scenarios))
    throw SelectionError::invalid("Scenario identifiers must be unique.");
  if (scenarios.size() < 3)
    throw SelectionError::invalid("Include a reference scenario and at least two stress scenarios.");
  for (const auto &scenario : scenarios)
    scenario.validate();
  return copy;
}

Json toJson(const SelectionScenario &scenario) {
  return JsonObjectWriter()
      .field("id", scenario.id)
      .field("title", scenario.title)
      .field("shocks", scenario.shocks)
      .field("rationale", scenario.rationale)
      .done();
}

void fromJson(const JsonReader &reader, SelectionScenario &out) {
  reader.requireObject();
  out.id = reader.required<std::string>("id");
  out.title = reader.required<std::string>("title");
  out.shocks = reader.required<std::map<std::string, double>>("shocks");
  out.rationale = reader.required<std::string>("rationale");
}

Json toJson(const SelectionRequest &request) {
  return JsonObjectWriter()
      .field("tickers", request.tickers)
      .field("question", request.question)
      .field("asOf", request.asOf)
      .field("horizonMonths", request.horizonMonths)
      .field("risk", request.risk)
      .field("benchmark", request.benchmark)
      .field("weights", request.weights)
      .field("scenarios", request.scenarios)
      .field("parentRunID", request.parentRunID)
      .done();
}

void fromJson(const JsonReader &reader, SelectionRequest &out) {
  reader.requireObject();
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.question = reader.required<std::string>("question");
  out.asOf = reader.required<std::string>("asOf");
  out.horizonMonths = reader.required<std::int64_t>("horizonMonths");
  out.risk = reader.required<std::string>("risk");
  out.benchmark = reader.required<std::string>("benchmark");
  out.weights = reader.required<std::map<std::string, double>>("weights");
  out.scenarios = reader.required<std::vector<SelectionScenario>>("scenarios");
  out.parentRunID = reader.optional<std::string>("parentRunID");
}

} // namespace lv
