// Observed drawdown and log-change regression on the benchmark; nothing is interpolated.
#include "core/portfolio/PaperObservedRisk.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Measures the deepest fall of equity below its running peak, and how equity moves with a
// benchmark. Observations are filtered to positive finite equity and put in time order; the
// drawdown uses all of these, while beta and correlation use only neighbouring observations that
// formsBenchmarkPair accepts. The regression runs on log changes and is skipped below this minimum
// number of pairs, leaving both results absent.
constexpr std::size_t kObservedRiskMinimumPairs = 20;

// Both sides carry a fresh positive benchmark price of the same (or no) benchmark ticker.
bool formsBenchmarkPair(const PaperEquityObservation &previous, const PaperEquityObservation &current) {
  // Compares optionals: two absent tickers match, but an absent one never matches a named one.
  if (previous.benchmarkTicker != current.benchmarkTicker)
    return false;
  if (!previous.benchmarkPrice || !current.benchmarkPrice)
    return false;
  const double before = *previous.benchmarkPrice;
  const double after = *current.benchmarkPrice;
  if (!std::isfinite(before) || before <= 0 || !std::isfinite(after) || after <= 0)
    return false;
  if (!previous.benchmarkObservedAt || !current.benchmarkObservedAt)
    return false;
  // Strict, so a benchmark price carried over with the same observation time does not count as a
  // change of zero. The comparison is on text and relies on both times having the same format.
  return *previous.benchmarkObservedAt < *current.benchmarkObservedAt;
}

} // namespace

PaperObservedRisk PaperObservedRisk::make(const std::vector<PaperEquityObservation> &observations) {
  // Pointers into the caller's vector avoid copying the strings; they are valid only during this
  // call.
  std::vector<const PaperEquityObservation *> usable;
  usable.reserve(observations.size());
  for (const auto &observation : observations)
    if (std::isfinite(observation.equity) && observation.equity > 0)
      usable.push_back(&observation);
  const auto observedBefore = [](const PaperEquityObservation *a, const PaperEquityObservation *b) {
    return a->observedAt < b->observedAt;
  };
  // ISO 8601 UTC texts of one format sort by time. The stable sort keeps observations with equal
  // times in their given order, so the result is the same with or without sorting.
  if (!std::is_sorted(usable.begin(), usable.end(), observedBefore))
    std::stable_sort(usable.begin(), usable.end(), observedBefore);

  PaperObservedRisk risk;
  double peak = 0;
  for (const auto *observation : usable) {
    peak = std::max(peak, observation->equity);
    // The filter above guarantees a peak above 0. Equities 100, 120, 90 give a peak of 120 and 90
    // / 120 - 1 = -0.25; a new peak gives 0, so the value never rises above 0.
    risk.maxDrawdown = std::min(risk.maxDrawdown, observation->equity / peak - 1);
  }

  std::vector<double> benchmarkChanges;
  std::vector<double> portfolioChanges;
  benchmarkChanges.reserve(usable.size());
  portfolioChanges.reserve(usable.size());
  for (std::size_t i = 1; i < usable.size(); ++i) {
    const auto &previous = *usable[i - 1];
    const auto &current = *usable[i];
    // A rejected pair is not bridged. If the middle one of three observations lacks a price, both
    // pairs touching it are lost and the first is not joined to the third.
    if (!formsBenchmarkPair(previous, current))
      continue;
    // The two pushes belong together: index i must mean the same pair in both vectors. A benchmark
    // going from 100 to 110 adds ln(1.1), about 0.0953.
    benchmarkChanges.push_back(std::log(*current.benchmarkPrice / *previous.benchmarkPrice));
    portfolioChanges.push_back(std::log(current.equity / previous.equity));
  }
  const std::size_t n = benchmarkChanges.size();
  risk.pairedChanges = static_cast<std::int64_t>(n);
  // The pair count and drawdown are already set, so with 19 pairs a caller still gets both.
  if (n < kObservedRiskMinimumPairs)
    return risk;

  double sumB = 0;
  double sumP = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sumB += benchmarkChanges[i];
    sumP += portfolioChanges[i];
  }
  const double meanB = sumB / static_cast<double>(n);
  const double meanP = sumP / static_cast<double>(n);
  double sbp = 0;
  double sbb = 0;
  double spp = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double db = benchmarkChanges[i] - meanB;
    const double dp = portfolioChanges[i] - meanP;
    sbp += db * dp;
    sbb += db * db;
    spp += dp * dp;
  }
  // A benchmark with no variation would divide by zero. If only the portfolio is flat, beta is
  // present as 0 while correlation stays absent.
  if (sbb > 0)
    risk.beta = sbp / sbb;
  if (sbb * spp > 0)
    risk.correlation = sbp / std::sqrt(sbb * spp);
  return risk;
}

} // namespace lv
