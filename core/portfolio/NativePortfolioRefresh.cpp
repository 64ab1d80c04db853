// Re-pricing the whole ledger at fresh observations, and a research run's decisions as paper fills.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/EnumText.hpp"
#include "core/foundation/Ids.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/records/SharedEnums.hpp"
#include "core/research/RecommendationRecords.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace lv {

namespace {

// A valuation observation may be 15 minutes ahead of the clock and at most five days old.
bool isValuationFresh(const NativePortfolioPrice &price, Date now) {
  // Age is negative for a bar ahead of the clock: one 10 minutes ahead gives -600 and passes,
  // while one six days old gives 518400 and fails.
  const double age = unixSeconds(now) - unixSeconds(price.observedAt);
  return std::isfinite(price.price) && price.price > 0 && age >= -900 && age <= 432'000;
}

// A refresh places no order, so a stale price is told without the order sentence's "was not placed".
std::string refreshWarningText(const std::exception &error) {
  // The pointer cast yields null for other error types, which then keep their own message.
  const auto *ledger = dynamic_cast<const NativePortfolioError *>(&error);
  if (ledger && ledger->kind == NativePortfolioError::Kind::stalePrice)
    return "No recent observed price for " + ledger->text + ".";
  return error.what();
}

// An execution observation may be 15 minutes ahead of the clock and at most 30 minutes old.
bool isRunFillFresh(const NativePortfolioPrice &price, Date now) {
  // The age counts from the start of the bar, so a five-minute bar has already used up part of the
  // limit when it closes. A bar begun 25 minutes ago gives 1500 and passes.
  const double age = unixSeconds(now) - unixSeconds(price.observedAt);
  return std::isfinite(price.price) && price.price > 0 && age >= -900 && age <= 1800;
}

std::string refreshBenchmarkTicker(const NativePortfolioState &state) {
  // Reads the profile without a check, so call this only when the state has one.
  return state.profile->benchmark.value_or("SPY");
}

// Keeps one observation per UTC day: the day's last complete refresh replaces its earlier one.
void keepDailyObservation(NativePortfolioState &state, PaperEquityObservation observation) {
  std::vector<PaperEquityObservation> observations = state.equityObservations.value_or(std::vector<PaperEquityObservation>{});
  // The first ten characters of the ISO text are the date, as in 2024-05-01.
  const std::string day = observation.observedAt.substr(0, 10);
  // Searched from the back, where new days are appended. A match is replaced in place, so the list
  // keeps its order and length.
  const auto sameDay = std::find_if(observations.rbegin(), observations.rend(), [&](const PaperEquityObservation &o) {
    return o.observedAt.substr(0, 10) == day;
  });
  if (sameDay != observations.rend())
    *sameDay = std::move(observation);
  else
    observations.push_back(std::move(observation));
  state.equityObservations = std::move(observations);
}

bool isActionableRecommendation(RecommendationAction action) {
  // Short and cover count as actionable although importRun cannot fill them, so that it refuses
  // them with a reason instead of passing over them silently.
  return action == RecommendationAction::buy || action == RecommendationAction::sell ||
         action == RecommendationAction::short_ || action == RecommendationAction::cover;
}

std::string recommendationActionText(RecommendationAction action) { return std::string(toRaw(action)); }

} // namespace

PortfolioSnapshot NativePortfolioService::refreshPortfolio() {
  // The mutex is taken here, but refreshLocked gives it up around each quote, so other calls can
  // run in the middle of a refresh.
  std::unique_lock lock(mutex_);
  return refreshLocked(lock).snapshot;
}

