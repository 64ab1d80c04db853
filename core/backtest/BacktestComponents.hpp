// The parts a backtest result is built from: equity points, contributions, trades, trade metrics, rolling values.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/records/SharedEnums.hpp"

#include <cstdint>
#include <string>

namespace lv {

// One simulated session of the equity curve; identity `id`. Percent figures as plain numbers.
struct BacktestPoint {
  std::string id;
  std::string date;
  double equity = 0;
  double benchmarkEquity = 0;
  double drawdown = 0;
  double dailyReturn = 0;
  double rollingVolatility = 0;

  bool operator==(const BacktestPoint &) const = default;
};

// One ticker's share of a backtest; identity `id`.
struct BacktestContribution {
  std::string id;
  std::string ticker;
  std::string assetClass;
  double weight = 0;
  double contributionReturn = 0;
  std::int64_t confidence = 0;
  RecommendationAction action = RecommendationAction::none;

  bool operator==(const BacktestContribution &) const = default;
};

// One research agent's influence on a backtest; identity `agentID`.
struct BacktestAgentContribution {
  std::string agentID;
  std::int64_t coverage = 0;
  double averageConfidence = 0;
  double influenceScore = 0;

  bool operator==(const BacktestAgentContribution &) const = default;
};

// One closed trade of the trade log; identity `id`. `side` and `status` are free text.
struct BacktestTrade {
  std::string id;
  std::string ticker;
  std::string side;
  double quantity = 0;
  std::string entryDate;
  double entryPrice = 0;
  std::string exitDate;
  double exitPrice = 0;
  double pnl = 0;
  double returnPct = 0;
  double commission = 0;
  double slippageCost = 0;
  std::string status;

  bool operator==(const BacktestTrade &) const = default;
};

// Trade statistics of one backtest.
struct BacktestMetrics {
  double sharpe = 0;
  double sortino = 0;
  double maxDrawdown = 0;
  double winRate = 0;
  double profitFactor = 0;
  double avgTrade = 0;
  std::int64_t totalTrades = 0;

  bool operator==(const BacktestMetrics &) const = default;
};

// A value at a date (rolling Sharpe, RSI, MACD); identity `date`.
struct RollingMetricPoint {
  std::string date;
  double value = 0;

  bool operator==(const RollingMetricPoint &) const = default;
};

Json toJson(const BacktestPoint &value);
Json toJson(const BacktestContribution &value);
Json toJson(const BacktestAgentContribution &value);
Json toJson(const BacktestTrade &value);
Json toJson(const BacktestMetrics &value);
Json toJson(const RollingMetricPoint &value);

// A point without a readable "id" gets StableFallbackID of "backtest-point" and its date.
void fromJson(const JsonReader &reader, BacktestPoint &out);
// The action is read forgivingly (unknown text: `none`, logged). A contribution without a
// readable "id" gets StableFallbackID of "backtest-contribution", its ticker and the decoded
// action's raw text.
void fromJson(const JsonReader &reader, BacktestContribution &out);
void fromJson(const JsonReader &reader, BacktestAgentContribution &out);
void fromJson(const JsonReader &reader, BacktestTrade &out);
void fromJson(const JsonReader &reader, BacktestMetrics &out);
void fromJson(const JsonReader &reader, RollingMetricPoint &out);

} // namespace lv
