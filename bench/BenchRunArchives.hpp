// The run archives' records at today's size: a backtest of five tickers over two years of daily bars
// as Run Backtest makes it, and a research run holding the same frozen prices.
#pragma once

#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/backtest/WalkForwardValidation.hpp"
#include "core/foundation/Dates.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace lv::bench {

// Five tickers over two years of daily bars, run and validated as Run Backtest does.
inline BacktestSummary realisticBacktest() {
  CandlesByTicker candles;
  std::vector<std::string> days;
  double at = unixSeconds(*parseDayGMT("2023-01-02"));
  while (days.size() < 504) {
    const auto weekday = (static_cast<long long>(at / 86400) + 4) % 7;
    if (weekday != 0 && weekday != 6)
      days.push_back(formatDayGMT(dateFromUnixSeconds(at)));
    at += 86400;
  }
  std::mt19937 random(7);
  std::normal_distribution<double> move(0.0003, 0.02);
  BacktestRunRequest request;
  for (const char *ticker : {"AAPL", "MSFT", "NVDA", "AMZN", "GOOG"}) {
    request.tickers.push_back(ticker);
    double price = 100;
    for (const std::string &day : days) {
      price *= 1 + move(random);
      MarketCandle candle;
      candle.date = day + "T14:30:00Z";
      candle.open = price * 0.995;
      candle.high = price * 1.01;
      candle.low = price * 0.99;
      candle.close = price;
      candle.volume = 1000000 + static_cast<double>(random() % 500000);
      candle.adjustedClose = price;
      candles[ticker].push_back(candle);
    }
  }
  request.strategyScript = "score = price_change_24h > 0 ? (volatility_30d < 40 ? 1 : 0.5) : 0";
  request.startDate = days[30];
  request.endDate = days.back();
  request.initialCapital = 100000;
  request.commissionRate = 0.001;
  request.slippageBps = 5;
  const Date now = dateFromUnixSeconds(unixSeconds(*parseDayGMT(days.back())) + 86400);
  BacktestSummary summary = NativeStrategyBacktest::run(request, candles, now);
  summary.walkForwardValidation = NativeWalkForwardValidation::validate(request, candles, 3, 2.0, now);
  return summary;
}

inline std::string backtestID(int i) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "native-bt-%08d-0000-4000-8000-000000000000", i);
  return buffer;
}

// A finished research run over the backtest's tickers, keeping its frozen prices.
inline RunDetail researchRunOver(const BacktestSummary &summary) {
  RunDetail detail;
  detail.createdAt = "2025-01-02T10:00:00Z";
  detail.request.tickers = summary.tickers;
  detail.request.startDate = "2023-01-02";
  detail.request.endDate = "2024-12-31";
  detail.llmProvider = "OpenAI direct";
  detail.llmModel = "gpt-4.1-mini";
  detail.notes = {"AAPL closed higher on 52 % of sessions."};
  detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
  detail.backtest = notRunBacktestSummary();
  detail.frozenMarketSnapshot = summary.frozenMarketSnapshot;
  return detail;
}

} // namespace lv::bench
