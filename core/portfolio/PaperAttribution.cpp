// Average-cost replay of recorded trades; nothing is assumed for shares no buy explains.
#include "core/portfolio/PaperAttribution.hpp"

#include "core/portfolio/LedgerReplay.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace lv {

namespace {

constexpr double kAttributionShareTolerance = 0.000001;

// One ticker's average-cost replay; fed its counted orders in replay order.
struct AttributionReplay {
  double shares = 0;
  double cost = 0;
  double realized = 0;
  bool consistent = true;

  void apply(const ExecutionOrder &order) {
    if (!consistent)
      return; // later orders cannot mend the replay
    consistent = applies(order);
  }

private:
  bool applies(const ExecutionOrder &order) {
    if (!std::isfinite(order.quantity) || !std::isfinite(order.price) || order.quantity < 0)
      return false;
    if (order.action == "buy") {
      if (order.price <= 0)
        return false;
      shares += order.quantity;
      cost += order.quantity * order.price;
      return true;
    }
    if (order.action == "sell") {
      if (shares <= 0 || order.quantity > shares || order.price <= 0)
        return false;
      const double average = cost / shares;
      realized += order.quantity * (order.price - average);
      cost -= average * order.quantity;
      shares -= order.quantity;
      return true;
    }
    if (order.action == "split") {
      const auto ratio = splitRatioOf(order.source);
      if (!ratio)
        return false;
      shares *= *ratio;
      return true;
    }
    return false;
  }
};

struct AttributionTicker {
  AttributionReplay replay;
  // Set while the counted orders met so far arrived in replay order; cleared on the first one out of it.
  bool streamed = true;
  const std::string *lastCreatedAt = nullptr;
  const NativePortfolioState::Position *position = nullptr;
  double distributions = 0;
};

using AttributionTickers = std::unordered_map<std::string, AttributionTicker>;

void replayOutOfOrderTickers(AttributionTickers &tickers, const std::vector<ExecutionOrder> &orders) {
  std::unordered_map<const AttributionTicker *, std::vector<std::size_t>> pending;
  for (std::size_t index = orders.size(); index-- > 0;) {
    const auto &entry = tickers.find(orders[index].ticker)->second;
    if (!entry.streamed && isCountedOrderStatus(orders[index].status))
      pending[&entry].push_back(index);
  }
  for (auto &[ticker, entry] : tickers) {
    if (entry.streamed)
      continue;
    auto &indices = pending[&entry];
    sortForReplay(indices, orders);
    entry.replay = AttributionReplay{};
    for (const std::size_t index : indices)
      entry.replay.apply(orders[index]);
  }
}

} // namespace

std::vector<PaperAttributionRow> PaperAttribution::calculate(const NativePortfolioState &state) {
  AttributionTickers tickers;
  for (const auto &position : state.positions) {
    auto &entry = tickers[position.ticker];
    if (!entry.position)
      entry.position = &position;
  }
  // Read from its end, a ledger's orders are mostly in replay order already, so each ticker is
  // replayed as its orders stream past; a ticker met out of order is replayed again after a sort.
  bool anyOutOfOrder = false;
  for (std::size_t index = state.orders.size(); index-- > 0;) {
    const ExecutionOrder &order = state.orders[index];
    auto &entry = tickers[order.ticker];
    if (!entry.streamed || !isCountedOrderStatus(order.status))
      continue;
    if (entry.lastCreatedAt && order.createdAt < *entry.lastCreatedAt) {
      entry.streamed = false;
      anyOutOfOrder = true;
      continue;
    }
    entry.lastCreatedAt = &order.createdAt;
    entry.replay.apply(order);
  }
  if (anyOutOfOrder)
    replayOutOfOrderTickers(tickers, state.orders);
  if (state.distributions)
    for (const auto &distribution : *state.distributions)
      tickers[distribution.ticker].distributions += distribution.cashAmount;

  std::vector<std::pair<const std::string, AttributionTicker> *> ordered;
  ordered.reserve(tickers.size());
  for (auto &entry : tickers)
    ordered.push_back(&entry);
  // Byte order of UTF-8 text is code-point order.
  std::sort(ordered.begin(), ordered.end(), [](const auto *a, const auto *b) { return a->first < b->first; });

  std::vector<PaperAttributionRow> rows;
  rows.reserve(ordered.size());
  for (auto *slot : ordered) {
    AttributionTicker &entry = slot->second;
    PaperAttributionRow row{.ticker = slot->first, .distributions = entry.distributions};
    double held = 0;
    if (entry.position) {
      held = entry.position->quantity;
      row.unrealized = held * (entry.position->currentPrice - entry.position->averageCost);
    }
    const auto &replay = entry.replay;
    if (replay.consistent && std::abs(replay.shares - held) <= kAttributionShareTolerance)
      row.realized = replay.realized;
    rows.push_back(std::move(row));
  }
  return rows;
}

} // namespace lv
