// Measures a company of a saved selection run, and its benchmark, once the run's horizon has passed.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/notebook/ResearchNotebookRecords.hpp"

#include <cstdint>
#include <string>

namespace lv {

class NativeMarketDataService;
struct SelectionRun;

class PaperSelectionFollowUp {
public:
  explicit PaperSelectionFollowUp(NativeMarketDataService &market);

  // A pending observation while `now` is before the maturity (nothing fetched), otherwise the
  // observed entry and exit closes of the company and the benchmark. Throws SelectionError invalid
  // for a missing entry close, a bad horizon, a currency mismatch, a split inside the horizon or a
  // missing horizon price; the market data client's errors pass through unchanged.
  PaperObservation evaluate(const SelectionRun &run, const std::string &ticker, Date now);

  // `entry` plus whole calendar months in UTC, the day clamped to the month's end; nothing when
  // the result leaves the calendar.
  static std::optional<Date> addingMonthsUTC(Date entry, std::int64_t months);

private:
  NativeMarketDataService &market_;
};

} // namespace lv
