// A whole-ledger refresh and one simulator fill on a large ledger, each next to a plain loop of the
// same arithmetic plus one encode and atomic write of the state, in the same run.
#include "bench/BenchLedger.hpp"
#include "bench/SideBySide.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/portfolio/LedgerJsonWriter.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/portfolio/NativePortfolioService.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Measures a full price refresh and a single simulated buy through the portfolio service on a
// ledger of 1,000 positions and 100,000 orders. The peer of each does the same sums directly on
// ledger.plain and then writes that state out. One scripted price function is given to the ledger
// rig and also called by the peers, so prices and times are fixed. Changes to the plain ledger
// carry over from one iteration to the next.
constexpr int kRefreshPositions = 1000;
constexpr int kRefreshOrders = 100'000;
constexpr double kRefreshFirstUnix = 1704067200; // 2024-01-01
// 700 days after the first instant, which is 2025-12-01. The last recorded order falls 99,999 x
// 600 s, about 694 days, after the start, so the history ends before this moment.
const lv::Date kRefreshNow = lv::dateFromUnixSeconds(kRefreshFirstUnix + 700 * 86400.0);

// Writes index + 26 in base 26 with A as zero. The offset gives at least two letters and a leading
// letter other than A, so the names are unique: 0 becomes "BA", 650 becomes "BAA" and 999 becomes
// "BNL".
std::string refreshTicker(int index) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string ticker;
  for (int n = index + 26; n > 0; n /= 26)
    ticker.insert(ticker.begin(), kLetters[n % 26]);
  return ticker;
}

lv::NativePortfolioState refreshLedger() {
  lv::NativePortfolioState state = lv::newLedgerState("2024-01-01T00:00:00Z");
  state.cash = 250'000.25;
  state.profile = lv::PortfolioProfile{.id = "6F1C2D3E-0000-4000-8000-000000000000",
                                       .benchmark = "SPY",
                                       .name = "Bench",
                                       .baseCurrency = "USD",
                                       .initialCapital = 250'000,
                                       .createdAt = "2024-01-01T00:00:00Z"};
  for (int p = 0; p < kRefreshPositions; ++p) {
    lv::NativePortfolioState::Position position;
    position.ticker = refreshTicker(p);
    position.quantity = 10.5 + p;
    position.averageCost = 20 + p * 0.37;
    position.currentPrice = 21 + p * 0.41;
    position.thesis = "Recorded holding";
    position.updatedAt = lv::formatIso8601(lv::dateFromUnixSeconds(kRefreshFirstUnix + p * 3600.0));
    position.priceObservedAt = lv::formatIso8601(kRefreshNow - std::chrono::hours(1));
    position.previousClose = 20.5 + p * 0.4;
    position.splitBaselineAt = position.updatedAt;
    position.appliedSplitIDs = std::vector<std::string>{};
    state.positions.push_back(std::move(position));
  }
  state.orders.reserve(kRefreshOrders + 1);
  // Counts down so that the newest order comes first, the same order Fill keeps by inserting at
  // the front. Adding o to 100000000 keeps the ids at one width, and the modulo gives each ticker
  // 100 orders.
  for (int o = kRefreshOrders - 1; o >= 0; --o)
    state.orders.push_back({.id = "rec-" + std::to_string(100000000 + o) + "-0000-4000-8000-000000000000",
                            .connectorID = "paper-ledger",
                            .ticker = refreshTicker(o % kRefreshPositions),
                            .action = "buy",
                            .quantity = static_cast<double>(1 + (o % 7)),
                            .orderType = "recorded",
                            .status = "recorded",
                            .price = 10 + (o % 1000) * 0.25,
                            .createdAt = lv::formatIso8601(lv::dateFromUnixSeconds(kRefreshFirstUnix + o * 600.0)),
                            .source = "manual-entry"});
  return state;
}

