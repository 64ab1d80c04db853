// A dividend reconciliation on a ledger of 100,000 orders next to a plain loop of the same share
// replay, and the crediting reconciliation with its save next to a plain encode and write.
#include "bench/BenchLedger.hpp"
#include "bench/SideBySide.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/portfolio/LedgerJsonWriter.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/portfolio/NativePortfolioService.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Times reconcileDividend() on a ledger of one ticker, once for a dividend already credited and
// once for new ones that must be saved. dividendLedger() makes the orders and a position that
// agrees with them; a BenchLedger offers that state both as the service under test and as the
// plain copy the peer reads. plainEntitlement() replays the orders oldest first to find the shares
// held before the ex-date, and the cash it implies must equal the service's to the last digit.
// Changing quantities, splits or the amount per share means keeping the ledger and the peer in
// step.
constexpr int kDividendOrders = 100'000;
constexpr double kDividendFirstUnix = 1704087000; // 2024-01-01T05:30:00Z
constexpr double kOrderSpacing = 600;             // ten minutes: the orders span about 694 days
// plainEntitlement() reads the ratio from the last word, so the text must end in a space and a
// decimal number.
constexpr const char *kDividendSplitSource = "Yahoo Finance split ratio 2.0";
const lv::Date kDividendNow = lv::dateFromUnixSeconds(1797418800); // 2026-12-16T11:00:00Z

// Buys of 10, every third order a sale of 5, a 2-for-1 split at orders 30,000 and 70,000, newest first.
lv::NativePortfolioState dividendLedger() {
  lv::NativePortfolioState state = lv::newLedgerState("2024-01-01T00:00:00Z");
  state.profile = lv::PortfolioProfile{.id = "0D1F2E3C-0000-4000-8000-000000000000",
                                       .benchmark = "SPY",
                                       .name = "Bench",
                                       .baseCurrency = "USD",
                                       .initialCapital = 1'000'000,
                                       .createdAt = "2024-01-01T00:00:00Z"};
  state.cash = 1'000'000;
  double shares = 0;
  std::vector<lv::ExecutionOrder> ascending;
  ascending.reserve(kDividendOrders);
  for (int o = 0; o < kDividendOrders; ++o) {
    const std::string createdAt = lv::formatIso8601(lv::dateFromUnixSeconds(kDividendFirstUnix + o * kOrderSpacing));
    if (o == 30'000 || o == 70'000) {
      // A split takes the place of the trade due at that index, in both cases a buy, and records
      // the shares held before it. At order 30,000 that is 150,000 shares, from 10,000 rounds of
      // +10, +10 and -5.
      ascending.push_back({.id = "split-" + std::to_string(o), .connectorID = "cx-alpaca-paper", .ticker = "AAPL",
                           .action = "split", .quantity = shares, .orderType = "corporate-action", .status = "adjusted",
                           .price = 0, .createdAt = createdAt, .source = kDividendSplitSource});
      // The running count has to follow the splits, because it becomes the position's quantity.
      // With both doublings it ends at 1,149,980.
      shares *= 2;
      continue;
    }
    const bool sell = o % 3 == 2;
    const double quantity = sell ? 5 : 10;
    shares += sell ? -quantity : quantity;
    ascending.push_back({.id = "ord-" + std::to_string(o), .connectorID = "cx-alpaca-paper", .ticker = "AAPL",
                         .action = sell ? "sell" : "buy", .quantity = quantity, .orderType = "market",
                         .status = "filled", .price = 150.0 + o % 40, .createdAt = createdAt, .source = "paper"});
  }
  // The ledger lists the newest order first, hence the reversed copy; the peer walks it from the
  // back.
  state.orders.assign(ascending.rbegin(), ascending.rend());
  state.positions.push_back({.ticker = "AAPL", .quantity = shares, .averageCost = 150, .currentPrice = 160,
                             .thesis = "bench", .updatedAt = "2024-01-01T05:30:00Z",
                             .priceObservedAt = lv::formatIso8601(kDividendNow)});
  return state;
}

lv::DividendDeclaration benchDeclaration(const std::string &exDate, const std::string &paidAt) {
  // The 0.25 here appears in the peers as a factor of 25 cents per share, so the two must change
  // together.
  return lv::DividendDeclaration{.ticker = "AAPL",
                                 .exDate = exDate,
                                 .paidAt = paidAt,
                                 .amountPerShare = 0.25,
                                 .currency = "USD",
                                 .sourceURL = "https://investor.example.com/dividends",
                                 .kind = "ordinary cash"};
}

