// Decision memory entries: strict keys, the calendar-day due date and the review timing label.
#include "tests/support/ScopedTimeZone.hpp"
#include "core/research/DecisionMemoryEntry.hpp"

#include "tests/support/RecordShapeHarness.hpp"

#include <cstdlib>
#include <ctime>

namespace lv {
namespace {

constexpr const char *kEntry = R"({
  "id": "dm-1", "runID": "RUN-1", "ticker": "AAPL", "action": "buy", "confidence": 70,
  "thesis": "t", "benchmarkTicker": "SPY", "decisionAt": "2024-03-01T15:00:00Z", "horizonDays": 30,
  "status": "pending", "entryDate": "2024-03-01", "exitDate": "2024-03-31", "entryPrice": 180.5,
  "exitPrice": 190.25, "benchmarkEntryPrice": 510.5, "benchmarkExitPrice": 520.5, "instrumentReturnPct": 5.4,
  "benchmarkReturnPct": 2.1, "realizedAlphaPct": 3.3, "evaluatedAt": "2024-04-01T00:00:00Z", "error": ""})";

using test::ScopedTimeZone;

Date at(const char *text) { return *parseIso8601(text); }

DecisionMemoryEntry entry(std::string status, std::string decisionAt, std::int64_t horizonDays) {
  DecisionMemoryEntry value;
  value.status = std::move(status);
  value.decisionAt = std::move(decisionAt);
  value.horizonDays = horizonDays;
  return value;
}

TEST(DecisionMemoryEntry, Keys) {
  test::checkRecordShape<DecisionMemoryEntry>({
      .sample = parseJson(kEntry),
      .required = {"id", "runID", "ticker", "action", "confidence", "thesis", "benchmarkTicker", "decisionAt",
                   "horizonDays", "status", "entryDate", "exitDate", "error"},
      .optional = {"entryPrice", "exitPrice", "benchmarkEntryPrice", "benchmarkExitPrice", "instrumentReturnPct",
                   "benchmarkReturnPct", "realizedAlphaPct", "evaluatedAt"},
      .wrongValues =
          {
              {"confidence as text", "/confidence", "\"70\"", "expected integer at confidence"},
              {"fractional horizon", "/horizonDays", "30.5", "expected integer at horizonDays"},
              {"price as text", "/entryPrice", "\"180.5\"", "expected number at entryPrice"},
              {"evaluatedAt as number", "/evaluatedAt", "1", "expected string at evaluatedAt"},
              {"action as object", "/action", "{}", "expected string at action"},
          },
  });
  test::expectIdentity<DecisionMemoryEntry>(parseJson(kEntry));
  auto unevaluated = decodeJsonText<DecisionMemoryEntry>(kEntry);
  unevaluated.evaluatedAt.reset();
  auto emptyEvaluation = unevaluated;
  emptyEvaluation.evaluatedAt = "";
  EXPECT_NE(unevaluated, emptyEvaluation);
}

