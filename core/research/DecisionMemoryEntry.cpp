// JSON form and review timing of decision memory entries.
#include "core/research/DecisionMemoryEntry.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lv {

namespace {

constexpr double kSecondsPerDay = 86400.0;

Date plusDays(Date from, std::int64_t days) { return addCalendarDays(from, static_cast<int>(days)); }

// Whole calendar days from `from` to `to` in the process zone, truncated toward zero: the
// largest count whose calendar step from `from` does not pass `to`.
std::int64_t wholeCalendarDays(Date from, Date to) {
  constexpr std::int64_t kLimit = std::numeric_limits<int>::max() - 1;
  const double span = unixSeconds(to) - unixSeconds(from);
  const double limit = static_cast<double>(kLimit);
  auto days = static_cast<std::int64_t>(std::clamp(std::trunc(span / kSecondsPerDay), -limit, limit));
  if (span >= 0) {
    while (days > 0 && plusDays(from, days) > to)
      --days;
    while (days < kLimit && plusDays(from, days + 1) <= to)
      ++days;
    return days;
  }
  while (days < 0 && plusDays(from, days) < to)
    ++days;
  while (days > -kLimit && plusDays(from, days - 1) >= to)
    --days;
  return days;
}

} // namespace

std::optional<Date> DecisionMemoryEntry::reviewDueAt() const {
  const auto decided = parseIso8601(decisionAt);
  if (!decided)
    return std::nullopt;
  // Beyond what the calendar step takes there is no due date.
  if (horizonDays > std::numeric_limits<int>::max() || horizonDays < std::numeric_limits<int>::min())
    return std::nullopt;
  return plusDays(*decided, horizonDays);
}

std::string DecisionMemoryEntry::reviewTimingLabel(Date now) const {
  if (status == "not_evaluable")
    return "EVIDENCE NEEDED";
  if (status == "error")
    return "EVALUATION ERROR";
  if (status != "pending")
    return upperCased(status);
  const auto due = reviewDueAt();
  if (!due)
    return upperCased(status);
  const std::int64_t days = wholeCalendarDays(now, *due);
  if (days < 0)
    return "REVIEW OVERDUE";
  if (days == 0)
    return "REVIEW TODAY";
  return "REVIEW IN " + std::to_string(days) + "D";
}

Json toJson(const DecisionMemoryEntry &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("runID", value.runID)
      .field("ticker", value.ticker)
      .field("action", value.action)
      .field("confidence", value.confidence)
      .field("thesis", value.thesis)
      .field("benchmarkTicker", value.benchmarkTicker)
      .field("decisionAt", value.decisionAt)
      .field("horizonDays", value.horizonDays)
      .field("status", value.status)
      .field("entryDate", value.entryDate)
      .field("exitDate", value.exitDate)
      .field("entryPrice", value.entryPrice)
      .field("exitPrice", value.exitPrice)
      .field("benchmarkEntryPrice", value.benchmarkEntryPrice)
      .field("benchmarkExitPrice", value.benchmarkExitPrice)
      .field("instrumentReturnPct", value.instrumentReturnPct)
      .field("benchmarkReturnPct", value.benchmarkReturnPct)
      .field("realizedAlphaPct", value.realizedAlphaPct)
      .field("evaluatedAt", value.evaluatedAt)
      .field("error", value.error)
      .done();
}

void fromJson(const JsonReader &reader, DecisionMemoryEntry &out) {
  out.id = reader.required<std::string>("id");
  out.runID = reader.required<std::string>("runID");
  out.ticker = reader.required<std::string>("ticker");
  out.action = reader.required<std::string>("action");
  out.confidence = reader.required<std::int64_t>("confidence");
  out.thesis = reader.required<std::string>("thesis");
  out.benchmarkTicker = reader.required<std::string>("benchmarkTicker");
  out.decisionAt = reader.required<std::string>("decisionAt");
  out.horizonDays = reader.required<std::int64_t>("horizonDays");
  out.status = reader.required<std::string>("status");
  out.entryDate = reader.required<std::string>("entryDate");
  out.exitDate = reader.required<std::string>("exitDate");
  out.entryPrice = reader.optional<double>("entryPrice");
  out.exitPrice = reader.optional<double>("exitPrice");
  out.benchmarkEntryPrice = reader.optional<double>("benchmarkEntryPrice");
  out.benchmarkExitPrice = reader.optional<double>("benchmarkExitPrice");
  out.instrumentReturnPct = reader.optional<double>("instrumentReturnPct");
  out.benchmarkReturnPct = reader.optional<double>("benchmarkReturnPct");
  out.realizedAlphaPct = reader.optional<double>("realizedAlphaPct");
  out.evaluatedAt = reader.optional<std::string>("evaluatedAt");
  out.error = reader.required<std::string>("error");
}

} // namespace lv
