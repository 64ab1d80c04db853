// Measures a company of a saved selection run, and its benchmark, once the run's horizon has passed.
#include "core/notebook/PaperSelectionFollowUp.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace lv {

namespace {

// Compares the close saved with a selection run against later market bars, for one company and the
// run's benchmark. evaluate takes the newest saved close as the entry, moves its date forward by
// the run's horizon and, if that moment is still ahead, returns a pending observation without
// touching the market service. Otherwise it fetches daily bars for both, checks currencies and
// share splits, and fills in the exit prices last. Bars are expected oldest first, since one
// helper searches from the front and the other from the back.
constexpr std::int64_t kFollowUpHistoryDays = 3650;

// Floors instead of truncating, so instants before 1970 keep their own day: 1969-12-31T18:00Z
// gives 1969-12-31, where truncation toward zero would give 1970-01-01.
std::chrono::sys_days utcDay(Date instant) {
  return std::chrono::floor<std::chrono::days>(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(instant));
}

bool splitWithin(const std::optional<std::vector<MarketSplit>> &splits, Date entry, Date now) {
  if (!splits)
    return false;
  return std::any_of(splits->begin(), splits->end(),
                     [&](const MarketSplit &split) { return split.date > entry && split.date <= now; });
}

// The first readable bar at or after the maturity and not after now.
const MarketCandle *horizonCandle(const std::vector<MarketCandle> &candles, Date maturity, Date now) {
  // Taking the first match gives the earliest bar only while the list runs oldest first. The
  // returned pointer refers into the caller's list, which must outlive it.
  for (const MarketCandle &candle : candles) {
    const auto date = SelectionDates::parse(candle.date);
    if (date && *date >= maturity && *date <= now)
      return &candle;
  }
  return nullptr;
}

// The newest bar whose UTC day is on or before the entry day: a daily bar opens later on the day
// whose close it carries, so instants would pick the day before.
const MarketCandle *benchmarkEntryCandle(const std::vector<MarketCandle> &candles, Date entry) {
  const std::chrono::sys_days entryDay = utcDay(entry);
  for (auto candle = candles.rbegin(); candle != candles.rend(); ++candle) {
    const auto date = SelectionDates::parse(candle->date);
    if (date && utcDay(*date) <= entryDay)
      return &*candle;
  }
  return nullptr;
}

} // namespace

PaperSelectionFollowUp::PaperSelectionFollowUp(NativeMarketDataService &market) : market_(market) {}

// Counts months from year 0, adds, converts back and then restores the time of day. For 2024-01-31
// plus 1 month: index 24288, target 24289, year 2024, month 2; day 31 does not exist there, so the
// result is 2024-02-29.
std::optional<Date> PaperSelectionFollowUp::addingMonthsUTC(Date entry, std::int64_t months) {
  const std::chrono::sys_days day = utcDay(entry);
  const Date midnight = std::chrono::time_point_cast<Date::duration>(day);
  const Date::duration timeOfDay = entry - midnight;
  const date::year_month_day ymd{date::sys_days(day.time_since_epoch())};
  const std::int64_t monthIndex =
      static_cast<std::int64_t>(static_cast<int>(ymd.year())) * 12 + static_cast<unsigned>(ymd.month()) - 1;
  constexpr std::int64_t kMonthsLimit = 1'000'000'000;
  // Bounded before the addition below, so the sum cannot overflow.
  if (months > kMonthsLimit || months < -kMonthsLimit)
    return std::nullopt;
  const std::int64_t target = monthIndex + months;
  // Rounds down for negative targets too: -1 gives year -1 and month 12, while plain division
  // would give year 0 and month 0.
  const std::int64_t year = target >= 0 ? target / 12 : -((-target + 11) / 12);
  const std::int64_t month = target - year * 12 + 1;
  // Checked while still 64 bits wide, before the cast to int could change the value.
  if (year < static_cast<int>(date::year::min()) || year > static_cast<int>(date::year::max()))
    return std::nullopt;
  date::year_month_day moved{date::year(static_cast<int>(year)), date::month(static_cast<unsigned>(month)), ymd.day()};
  if (!moved.ok())
    moved = date::year_month_day_last(moved.year(), date::month_day_last(moved.month()));
  if (!moved.ok())
    return std::nullopt;
  const date::sys_days movedDay{moved};
  return std::chrono::time_point_cast<Date::duration>(std::chrono::sys_days(movedDay.time_since_epoch())) + timeOfDay;
}