// The scripted observation of every ticker: a fresh price, no splits.
lv::NativePortfolioPrice scriptedObservation(const std::string &ticker, bool) {
  // The price depends only on the length of the ticker: 32 for "BA", 33 for "ZZZ". The unnamed
  // flag has no effect on the result.
  return lv::NativePortfolioPrice{.price = 30 + static_cast<double>(ticker.size()),
                                  .observedAt = kRefreshNow,
                                  .previousClose = 29.5,
                                  .splits = {},
                                  .historyStart = lv::dateFromUnixSeconds(kRefreshFirstUnix - 86400 * 365.0)};
}

void Refresh(benchmark::State &bench) {
  lv::bench::BenchLedger ledger("lv-refresh-bench", kRefreshNow, refreshLedger(), scriptedObservation);
  lv::bench::sideBySide(
      bench, [&] { return ledger.service.refreshPortfolio().equity; },
      [&] {
        // Equity is the cash plus quantity times new price for each position that passes the check
        // below.
        double equity = ledger.plain.cash;
        // Formatted once outside the loop, because every scripted observation carries the same
        // time.
        const std::string observedAt = lv::formatIso8601(kRefreshNow);
        for (auto &position : ledger.plain.positions) {
          const lv::NativePortfolioPrice price = scriptedObservation(position.ticker, false);
          const double age = lv::unixSeconds(kRefreshNow) - lv::unixSeconds(price.observedAt);
          // Accepts a finite positive price observed at most 900 s ahead of now and at most
          // 432,000 s, or five days, before it. Scripted prices have age 0, so all of them pass. A
          // rejected position would keep its old price and be left out of the equity.
          if (!(std::isfinite(price.price) && price.price > 0 && age >= -900 && age <= 432'000))
            continue;
          position.currentPrice = price.price;
          position.priceObservedAt = observedAt;
          position.previousClose = price.previousClose;
          equity += position.quantity * position.currentPrice;
        }
        // The callable returns the result of the write, so without this the compiler could drop
        // the equity sum as unused.
        benchmark::DoNotOptimize(equity);
        return ledger.writePlain();
      });
}

void Fill(benchmark::State &bench) {
  lv::bench::BenchLedger ledger("lv-refresh-bench", kRefreshNow, refreshLedger(), scriptedObservation);
  // "ZZZ" is not among the tickers refreshTicker makes for the 1,000 positions, so the first fill
  // opens a position and later ones add to it.
  const lv::ExecutionRequest request{.connectorID = "cx-alpaca-paper",
                                     .ticker = "ZZZ",
                                     .action = "buy",
                                     .quantity = 0.5,
                                     .orderType = "market",
                                     .source = "bench",
                                     .confirmLive = false};
  lv::bench::sideBySide(
      bench, [&] { return ledger.service.placeOrder(request).order.price; },
      [&] {
        const lv::NativePortfolioPrice price = scriptedObservation("ZZZ", true);
        const double notional = price.price * request.quantity;
        auto &state = ledger.plain;
        // After the first fill the match sits at the end of the list, so the search passes all
        // 1,000 other positions.
        auto position = std::find_if(state.positions.begin(), state.positions.end(),
                                     [](const auto &p) { return p.ticker == "ZZZ"; });
        if (position == state.positions.end()) {
          state.positions.push_back({.ticker = "ZZZ", .quantity = 0, .averageCost = 0});
          // push_back may reallocate and invalidate the iterator, so it is taken again from the
          // end.
          position = state.positions.end() - 1;
        }
        const double quantity = position->quantity + request.quantity;
        // Weighted average of the old holding and the new one; it needs the old quantity, which is
        // why that is overwritten only afterwards. The first fill gives (16.5 + 0) / 0.5 = 33, the
        // second (16.5 + 0.5 x 33) / 1 = 33.
        position->averageCost = (notional + position->quantity * position->averageCost) / quantity;
        position->quantity = quantity;
        position->currentPrice = price.price;
        state.cash -= notional;
        // Inserting at the front keeps the newest order first and shifts the whole order history
        // by one place, a cost that is part of the measured work.
        state.orders.insert(state.orders.begin(), {.id = "ord-plain", .ticker = "ZZZ", .action = "buy",
                                                   .quantity = request.quantity, .price = price.price});
        state.orders.pop_back(); // keeps the plain ledger at the service's starting size
        return ledger.writePlain();
      });
}

BENCHMARK(Refresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Fill)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
