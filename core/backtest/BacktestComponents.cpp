// JSON forms of the backtest result parts.
#include "core/backtest/BacktestComponents.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const BacktestPoint &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("date", value.date)
      .field("equity", value.equity)
      .field("benchmarkEquity", value.benchmarkEquity)
      .field("drawdown", value.drawdown)
      .field("dailyReturn", value.dailyReturn)
      .field("rollingVolatility", value.rollingVolatility)
      .done();
}

Json toJson(const BacktestContribution &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("ticker", value.ticker)
      .field("assetClass", value.assetClass)
      .field("weight", value.weight)
      .field("contributionReturn", value.contributionReturn)
      .field("confidence", value.confidence)
      .field("action", value.action)
      .done();
}

Json toJson(const BacktestAgentContribution &value) {
  return JsonObjectWriter()
      .field("agentID", value.agentID)
      .field("coverage", value.coverage)
      .field("averageConfidence", value.averageConfidence)
      .field("influenceScore", value.influenceScore)
      .done();
}

Json toJson(const BacktestTrade &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("ticker", value.ticker)
      .field("side", value.side)
      .field("quantity", value.quantity)
      .field("entryDate", value.entryDate)
      .field("entryPrice", value.entryPrice)
      .field("exitDate", value.exitDate)
      .field("exitPrice", value.exitPrice)
      .field("pnl", value.pnl)
      .field("returnPct", value.returnPct)
      .field("commission", value.commission)
      .field("slippageCost", value.slippageCost)
      .field("status", value.status)
      .done();
}

Json toJson(const BacktestMetrics &value) {
  return JsonObjectWriter()
      .field("sharpe", value.sharpe)
      .field("sortino", value.sortino)
      .field("maxDrawdown", value.maxDrawdown)
      .field("winRate", value.winRate)
      .field("profitFactor", value.profitFactor)
      .field("avgTrade", value.avgTrade)
      .field("totalTrades", value.totalTrades)
      .done();
}

Json toJson(const RollingMetricPoint &value) {
  return JsonObjectWriter().field("date", value.date).field("value", value.value).done();
}

// The date is read before the identifier so a point without a date fails on "date".
void fromJson(const JsonReader &reader, BacktestPoint &out) {
  BacktestPoint point;
  point.date = reader.required<std::string>("date");
  const auto id = reader.lenient<std::string>("id");
  point.id = id ? *id : StableFallbackID::make({"backtest-point", point.date});
  point.equity = reader.required<double>("equity");
  point.benchmarkEquity = reader.required<double>("benchmarkEquity");
  point.drawdown = reader.required<double>("drawdown");
  point.dailyReturn = reader.required<double>("dailyReturn");
  point.rollingVolatility = reader.required<double>("rollingVolatility");
  out = std::move(point);
}

void fromJson(const JsonReader &reader, BacktestContribution &out) {
  BacktestContribution contribution;
  contribution.ticker = reader.required<std::string>("ticker");
  contribution.action = reader.required<RecommendationAction>("action");
  const auto id = reader.lenient<std::string>("id");
  contribution.id =
      id ? *id : StableFallbackID::make({"backtest-contribution", contribution.ticker, toRaw(contribution.action)});
  contribution.assetClass = reader.required<std::string>("assetClass");
  contribution.weight = reader.required<double>("weight");
  contribution.contributionReturn = reader.required<double>("contributionReturn");
  contribution.confidence = reader.required<std::int64_t>("confidence");
  out = std::move(contribution);
}

void fromJson(const JsonReader &reader, BacktestAgentContribution &out) {
  out.agentID = reader.required<std::string>("agentID");
  out.coverage = reader.required<std::int64_t>("coverage");
  out.averageConfidence = reader.required<double>("averageConfidence");
  out.influenceScore = reader.required<double>("influenceScore");
}

void fromJson(const JsonReader &reader, BacktestTrade &out) {
  out.id = reader.required<std::string>("id");
  out.ticker = reader.required<std::string>("ticker");
  out.side = reader.required<std::string>("side");
  out.quantity = reader.required<double>("quantity");
  out.entryDate = reader.required<std::string>("entryDate");
  out.entryPrice = reader.required<double>("entryPrice");
  out.exitDate = reader.required<std::string>("exitDate");
  out.exitPrice = reader.required<double>("exitPrice");
  out.pnl = reader.required<double>("pnl");
  out.returnPct = reader.required<double>("returnPct");
  out.commission = reader.required<double>("commission");
  out.slippageCost = reader.required<double>("slippageCost");
  out.status = reader.required<std::string>("status");
}

void fromJson(const JsonReader &reader, BacktestMetrics &out) {
  out.sharpe = reader.required<double>("sharpe");
  out.sortino = reader.required<double>("sortino");
  out.maxDrawdown = reader.required<double>("maxDrawdown");
  out.winRate = reader.required<double>("winRate");
  out.profitFactor = reader.required<double>("profitFactor");
  out.avgTrade = reader.required<double>("avgTrade");
  out.totalTrades = reader.required<std::int64_t>("totalTrades");
}

void fromJson(const JsonReader &reader, RollingMetricPoint &out) {
  out.date = reader.required<std::string>("date");
  out.value = reader.required<double>("value");
}

} // namespace lv
