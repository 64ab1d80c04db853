// The daily backtest and walk-forward validation against a hand-written loop of the same arithmetic.
#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/backtest/WalkForwardValidation.hpp"

#include "core/foundation/Dates.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lv;

constexpr const char *kRule = "score = price_change_24h > 0 ? (volatility_30d < 40 ? 1 : 0.5) : 0";
constexpr std::size_t kSessions = 500;
constexpr std::size_t kLookback = 22;

struct Basket {
  std::vector<std::string> tickers;
  std::vector<std::string> days;
  std::vector<std::vector<double>> prices; // per ticker, per session
  CandlesByTicker candles;
  Date now{};
};

Basket basket(std::size_t tickerCount) {
  Basket b;
  double seconds = unixSeconds(*parseDayGMT("2024-01-01"));
  while (b.days.size() < kSessions) {
    const auto weekday = (static_cast<long long>(seconds / 86400) + 4) % 7;
    if (weekday != 0 && weekday != 6)
      b.days.push_back(formatDayGMT(dateFromUnixSeconds(seconds)));
    seconds += 86400;
  }
  b.now = dateFromUnixSeconds(unixSeconds(*parseDayGMT(b.days.back())) + 86400);
  std::mt19937 random(11);
  std::normal_distribution<double> move(0.0003, 0.02);
  for (std::size_t t = 0; t < tickerCount; ++t) {
    const std::string ticker = "T" + std::to_string(1000 + t);
    b.tickers.push_back(ticker);
    std::vector<double> row;
    std::vector<MarketCandle> candles;
    double price = 100;
    for (const auto &day : b.days) {
      price *= 1 + move(random);
      row.push_back(price);
      MarketCandle candle;
      candle.date = day + "T14:30:00Z";
      candle.open = candle.high = candle.low = price;
      candle.close = price * 1.01;
      candle.volume = 1000000;
      candle.adjustedClose = price;
      candles.push_back(candle);
    }
    b.prices.push_back(std::move(row));
    b.candles[ticker] = std::move(candles);
  }
  return b;
}

BacktestRunRequest ruleRequest(const Basket &b, std::size_t first, std::size_t last) {
  BacktestRunRequest request;
  request.strategyScript = kRule;
  request.tickers = b.tickers;
  request.startDate = b.days[first];
  request.endDate = b.days[last];
  request.initialCapital = 100000;
  request.commissionRate = 0.001;
  request.slippageBps = 5;
  return request;
}

double volatility21(const std::vector<double> &row, std::size_t k) {
  double r[21];
  double sum = 0;
  for (std::size_t i = 0; i < 21; ++i) {
    const std::size_t j = k - 21 + i;
    r[i] = row[j] / row[j - 1] - 1;
    sum += r[i];
  }
  const double mean = sum / 21;
  double squares = 0;
  for (double value : r)
    squares += (value - mean) * (value - mean);
  return std::sqrt(squares / 21 * 252) * 100;
}

// The rule replay over an already aligned price matrix, sessions [first, last], with the same
// signals, weights, costs, equity, drawdown and rolling volatility as the engine.
double handLoop(const Basket &b, std::size_t first, std::size_t last, double costRate) {
  const std::size_t n = b.prices.size();
  const double share = 1.0 / static_cast<double>(n);
  std::vector<double> weights(n, 0.0);
  std::vector<double> returns;
  double equity = 100000, benchmark = 100000, peak = equity, worst = 0, rolling = 0;
  for (std::size_t k = first + 1; k <= last; ++k) {
    double R = 0, B = 0;
    for (std::size_t t = 0; t < n; ++t) {
      const auto &row = b.prices[t];
      const double change = (row[k - 1] / row[k - 2] - 1) * 100;
      const double vol = volatility21(row, k);
      const double score = change > 0 ? (vol < 40 ? 1 : 0.5) : 0;
      const double w = share * std::min(std::max(score, 0.0), 1.0);
      const double r = row[k] / row[k - 1] - 1;
      R += r * w - costRate * std::fabs(w - weights[t]);
      B += share * r;
      weights[t] = w;
    }
    equity *= 1 + R;
    benchmark *= 1 + B;
    peak = std::max(peak, equity);
    worst = std::max(worst, (peak - equity) / peak * 100);
    returns.push_back(R);
    const std::size_t m = std::min<std::size_t>(returns.size(), 21);
    double sum = 0;
    for (std::size_t i = returns.size() - m; i < returns.size(); ++i)
      sum += returns[i];
    const double mean = sum / static_cast<double>(m);
    double squares = 0;
    for (std::size_t i = returns.size() - m; i < returns.size(); ++i)
      squares += (returns[i] - mean) * (returns[i] - mean);
    rolling += std::sqrt(squares / static_cast<double>(m) * 252);
  }
  return equity + benchmark + worst + rolling;
}

// Times engine and loop in the same iteration so load on the machine hits both alike.
template <class Engine, class Loop> void paired(benchmark::State &state, Engine engine, Loop loop) {
  double engineSeconds = 0, loopSeconds = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    engine();
    const auto b = std::chrono::steady_clock::now();
    loop();
    const auto c = std::chrono::steady_clock::now();
    engineSeconds += std::chrono::duration<double>(b - a).count();
    loopSeconds += std::chrono::duration<double>(c - b).count();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engineSeconds / iterations * 1000;
  state.counters["loop_ms"] = loopSeconds / iterations * 1000;
  state.counters["engine_over_loop"] = engineSeconds / loopSeconds;
}

// One strategy validation: the full-period backtest, then 3 folds at normal and doubled costs.
void BM_StrategyValidation50x500(benchmark::State &state) {
  const Basket b = basket(50);
  const auto request = ruleRequest(b, kLookback, kSessions - 1);
  const double cost = 0.001 + 5.0 / 10000;
  // The same layout the validation derives: 478 sessions, fold length 95, training 193.
  const std::size_t sessions = kSessions - kLookback;
  const std::size_t foldLength = sessions / 5;
  const std::size_t training = sessions - 3 * foldLength;
  paired(
      state,
      [&] {
        auto summary = NativeStrategyBacktest::run(request, b.candles, b.now, "UTC");
        summary.walkForwardValidation = NativeWalkForwardValidation::validate(request, b.candles, 3, 2, b.now, "UTC");
        benchmark::DoNotOptimize(summary);
      },
      [&] {
        double sink = handLoop(b, kLookback, kSessions - 1, cost);
        for (std::size_t j = 0; j < 3; ++j) {
          const std::size_t first = kLookback + training + j * foldLength - 1;
          const std::size_t last = j == 2 ? kSessions - 1 : first + foldLength;
          sink += handLoop(b, first, last, cost) + handLoop(b, first, last, 2 * cost);
        }
        benchmark::DoNotOptimize(sink);
      });
}
BENCHMARK(BM_StrategyValidation50x500)->Unit(benchmark::kMillisecond);

void BM_NativeRule200x500(benchmark::State &state) {
  const Basket b = basket(200);
  const auto request = ruleRequest(b, kLookback, kSessions - 1);
  paired(
      state,
      [&] {
        auto summary = NativeStrategyBacktest::run(request, b.candles, b.now, "UTC");
        benchmark::DoNotOptimize(summary);
      },
      [&] {
        double sink = handLoop(b, kLookback, kSessions - 1, 0.001 + 5.0 / 10000);
        benchmark::DoNotOptimize(sink);
      });
}
BENCHMARK(BM_NativeRule200x500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