// Expects the lock held and returns with it held. Prices are gathered first, with the lock
// released during quotes; then the ledger is read again, changed as a copy and committed in one
// step. A failed quote becomes a warning, while an error after the quotes leaves the stored ledger
// unchanged.
NativePortfolioService::RefreshOutcome NativePortfolioService::refreshLocked(std::unique_lock<std::mutex> &lock) {
  // Compared again after the quotes, to notice that another portfolio was selected while the lock
  // was free.
  const std::int64_t epoch = ledgerEpoch_;
  // The names are copied because the positions may change during the unlocked quotes.
  std::vector<std::string> tickers;
  for (const auto &position : currentState().positions)
    tickers.push_back(position.ticker);
  std::map<std::string, NativePortfolioPrice, std::less<>> prices;
  std::optional<NativePortfolioPrice> benchmark;
  std::vector<std::string> warnings;
  std::optional<std::size_t> benchmarkWarning; // its index in `warnings`

  for (const std::string &ticker : tickers) {
    try {
      NativePortfolioPrice price = quoteUnlocked(lock, ticker, false);
      if (!isValuationFresh(price, now()))
        throw NativePortfolioError::stalePrice(ticker);
      prices.insert_or_assign(ticker, std::move(price));
    } catch (const std::exception &error) {
      // A quote can throw while the lock is released, whereas the stale error above is thrown with
      // it held. Either way the loop must go on with the lock owned.
      if (!lock.owns_lock())
        lock.lock();
      warnings.push_back(ticker + ": " + refreshWarningText(error));
    }
  }
  if (const NativePortfolioState &state = currentState(); state.profile) {
    // Copied before the quote, as the reference to the state must not be relied on once the lock
    // has been released.
    const std::string ticker = refreshBenchmarkTicker(state);
    try {
      NativePortfolioPrice price = quoteUnlocked(lock, ticker, false);
      if (!isValuationFresh(price, now()))
        throw NativePortfolioError::stalePrice(ticker);
      benchmark = std::move(price);
    } catch (const std::exception &error) {
      if (!lock.owns_lock())
        lock.lock();
      // Taken before the push, so it is the index the new warning will get: with two warnings
      // present it is 2.
      benchmarkWarning = warnings.size();
      warnings.push_back("Benchmark observation unavailable: " + refreshWarningText(error));
    }
  }
  if (ledgerEpoch_ != epoch)
    throw NativePortfolioError::invalidSetup("portfolio switched during price refresh; retry on the selected portfolio");

  // Read now and not at the start, so that changes committed during the quotes are kept. A
  // position opened meanwhile has no price here and is passed over.
  NativePortfolioState next = currentState();
  for (std::size_t index = 0; index < next.positions.size(); ++index) {
    const std::string ticker = next.positions[index].ticker;
    const auto found = prices.find(ticker);
    if (found == prices.end())
      continue;
    const NativePortfolioPrice &price = found->second;
    const auto &stored = next.positions[index].priceObservedAt;
    const std::optional<Date> previous = stored ? parseIso8601(*stored) : std::nullopt;
    // An observation older than the stored one must not roll the price back; an equally old one
    // still updates it.
    if (previous && price.observedAt < *previous)
      continue;
    // Runs before the price is written so that share count and price end up on the same side of a
    // split. An error here ends the whole refresh, unlike a failed quote.
    if (const std::int64_t applied = reconcileSplits(ticker, price, next); applied > 0)
      warnings.push_back(ticker + ": " + std::to_string(applied) +
                         " observed split event(s) adjusted virtual shares and cost basis");
    // reconcileSplits reconciles the first position of the ticker, so re-find this one by index.
    auto &position = next.positions[index];
    position.currentPrice = price.price;
    position.priceObservedAt = formatIso8601(price.observedAt);
    position.previousClose = price.previousClose;
  }
  // One failed quote means no equity observation for this refresh, so a total resting on an
  // unrefreshed price is not recorded. With no tickers the test is true, and a ledger holding only
  // cash still gets its observation.
  const bool everyTickerPriced =
      std::ranges::all_of(tickers, [&](const std::string &ticker) { return prices.contains(ticker); });
  if (next.profile && everyTickerPriced) {
    // Valued on the working copy, after the new prices and splits but before the commit.
    const PortfolioSnapshot valued = snapshot(next, warnings, now());
    const Date observedAt = now();
    keepDailyObservation(
        next, PaperEquityObservation{
                  .id = uuidUpper(),
                  .observedAt = formatIso8601(observedAt),
                  .equity = valued.equity,
                  .cash = valued.cash,
                  .source = "Observed holdings; provider warnings: " + std::to_string(warnings.size()),
                  .benchmarkPrice = benchmark ? std::optional(benchmark->price) : std::nullopt,
                  .benchmarkObservedAt = benchmark ? std::optional(formatIso8601(benchmark->observedAt)) : std::nullopt,
                  .benchmarkTicker = refreshBenchmarkTicker(next)});
  }
  std::vector<std::string> ledgerWarnings = warnings;
  // Removes only the benchmark's entry, so these warnings concern the holdings alone while the
  // snapshot still shows all of them. The index is still right because later warnings were added
  // behind it.
  if (benchmarkWarning)
    ledgerWarnings.erase(ledgerWarnings.begin() + static_cast<std::ptrdiff_t>(*benchmarkWarning));
  // With no price and no profile nothing in the copy has changed, so the file is not written.
  if (!prices.empty() || next.profile) {
    commit(std::move(next), NativePortfolioPersistence::Writer::program);
    // The working copy was moved into the commit, so the snapshot is taken from the committed
    // state.
    return RefreshOutcome{.snapshot = snapshot(*state_, warnings, now()), .ledgerWarnings = std::move(ledgerWarnings)};
  }
  return RefreshOutcome{.snapshot = snapshot(next, warnings, now()), .ledgerWarnings = std::move(ledgerWarnings)};
}

