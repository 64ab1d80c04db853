// The selection engine: one company's snapshot at the cutoff, and the scored, stressed run.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <string>
#include <vector>

namespace lv {

struct XBRLFinancials;
struct MarketCandlesResponse;

// Web bases of the links in facts (settings): filing folders in the SEC archive and the
// price provider's quote-history pages. Written without a trailing slash.
struct SelectionSourceLinks {
  std::string secWebBase;
  std::string quoteWebBase;
};

// Pure functions over plain data: no I/O, no clock of their own, no state.
struct SelectionEngine {
  // One company's sourced facts, factor values, exclusions and warnings at request.asOf. Reads
  // only asOf and weights of the (validated) request; `now` decides the historical-cutoff
  // warning. Never throws: every reason a company cannot be compared becomes an exclusion.
  static SelectionSnapshot snapshot(const SelectionRequest &request, const XBRLFinancials &financials,
                                    const MarketCandlesResponse &market, Date now, const SelectionSourceLinks &links);

  // Scores, ranks and scenario impacts of the snapshots, with the run's hashes. Validates the
  // request against `now` (the run's creation time) and reads no clock. Throws the request's
  // SelectionError, SelectionError invalid "Snapshot universe/cutoff mismatch." for snapshots
  // that do not belong to it, and JsonEncodeError when a number is not finite.
  static SelectionRun run(const SelectionRequest &request, const std::vector<SelectionSnapshot> &snapshots,
                          const std::string &id, Date now, bool cancelled);
};

// No provider error, no exclusions and at least one factor value.
bool isComparable(const SelectionSnapshot &snapshot);
// The sum of normalizedValue × weight over the values, in order.
double selectionScore(const std::vector<SelectionFactorValue> &factors);

} // namespace lv
