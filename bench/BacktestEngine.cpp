// The daily backtest and walk-forward validation against a hand-written loop of the same arithmetic,
// and against that loop plus a hand-written freeze of the same hashed bytes.
#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/backtest/WalkForwardValidation.hpp"

#include "core/foundation/Dates.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/strategy/NativeStrategyScript.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lv;

// Scores a ticker 1, 0.5 or 0. handLoop spells out the same thresholds in C++, and the digest
// checks do not compare the loop's figures, so a change here has to be repeated there by hand.
constexpr const char *kRule = "score = price_change_24h > 0 ? (volatility_30d < 40 ? 1 : 0.5) : 0";
constexpr std::size_t kSessions = 500;
// The first session handLoop trades is 23, whose volatility window reaches back to the price of
// session 1. A start index below 21 would make volatility21 read before the row begins.
constexpr std::size_t kLookback = 22;

struct Basket {
  std::vector<std::string> tickers;
  std::vector<std::string> days;
  std::vector<std::vector<double>> prices; // per ticker, per session
  CandlesByTicker candles;
  Date now{};
};

// The seed is fixed and the tickers draw from one generator in turn, so a run repeats its prices,
// and the first 50 tickers of a 200-ticker basket match those of a 50-ticker one.
Basket basket(std::size_t tickerCount) {
  Basket b;
  double seconds = unixSeconds(*parseDayGMT("2024-01-01"));
  while (b.days.size() < kSessions) {
    // Day 0 of the Unix epoch was a Thursday, so adding 4 makes Sunday 0 and Saturday 6.
    // 2024-01-01 is day 19723, and 19727 % 7 = 1, a Monday.
    const auto weekday = (static_cast<long long>(seconds / 86400) + 4) % 7;
    if (weekday != 0 && weekday != 6)
      b.days.push_back(formatDayGMT(dateFromUnixSeconds(seconds)));
    seconds += 86400;
  }
  // Midnight of the day after the last session, so the whole basket lies in the past for the
  // engine.
  b.now = dateFromUnixSeconds(unixSeconds(*parseDayGMT(b.days.back())) + 86400);
  std::mt19937 random(11);
  // A daily deviation of 2% annualises to 0.02 * sqrt(252) * 100, about 31.7. That sits near
  // enough to the rule's threshold of 40 for sampled windows to land on either side.
  std::normal_distribution<double> move(0.0003, 0.02);
  for (std::size_t t = 0; t < tickerCount; ++t) {
    const std::string ticker = "T" + std::to_string(1000 + t);
    b.tickers.push_back(ticker);
    std::vector<double> row;
    std::vector<MarketCandle> candles;
    double price = 100;
    for (const auto &day : b.days) {
      price *= 1 + move(random);
      // The row keeps the adjusted price. manifestByHand writes it as adjustedClose, so it must
      // stay equal to the candle's field or the manifest digest no longer matches.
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

// Both indexes are inclusive and must lie inside b.days. Commission and slippage together make the
// 0.0015 rate that the benchmarks pass to handLoop: 0.001 + 5 / 10000.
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

// Takes the 21 daily returns that end at session k - 1, never touching session k, so a signal for
// k uses only earlier prices. Needs k >= 22.
double volatility21(const std::vector<double> &row, std::size_t k) {
  double r[21];
  double sum = 0;
  for (std::size_t i = 0; i < 21; ++i) {
    // For k = 23 this runs from 2 to 22, and the division below also reads the session before
    // each, down to row[1].
    const std::size_t j = k - 21 + i;
    r[i] = row[j] / row[j - 1] - 1;
    sum += r[i];
  }
  const double mean = sum / 21;
  double squares = 0;
  for (double value : r)
    squares += (value - mean) * (value - mean);
  // Divides by 21 rather than 20, the population form, then annualises over 252 sessions and turns
  // the result into percent.
  return std::sqrt(squares / 21 * 252) * 100;
}

// The rule replay over an already aligned price matrix, sessions [first, last], with the same
// signals, weights, costs, equity, drawdown and rolling volatility as the engine.
double handLoop(const Basket &b, std::size_t first, std::size_t last, double costRate) {
  const std::size_t n = b.prices.size();
  // Equal slots: with 50 tickers each may hold at most 0.02 of the equity. A slot whose score is
  // below 1 leaves the rest uninvested instead of passing it to other tickers.
  const double share = 1.0 / static_cast<double>(n);
  std::vector<double> weights(n, 0.0);
  std::vector<double> returns;
  // The peak starts at the initial capital, so a loss in the first session already counts as
  // drawdown.
  double equity = 100000, benchmark = 100000, peak = equity, worst = 0, rolling = 0;
  // Session `first` only supplies the previous price; the first return earned is that of first +
  // 1. `last` is included.
  for (std::size_t k = first + 1; k <= last; ++k) {
    double R = 0, B = 0;
    for (std::size_t t = 0; t < n; ++t) {
      const auto &row = b.prices[t];
      // The signal compares sessions k - 1 and k - 2, while the return earned below runs from k -
      // 1 to k. Using row[k] here would let the rule see the move it trades.
      const double change = (row[k - 1] / row[k - 2] - 1) * 100;
      const double vol = volatility21(row, k);
      const double score = change > 0 ? (vol < 40 ? 1 : 0.5) : 0;
      const double w = share * std::min(std::max(score, 0.0), 1.0);
      const double r = row[k] / row[k - 1] - 1;
      // Cost falls on the change of weight only. Going from 0 to 0.02 at a rate of 0.0015 costs
      // 0.00003 of equity, and holding 0.02 the next session costs nothing. The weights start at
      // zero, so the opening purchase is charged.
      R += r * w - costRate * std::fabs(w - weights[t]);
      B += share * r;
      // Stored only after the cost line has read the previous weight; set earlier, the turnover
      // would come out as zero.
      weights[t] = w;
    }
    equity *= 1 + R;
    benchmark *= 1 + B;
    peak = std::max(peak, equity);
    worst = std::max(worst, (peak - equity) / peak * 100);
    returns.push_back(R);
    // The window grows until 21 returns exist. With a single return the deviation is zero, so the
    // first session adds nothing to `rolling`.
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
  // Adds up unrelated figures so that each computed series feeds the result and the compiler
  // cannot drop any of the work. The sum has no meaning of its own.
  return equity + benchmark + worst + rolling;
}

// ---- The hashing the engine must do, written by hand for this data --------------------------
// Plain appends into one reused buffer, then one SHA-256 call. The texts of this basket need no
// escaping and its figures are ordinary magnitudes, so the shortest fixed form is the canonical one;
// the bench checks both digests against the engine's before timing anything.

void appendNumber(std::string &out, double value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double, so
  // 100 becomes "100" and not "100.0". It writes no terminator, hence the append up to the
  // returned pointer. The buffer suits prices of this basket's size, not doubles near the top of
  // their range.
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr);
}

void appendInteger(std::string &out, std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so 24 always suffice.
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Counts only CPU time spent by the calling thread. Time asleep or preempted is left out, and so
// is work done on other threads.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The digest of the bytes, adding the seconds it took.
std::string timedDigest(const std::string &bytes, double &hashSeconds) {
  const double start = threadSeconds();
  std::string digest = sha256Hex(bytes);
  // Adds to the caller's total instead of replacing it, so several digests over many iterations
  // build up one sum. The span lies inside the freeze's own timing and is therefore a part of it,
  // not an extra.
  hashSeconds += threadSeconds() - start;
  return digest;
}

// The frozen snapshot of a rule run over sessions [0, last]: every candle copied (the summary holds
// them), then the compact sorted payload and its digest.
std::string freezeByHand(const Basket &b, std::size_t first, std::size_t last, std::string &out,
                         double &hashSeconds) {
  std::vector<std::vector<MarketCandle>> frozen;
  frozen.reserve(b.tickers.size());
  for (const auto &ticker : b.tickers) {
    const auto &candles = b.candles.at(ticker);
    // The copy starts at session 0, not at `first`, because the snapshot also holds the lookback
    // candles. The end iterator is exclusive, hence last + 1: last = 499 copies 500 candles.
    frozen.emplace_back(candles.begin(), candles.begin() + static_cast<std::ptrdiff_t>(last + 1));
  }
  // Clearing keeps the capacity, so once the untimed digest check has grown the buffer, the timed
  // passes append without reallocating.
  out.clear();
  // Keys stand in alphabetical order with no spaces at each level. The digest covers the exact
  // bytes, so a reordered key or one extra space breaks the match.
  out += R"({"requestedEndDate":")";
  out += b.days[last];
  out += R"(","requestedStartDate":")";
  out += b.days[first];
  out += R"(","schemaVersion":1,"series":[)";
  for (std::size_t t = 0; t < frozen.size(); ++t) {
    out += t == 0 ? R"({"candles":[)" : R"(,{"candles":[)";
    for (std::size_t i = 0; i < frozen[t].size(); ++i) {
      const MarketCandle &candle = frozen[t][i];
      out += i == 0 ? R"({"adjustedClose":)" : R"(,{"adjustedClose":)";
      appendNumber(out, *candle.adjustedClose);
      out += R"(,"close":)";
      appendNumber(out, candle.close);
      out += R"(,"date":")";
      out += candle.date;
      out += R"(","high":)";
      appendNumber(out, candle.high);
      out += R"(,"low":)";
      appendNumber(out, candle.low);
      out += R"(,"open":)";
      appendNumber(out, candle.open);
      out += R"(,"volume":)";
      appendInteger(out, candle.volume);
      out += '}';
    }
    out += R"(],"interval":"1d","source":"backtest_input","ticker":")";
    out += b.tickers[t];
    // The two literals join into one string. The space that ends the first belongs to the hashed
    // text.
    out += R"(","warning":"Exact adjusted-price inputs retained; provider metadata was not supplied to the )"
           R"(isolated backtest core."})";
  }
  out += "]}";
  return timedDigest(out, hashSeconds);
}

