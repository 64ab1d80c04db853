// The complete result of one backtest, as the strategy run file and research runs store it.
#pragma once

#include "core/backtest/BacktestComponents.hpp"
#include "core/backtest/FrozenMarketSnapshot.hpp"
#include "core/backtest/WalkForwardReport.hpp"

#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

// Sortino: mean daily return over the downside deviation (root mean square of the negative daily
// returns, counted over every day), × √252; 0 when that deviation is 0. Exposures: the mean over the
// days of the held weights' absolute sum (gross) and sum (net), in percent of equity.
// Percent figures as plain numbers (12.5 is 12.5 %); alpha in percentage points; money in dollars.
// No identity of its own: saved runs are found by `runID`.
struct BacktestSummary {
  std::optional<std::string> runID;
  std::string createdAt;
  std::vector<std::string> tickers;
  double initialCapital = 0;
  double commissionRate = 0;
  double slippageBps = 0;
  double totalReturn = 0;
  double maxDrawdown = 0;
  std::string maxDrawdownDate;
  double hitRate = 0;
  std::vector<BacktestPoint> points;
  std::string strategyName;
  std::string summaryNote;
  double benchmarkReturn = 0;
  std::string benchmarkName;
  double alpha = 0;
  double volatility = 0;
  double sharpeRatio = 0;
  double sortinoRatio = 0;
  double grossExposure = 0;
  double netExposure = 0;
  std::vector<BacktestContribution> contributions;
  std::vector<BacktestAgentContribution> agentContributions;
  std::vector<BacktestTrade> tradeLog;
  std::vector<RollingMetricPoint> rollingSharpe;
  std::optional<BacktestMetrics> metrics;
  std::optional<WalkForwardValidationReport> walkForwardValidation;
  std::optional<FrozenMarketSnapshot> frozenMarketSnapshot;
  // Whether `sortinoRatio`, `grossExposure` and `netExposure` were measured. Runs stored before the
  // daily backtest measured them hold 0 there, which screens must not show as a figure.
  bool riskFiguresMeasured = false;

  bool operator==(const BacktestSummary &) const = default;
};

inline constexpr const char *kNotRunStrategyName = "Not run";

// The summary a research run carries because it ran no backtest.
BacktestSummary notRunBacktestSummary();
// The research store's summary before any backtest: "Default" against "Blended Market".
BacktestSummary defaultBacktestSummary();
// A placeholder shows "Not run" in place of its figures.
bool isNotRunPlaceholder(const BacktestSummary &summary);

Json toJson(const BacktestSummary &value);
// Strict: any missing required key, bad point or bad nested report fails the whole summary.
void fromJson(const JsonReader &reader, BacktestSummary &out);

} // namespace lv
