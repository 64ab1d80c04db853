// The ledger analytics over a five-year synthetic ledger, each next to a plain loop of the same arithmetic.
#include "bench/SideBySide.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/portfolio/DividendEntitlement.hpp"
#include "core/portfolio/NativePortfolioState.hpp"
#include "core/portfolio/PaperAttribution.hpp"
#include "core/portfolio/PaperObservedRisk.hpp"
#include "core/portfolio/PortfolioRiskEvaluation.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// Builds one deterministic paper ledger and times the library's attribution, observed risk, risk
// metrics and dividend entitlements against hand-written loops over it. ledger() creates the state
// once, and prepared() indexes it once by pointers and order positions, so the state must stay
// unchanged for the whole run. The plain functions take those indexes ready-made, while the
// library calls work from the state itself. Attribution, ObservedRisk and Entitlements compare
// both results before timing and report an error if they differ.
constexpr int kTickers = 200;
// 252 weeks of five days, so the last fills fall on 2025-10-31, before the observations end.
constexpr int kTradingDays = 1260;
constexpr int kObservedDays = 1826;
constexpr double kFirstDayUnix = 1609718400; // Monday 2021-01-04
constexpr double kSecondsPerDay = 86400;
constexpr const char *kSplitSource = "Yahoo Finance split ratio 2.0";
// A fixed "now", 2026-01-04 at midnight UTC, keeps the freshness checks independent of the real
// clock. The last equity observation is three hours older.
const lv::Date kBenchNow = lv::dateFromUnixSeconds(kFirstDayUnix + kObservedDays * kSecondsPerDay);

// Zero padding, as in "T007", gives names of equal width, so their text order matches their index
// order.
std::string tickerName(int index) {
  char text[8];
  std::snprintf(text, sizeof text, "T%03d", index);
  return text;
}

