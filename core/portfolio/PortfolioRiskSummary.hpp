// How concentrated a valued paper portfolio is: largest position, top three, effective count, cash share, return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lv {

struct PortfolioSnapshot;

// Weights are fractions of equity (0.25 is a quarter).
struct PortfolioRiskSummary {
  std::int64_t positionCount = 0;
  double cashWeight = 0; // 0 when equity is not positive
  std::optional<std::string> largestTicker;
  double largestWeight = 0;
  double topThreeWeight = 0;
  std::optional<double> effectivePositions; // 1 / Herfindahl of the normalised weights
  std::optional<double> totalReturn;        // equity / initial capital - 1

  // Weights are marketValue / equity (0 when equity is not positive), never allocationPct. Equal
  // weights keep the snapshot's order. Never fails.
  static PortfolioRiskSummary make(const PortfolioSnapshot &snapshot);

  bool operator==(const PortfolioRiskSummary &) const = default;
};

} // namespace lv