PaperObservation PaperSelectionFollowUp::evaluate(const SelectionRun &run, const std::string &ticker, Date now) {
  const auto snapshot = std::find_if(run.snapshots.begin(), run.snapshots.end(),
                                     [&](const SelectionSnapshot &candidate) { return candidate.ticker == ticker; });
  std::vector<SelectionFact> closes;
  if (snapshot != run.snapshots.end())
    std::copy_if(snapshot->facts.begin(), snapshot->facts.end(), std::back_inserter(closes),
                 [](const SelectionFact &fact) { return fact.conceptName == "close"; });
  // Newest period first; among equal periods the first saved fact stays in front and supplies the
  // entry.
  std::stable_sort(closes.begin(), closes.end(),
                   [](const SelectionFact &a, const SelectionFact &b) { return a.periodEnd > b.periodEnd; });
  const auto entryDate = closes.empty() ? std::nullopt : SelectionDates::parse(closes.front().periodEnd);
  // An unknown ticker left closes empty and so ends here too, like a missing price. Past this
  // throw, snapshot is a valid iterator and is dereferenced below. The negated comparison also
  // turns away NaN.
  if (!entryDate || !(closes.front().value > 0))
    throw SelectionError::invalid("No observed entry price in the saved run.");
  const double entryPrice = closes.front().value;

  const auto maturity = addingMonthsUTC(*entryDate, run.request.horizonMonths);
  if (!maturity)
    throw SelectionError::invalid("Invalid review horizon.");

  PaperObservation observation;
  observation.id = uuidUpper();
  observation.runID = run.id;
  observation.ticker = ticker;
  observation.observedAt = formatIso8601(now);
  observation.entryPrice = entryPrice;
  // At the exact maturity instant the run already counts as mature and is measured.
  if (now < *maturity) {
    observation.status = "pending";
    observation.detail =
        "Horizon matures on " + formatIso8601(*maturity).substr(0, 10) + "; no future return is fabricated.";
    return observation;
  }

  const MarketCandlesResponse company = market_.candles(ticker, "1d", kFollowUpHistoryDays);
  if (company.currency != snapshot->currency)
    throw SelectionError::invalid("Follow-up currency mismatch.");
  // A split changes what one share is: after a two-for-one split a price of 100 becomes about 50
  // and would read as a 50% loss. The window runs to now, not to the exit bar.
  if (splitWithin(company.splits, *entryDate, now))
    throw SelectionError::invalid(
        "A share split crossed this observation horizon; reconcile the entry share basis before calculating a return.");
  const MarketCandle *exit = horizonCandle(company.candles, *maturity, now);
  if (exit == nullptr || !std::isfinite(exit->close) || !(exit->close > 0))
    throw SelectionError::invalid("Provider has no observed horizon price yet.");

  const MarketCandlesResponse benchmark = market_.candles(run.request.benchmark, "1d", kFollowUpHistoryDays);
  if (benchmark.currency != snapshot->currency)
    throw SelectionError::invalid("Benchmark currency mismatch.");
  // Both benchmark prices come from the fetched bars, unlike the company's entry, which comes from
  // the saved run.
  const MarketCandle *benchmarkEntry = benchmarkEntryCandle(benchmark.candles, *entryDate);
  const MarketCandle *benchmarkExit = horizonCandle(benchmark.candles, *maturity, now);
  if (benchmarkEntry == nullptr || benchmarkExit == nullptr || !(benchmarkEntry->close > 0) ||
      !(benchmarkExit->close > 0))
    throw SelectionError::invalid("Observed benchmark dates are missing.");
  if (splitWithin(benchmark.splits, *entryDate, now))
    throw SelectionError::invalid("Benchmark split reconciliation is required.");

  observation.exitPrice = exit->close;
  observation.benchmarkEntry = benchmarkEntry->close;
  observation.benchmarkExit = benchmarkExit->close;
  observation.status = "measured";
  observation.detail = "Observed price return only; dividends, fees and an investable portfolio were not evaluated. "
                       "Benchmark: " +
                       run.request.benchmark + ". Source: " + company.source + ".";
  return observation;
}

} // namespace lv
