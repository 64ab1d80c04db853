// The data checks and the outcome of one factor-experiment trial, as pure functions over the rows.
#include "core/notebook/FactorTrialScoring.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/notebook/FactorStatistics.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_set>

namespace lv {

namespace {

// Turns one split's rows into a trial outcome through a chain of refusals, each step leaning on
// the one before it. score resolves the split's bounds, rejects repeated ticker/date pairs, checks
// the rows one by one, then ranks factor against return inside each date and averages the dates.
// Evidence references are looked at after the mean exists, so a blocked trial still reports it. No
// state is kept between calls; the bounds are views into the caller's protocol, which must stay
// alive and unchanged meanwhile.
constexpr std::string_view kDuplicateRowsDetail = "Duplicate ticker/date rows.";
constexpr std::string_view kRowCheckDetail = "Future factor, invalid date, non-finite value or split-boundary leakage.";
constexpr std::string_view kCrossSectionDetail = "Each date requires at least five distinct assets and nonconstant ranks.";
constexpr std::string_view kBlockedDetail =
    "Computed rank IC; rights and point-in-time coverage evidence are mandatory before validation.";

// A refusal carries no rankIC, which sets it apart from a FAIL that was computed but fell below
// the protocol's minimum.
FactorTrialOutcome refusedTrial(std::string_view detail) { return {"FAIL", std::nullopt, std::string(detail)}; }

// The row check with the universe test supplied, so a whole table looks tickers up in a set.
template <class InUniverse>
bool rowPassesFor(const InUniverse &inUniverse, const FactorEvaluationRow &row, const FactorSplitBounds &bounds) {
  const auto asOf = SelectionDates::parse(row.asOf);
  const auto availableAt = SelectionDates::parse(row.availableAt);
  const auto realizedAt = SelectionDates::parse(row.realizedAt);
  if (!asOf || !availableAt || !realizedAt)
    return false;
  if (!inUniverse(row.ticker))
    return false;
  // Compared as parsed dates: a value may become available on asOf itself, but the return must be
  // realised strictly later.
  if (!(*availableAt <= *asOf) || !(*realizedAt > *asOf))
    return false;
  // Compared as text, which matches calendar order while the dates share the fixed-width
  // yyyy-MM-dd form. With trainEnd 2020-12-31, a row from 2020-12-15 realised on 2021-01-15 fits
  // neither train (realised too late) nor validation (asOf too early), so no return straddles two
  // splits.
  if (!(std::string_view(row.asOf) > bounds.lower) || !(std::string_view(row.realizedAt) <= bounds.upper))
    return false;
  return std::isfinite(row.factorValue) && std::isfinite(row.forwardReturn);
}

} // namespace

std::optional<FactorSplitBounds> FactorTrialScoring::bounds(const FactorResearchProtocol &protocol,
                                                            std::string_view split) {
  // One split's upper bound is the next one's lower bound; the literal sorts before real dates,
  // leaving train open at the start.
  if (split == "train")
    return FactorSplitBounds{"0000-00-00", protocol.trainEnd};
  if (split == "validation")
    return FactorSplitBounds{protocol.trainEnd, protocol.validationEnd};
  if (split == "test")
    return FactorSplitBounds{protocol.validationEnd, protocol.testEnd};
  return std::nullopt;
}

bool FactorTrialScoring::hasDuplicateTickerDates(std::span<const FactorEvaluationRow> rows) {
  std::unordered_set<std::string> keys;
  keys.reserve(rows.size());
  std::string key;
  for (const FactorEvaluationRow &row : rows) {
    // The separator keeps ticker and date from running together; the one buffer is refilled per
    // row and insert stores a copy.
    key.assign(row.ticker).append("|").append(row.asOf);
    if (!keys.insert(key).second)
      return true;
  }
  return false;
}

bool FactorTrialScoring::rowPasses(const FactorResearchProtocol &protocol, const FactorEvaluationRow &row,
                                   const FactorSplitBounds &bounds) {
  const auto inUniverse = [&](const std::string &ticker) {
    return std::find(protocol.universe.begin(), protocol.universe.end(), ticker) != protocol.universe.end();
  };
  return rowPassesFor(inUniverse, row, bounds);
}

bool FactorTrialScoring::rowsPass(const FactorResearchProtocol &protocol, std::span<const FactorEvaluationRow> rows,
                                  const FactorSplitBounds &bounds) {
  const std::unordered_set<std::string_view> universe(protocol.universe.begin(), protocol.universe.end());
  const auto inUniverse = [&](const std::string &ticker) { return universe.contains(ticker); };
  // An empty table passes here; score refuses it later because meanRankIC finds no group.
  return std::all_of(rows.begin(), rows.end(),
                     [&](const FactorEvaluationRow &row) { return rowPassesFor(inUniverse, row, bounds); });
}

std::vector<std::vector<std::size_t>> FactorTrialScoring::groupsByDate(std::span<const FactorEvaluationRow> rows) {
  std::map<std::string_view, std::vector<std::size_t>> byDate;
  for (std::size_t i = 0; i < rows.size(); ++i)
    byDate[rows[i].asOf].push_back(i);
  std::vector<std::vector<std::size_t>> groups;
  groups.reserve(byDate.size());
  for (auto &[date, members] : byDate)
    groups.push_back(std::move(members));
  return groups;
}

std::optional<double> FactorTrialScoring::meanRankIC(std::span<const FactorEvaluationRow> rows,
                                                     const std::vector<std::vector<std::size_t>> &groups) {
  if (groups.empty())
    return std::nullopt;
  std::vector<double> factors;
  std::vector<double> returns;
  double sum = 0;
  for (const auto &members : groups) {
    // One thin date voids the whole mean instead of being skipped. score has already refused
    // duplicates, so five rows of one date are five different tickers.
    if (members.size() < kFactorMinimumRowsPerDate)
      return std::nullopt;
    factors.clear();
    returns.clear();
    for (const std::size_t index : members) {
      factors.push_back(rows[index].factorValue);
      returns.push_back(rows[index].forwardReturn);
    }
    const auto correlation = FactorStatistics::rankCorrelation(factors, returns);
    if (!correlation)
      return std::nullopt;
    sum += *correlation;
  }
  // Each date weighs the same whatever its size: correlations of 0.2 over 5 rows and 0.4 over 50
  // rows give 0.3.
  return sum / static_cast<double>(groups.size());
}

FactorTrialOutcome FactorTrialScoring::score(const FactorResearchProtocol &protocol,
                                             std::span<const FactorEvaluationRow> rows, std::string_view split) {
  const auto splitBounds = bounds(protocol, split);
  assert(splitBounds && "the split name is checked before the rows");
  // Where assert is compiled out, an unknown split still ends as a refusal instead of
  // dereferencing an empty optional.
  if (!splitBounds)
    return refusedTrial(kRowCheckDetail);
  if (hasDuplicateTickerDates(rows))
    return refusedTrial(kDuplicateRowsDetail);
  if (!rowsPass(protocol, rows, *splitBounds))
    return refusedTrial(kRowCheckDetail);
  const auto mean = meanRankIC(rows, groupsByDate(rows));
  if (!mean)
    return refusedTrial(kCrossSectionDetail);
  if (protocol.dataRightsEvidence.empty() || protocol.pointInTimeEvidence.empty())
    return {"BLOCKED", mean, std::string(kBlockedDetail)};
  std::string detail = "Mean cross-sectional rank IC on " + std::string(split) +
                       "; data declarations supplied by the dataset owner, not independently verified. This trial "
                       "alone does not promote a model.";
  // The minimum is inclusive: a mean of exactly 0.03 passes a minimum of 0.03.
  return {*mean >= protocol.minimumRankIC ? "PASS" : "FAIL", mean, std::move(detail)};
}

std::string FactorTrialScoring::dataHash(std::span<const FactorEvaluationRow> rows) {
  // Starts as an explicit array so that an empty table digests as an empty list, not as null.
  Json array = Json::array();
  for (const FactorEvaluationRow &row : rows)
    array.push_back(toJson(row));
  return SelectionHash::digest(array);
}

} // namespace lv