// The validation's data manifest over sessions [first, last], canonical pretty form, and its digest.
std::string manifestByHand(const Basket &b, std::size_t first, std::size_t last, const std::string &strategy,
                           std::string &out, double &hashSeconds) {
  out.clear();
  out += "{\n  \"endDate\" : \"";
  out += b.days[last];
  out += "\",\n  \"records\" : [";
  for (std::size_t t = 0; t < b.tickers.size(); ++t) {
    // Unlike the snapshot, the manifest leaves out the lookback and begins at `first`. Records run
    // through one ticker's sessions before the next ticker starts.
    for (std::size_t k = first; k <= last; ++k) {
      // Only the very first record of the whole list goes without a comma; the first record of a
      // later ticker still needs one.
      out += t == 0 && k == first ? "\n    {\n      \"adjustedClose\" : " : ",\n    {\n      \"adjustedClose\" : ";
      appendNumber(out, b.prices[t][k]);
      out += ",\n      \"date\" : \"";
      out += b.days[k];
      out += "\",\n      \"ticker\" : \"";
      out += b.tickers[t];
      out += "\"\n    }";
    }
  }
  out += "\n  ],\n  \"startDate\" : \"";
  out += b.days[first];
  out += "\",\n  \"strategy\" : \"";
  // Appended unescaped, which holds only while the script contains no quotes, backslashes or
  // control characters.
  out += strategy;
  out += "\",\n  \"tickers\" : [";
  for (std::size_t t = 0; t < b.tickers.size(); ++t) {
    out += t == 0 ? "\n    \"" : ",\n    \"";
    out += b.tickers[t];
    out += '"';
  }
  out += "\n  ]\n}";
  return timedDigest(out, hashSeconds);
}

