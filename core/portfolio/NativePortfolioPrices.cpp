// Observed prices from market data, and the split events they carry applied to virtual shares.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/marketdata/SettingsMarketClient.hpp"
#include "core/portfolio/NativePortfolioError.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace lv {

namespace {

// Turns market candles into one observed price and applies the splits that come with it to a held
// position. The daily answer supplies the splits, the previous close and the start of the history,
// while the latest bar comes from either the daily or the five-minute answer. Reconciling then
// walks the splits after the position's baseline, adjusts shares and cost, and remembers each
// split by an identifier so that a repeated observation does not apply it twice. Data that leaves
// the share count in doubt raises an error instead of a guess.
constexpr double kSplitRatioLimit = 1000;

// A baseline in either internet date-time or full-date form.
std::optional<Date> splitBaselineDate(const std::string &text) {
  // The full instant is tried first, and a plain day is read as GMT. Text that fits neither gives
  // nothing, which reconcileSplits reports as a history gap.
  if (auto instant = parseIso8601(text))
    return instant;
  return parseDayGMT(text);
}

bool isUsableSplitTime(double seconds) {
  // These are the bounds of a 64-bit integer, needed because splitSecondsText casts to one and an
  // out-of-range cast is undefined. The upper bound is exclusive since 2^63 itself does not fit,
  // while -2^63 does.
  return std::isfinite(seconds) && seconds >= -9.223372036854775808e18 && seconds < 9.223372036854775808e18;
}

std::string splitSecondsText(double seconds) {
  return std::to_string(static_cast<std::int64_t>(std::trunc(seconds)));
}

} // namespace

NativePortfolioPrice NativePortfolioService::defaultObservedPrice(const std::string &ticker, bool intraday) {
  const std::shared_ptr<NativeMarketDataService> market = SettingsMarketClient::process().client();
  return observedPrice(*market, ticker, intraday);
}

NativePortfolioPrice NativePortfolioService::observedPrice(NativeMarketDataService &market, std::string_view ticker,
                                                           bool intraday) {
  // Fetched even for an intraday price, because the splits, previous close and history start are
  // taken from the daily bars.
  const MarketCandlesResponse daily = market.candles(ticker, "1d", std::numeric_limits<std::int64_t>::max());
  if (!intraday)
    return makeObservedPrice(ticker, daily, daily);
  const MarketCandlesResponse fiveMinute = market.candles(ticker, "5m", 5);
  return makeObservedPrice(ticker, daily, fiveMinute);
}

NativePortfolioPrice NativePortfolioService::makeObservedPrice(std::string_view ticker,
                                                               const MarketCandlesResponse &daily,
                                                               const MarketCandlesResponse &response) {
  // An absent currency is accepted; only a stated one other than USD is refused.
  if (daily.currency && *daily.currency != "USD")
    throw NativePortfolioError::invalidOrder("USD paper ledger cannot value " + std::string(ticker) + " quoted in " +
                                             *daily.currency);
  if (response.candles.empty())
    throw NativePortfolioError::stalePrice(std::string(ticker));
  const MarketCandle &latest = response.candles.back();
  const std::optional<Date> observedAt = parseIso8601(latest.date);
  if (!observedAt)
    throw NativePortfolioError::stalePrice(std::string(ticker));
  const std::optional<Date> historyStart =
      daily.candles.empty() ? std::nullopt : parseIso8601(daily.candles.front().date);
  // Insisting on a start here means that prices built by this method always go through the
  // coverage check in reconcileSplits.
  if (!historyStart)
    throw NativePortfolioError::stalePrice(std::string(ticker));
  NativePortfolioPrice price{.price = latest.close,
                             .observedAt = *observedAt,
                             .previousClose = std::nullopt,
                             .splits = daily.splits.value_or(std::vector<MarketSplit>{}),
                             .historyStart = historyStart};
  // Taken from the daily bars even for an intraday price: closes of 10, 11 and 12 give 11. A
  // single bar leaves it absent.
  if (daily.candles.size() >= 2)
    price.previousClose = daily.candles[daily.candles.size() - 2].close;
  return price;
}

std::string NativePortfolioService::splitIdentifier(const MarketSplit &split) {
  return splitSecondsText(unixSeconds(split.date)) + "|" + shortestDoubleText(split.ratio);
}

// Edits the state in place and may throw after some splits were applied, so callers pass a working
// copy and drop it on failure.
std::int64_t NativePortfolioService::reconcileSplits(std::string_view ticker, const NativePortfolioPrice &observed,
                                                     NativePortfolioState &state) {
  const auto position = std::ranges::find_if(state.positions, [&](const auto &p) { return p.ticker == ticker; });
  if (position == state.positions.end())
    return 0;
  const auto historyGap = [&] { return NativePortfolioError::corporateActionHistory(std::string(ticker)); };
  std::string baselineText = position->splitBaselineAt.value_or(position->updatedAt);
  const std::optional<Date> baseline = splitBaselineDate(baselineText);
  if (!baseline)
    throw historyGap();
  // A split between the baseline and the first known bar would go unseen, so the position cannot
  // be adjusted with certainty.
  if (observed.historyStart && *baseline < *observed.historyStart)
    throw historyGap();
  std::vector<std::string> applied = position->appliedSplitIDs.value_or(std::vector<std::string>{});
  std::int64_t count = 0;
  for (const MarketSplit &split : observed.splits) {
    // The window excludes the baseline instant and includes the observation's. A split later than
    // the observed bar waits for a later observation.
    if (!(split.date > *baseline) || split.date > observed.observedAt)
      continue;
    const double seconds = unixSeconds(split.date);
    if (!std::isfinite(split.ratio) || split.ratio <= 0 || split.ratio > kSplitRatioLimit || !isUsableSplitTime(seconds))
      throw historyGap();
    const std::string identifier = splitIdentifier(split);
    if (std::ranges::find(applied, identifier) != applied.end())
      continue;
    const std::string sameTime = splitSecondsText(seconds) + "|";
    // The same second is already recorded with another ratio, so applying this one too would
    // adjust the shares twice for what may be one event.
    if (std::ranges::any_of(applied, [&](const std::string &id) { return id.starts_with(sameTime); }))
      throw historyGap();
    // Total cost is preserved: 10 shares at 200 with ratio 4 become 40 shares at 50, still 2000 in
    // all, and the order below records a change of 30.
    const double quantity = split.ratio * position->quantity;
    const double averageCost = position->averageCost / split.ratio;
    if (!std::isfinite(quantity) || quantity <= 0 || !std::isfinite(averageCost) || averageCost <= 0)
      throw historyGap();
    const double change = std::abs(quantity - position->quantity);
    position->quantity = quantity;
    position->averageCost = averageCost;
    applied.push_back(identifier);
    // Placed at the front and dated at the split itself, not at the time it was noticed.
    state.orders.insert(state.orders.begin(),
                        ExecutionOrder{.id = prefixedId("split-"),
                                       .connectorID = "cx-native-paper",
                                       .ticker = std::string(ticker),
                                       .action = "split",
                                       .quantity = change,
                                       .orderType = "corporate-action",
                                       .status = "adjusted",
                                       .price = 0,
                                       .createdAt = formatIso8601(split.date),
                                       .source = "Yahoo Finance split ratio " + shortestDoubleText(split.ratio)});
    ++count;
  }
  // Written even when no split applied. This pins a baseline that fell back to updatedAt, so a
  // later update of the position cannot move it past a split not yet seen.
  position->splitBaselineAt = std::move(baselineText);
  position->appliedSplitIDs = std::move(applied);
  return count;
}

} // namespace lv
