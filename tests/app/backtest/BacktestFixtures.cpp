// Hand-made and generated backtests for the result-view tests.
#include "tests/app/backtest/BacktestFixtures.hpp"

#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/foundation/Dates.hpp"
#include "core/marketdata/ChartEnvelope.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lv::backtest_test {

// Builds fixed backtest data, so that tests can state exact texts and counts. dailyPoints gives
// each point the id "p" plus its index and a date that many days after firstDay, which must be a
// day parseDayGMT can read. handMadeSummary joins such points and a few trades to literal figures,
// while recordedDailyBacktest turns a recorded chart answer into candles, runs the native backtest
// on them and then attaches trades.
std::vector<BacktestPoint> dailyPoints(std::size_t count, const std::string &firstDay) {
  std::vector<BacktestPoint> points;
  points.reserve(count);
  const Date start = *parseDayGMT(firstDay);
  for (std::size_t i = 0; i < count; ++i) {
    BacktestPoint point;
    point.id = "p" + std::to_string(i);
    // Adding multiples of 86,400 seconds lands on consecutive days because the day is parsed and
    // formatted in GMT, which has no clock changes.
    point.date = formatDayGMT(start + std::chrono::duration<double>(86'400.0 * static_cast<double>(i)));
    point.equity = 100'000 + 125.0 * static_cast<double>(i);
    point.benchmarkEquity = 100'000 + 80.0 * static_cast<double>(i);
    // The remainders keep the values in range for any count: drawdown cycles from 0 to -3 over
    // seven points, dailyReturn from -0.25 to 0.25 over five.
    point.drawdown = -0.5 * static_cast<double>(i % 7);
    point.dailyReturn = 0.125 * static_cast<double>(i % 5) - 0.25;
    point.rollingVolatility = i == 0 ? 0 : 12.5;
    points.push_back(point);
  }
  return points;
}

// An empty exit marks a trade that is still open. returnPct is just pnl / 100, so 250.5 gives
// 2.505; it is not worked out from a price or the quantity.
BacktestTrade trade(const std::string &id, const std::string &entry, const std::string &exit, double pnl) {
  BacktestTrade made;
  made.id = id;
  made.ticker = "AAPL";
  made.side = "long";
  made.quantity = 10;
  made.entryDate = entry;
  made.exitDate = exit;
  made.pnl = pnl;
  made.returnPct = pnl / 100;
  return made;
}

BacktestSummary handMadeSummary() {
  BacktestSummary summary;
  summary.runID = "run-hand";
  summary.tickers = {"AAPL", "MSFT"};
  summary.strategyName = "Momentum Tilt";
  summary.summaryNote = "Twelve sessions of a hand-made test.";
  summary.benchmarkName = "SPY";
  // These figures are literals, not computed from the points, so changing one does not move the
  // other. Alpha has to be kept in step by hand: 12.346 - 4.5 = 7.846.
  summary.totalReturn = 12.346;
  summary.benchmarkReturn = 4.5;
  summary.alpha = 7.846;
  summary.volatility = 14.25;
  summary.grossExposure = 120;
  summary.netExposure = -40;
  summary.maxDrawdown = 3.5;
  summary.maxDrawdownDate = "2024-01-05";
  summary.hitRate = 55.5;
  summary.sharpeRatio = 1.234;
  summary.sortinoRatio = 1.876;
  summary.riskFiguresMeasured = true;
  summary.points = dailyPoints(12);
  summary.tradeLog = {trade("t1", "2024-01-02", "2024-01-04", 250.5), trade("t2", "2024-01-03", "", -80),
                      trade("t3", "2024-01-06", "2024-01-11", 1'200)};
  return summary;
}

BacktestSummary recordedDailyBacktest() {
  std::ifstream file(std::string(LV_FIXTURES_DIR) + "/chart-api/yfinance-rs__history_chart_AAPL.json");
  std::stringstream body;
  body << file.rdbuf();
  const ChartEnvelope envelope = decodeChartEnvelope(body.str());
  if (!envelope.chart.result || envelope.chart.result->empty())
    throw std::runtime_error("recorded chart answer holds no result");
  const ChartResult &result = envelope.chart.result->front();
  const ChartQuote &quote = result.indicators.quote.front();
  std::vector<MarketCandle> candles;
  for (std::size_t i = 0; i < result.timestamp->size(); ++i) {
    // An entry without a close yields no candle; when only the open, high or low is missing, the
    // close takes its place below.
    if (!quote.close[i])
      continue;
    MarketCandle candle;
    candle.date = formatDayGMT(dateFromUnixSeconds((*result.timestamp)[i]));
    candle.open = quote.open[i].value_or(*quote.close[i]);
    candle.high = quote.high[i].value_or(*quote.close[i]);
    candle.low = quote.low[i].value_or(*quote.close[i]);
    candle.close = *quote.close[i];
    candle.volume = quote.volume[i].value_or(0);
    if (result.indicators.adjclose && !result.indicators.adjclose->empty())
      candle.adjustedClose = result.indicators.adjclose->front().adjclose[i];
    candles.push_back(candle);
  }
  BacktestRunRequest request;
  request.tickers = {"AAPL"};
  // The run spans exactly the candles kept, so at least one must have survived the loop.
  request.startDate = candles.front().date;
  request.endDate = candles.back().date;
  request.initialCapital = 100'000;
  request.commissionRate = 0.001;
  request.slippageBps = 5;
  request.targetWeights = std::map<std::string, double>{{"AAPL", 1}};
  request.rebalanceFrequency = PortfolioRebalanceFrequency::monthly;
  BacktestSummary summary = NativeStrategyBacktest::run(request, {{"AAPL", candles}}, *parseDayGMT("2025-09-01"));
  // The daily backtest keeps no trade log; three trades on its own dates stand in for one.
  const auto &points = summary.points;
  // The highest index used is 70, so the recording must yield at least 71 points.
  summary.tradeLog = {trade("r1", points[5].date, points[20].date, 310.25),
                      trade("r2", points[30].date, points[64].date, -125.5),
                      trade("r3", points[70].date, "", 48)};
  return summary;
}

} // namespace lv::backtest_test