// Times engine, loop and the hand-written freeze in the same iteration, each on this thread's CPU
// clock, so load on the machine hits all three alike. `sha_ms` is the SHA-256 share of the freeze.
template <class Engine, class Loop, class Freeze>
void paired(benchmark::State &state, Engine engine, Loop loop, Freeze freeze) {
  double engineSeconds = 0, loopSeconds = 0, freezeSeconds = 0, hashSeconds = 0;
  for (auto _ : state) {
    const double a = threadSeconds();
    engine();
    const double b = threadSeconds();
    loop();
    const double c = threadSeconds();
    freeze(hashSeconds);
    const double d = threadSeconds();
    engineSeconds += b - a;
    loopSeconds += c - b;
    freezeSeconds += d - c;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engineSeconds / iterations * 1000;
  state.counters["loop_ms"] = loopSeconds / iterations * 1000;
  state.counters["freeze_ms"] = freezeSeconds / iterations * 1000;
  state.counters["sha_ms"] = hashSeconds / iterations * 1000;
  // A ratio of summed times, so long iterations weigh more than they would in an average of
  // per-iteration ratios.
  state.counters["engine_over_loop"] = engineSeconds / loopSeconds;
  // Near 1 means the engine costs about as much as the same arithmetic and hashing written by
  // hand.
  state.counters["engine_over_loop_freeze"] = engineSeconds / (loopSeconds + freezeSeconds);
}

// One strategy validation: the full-period backtest, then 3 folds at normal and doubled costs.
void BM_StrategyValidation50x500(benchmark::State &state) {
  const Basket b = basket(50);
  const auto request = ruleRequest(b, kLookback, kSessions - 1);
  // Must equal the commission plus slippage set in ruleRequest, or the loop charges a different
  // cost from the engine.
  const double cost = 0.001 + 5.0 / 10000;
  // The same layout the validation derives: 478 sessions, fold length 95, training 193.
  const std::size_t sessions = kSessions - kLookback;
  const std::size_t foldLength = sessions / 5;
  // The remainder of the integer division goes to training: 478 - 3 * 95 = 193, that is two fold
  // lengths plus 3.
  const std::size_t training = sessions - 3 * foldLength;
  const auto validation = [&] {
    auto summary = NativeStrategyBacktest::run(request, b.candles, b.now, "UTC");
    summary.walkForwardValidation = NativeWalkForwardValidation::validate(request, b.candles, 3, 2, b.now, "UTC");
    return summary;
  };
  // The manifest holds the normalised script, so hashing kRule itself could give another digest.
  const std::string strategy = NativeStrategyScript::validate(kRule).normalizedScript;
  std::string bytes;
  double unused = 0;
  const auto expected = validation();
  // Both helpers overwrite `bytes`, which works because each returns its digest by value. Hash
  // time spent here goes to `unused` and stays out of the counters.
  if (freezeByHand(b, kLookback, kSessions - 1, bytes, unused) != expected.frozenMarketSnapshot->contentSHA256 ||
      manifestByHand(b, kLookback, kSessions - 1, strategy, bytes, unused) !=
          expected.walkForwardValidation->dataHash) {
    state.SkipWithError("the hand-written freeze does not reproduce the engine's digests");
    return;
  }
  paired(
      state,
      [&] {
        auto summary = validation();
        benchmark::DoNotOptimize(summary);
      },
      [&] {
        double sink = handLoop(b, kLookback, kSessions - 1, cost);
        for (std::size_t j = 0; j < 3; ++j) {
          // One session before the fold, because handLoop trades from first + 1. The starts are
          // 214, 309 and 404, so the first fold trades sessions 215 to 309, exactly 95.
          const std::size_t first = kLookback + training + j * foldLength - 1;
          // Pins the last fold to the final session; here 404 + 95 gives the same 499.
          const std::size_t last = j == 2 ? kSessions - 1 : first + foldLength;
          sink += handLoop(b, first, last, cost) + handLoop(b, first, last, 2 * cost);
        }
        benchmark::DoNotOptimize(sink);
      },
      [&](double &hashSeconds) {
        auto snapshot = freezeByHand(b, kLookback, kSessions - 1, bytes, hashSeconds);
        auto manifest = manifestByHand(b, kLookback, kSessions - 1, strategy, bytes, hashSeconds);
        benchmark::DoNotOptimize(snapshot);
        benchmark::DoNotOptimize(manifest);
      });
}
// The time the library reports spans engine, loop and freeze together; the separate figures are in
// the counters.
BENCHMARK(BM_StrategyValidation50x500)->Unit(benchmark::kMillisecond);

// Runs the backtest alone, without walk-forward validation, so only the snapshot digest is checked
// and the loop makes a single pass.
void BM_NativeRule200x500(benchmark::State &state) {
  const Basket b = basket(200);
  const auto request = ruleRequest(b, kLookback, kSessions - 1);
  std::string bytes;
  double unused = 0;
  if (freezeByHand(b, kLookback, kSessions - 1, bytes, unused) !=
      NativeStrategyBacktest::run(request, b.candles, b.now, "UTC").frozenMarketSnapshot->contentSHA256) {
    state.SkipWithError("the hand-written freeze does not reproduce the engine's digest");
    return;
  }
  paired(
      state,
      [&] {
        auto summary = NativeStrategyBacktest::run(request, b.candles, b.now, "UTC");
        benchmark::DoNotOptimize(summary);
      },
      [&] {
        double sink = handLoop(b, kLookback, kSessions - 1, 0.001 + 5.0 / 10000);
        benchmark::DoNotOptimize(sink);
      },
      [&](double &hashSeconds) {
        auto snapshot = freezeByHand(b, kLookback, kSessions - 1, bytes, hashSeconds);
        benchmark::DoNotOptimize(snapshot);
      });
}
BENCHMARK(BM_NativeRule200x500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
