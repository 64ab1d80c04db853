// Walk-forward validation: one frozen strategy rerun fold by fold at normal and stressed costs.
#pragma once

#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/backtest/WalkForwardReport.hpp"

#include <cstdint>
#include <string_view>

namespace lv {

struct NativeWalkForwardValidation {
  // Pure. Throws NativeStrategyError for its own checks and passes on the fold backtests' errors
  // and JsonEncodeError from the hashes. The report's `performanceStatus` is the rubric alone and
  // `coverageStatus` the fold lengths; its conclusion claims a pass only when both pass.
  static WalkForwardValidationReport validate(const BacktestRunRequest &request, const CandlesByTicker &candlesByTicker,
                                              std::int64_t foldCount, double costStressMultiplier, Date now,
                                              std::string_view userTimeZone = {});
};

// Whether a report may be announced as a pass: rubric and coverage both "PASS".
bool walkForwardPassed(const WalkForwardValidationReport &report);

} // namespace lv
