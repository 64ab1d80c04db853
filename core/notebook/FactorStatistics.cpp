// Rank statistics of the factor experiments: average ranks and Spearman's rank correlation.
#include "core/notebook/FactorStatistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace lv {

namespace {

bool allFinite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

// Writes the average ranks of `values` into `out` (same length), using `order` as scratch.
void averageRanksInto(std::span<const double> values, std::vector<std::size_t> &order, std::vector<double> &out) {
  const std::size_t n = values.size();
  order.resize(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so equal values keep input order; their shared rank makes the order invisible anyway.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  out.resize(n);
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start + 1;
    while (end < n && values[order[end]] == values[order[start]])
      ++end;
    const double rank = static_cast<double>(start + end - 1) / 2.0;
    for (std::size_t i = start; i < end; ++i)
      out[order[i]] = rank;
    start = end;
  }
}

} // namespace

std::vector<double> FactorStatistics::ranks(std::span<const double> values) {
  std::vector<std::size_t> order;
  std::vector<double> result;
  averageRanksInto(values, order, result);
  return result;
}

std::optional<double> FactorStatistics::rankCorrelation(std::span<const double> x, std::span<const double> y) {
  if (x.size() < 2 || x.size() != y.size())
    return std::nullopt;
  if (!allFinite(x) || !allFinite(y))
    return std::nullopt;
  std::vector<std::size_t> order;
  std::vector<double> rx;
  std::vector<double> ry;
  averageRanksInto(x, order, rx);
  averageRanksInto(y, order, ry);
  const double mean = static_cast<double>(x.size() - 1) / 2.0;
  double cov = 0;
  double vx = 0;
  double vy = 0;
  for (std::size_t i = 0; i < rx.size(); ++i) {
    const double dx = rx[i] - mean;
    const double dy = ry[i] - mean;
    cov += dx * dy;
    vx += dx * dx;
    vy += dy * dy;
  }
  const double d = std::sqrt(vx * vy);
  if (!(d > 0))
    return std::nullopt;
  return cov / d;
}

} // namespace lv