// The shares held before the ex-date: the same parse, New York day and split word per order, over
// the orders already in replay order (the list is newest first), with the same final proof.
double plainEntitlement(const lv::NativePortfolioState &state, const std::string &exDate) {
  double held = 0;
  double eligible = 0;
  // Oldest first is required: a split multiplies what was held at that moment, not what was bought
  // later.
  for (std::size_t index = state.orders.size(); index-- > 0;) {
    const lv::ExecutionOrder &order = state.orders[index];
    if (order.ticker != "AAPL")
      continue;
    const auto instant = lv::SelectionDates::parse(order.createdAt);
    if (!instant || *instant > kDividendNow)
      throw std::runtime_error("bad order");
    // The trade day is the New York one. Order 58,460, at 04:50Z on 2025-02-10, still belongs to
    // February 9 and counts for an ex-date of the 10th; the next order, at 05:00Z, does not.
    const std::string tradeDay = lv::formatDayInZone(*instant, "America/New_York");
    if (order.action == "buy") {
      held += order.quantity;
      if (tradeDay < exDate)
        eligible += order.quantity;
    } else if (order.action == "sell") {
      held -= order.quantity;
      if (tradeDay < exDate)
        eligible -= order.quantity;
    } else {
      const std::string_view source = order.source;
      const auto ratio = lv::parseDecimal(source.substr(source.rfind(' ') + 1));
      held *= *ratio;
      // A trade on the ex-date comes too late to count, but a split on that day still scales the
      // shares already eligible. For 2025-02-10 only the first split applies, as the second falls
      // on 2025-05-01, which leaves 442,295 eligible shares.
      if (tradeDay <= exDate)
        eligible *= *ratio;
    }
  }
  // Proves that the replay missed nothing, since an error in either split or a dropped order would
  // leave held away from the position.
  if (std::abs(held - state.positions.front().quantity) > 0.000001)
    throw std::runtime_error("replay does not reach the position");
  return eligible;
}

// A repeated reconciliation: the whole entitlement replay and the comparison, nothing saved.
void Reconcile(benchmark::State &bench) {
  lv::bench::BenchLedger ledger("lv-dividend-bench", kDividendNow, dividendLedger());
  const auto declaration = benchDeclaration("2025-02-10", "2025-02-13");
  // The crediting happens here, before the timing, so the timed calls repeat a known event.
  const double credited = ledger.service.reconcileDividend(declaration).cash;
  lv::bench::sideBySide(
      bench, [&] { return ledger.service.reconcileDividend(declaration).cash; },
      [&] { return ledger.plain.cash + std::round(plainEntitlement(ledger.plain, declaration.exDate) * 25) / 100; });
  // Cash above the credited figure would mean that a repeat paid again. The second test expects
  // 1,000,000 plus 442,295 x 0.25, or 1,110,573.75, which a double holds exactly.
  if (ledger.service.portfolio().cash != credited ||
      credited != ledger.plain.cash + std::round(plainEntitlement(ledger.plain, declaration.exDate) * 25) / 100)
    bench.SkipWithError("the library and the loop disagree");
}

// A new event credited each iteration, with its save, against the loop plus one encode and write.
void ReconcileAndSave(benchmark::State &bench) {
  lv::bench::BenchLedger ledger("lv-dividend-bench", kDividendNow, dividendLedger());
  int event = 0;
  lv::bench::sideBySide(
      bench,
      [&] {
        // The remainder gives 600 distinct ex-dates, 2024-01-01 to 2025-08-22, inside the span of
        // the orders; the 601st call starts over.
        const lv::Date exDate = lv::dateFromUnixSeconds(kDividendFirstUnix + 86400.0 * (event % 600));
        ++event;
        return ledger.service
            .reconcileDividend(benchDeclaration(lv::formatDayGMT(exDate), lv::formatDayGMT(exDate + std::chrono::hours(72))))
            .cash;
      },
      [&] {
        // A fixed ex-date serves here because the replay walks the whole list whatever the date.
        // Adding to the cash makes the state written differ from the previous one.
        ledger.plain.cash += std::round(plainEntitlement(ledger.plain, "2025-02-10") * 25) / 100;
        return ledger.writePlain();
      });
}

BENCHMARK(Reconcile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReconcileAndSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