// Imports a run entirely or not at all: the fills go into a copy of the ledger that is committed
// once at the end, so an error before that leaves the stored ledger as it was.
PortfolioSnapshot NativePortfolioService::importRun(const RunDetail &run) {
  std::unique_lock lock(mutex_);
  const std::int64_t epoch = ledgerEpoch_;
  if (run.runID.empty())
    throw NativePortfolioError::invalidOrder("run ID is missing");
  // An early refusal that saves the quotes for a run already imported. It is repeated below
  // because the lock is released in between.
  if (const auto &imported = currentState().importedRunIDs; std::ranges::find(imported, run.runID) != imported.end())
    throw NativePortfolioError::duplicateImport(run.runID);
  // Covers the whole run before any filtering, so an action that could not be read is reported
  // even if its fallback would not count as actionable.
  for (const Recommendation &recommendation : run.recommendations)
    if (recommendation.decodedActionFallback)
      throw NativePortfolioError::invalidOrder("unrecognized recommendation action " +
                                               *recommendation.decodedActionFallback);
  // Points into the caller's run, which must stay alive and unchanged until the import returns.
  struct RunFill {
    const Recommendation *recommendation;
    std::string ticker;
  };
  std::vector<RunFill> fills;
  for (const Recommendation &recommendation : run.recommendations)
    if (isActionableRecommendation(recommendation.action))
      fills.push_back(RunFill{.recommendation = &recommendation, .ticker = {}});
  if (fills.empty())
    throw NativePortfolioError::invalidOrder("This run contains no buy or sell action to import");

  // Holds one price per ticker, so two recommendations for the same ticker fill at the same
  // observation.
  std::vector<std::pair<std::string, NativePortfolioPrice>> prices; // first-seen order
  for (RunFill &fill : fills) {
    fill.ticker = validatedTicker(fill.recommendation->ticker);
    const RecommendationAction action = fill.recommendation->action;
    // One short or cover refuses the whole run, even when its other decisions could be filled.
    if (action != RecommendationAction::buy && action != RecommendationAction::sell)
      throw NativePortfolioError::invalidOrder(recommendationActionText(action) +
                                               " requires margin trading, which is unavailable");
    if (fill.recommendation->quantity < 1)
      throw NativePortfolioError::invalidOrder(fill.ticker + " quantity must be positive");
    // Reached only after this recommendation's own action and quantity checks, so a repeated
    // ticker skips the quote but not the validation.
    if (std::ranges::any_of(prices, [&](const auto &entry) { return entry.first == fill.ticker; }))
      continue;
    NativePortfolioPrice price = quoteUnlocked(lock, fill.ticker, true);
    if (!isRunFillFresh(price, now()))
      throw NativePortfolioError::stalePrice(fill.ticker);
    prices.emplace_back(fill.ticker, std::move(price));
  }

  if (ledgerEpoch_ != epoch)
    throw NativePortfolioError::invalidOrder("portfolio switched during run import; no order was placed");
  NativePortfolioState next = currentState();
  // Another call may have imported the same run while the lock was free, and a second set of fills
  // would count its trades twice.
  if (std::ranges::find(next.importedRunIDs, run.runID) != next.importedRunIDs.end())
    throw NativePortfolioError::duplicateImport(run.runID);
  const auto simulator = std::ranges::find_if(next.connectors, &NativePortfolioService::isLocalSimulator);
  if (simulator == next.connectors.end())
    throw NativePortfolioError::connectorNotFound("Local Simulator");
  const std::string connectorID = simulator->id;
  // One stamp for the whole run, so its orders share the same creation time.
  const std::string createdAt = formatIso8601(now());
  std::vector<std::string> warnings;
  // Splits are settled before any fill, so the run's quantities meet adjusted shares: 10 held
  // shares with a 4 for 1 split count as 40 when a sell is applied.
  for (const auto &[ticker, price] : prices)
    if (reconcileSplits(ticker, price, next) > 0)
      warnings.push_back(ticker + ": split-adjusted virtual shares before import");
  // Fills follow the order of the run, each working on the state the previous one left.
  for (const RunFill &fill : fills) {
    const NativePortfolioPrice &price =
        std::ranges::find_if(prices, [&](const auto &entry) { return entry.first == fill.ticker; })->second;
    // The quantity was checked to be at least 1 above, so what remains to catch here is a product
    // that overflows to infinity.
    const auto quantity = static_cast<double>(fill.recommendation->quantity);
    const double notional = price.price * quantity;
    if (!std::isfinite(notional) || notional <= 0)
      throw NativePortfolioError::invalidOrder("invalid order notional");
    const std::string action = recommendationActionText(fill.recommendation->action);
    applyFill(fill.ticker, price, quantity, action, fill.recommendation->reasoning, createdAt, next);
    // Inserted at the front, so the last fill of the run ends up first in the list.
    next.orders.insert(next.orders.begin(), ExecutionOrder{.id = prefixedId("ord-"),
                                                           .connectorID = connectorID,
                                                           .ticker = fill.ticker,
                                                           .action = action,
                                                           .quantity = quantity,
                                                           .orderType = "market",
                                                           .status = "filled",
                                                           .price = price.price,
                                                           .createdAt = createdAt,
                                                           .source = "research-run:" + run.runID});
  }
  // Part of the same commit as the fills, so the trades and the mark that blocks a second import
  // are handed over together.
  next.importedRunIDs.push_back(run.runID);
  commit(std::move(next), NativePortfolioPersistence::Writer::program);
  return snapshot(*state_, warnings, now());
}

} // namespace lv
