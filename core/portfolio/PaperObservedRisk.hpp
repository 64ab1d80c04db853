// Drawdown, beta and correlation of a ledger's retained equity observations against a benchmark.
#pragma once

#include "core/portfolio/PaperLedgerRecords.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace lv {

struct PaperObservedRisk {
  double maxDrawdown = 0; // fraction, never positive
  std::int64_t pairedChanges = 0;
  std::optional<double> beta;        // absent below 20 pairs or without benchmark variation
  std::optional<double> correlation; // absent below 20 pairs or when either side does not vary

  // Observations in any order; those without a positive finite equity are ignored. Never fails.
  static PaperObservedRisk make(const std::vector<PaperEquityObservation> &observations);

  bool operator==(const PaperObservedRisk &) const = default;
};

} // namespace lv