// Orders oldest first while built; the ledger keeps them newest first.
lv::NativePortfolioState syntheticLedger() {
  lv::NativePortfolioState state;
  state.cash = 1'000'000;
  state.profile = lv::PortfolioProfile{.name = "Bench", .baseCurrency = "USD", .initialCapital = 1'000'000,
                                       .createdAt = "2021-01-01T00:00:00Z"};
  // Running share count per ticker. It becomes the position's quantity at the end, which is why
  // replaying the orders reproduces the positions.
  std::vector<double> shares(kTickers, 0);
  std::vector<lv::ExecutionOrder> ascending;
  // One fill per ticker and trading day plus two splits per ticker: 200 × 1262 = 252,400 orders.
  ascending.reserve(static_cast<std::size_t>(kTickers) * (kTradingDays + 2));
  int tradingDay = 0;
  for (int day = 0; tradingDay < kTradingDays; ++day) {
    // Day 0 is a Monday, so remainders 5 and 6 are Saturday and Sunday.
    if (day % 7 >= 5)
      continue; // weekend
    const double midnight = kFirstDayUnix + day * kSecondsPerDay;
    for (int t = 0; t < kTickers; ++t) {
      const std::string ticker = tickerName(t);
      // Staggers the splits: T007 splits on trading days 307 and 907. The latest possible day is
      // 1099, so every ticker gets both. The noon stamp puts a split ahead of that day's fill at
      // 14:30, and its quantity is the holding before the split.
      if (tradingDay == 300 + t || tradingDay == 900 + t) {
        ascending.push_back({.id = "split", .connectorID = "cx-native-paper", .ticker = ticker, .action = "split",
                             .quantity = shares[t], .orderType = "corporate-action", .status = "adjusted", .price = 0,
                             .createdAt = lv::formatIso8601(lv::dateFromUnixSeconds(midnight + 12 * 3600)),
                             .source = kSplitSource});
        // Must agree with the ratio at the end of kSplitSource, or the replayed shares would no
        // longer match the position.
        shares[t] *= 2;
      }
      // Two buys of 10 and one sell of 5 add 15 shares every three days, so a sell never exceeds
      // the holding. T000 has 1,500 before its first split, 6,000 before its second and 13,800 at
      // the end.
      const bool sell = tradingDay % 3 == 2;
      const double quantity = sell ? 5 : 10;
      shares[t] += sell ? -quantity : quantity;
      ascending.push_back({.id = "fill", .connectorID = "cx-native-paper", .ticker = ticker,
                           .action = sell ? "sell" : "buy", .quantity = quantity, .orderType = "market",
                           .status = "filled", .price = 50.0 + t + (tradingDay % 17),
                           .createdAt = lv::formatIso8601(lv::dateFromUnixSeconds(midnight + 14.5 * 3600 + t)),
                           .source = "paper"});
    }
    ++tradingDay;
  }
  state.orders.assign(ascending.rbegin(), ascending.rend());

  // One hour before the fixed now, well inside the seven days that plainRiskMetrics allows for a
  // price.
  const std::string observedAt = lv::formatIso8601(kBenchNow - std::chrono::duration<double>(3600));
  std::vector<lv::PaperDistribution> distributions;
  std::vector<lv::HoldingClassification> classifications;
  for (int t = 0; t < kTickers; ++t) {
    const std::string ticker = tickerName(t);
    state.positions.push_back({.ticker = ticker, .quantity = shares[t], .averageCost = 60, .currentPrice = 70.0 + t,
                               .priceObservedAt = observedAt});
    // Twenty payments, each a quarter of the final share count in cash, add up to five times that
    // count: 69,000 for T000.
    for (int quarter = 0; quarter < 20; ++quarter)
      distributions.push_back({.id = "d", .ticker = ticker, .cashAmount = 0.25 * shares[t],
                               .paidAt = lv::formatDayGMT(lv::dateFromUnixSeconds(kFirstDayUnix + quarter * 91 * kSecondsPerDay)),
                               .sourceURL = "https://example.com", .basis = "bench"});
    // The remainders spread the tickers evenly: 20 in each of ten industries and 40 in each of
    // five locations.
    classifications.push_back({.ticker = ticker, .cik = "0000000001", .company = ticker,
                               .sic = std::to_string(1000 + t % 10), .industry = "Industry " + std::to_string(t % 10),
                               .businessLocation = "State " + std::to_string(t % 5),
                               .sourceURL = "https://data.sec.gov/submissions/CIK0000000001.json",
                               .retrievedAt = "2025-12-20T00:00:00Z"});
  }
  state.distributions = std::move(distributions);
  state.classifications = std::move(classifications);

  std::vector<lv::PaperEquityObservation> observations;
  for (int day = 0; day < kObservedDays; ++day) {
    const std::string at = lv::formatIso8601(lv::dateFromUnixSeconds(kFirstDayUnix + day * kSecondsPerDay + 21 * 3600));
    // Slow growth with a sine swing on top gives both rises and falls, and the exponential keeps
    // prices positive, as the later logarithms need. Equity swings at a different rate, so the two
    // series are not copies of each other.
    const double benchmark = 400 * std::exp(0.0003 * day + 0.05 * std::sin(day / 23.0));
    observations.push_back({.id = "o", .observedAt = at, .equity = 2e6 * std::exp(0.0002 * day + 0.08 * std::sin(day / 19.0)),
                            .cash = 1e6, .source = "bench", .benchmarkPrice = benchmark, .benchmarkObservedAt = at,
                            .benchmarkTicker = "SPY"});
  }
  state.equityObservations = std::move(observations);
  return state;
}

// Built on the first call and kept until the program ends, which lets Prepared hold plain pointers
// into it.
const lv::NativePortfolioState &ledger() {
  static const lv::NativePortfolioState built = syntheticLedger();
  return built;
}

// What the plain loops are handed ready-made: orders grouped by ticker in replay order, positions and
// classifications by ticker, observations sorted.
struct Prepared {
  std::vector<std::string> tickers;
  // Positions in state.orders for each ticker, oldest first.
  std::vector<std::vector<std::size_t>> replay;
  // Borrowed from ledger(), like the classification and observation pointers below.
  std::vector<const lv::NativePortfolioState::Position *> position;
  std::vector<const lv::HoldingClassification *> classification;
  std::vector<double> distributionSum;
  std::vector<const lv::PaperEquityObservation *> sortedObservations;
};

const Prepared &prepared() {
  static const Prepared built = [] {
    const auto &state = ledger();
    Prepared result;
    std::map<std::string, std::size_t> slot;
    // Positions and classifications were appended in ticker order, so the same index serves both.
    for (int t = 0; t < kTickers; ++t) {
      slot[tickerName(t)] = static_cast<std::size_t>(t);
      result.tickers.push_back(tickerName(t));
      result.position.push_back(&state.positions[static_cast<std::size_t>(t)]);
      result.classification.push_back(&(*state.classifications)[static_cast<std::size_t>(t)]);
    }
    result.replay.resize(kTickers);
    result.distributionSum.assign(kTickers, 0);
    // The test comes before the decrement, so the unsigned index stops at zero without wrapping.
    // Walking backwards turns newest first into oldest first.
    for (std::size_t i = state.orders.size(); i-- > 0;)
      result.replay[slot[state.orders[i].ticker]].push_back(i);
    // Timestamps share one ISO format, so comparing text compares time. A stable sort keeps orders
    // with equal stamps in the replay order just built.
    for (auto &indices : result.replay)
      std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        return state.orders[a].createdAt < state.orders[b].createdAt;
      });
    for (const auto &distribution : *state.distributions)
      result.distributionSum[slot[distribution.ticker]] += distribution.cashAmount;
    // No sorting is needed here because the ledger generates its observations in date order.
    for (const auto &observation : *state.equityObservations)
      result.sortedObservations.push_back(&observation);
    return result;
  }();
  return built;
}