TEST(DecisionMemoryEntry, ReviewDueAtAddsLocalCalendarDays) {
  struct Case {
    const char *description;
    const char *zone;
    const char *decisionAt;
    std::int64_t horizonDays;
    const char *due; // empty: none
  };
  const Case cases[] = {
      {"30 days across spring forward keep 10:00 local", "America/New_York", "2024-03-01T15:00:00Z", 30,
       "2024-03-31T14:00:00Z"},
      {"the same entry in UTC", "UTC", "2024-03-01T15:00:00Z", 30, "2024-03-31T15:00:00Z"},
      {"a 23-hour day", "America/New_York", "2024-03-09T15:00:00Z", 1, "2024-03-10T14:00:00Z"},
      {"a 25-hour day", "America/New_York", "2024-11-02T14:00:00Z", 1, "2024-11-03T15:00:00Z"},
      {"negative horizon goes back", "America/New_York", "2024-03-31T14:00:00Z", -30, "2024-03-01T15:00:00Z"},
      {"zero horizon, offset zone", "Europe/Berlin", "2024-05-01T14:30:00+02:00", 0, "2024-05-01T12:30:00Z"},
      {"overflow into March of a leap year", "UTC", "2024-01-31T12:00:00Z", 30, "2024-03-01T12:00:00Z"},
      {"fractional seconds", "UTC", "2024-05-01T14:30:00.250Z", 30, ""},
      {"date alone", "UTC", "2024-05-01", 30, ""},
      {"empty", "UTC", "", 30, ""},
      {"horizon beyond the calendar", "UTC", "2024-05-01T14:30:00Z", 1'000'000'000'000, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ScopedTimeZone zone(c.zone);
    const auto due = entry("pending", c.decisionAt, c.horizonDays).reviewDueAt();
    if (*c.due == '\0') {
      EXPECT_FALSE(due.has_value());
      continue;
    }
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(formatIso8601(*due), c.due);
  }
}

TEST(DecisionMemoryEntry, ReviewTimingLabel) {
  ScopedTimeZone zone("America/New_York");
  constexpr double hour = 3600;
  const Date due = at("2024-06-01T12:00:00Z");
  const auto before = [&](double hours) { return dateFromUnixSeconds(unixSeconds(due) - hours * hour); };
  struct Case {
    const char *description;
    DecisionMemoryEntry entry;
    Date now;
    const char *label;
  };
  const Case cases[] = {
      {"due in 36 hours", entry("pending", "2024-06-01T12:00:00Z", 0), before(36), "REVIEW IN 1D"},
      {"due in 47 hours", entry("pending", "2024-06-01T12:00:00Z", 0), before(47), "REVIEW IN 1D"},
      {"due in 12 days", entry("pending", "2024-05-20T12:00:00Z", 12), before(12 * 24), "REVIEW IN 12D"},
      {"due in 10 hours", entry("pending", "2024-06-01T12:00:00Z", 0), before(10), "REVIEW TODAY"},
      {"due now", entry("pending", "2024-06-01T12:00:00Z", 0), due, "REVIEW TODAY"},
      {"due 10 hours ago", entry("pending", "2024-06-01T12:00:00Z", 0), before(-10), "REVIEW TODAY"},
      {"due 30 hours ago", entry("pending", "2024-06-01T12:00:00Z", 0), before(-30), "REVIEW OVERDUE"},
      {"due 2 days ago", entry("pending", "2024-05-04T12:00:00Z", 28), before(-48), "REVIEW OVERDUE"},
      // 23 hours of wall time are one calendar day across spring forward.
      {"one calendar day across spring forward", entry("pending", "2024-03-09T15:00:00Z", 1), at("2024-03-09T15:00:00Z"),
       "REVIEW IN 1D"},
      // 24.5 hours before a 25-hour day's end is not yet one calendar day.
      {"less than a calendar day across fall back", entry("pending", "2024-11-02T14:00:00Z", 1),
       at("2024-11-02T14:30:00Z"), "REVIEW TODAY"},
      {"unparsable decision time", entry("pending", "2024-06-01", 0), before(36), "PENDING"},
      {"evidence needed", entry("not_evaluable", "2024-06-01T12:00:00Z", 0), before(-100), "EVIDENCE NEEDED"},
      {"evaluation error", entry("error", "bad", 0), before(5), "EVALUATION ERROR"},
      {"other status upper-cased", entry("evaluated", "2024-06-01T12:00:00Z", 0), before(36), "EVALUATED"},
      {"status case counts", entry("Pending", "2024-06-01T12:00:00Z", 0), before(-100), "PENDING"},
      {"upper-case status not recognised", entry("NOT_EVALUABLE", "", 0), before(0), "NOT_EVALUABLE"},
      {"Unicode upper-casing", entry("stra\xC3\x9F" "e", "", 0), before(0), "STRASSE"},
      {"empty status", entry("", "", 0), before(0), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.entry.reviewTimingLabel(c.now), c.label);
  }
}

} // namespace
} // namespace lv
