// Load, snapshot and save of a large paper ledger, each next to plain nlohmann or a plain loop in the same run.
#include "bench/BenchLedger.hpp"
#include "bench/SideBySide.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/portfolio/LedgerFileManager.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/portfolio/NativePortfolioService.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// With these sizes each ticker collects 100 orders, because order o belongs to position o % 1000.
// Both the build time of the fixture and the amount of JSON grow mainly with kOrders.
constexpr int kPositions = 1000;
constexpr int kOrders = 100'000;
constexpr double kFirstUnix = 1704067200; // 2024-01-01
// A fixed present keeps price ages and warnings the same on each run. It lies 700 days after the
// first record, later than the newest order, which falls 99,999 × 600 s or about 694 days after
// it.
const lv::Date kLedgerBenchNow = lv::dateFromUnixSeconds(kFirstUnix + 700 * 86400.0);

// Writes index + 26 in base 26 with A as zero, so the result has at least two letters and no two
// indexes share a ticker. Index 0 gives 26, hence "BA"; 649 gives "ZZ"; 650 gives "BAA". Since
// "BAA" sorts between "BA" and "BB", the ledger's own order is not alphabetical and the sort has
// real work.
std::string benchTicker(int index) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string ticker;
  for (int n = index + 26; n > 0; n /= 26)
    ticker.insert(ticker.begin(), kLetters[n % 26]);
  return ticker;
}

lv::NativePortfolioState largeLedger() {
  lv::NativePortfolioState state = lv::newLedgerState("2024-01-01T00:00:00Z");
  state.cash = 250'000.25;
  for (int p = 0; p < kPositions; ++p) {
    lv::NativePortfolioState::Position position;
    position.ticker = benchTicker(p);
    position.quantity = 10.5 + p;
    position.averageCost = 20 + p * 0.37;
    position.currentPrice = 21 + p * 0.41;
    position.thesis = "Recorded holding";
    position.updatedAt = lv::formatIso8601(lv::dateFromUnixSeconds(kFirstUnix + p * 3600.0));
    // Every tenth price is stale, so the warnings are part of the work.
    const double observedAge = p % 10 == 0 ? 9 * 86400.0 : 3600.0;
    // Observation times count back from kLedgerBenchNow, not from updatedAt. Nine days is 777,600
    // s, past the 432,000 s limit in plainValuation, while one hour is well inside it, so 100 of
    // the 1000 positions produce a warning.
    position.priceObservedAt = lv::formatIso8601(kLedgerBenchNow - std::chrono::duration<double>(observedAge));
    position.previousClose = 20.5 + p * 0.4;
    position.splitBaselineAt = position.updatedAt;
    position.appliedSplitIDs = std::vector<std::string>{};
    state.positions.push_back(std::move(position));
  }
  state.orders.reserve(kOrders);
  // Counting down puts the newest order first: the list opens with o = 99,999 and ends with the
  // order created at kFirstUnix.
  for (int o = kOrders - 1; o >= 0; --o)
    state.orders.push_back({.id = "rec-" + std::to_string(100000000 + o) + "-0000-4000-8000-000000000000",
                            .connectorID = "paper-ledger",
                            .ticker = benchTicker(o % kPositions),
                            .action = "buy",
                            .quantity = static_cast<double>(1 + (o % 7)),
                            .orderType = "recorded",
                            .status = "recorded",
                            .price = 10 + (o % 1000) * 0.25,
                            .createdAt = lv::formatIso8601(lv::dateFromUnixSeconds(kFirstUnix + o * 600.0)),
                            .source = "manual-entry"});
  return state;
}

// Keeps the written bytes in memory, so the save measures encoding rather than the disk.
class MemoryLedgerFiles final : public lv::LedgerFileManager {
public:
  void createFolders(const std::filesystem::path &) const override {}
  // Each write replaces the previous bytes, so after a save the string holds that save alone. The
  // interface's methods are const, which is why the member has to be mutable.
  void write(const std::filesystem::path &, const std::string &bytes) const override { written = bytes; }
  mutable std::string written;
};

// Members initialise in declaration order and each builds on an earlier one: folder refers into
// scratch, bytes encodes state, parsed reads bytes. Reordering them would read members that do not
// exist yet. The constructor body then puts the same bytes on disk for Load.
struct LedgerBenchFixture {
  lv::bench::BenchFolder scratch{"lv-ledger-bench"};
  const std::filesystem::path &folder = scratch.path();
  lv::NativePortfolioState state = largeLedger();
  std::string bytes = lv::encodeJsonPrettyText(state);
  nlohmann::json parsed = nlohmann::json::parse(bytes);

  LedgerBenchFixture() { lv::writeFileAtomically(folder / "portfolio.json", bytes); }
};

const LedgerBenchFixture &fixture() {
  // Built on the first call and shared from then on. The benchmarks call fixture() ahead of their
  // timed part, so generating 100,000 orders is not measured.
  static const LedgerBenchFixture built;
  return built;
}

