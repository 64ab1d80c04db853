// Rank statistics of the factor experiments: average ranks and Spearman's rank correlation.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace lv {

struct FactorStatistics {
  // Ranks from 0 in input order; ties share the mean of their sorted positions (10, 20, 20, 30
  // rank 0, 1.5, 1.5, 3). Meant for finite values; an empty list gives an empty list.
  static std::vector<double> ranks(std::span<const double> values);
  // Spearman's correlation on average ranks. Nothing for fewer than two values, lists of
  // different lengths, a non-finite value, or a constant list.
  static std::optional<double> rankCorrelation(std::span<const double> x, std::span<const double> y);
};

} // namespace lv
