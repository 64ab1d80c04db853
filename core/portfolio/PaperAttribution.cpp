// Average-cost replay of recorded trades; nothing is assumed for shares no buy explains.
#include "core/portfolio/PaperAttribution.hpp"

#include "core/portfolio/LedgerReplay.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <unordered_map>
#include <optional>
#include <string>

namespace lv {

namespace {

constexpr double kAttributionShareTolerance = 0.000001;

struct AttributionTicker {
  std::vector<std::size_t> counted; // indices into orders
  const NativePortfolioState::Position *position = nullptr;
  double distributions = 0;
};

// The realized P&L of one ticker's counted orders in replay order, with the shares they leave;
// nothing once an order fails its checks.
struct AttributionReplay {
  double shares = 0;
  double cost = 0;
  double realized = 0;
};

std::optional<AttributionReplay> replayAverageCost(const std::vector<std::size_t> &indices,
                                                   const std::vector<ExecutionOrder> &orders) {
  AttributionReplay replay;
  for (const std::size_t index : indices) {
    const ExecutionOrder &order = orders[index];
    if (!std::isfinite(order.quantity) || !std::isfinite(order.price) || order.quantity < 0)
      return std::nullopt;
    if (order.action == "buy") {
      if (order.price <= 0)
        return std::nullopt;
      replay.shares += order.quantity;
      replay.cost += order.quantity * order.price;
    } else if (order.action == "sell") {
      if (replay.shares <= 0 || order.quantity > replay.shares || order.price <= 0)
        return std::nullopt;
      const double average = replay.cost / replay.shares;
      replay.realized += order.quantity * (order.price - average);
      replay.cost -= average * order.quantity;
      replay.shares -= order.quantity;
    } else if (order.action == "split") {
      const auto ratio = splitRatioOf(order.source);
      if (!ratio)
        return std::nullopt;
      replay.shares *= *ratio;
    } else {
      return std::nullopt;
    }
  }
  return replay;
}

} // namespace

std::vector<PaperAttributionRow> PaperAttribution::calculate(const NativePortfolioState &state) {
  std::unordered_map<std::string, AttributionTicker> tickers;
  for (const auto &position : state.positions) {
    auto &entry = tickers[position.ticker];
    if (!entry.position)
      entry.position = &position;
  }
  // Walking the newest-first list from its end lets each ticker's indices arrive oldest entry first.
  for (std::size_t index = state.orders.size(); index-- > 0;) {
    const ExecutionOrder &order = state.orders[index];
    auto &entry = tickers[order.ticker];
    if (isCountedOrderStatus(order.status))
      entry.counted.push_back(index);
  }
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
    const std::string &ticker = slot->first;
    AttributionTicker &entry = slot->second;
    PaperAttributionRow row{.ticker = ticker, .distributions = entry.distributions};
    double held = 0;
    if (entry.position) {
      held = entry.position->quantity;
      row.unrealized = held * (entry.position->currentPrice - entry.position->averageCost);
    }
    sortForReplay(entry.counted, state.orders);
    const auto replay = replayAverageCost(entry.counted, state.orders);
    if (replay && std::abs(replay->shares - held) <= kAttributionShareTolerance)
      row.realized = replay->realized;
    rows.push_back(std::move(row));
  }
  return rows;
}

} // namespace lv