lv::LedgerSetup benchSetup(const lv::WallClock &clock, const lv::LedgerFileManager *files = nullptr) {
  return lv::bench::benchLedgerSetup(fixture().folder, clock, files);
}

// The valuation written out by hand over the ledger's own positions: order by ticker, the same
// holding records with their texts, price ages and warnings, sums, allocation and the two exposures.
double plainValuation(const lv::NativePortfolioState &state) {
  std::vector<const lv::NativePortfolioState::Position *> ordered;
  ordered.reserve(state.positions.size());
  for (const auto &position : state.positions)
    ordered.push_back(&position);
  // Sorting pointers leaves the const ledger untouched and avoids moving whole positions. The
  // stable sort keeps ledger order between equal tickers.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto *a, const auto *b) { return a->ticker < b->ticker; });
  std::vector<lv::PortfolioHolding> holdings(ordered.size());
  std::vector<std::string> warnings;
  double equity = state.cash;
  double unrealized = 0;
  const double now = lv::unixSeconds(kLedgerBenchNow);
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const auto &p = *ordered[i];
    auto &h = holdings[i];
    h.ticker = p.ticker;
    h.quantity = p.quantity;
    h.averageCost = p.averageCost;
    h.currentPrice = p.currentPrice;
    h.thesis = p.thesis;
    h.updatedAt = p.updatedAt;
    h.marketValue = p.quantity * p.currentPrice;
    h.unrealizedPnL = p.quantity * (p.currentPrice - p.averageCost);
    // The check for a positive close also protects the division. For position 0 the prices are 21
    // and 20.5 and the quantity 10.5, so the day gain is 5.25 and the ratio 0.5 / 20.5, about
    // 0.024.
    if (p.previousClose && *p.previousClose > 0) {
      h.dayPnL = p.quantity * (p.currentPrice - *p.previousClose);
      h.dayPnLPct = (p.currentPrice - *p.previousClose) / *p.previousClose;
    }
    // A missing time and one that does not parse both end up as nullopt, and the test below treats
    // either like a stale price.
    const auto observed = p.priceObservedAt ? lv::parseIso8601(*p.priceObservedAt) : std::nullopt;
    if (!observed || now - lv::unixSeconds(*observed) > 432000)
      warnings.push_back(p.ticker + ": stored price has no recent observation");
    equity += h.marketValue;
    unrealized += h.unrealizedPnL;
  }
  // Allocation needs a second pass because equity is complete only after the loop above has added
  // the last market value.
  for (auto &h : holdings)
    h.allocationPct = equity > 0 ? h.marketValue / equity : 0;
  const double invested = std::max(equity - state.cash, 0.0);
  const double cashShare = equity > 0 ? state.cash / equity : 0;
  std::string warning = "Paper portfolio notice";
  for (const auto &text : warnings)
    warning += "; " + text;
  benchmark::DoNotOptimize(holdings);
  // Folding each partial result into the return value keeps the compiler from dropping the work.
  // Reading holdings.back() requires at least one position.
  return equity + unrealized + invested + cashShare + static_cast<double>(warning.size()) +
         *holdings.back().allocationPct;
}

void Load(benchmark::State &bench) {
  const auto &ready = fixture();
  const lv::ManualClock clock(kLedgerBenchNow);
  const lv::NativePortfolioPersistence persistence(benchSetup(clock));
  // Checks the round trip once before timing: what was encoded into the file must decode to a
  // state equal to the one it came from.
  if (!(persistence.load() == ready.state))
    bench.SkipWithError("the loaded ledger differs");
  // The plain side reads and parses the same file but stops at the generic JSON tree, so the gap
  // between the two includes building the typed ledger.
  lv::bench::sideBySide(
      bench, [&] { return persistence.load().orders.size(); },
      [&] { return nlohmann::json::parse(lv::readFile(ready.folder / "portfolio.json")).size(); });
}

void Snapshot(benchmark::State &bench) {
  const auto &ready = fixture();
  lv::bench::sideBySide(
      bench, [&] { return lv::NativePortfolioService::snapshot(ready.state, {}, kLedgerBenchNow).equity; },
      [&] { return plainValuation(ready.state); });
}

void Save(benchmark::State &bench) {
  const auto &ready = fixture();
  const lv::ManualClock clock(kLedgerBenchNow);
  const MemoryLedgerFiles files;
  const lv::NativePortfolioPersistence persistence(benchSetup(clock, &files));
  // An untimed save supplies the bytes for the comparison with the fixture's encoding. The file
  // manager is declared before persistence, so it is destroyed after it.
  persistence.save(ready.state);
  if (files.written != ready.bytes)
    bench.SkipWithError("the saved bytes differ");
  lv::bench::sideBySide(
      bench, [&] {
        persistence.save(ready.state);
        return files.written.size();
      },
      [&] { return ready.parsed.dump(2).size(); });
}

BENCHMARK(Load)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Snapshot)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Save)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
