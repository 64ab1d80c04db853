// Ex-date share replay of one ticker, proved against the position the ledger records today.
#include "core/portfolio/DividendEntitlement.hpp"

#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/portfolio/LedgerReplay.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace lv {

namespace {

// Replays one ticker's counted orders into two running totals: shares held up to now, and shares
// that count for the dividend. The first total serves as proof, since the second is returned only
// when the first agrees with the recorded position. Both overloads of shares check the
// declaration, then the capital baseline, then run the same replay; they differ only in where the
// order indexes come from.
constexpr double kEntitlementShareTolerance = 0.000001;
// Market fills count on the exchange's calendar day, wherever the process runs.
constexpr std::string_view kEntitlementExchangeZone = "America/New_York";

void requireCapitalBaseline(const DividendDeclaration &declaration, const NativePortfolioState &state) {
  const auto refuse = [] { return SelectionError::invalid("Payment predates this portfolio's capital baseline."); };
  if (!state.profile)
    throw refuse();
  const auto baseline = SelectionDates::parse(state.profile->createdAt);
  if (!baseline || !SelectionDates::parse(declaration.paidAt))
    throw refuse();
  // Compares day texts, which sort by date when written year-month-day. A payment on the
  // baseline's own GMT day passes; one dated the day before is refused.
  if (declaration.paidAt.substr(0, 10) < formatDayGMT(*baseline))
    throw refuse();
}

// A recorded lot keeps the day the user typed; any other order counts on its New York day.
std::string entitlementTradeDay(const ExecutionOrder &order, Date instant) {
  if (order.status == "recorded")
    return order.createdAt.substr(0, 10);
  // The zone decides orders near midnight: 02:00 GMT on 5 March is still 4 March in New York, so a
  // buy then precedes an ex-date of 5 March.
  return formatDayInZone(instant, kEntitlementExchangeZone);
}

// Replays one ticker's counted orders, given in replay order.
double replayEntitlement(const DividendDeclaration &declaration, const NativePortfolioState &state,
                         const std::vector<std::size_t> &replay, Date now) {
  double held = 0;
  double eligible = 0;
  for (const std::size_t index : replay) {
    const ExecutionOrder &order = state.orders[index];
    const auto instant = SelectionDates::parse(order.createdAt);
    if (!instant || *instant > now || !std::isfinite(order.quantity) || order.quantity < 0)
      throw SelectionError::invalid("Invalid or future trade in dividend entitlement history.");
    if (order.action == "buy") {
      held += order.quantity;
      // Strictly before: with 100 shares bought earlier and 50 bought on the ex-date, held is 150
      // and eligible stays 100.
      if (entitlementTradeDay(order, *instant) < declaration.exDate)
        eligible += order.quantity;
    } else if (order.action == "sell") {
      if (order.quantity - held > kEntitlementShareTolerance)
        throw SelectionError::invalid("Dividend opening lots are missing.");
      held -= order.quantity;
      if (entitlementTradeDay(order, *instant) < declaration.exDate)
        eligible -= order.quantity;
    } else if (order.action == "split") {
      const auto ratio = splitRatioOf(order.source);
      if (!ratio)
        throw SelectionError::invalid("Split ratio is missing from entitlement history.");
      held *= *ratio;
      // Unlike trades, a split on the ex-date itself counts: 100 eligible shares become 200 under
      // a ratio of 2. A later split changes held alone.
      if (entitlementTradeDay(order, *instant) <= declaration.exDate)
        eligible *= *ratio;
    } else {
      throw SelectionError::invalid("Unsupported action in dividend history.");
    }
  }

  double recorded = 0;
  for (const auto &position : state.positions) {
    if (position.ticker == declaration.ticker) {
      recorded = position.quantity;
      break;
    }
  }
  // Written as a negated comparison so that a NaN difference is refused too. A ticker without a
  // position has recorded 0, so a fully sold holding still reconciles.
  if (!(std::abs(held - recorded) <= kEntitlementShareTolerance) || !std::isfinite(eligible) ||
      eligible < -kEntitlementShareTolerance)
    throw SelectionError::invalid("Dividend entitlement cannot reconcile to the current recorded share count.");
  return eligible <= 0 ? 0.0 : eligible;
}

} // namespace

double DividendEntitlement::shares(const DividendDeclaration &declaration, const NativePortfolioState &state,
                                   Date now) {
  declaration.validate(now);
  requireCapitalBaseline(declaration, state);
  std::vector<std::size_t> selected;
  for (std::size_t index = state.orders.size(); index-- > 0;) {
    const ExecutionOrder &order = state.orders[index];
    if (order.ticker == declaration.ticker && isCountedOrderStatus(order.status))
      selected.push_back(index);
  }
  // The replay depends on this order: a sell met before its buy would be refused as missing
  // opening lots.
  sortForReplay(selected, state.orders);
  return replayEntitlement(declaration, state, selected, now);
}

// The group's indexes are applied to state.orders, so the groups must be rebuilt whenever orders
// are added, removed or moved.
double DividendEntitlement::shares(const DividendDeclaration &declaration, const NativePortfolioState &state,
                                   const CountedOrderGroups &groups, Date now) {
  declaration.validate(now);
  requireCapitalBaseline(declaration, state);
  return replayEntitlement(declaration, state, groups.of(declaration.ticker), now);
}

} // namespace lv
