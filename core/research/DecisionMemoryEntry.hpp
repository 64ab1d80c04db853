// One remembered research decision with its review horizon and, once evaluated, its outcome.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace lv {

// Identity `id`. Dates are texts; only `decisionAt` is ever parsed (for the due date).
struct DecisionMemoryEntry {
  std::string id;
  std::string runID;
  std::string ticker;
  std::string action;
  std::int64_t confidence = 0;
  std::string thesis;
  std::string benchmarkTicker;
  std::string decisionAt;
  std::int64_t horizonDays = 0;
  std::string status;
  std::string entryDate;
  std::string exitDate;
  std::optional<double> entryPrice;
  std::optional<double> exitPrice;
  std::optional<double> benchmarkEntryPrice;
  std::optional<double> benchmarkExitPrice;
  std::optional<double> instrumentReturnPct;
  std::optional<double> benchmarkReturnPct;
  std::optional<double> realizedAlphaPct;
  std::optional<std::string> evaluatedAt;
  std::string error;

  // `decisionAt` (internet date-time, whole seconds) plus `horizonDays` calendar days in the
  // process time zone, keeping the wall-clock time across DST; nothing when it does not parse.
  std::optional<Date> reviewDueAt() const;
  // The panel's label for this entry as seen at `now` (status compared case-sensitively).
  std::string reviewTimingLabel(Date now) const;

  bool operator==(const DecisionMemoryEntry &) const = default;
};

// Strict: the thirteen non-optional keys required, the eight optionals absent or null allowed.
Json toJson(const DecisionMemoryEntry &value);
void fromJson(const JsonReader &reader, DecisionMemoryEntry &out);

} // namespace lv