// Reads the number after the last space, so "Yahoo Finance split ratio 2.0" gives 2. Text without
// a space is parsed whole, and an unreadable, infinite, zero or negative ratio gives no value.
std::optional<double> plainSplitRatio(const std::string &source) {
  const auto space = source.rfind(' ');
  const auto ratio = lv::parseDecimal(std::string_view(source).substr(space == std::string::npos ? 0 : space + 1));
  if (!ratio || !std::isfinite(*ratio) || *ratio <= 0)
    return std::nullopt;
  return ratio;
}

// Replays each ticker at average cost. T000 buys 10 at 50 and 10 at 51, so 20 shares cost 1,010,
// or 50.5 each. Selling 5 at 52 realizes 7.5 and leaves 15 shares costing 757.5.
std::vector<lv::PaperAttributionRow> plainAttribution(const lv::NativePortfolioState &state, const Prepared &ready) {
  std::vector<lv::PaperAttributionRow> rows;
  for (std::size_t t = 0; t < ready.tickers.size(); ++t) {
    double shares = 0, cost = 0, realized = 0;
    bool consistent = true;
    for (const std::size_t index : ready.replay[t]) {
      const auto &order = state.orders[index];
      if (!std::isfinite(order.quantity) || !std::isfinite(order.price) || order.quantity < 0) {
        consistent = false;
        break;
      }
      if (order.action == "buy") {
        if (order.price <= 0) {
          consistent = false;
          break;
        }
        shares += order.quantity;
        cost += order.quantity * order.price;
      } else if (order.action == "sell") {
        // Rejecting an empty holding also keeps the average below from dividing by zero.
        if (shares <= 0 || order.quantity > shares || order.price <= 0) {
          consistent = false;
          break;
        }
        const double average = cost / shares;
        realized += order.quantity * (order.price - average);
        cost -= average * order.quantity;
        shares -= order.quantity;
      } else if (order.action == "split") {
        const auto ratio = plainSplitRatio(order.source);
        if (!ratio) {
          consistent = false;
          break;
        }
        // Only the share count changes. The total cost stays, so a ratio of 2 halves the average
        // cost.
        shares *= *ratio;
      }
    }
    const auto &position = *ready.position[t];
    // Unrealized gain uses the position's stored average cost, not the replayed one: T000 gives
    // 13,800 × (70 − 60) = 138,000.
    lv::PaperAttributionRow row{.ticker = ready.tickers[t],
                                .unrealized = position.quantity * (position.currentPrice - position.averageCost),
                                .distributions = ready.distributionSum[t]};
    // Realized gain is filled in only when the replay finished and reached the stored quantity.
    // Otherwise the row is still added, without it.
    if (consistent && std::abs(shares - position.quantity) <= 0.000001)
      row.realized = realized;
    rows.push_back(std::move(row));
  }
  return rows;
}

lv::PaperObservedRisk plainObservedRisk(const Prepared &ready) {
  lv::PaperObservedRisk risk;
  double peak = 0;
  std::vector<double> b, p;
  const auto &sorted = ready.sortedObservations;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    peak = std::max(peak, sorted[i]->equity);
    // Drawdown is zero or negative here: equity of 90 after a peak of 100 gives −0.1, and min
    // keeps the deepest. Equity must be positive, since the peak is a divisor.
    risk.maxDrawdown = std::min(risk.maxDrawdown, sorted[i]->equity / peak - 1);
    if (i == 0)
      continue;
    const auto &previous = *sorted[i - 1];
    const auto &current = *sorted[i];
    // A change counts only between neighbours with the same benchmark, positive prices and a
    // strictly later benchmark time. The fields are dereferenced unchecked, so every observation
    // must carry them. The synthetic 1,826 observations yield 1,825 pairs.
    if (previous.benchmarkTicker == current.benchmarkTicker && *previous.benchmarkPrice > 0 &&
        *current.benchmarkPrice > 0 && *previous.benchmarkObservedAt < *current.benchmarkObservedAt) {
      // Both vectors grow together, so equal indexes always describe the same interval.
      b.push_back(std::log(*current.benchmarkPrice / *previous.benchmarkPrice));
      p.push_back(std::log(current.equity / previous.equity));
    }
  }
  const double n = static_cast<double>(b.size());
  double sb = 0, sp = 0, sbp = 0, sbb = 0, spp = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    sb += b[i];
    sp += p[i];
  }
  // Needs a second pass because the means are known only once the sums above are complete.
  for (std::size_t i = 0; i < b.size(); ++i) {
    sbp += (b[i] - sb / n) * (p[i] - sp / n);
    sbb += (b[i] - sb / n) * (b[i] - sb / n);
    spp += (p[i] - sp / n) * (p[i] - sp / n);
  }
  risk.pairedChanges = static_cast<std::int64_t>(b.size());
  // Covariance over variance. The division by the number of pairs would cancel out, so the raw
  // sums are enough.
  risk.beta = sbp / sbb;
  risk.correlation = sbp / std::sqrt(sbb * spp);
  return risk;
}

