// JSON form and placeholders of the backtest summary.
#include "core/backtest/BacktestSummary.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

BacktestSummary notRunBacktestSummary() {
  BacktestSummary summary;
  summary.strategyName = kNotRunStrategyName;
  summary.summaryNote = "No backtest was run. Zero fields are placeholders, not measured returns.";
  summary.benchmarkName = "Not evaluated";
  return summary;
}

BacktestSummary defaultBacktestSummary() {
  BacktestSummary summary;
  summary.strategyName = "Default";
  summary.benchmarkName = "Blended Market";
  return summary;
}

bool isNotRunPlaceholder(const BacktestSummary &summary) { return summary.strategyName == kNotRunStrategyName; }

Json toJson(const BacktestSummary &value) {
  return JsonObjectWriter()
      .field("runID", value.runID)
      .field("createdAt", value.createdAt)
      .field("tickers", value.tickers)
      .field("initialCapital", value.initialCapital)
      .field("commissionRate", value.commissionRate)
      .field("slippageBps", value.slippageBps)
      .field("totalReturn", value.totalReturn)
      .field("maxDrawdown", value.maxDrawdown)
      .field("maxDrawdownDate", value.maxDrawdownDate)
      .field("hitRate", value.hitRate)
      .field("points", value.points)
      .field("strategyName", value.strategyName)
      .field("summaryNote", value.summaryNote)
      .field("benchmarkReturn", value.benchmarkReturn)
      .field("benchmarkName", value.benchmarkName)
      .field("alpha", value.alpha)
      .field("volatility", value.volatility)
      .field("sharpeRatio", value.sharpeRatio)
      .field("sortinoRatio", value.sortinoRatio)
      .field("grossExposure", value.grossExposure)
      .field("netExposure", value.netExposure)
      .field("contributions", value.contributions)
      .field("agentContributions", value.agentContributions)
      .field("tradeLog", value.tradeLog)
      .field("rollingSharpe", value.rollingSharpe)
      .field("metrics", value.metrics)
      .field("walkForwardValidation", value.walkForwardValidation)
      .field("frozenMarketSnapshot", value.frozenMarketSnapshot)
      .field("riskFiguresMeasured", value.riskFiguresMeasured ? std::optional<bool>(true) : std::nullopt)
      .done();
}

void fromJson(const JsonReader &reader, BacktestSummary &out) {
  out.runID = reader.optional<std::string>("runID");
  out.createdAt = reader.required<std::string>("createdAt");
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.initialCapital = reader.required<double>("initialCapital");
  out.commissionRate = reader.required<double>("commissionRate");
  out.slippageBps = reader.required<double>("slippageBps");
  out.totalReturn = reader.required<double>("totalReturn");
  out.maxDrawdown = reader.required<double>("maxDrawdown");
  out.maxDrawdownDate = reader.required<std::string>("maxDrawdownDate");
  out.hitRate = reader.required<double>("hitRate");
  out.points = reader.required<std::vector<BacktestPoint>>("points");
  out.strategyName = reader.required<std::string>("strategyName");
  out.summaryNote = reader.required<std::string>("summaryNote");
  out.benchmarkReturn = reader.required<double>("benchmarkReturn");
  out.benchmarkName = reader.required<std::string>("benchmarkName");
  out.alpha = reader.required<double>("alpha");
  out.volatility = reader.required<double>("volatility");
  out.sharpeRatio = reader.required<double>("sharpeRatio");
  out.sortinoRatio = reader.required<double>("sortinoRatio");
  out.grossExposure = reader.required<double>("grossExposure");
  out.netExposure = reader.required<double>("netExposure");
  out.contributions = reader.required<std::vector<BacktestContribution>>("contributions");
  out.agentContributions = reader.required<std::vector<BacktestAgentContribution>>("agentContributions");
  out.tradeLog = reader.required<std::vector<BacktestTrade>>("tradeLog");
  out.rollingSharpe = reader.required<std::vector<RollingMetricPoint>>("rollingSharpe");
  out.metrics = reader.optional<BacktestMetrics>("metrics");
  out.walkForwardValidation = reader.optional<WalkForwardValidationReport>("walkForwardValidation");
  out.frozenMarketSnapshot = reader.optional<FrozenMarketSnapshot>("frozenMarketSnapshot");
  out.riskFiguresMeasured = reader.optional<bool>("riskFiguresMeasured") == true;
}

} // namespace lv
