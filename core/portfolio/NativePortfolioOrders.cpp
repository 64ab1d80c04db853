// The ledger's connectors and orders, and the local simulator that fills market orders.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioError.hpp"

#include <algorithm>
#include <optional>
#include <cmath>
#include <utility>

namespace lv {

namespace {

// Keeps the connectors of the paper ledger and fills market orders against an observed price,
// without any outside broker. An order is checked, priced, checked again against the state as it
// then is, adjusted for splits and filled on a copy that is committed last. Because the ledger may
// change while the price is fetched, the epoch noted at the start must still match afterwards. The
// shortcut for paper orders only finds or creates a simulator connector and then goes through the
// same path.
constexpr std::size_t kListedOrderLimit = 50;
// Serves two measures: the cash shortfall that is forgiven as rounding, and the share count below
// which a position is treated as gone.
constexpr double kFillTolerance = 0.000001;

std::vector<TradingConnector>::const_iterator connectorWithID(const NativePortfolioState &state, std::string_view id) {
  return std::ranges::find_if(state.connectors, [&](const TradingConnector &c) { return c.id == id; });
}

// The executing connector of a request, or the failure that refuses it.
const TradingConnector &executingConnector(const NativePortfolioState &state, const std::string &id) {
  // The returned reference points into the given state, so it is good only while that state's
  // connector list is unchanged.
  const auto found = connectorWithID(state, id);
  if (found == state.connectors.end())
    throw NativePortfolioError::connectorNotFound(id);
  if (!NativePortfolioService::isLocalSimulator(*found))
    throw NativePortfolioError::unsupportedBroker(found->name);
  return *found;
}

// Accepts prices up to 30 minutes old, or up to 15 minutes ahead of the local clock to bear clock
// differences. A price observed at 12:00 can fill until 12:30.
bool isFillFresh(const NativePortfolioPrice &price, Date now) {
  const double age = unixSeconds(now) - unixSeconds(price.observedAt);
  return std::isfinite(price.price) && price.price > 0 && age >= -900 && age <= 1800;
}

// The note the user gave a held position; a hand-placed order on it keeps that note.
std::optional<std::string> heldNote(const NativePortfolioState &state, std::string_view ticker) {
  const auto held = std::ranges::find_if(state.positions, [&](const auto &p) { return p.ticker == ticker; });
  if (held == state.positions.end() || held->thesis.empty())
    return std::nullopt;
  return held->thesis;
}

} // namespace

// The platform is compared without regard to case, but the mode must be exactly "paper".
bool NativePortfolioService::isLocalSimulator(const TradingConnector &connector) {
  return lowerCased(connector.platform) == "local simulator" && connector.mode == "paper";
}

void NativePortfolioService::validateRequest(const ExecutionRequest &request) {
  if (request.orderType != "market" || (request.action != "buy" && request.action != "sell"))
    throw NativePortfolioError::invalidOrder("only cash buy/sell market orders are supported");
  const double quantity = request.quantity;
  // Same six-decimal test as for recorded holdings: 1.5 gives 1500000 and passes, while 0.0000005
  // gives 0.5 and is refused.
  const double micros = quantity * 1'000'000;
  if (!std::isfinite(quantity) || quantity <= 0 || quantity > 1'000'000 || std::abs(micros - std::round(micros)) > 0.001)
    throw NativePortfolioError::invalidOrder("quantity must be positive with at most six decimal places");
}

// Any action other than "buy" is treated as a sale, so validateRequest must have run first.
// Results are worked out in local values and checked before the state is touched.
void NativePortfolioService::applyFill(std::string_view ticker, const NativePortfolioPrice &price, double quantity,
                                       std::string_view action, std::string_view note, const std::string &createdAt,
                                       NativePortfolioState &state) {
  const double notional = price.price * quantity;
  const auto position = std::ranges::find_if(state.positions, [&](const auto &p) { return p.ticker == ticker; });
  const bool held = position != state.positions.end();
  const double heldQuantity = held ? position->quantity : 0;
  const double heldCost = held ? position->averageCost : 0;
  double quantityAfter = 0;
  double cashAfter = 0;
  if (action == "buy") {
    if (notional > state.cash + kFillTolerance)
      throw NativePortfolioError::insufficientCash(notional, state.cash);
    if (heldQuantity < 0)
      throw NativePortfolioError::invalidOrder("covering a short position is unsupported");
    quantityAfter = heldQuantity + quantity;
    cashAfter = state.cash - notional;
  } else {
    // Selling more than is held is refused, so a sale can never open a short position.
    if (!held || quantity > heldQuantity || heldQuantity <= 0)
      throw NativePortfolioError::insufficientPosition(std::string(ticker));
    quantityAfter = heldQuantity - quantity;
    cashAfter = state.cash + notional;
  }
  if (!std::isfinite(quantityAfter) || !std::isfinite(cashAfter) || cashAfter < -kFillTolerance)
    throw NativePortfolioError::invalidOrder("portfolio arithmetic overflow");
  // A purchase may overshoot the cash by up to the tolerance; the remainder is stored as zero, not
  // as a tiny negative.
  state.cash = std::max(cashAfter, 0.0);
  // Selling all 5 of 5 shares leaves nothing, so the position is removed. This also keeps the
  // average-cost division below away from a quantity near zero.
  if (std::abs(quantityAfter) < kFillTolerance) {
    if (held)
      state.positions.erase(position);
    return;
  }
  // Buying 10 at 120 on top of 10 at 100 averages to (1200 + 1000) / 20 = 110. A sale leaves the
  // average cost alone, since the remaining shares cost what they did before.
  NativePortfolioState::Position next{
      .ticker = std::string(ticker),
      .quantity = quantityAfter,
      .averageCost = action == "buy" ? (notional + heldQuantity * heldCost) / quantityAfter : heldCost,
      .currentPrice = price.price,
      .thesis = std::string(note),
      .updatedAt = createdAt,
      .priceObservedAt = formatIso8601(price.observedAt),
      .previousClose = price.previousClose,
      .splitBaselineAt = createdAt,
      .appliedSplitIDs = std::vector<std::string>{}};
  if (!held) {
    state.positions.push_back(std::move(next));
    return;
  }
  // The values set above suit a new position only. An existing one keeps its split baseline and
  // applied splits, so a fill does not make old shares look newly bought.
  next.splitBaselineAt = position->splitBaselineAt.value_or(position->updatedAt);
  next.appliedSplitIDs = position->appliedSplitIDs.value_or(std::vector<std::string>{});
  *position = std::move(next);
}

std::vector<ExecutionOrder> NativePortfolioService::orders() {
  const std::lock_guard lock(mutex_);
  std::vector<ExecutionOrder> listed = currentState().orders;
  // Newest first, by comparing the timestamp text. The sort is stable and new orders are inserted
  // at the front, so among equal timestamps the later one stays ahead.
  std::ranges::stable_sort(listed, std::ranges::greater{}, &ExecutionOrder::createdAt);
  // Shortens the returned copy only; the stored orders are untouched.
  if (listed.size() > kListedOrderLimit)
    listed.resize(kListedOrderLimit);
  return listed;
}

std::vector<TradingConnector> NativePortfolioService::connectors() {
  const std::lock_guard lock(mutex_);
  std::vector<TradingConnector> listed = currentState().connectors;
  std::ranges::stable_sort(listed, std::ranges::greater{}, &TradingConnector::updatedAt);
  return listed;
}

TradingConnector NativePortfolioService::createConnector(std::string_view name, std::string_view platform,
                                                         std::string_view mode, std::string_view accountLabel) {
  const std::lock_guard lock(mutex_);
  const std::string cleanName = trimmed(name);
  const std::string cleanPlatform = trimmed(platform);
  if (cleanName.empty())
    throw NativePortfolioError::invalidOrder("connector name is required");
  // Stricter than isLocalSimulator: after trimming, the platform must match in case as well, so
  // "local simulator" is refused here.
  if (cleanPlatform != "Local Simulator" || mode != "paper")
    throw NativePortfolioError::unsupportedBroker(cleanPlatform);
  TradingConnector connector{.id = prefixedId("cx-"),
                             .name = cleanName,
                             .platform = cleanPlatform,
                             .mode = std::string(mode),
                             .status = "configured",
                             .accountLabel = std::string(accountLabel),
                             .updatedAt = formatIso8601(now())};
  NativePortfolioState next = currentState();
  next.connectors.insert(next.connectors.begin(), connector);
  commit(std::move(next));
  return connector;
}

// Looks the connector up and returns a copy; nothing is contacted, changed or saved.
TradingConnector NativePortfolioService::syncConnector(std::string_view id) {
  const std::lock_guard lock(mutex_);
  const NativePortfolioState &state = currentState();
  const auto found = connectorWithID(state, id);
  if (found == state.connectors.end())
    throw NativePortfolioError::connectorNotFound(std::string(id));
  return *found;
}

NativePortfolioService::PlacedOrder NativePortfolioService::placeOrder(const ExecutionRequest &request) {
  // A unique_lock and not a lock_guard, because quoteUnlocked takes the lock object itself.
  std::unique_lock lock(mutex_);
  // Noted before the price request so that a switch of portfolio during it can be noticed.
  const std::int64_t epoch = ledgerEpoch_;
  const std::string ticker = validatedTicker(request.ticker);
  validateRequest(request);
  // Called only for its exceptions: an unknown or unsupported connector is refused before a price
  // is fetched.
  executingConnector(currentState(), request.connectorID);

  const NativePortfolioPrice price = quoteUnlocked(lock, ticker, true);

  // Reads the clock after the quote has arrived, so time spent waiting counts toward the price's
  // age.
  if (!isFillFresh(price, now()))
    throw NativePortfolioError::stalePrice(ticker);
  if (ledgerEpoch_ != epoch)
    throw NativePortfolioError::invalidOrder(
        "portfolio switched while acquiring the paper execution price; no order was placed");
  // Goes together with commitAddedOrders below, where the other changes here pair currentState
  // with commit; keep the two in step.
  NativePortfolioState next = currentStateWithoutOrders();
  // Looked up again in the fresh state, since the connector seen before the price request may no
  // longer be there.
  const std::string connectorID = executingConnector(next, request.connectorID).id;
  // Must come before the fill: shares counted before a split and a price quoted after it would
  // otherwise be mixed in one average cost.
  const std::int64_t splits = reconcileSplits(ticker, price, next);
  const std::string createdAt = formatIso8601(now());
  const std::string note = heldNote(next, ticker).value_or("Manual " + request.action + " via " + connectorID);
  // Both factors can be valid and the product still overflow, so the amount is checked before it
  // reaches cash.
  const double notional = price.price * request.quantity;
  if (!std::isfinite(notional) || notional <= 0)
    throw NativePortfolioError::invalidOrder("invalid order notional");
  applyFill(ticker, price, request.quantity, request.action, note, createdAt, next);
  ExecutionOrder order{.id = prefixedId("ord-"),
                       .connectorID = connectorID,
                       .ticker = ticker,
                       .action = request.action,
                       .quantity = request.quantity,
                       .orderType = "market",
                       .status = "filled",
                       .price = price.price,
                       .createdAt = createdAt,
                       .source = "local-paper-observed-5m"};
  // Stores a copy, because the order itself is moved into the result below.
  next.orders.insert(next.orders.begin(), order);
  commitAddedOrders(std::move(next));
  std::vector<std::string> warnings;
  if (splits > 0)
    warnings.push_back(ticker + ": split-adjusted virtual shares before order");
  return PlacedOrder{.order = std::move(order), .snapshot = snapshot(*state_, warnings, now())};
}

NativePortfolioService::PlacedOrder NativePortfolioService::placePaperOrder(std::string_view ticker,
                                                                            std::string_view action, double quantity) {
  std::string connectorID;
  {
    // The inner block ends the lock before placeOrder takes the mutex itself. If the ledger
    // changes between the two, placeOrder looks the connector up again and refuses if it is
    // missing.
    const std::lock_guard lock(mutex_);
    const NativePortfolioState &state = currentState();
    const auto simulator = std::ranges::find_if(state.connectors, &NativePortfolioService::isLocalSimulator);
    if (simulator != state.connectors.end()) {
      connectorID = simulator->id;
    } else {
      // Saved before the order is checked, so the default connector remains for next time even if
      // placeOrder then refuses the order.
      NativePortfolioState next = state;
      next.connectors.insert(next.connectors.begin(), TradingConnector{.id = "cx-native-paper",
                                                                       .name = "Local Paper Simulator",
                                                                       .platform = "Local Simulator",
                                                                       .mode = "paper",
                                                                       .status = "configured",
                                                                       .accountLabel = "Simulated paper account",
                                                                       .updatedAt = formatIso8601(now())});
      commit(std::move(next));
      connectorID = "cx-native-paper";
    }
  }
  return placeOrder(ExecutionRequest{.connectorID = connectorID,
                                     .ticker = std::string(ticker),
                                     .action = std::string(action),
                                     .quantity = quantity,
                                     .orderType = "market",
                                     .source = "manual",
                                     .confirmLive = false});
}

} // namespace lv