// Missing, unreadable or future times are not fresh. An age exactly at the limit still is.
bool plainFresh(const std::optional<std::string> &text, double seconds) {
  const auto instant = text ? lv::SelectionDates::parse(*text) : std::nullopt;
  return instant && *instant <= kBenchNow && (kBenchNow - *instant).count() <= seconds;
}

// The five metrics: largest position, cash, drawdown, industry and location weight.
double plainRiskMetrics(const lv::NativePortfolioState &state, const Prepared &ready) {
  double total = 0;
  for (int metric = 0; metric < 5; ++metric) {
    // Equity is rebuilt and every price checked again for each metric, so no metric relies on work
    // done for another. One stale price makes the whole result −1.
    double equity = state.cash;
    for (const auto &position : state.positions) {
      if (!plainFresh(position.priceObservedAt, 604'800))
        return -1;
      equity += position.quantity * position.currentPrice;
    }
    if (metric == 0) {
      double largest = 0;
      for (const auto &position : state.positions)
        largest = std::max(largest, position.quantity * position.currentPrice / equity);
      total += largest;
    } else if (metric == 1) {
      total += state.cash / equity;
    } else if (metric == 2) {
      double peak = 0;
      const std::string *latest = nullptr;
      for (const auto &observation : *state.equityObservations) {
        // The limit is so large that age plays no part: only unreadable or future observations are
        // skipped.
        if (!plainFresh(observation.observedAt, 1e12))
          continue;
        peak = std::max(peak, observation.equity);
        if (!latest || observation.observedAt > *latest)
          latest = &observation.observedAt;
      }
      // Requires that at least one observation was accepted above, because the pointer is followed
      // without a check.
      if (!plainFresh(*latest, 604'800))
        return -1;
      // Here drawdown is positive, and current equity counts towards the peak. A peak of 120 with
      // equity 90 gives 0.25, while equity of 150 gives 0.
      total += 1 - equity / std::max(peak, equity);
    } else {
      std::vector<std::pair<std::string, double>> groups;
      for (std::size_t t = 0; t < state.positions.size(); ++t) {
        const auto &classification = *ready.classification[t];
        if (!plainFresh(classification.retrievedAt, 31'536'000))
          return -1;
        const std::string label = metric == 3 ? "SIC " + *classification.sic + " — " + *classification.industry
                                              : *classification.businessLocation;
        // Groups are kept in order of first appearance, so the front one always belongs to the
        // first ticker.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == label; });
        if (group == groups.end())
          group = groups.insert(groups.end(), {label, 0.0});
        group->second += state.positions[t].quantity * state.positions[t].currentPrice;
      }
      // Adds the weight of the first ticker's group, for locations "State 0", the target
      // libraryRiskMetrics passes.
      total += groups.front().second / equity;
    }
  }
  return total;
}

// Keeps two counts per ticker: held follows every order and must end at the position, while
// eligible follows only what counts for the ex-date. Any unusable order or mismatch makes the
// whole result −1.
double plainEntitlements(const lv::NativePortfolioState &state, const Prepared &ready) {
  const std::string exDate = "2025-08-11";
  double total = 0;
  for (std::size_t t = 0; t < ready.tickers.size(); ++t) {
    double held = 0, eligible = 0;
    for (const std::size_t index : ready.replay[t]) {
      const auto &order = state.orders[index];
      const auto instant = lv::SelectionDates::parse(order.createdAt);
      if (!instant || *instant > kBenchNow || !std::isfinite(order.quantity) || order.quantity < 0)
        return -1;
      // A recorded order keeps the date as written. Others are placed on the New York calendar
      // day, which can differ from the UTC one for times shortly after midnight.
      const std::string day = order.status == "recorded" ? order.createdAt.substr(0, 10)
                                                         : lv::formatDayInZone(*instant, "America/New_York");
      if (order.action == "buy") {
        held += order.quantity;
        // Trades must fall strictly before the ex-date. A purchase on the day itself raises held
        // but not eligible.
        eligible += day < exDate ? order.quantity : 0;
      } else if (order.action == "sell") {
        held -= order.quantity;
        eligible -= day < exDate ? order.quantity : 0;
      } else {
        const double ratio = *plainSplitRatio(order.source);
        held *= ratio;
        // Unlike trades, a split on the ex-date itself still counts: 100 eligible shares become
        // 200 at a ratio of 2.
        eligible *= day <= exDate ? ratio : 1;
      }
    }
    if (std::abs(held - ready.position[t]->quantity) > 0.000001)
      return -1;
    total += eligible;
  }
  return total;
}

double libraryEntitlements(const lv::NativePortfolioState &state, const Prepared &ready) {
  // Grouping is done once per call and shared by all tickers, so its cost is part of the timed
  // library side.
  const lv::CountedOrderGroups groups(state.orders);
  double total = 0;
  for (const auto &ticker : ready.tickers)
    total += lv::DividendEntitlement::shares({.ticker = ticker, .exDate = "2025-08-11", .paidAt = "2025-08-14",
                                              .amountPerShare = 0.25, .currency = "USD",
                                              .sourceURL = "https://investor.example.com/d", .kind = "ordinary cash"},
                                             state, groups, kBenchNow);
  return total;
}

double libraryRiskMetrics(const lv::NativePortfolioState &state) {
  // Listed in the same order as the metric numbers in plainRiskMetrics, so both totals add their
  // terms in the same sequence.
  const lv::PortfolioRiskMetric metrics[] = {lv::PortfolioRiskMetric::largestPosition, lv::PortfolioRiskMetric::cashBelow,
                                             lv::PortfolioRiskMetric::drawdown, lv::PortfolioRiskMetric::industryWeight,
                                             lv::PortfolioRiskMetric::locationWeight};
  double total = 0;
  for (const auto metric : metrics)
    total += lv::PortfolioRiskEvaluation::value({.id = "r", .metric = metric, .target = "State 0"}, state, kBenchNow);
  return total;
}

void Attribution(benchmark::State &bench) {
  const auto &state = ledger();
  const auto &ready = prepared();
  // Runs once, outside the timed lambdas. Rows are compared in order, so the library must return
  // tickers in the order of Prepared.
  if (lv::PaperAttribution::calculate(state) != plainAttribution(state, ready))
    bench.SkipWithError("attribution differs from the plain loop");
  lv::bench::sideBySide(bench, [&] { return lv::PaperAttribution::calculate(state); }, [&] { return plainAttribution(state, ready); });
}

void ObservedRisk(benchmark::State &bench) {
  const auto &state = ledger();
  const auto &ready = prepared();
  if (!(lv::PaperObservedRisk::make(*state.equityObservations) == plainObservedRisk(ready)))
    bench.SkipWithError("observed risk differs from the plain loop");
  lv::bench::sideBySide(bench, [&] { return lv::PaperObservedRisk::make(*state.equityObservations); },
             [&] { return plainObservedRisk(ready); });
}

void RiskMetrics(benchmark::State &bench) {
  const auto &state = ledger();
  const auto &ready = prepared();
  lv::bench::sideBySide(bench, [&] { return libraryRiskMetrics(state); }, [&] { return plainRiskMetrics(state, ready); });
}

void Entitlements(benchmark::State &bench) {
  const auto &state = ledger();
  const auto &ready = prepared();
  // Exact comparison works for the plain total because quantities are whole numbers and ratios are
  // 2, so its sums carry no rounding.
  if (libraryEntitlements(state, ready) != plainEntitlements(state, ready))
    bench.SkipWithError("entitlements differ from the plain loop");
  lv::bench::sideBySide(bench, [&] { return libraryEntitlements(state, ready); }, [&] { return plainEntitlements(state, ready); });
}

// Repeats for at least one second instead of a fixed count, since the ledger is only read and each
// repetition does the same work.
BENCHMARK(Attribution)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ObservedRisk)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RiskMetrics)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Entitlements)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

// Initialize has to come first, so that command-line options such as a name filter are in force
// when the benchmarks run.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
