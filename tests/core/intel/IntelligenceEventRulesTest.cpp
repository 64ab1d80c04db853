// The acceptance test of sourced events and the macro surprise.
#include "core/intel/IntelligenceRecords.hpp"

#include "core/foundation/Dates.hpp"
#include "core/foundation/SelectionError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace lv {
namespace {

// Checks the rules an event must meet and the surprise figure worked out from its measures, all
// against a fixed moment instead of the real clock. Each test takes a valid event, changes it and
// compares the outcome with a table. New events are validated against that moment, while stored
// ones go through a variant that leaves out the clock comparisons. The surprise is calculated
// directly from the measures, without validating the event first.
const Date kNow = *parseIso8601("2026-03-01T12:00:00Z");

// Valid at kNow: published an hour earlier and dated the day before. Cases change this event, so a
// refusal can be put down to the change; if a new rule refuses it, the first row of the table
// shows that.
IntelligenceEvent goodEvent() {
  IntelligenceEvent event;
  event.id = "evt-1";
  event.vertical = IntelligenceVertical::news;
  event.title = "Port closure";
  event.occurredAt = "2026-02-28";
  event.publishedAt = "2026-03-01T11:00:00Z";
  event.sourceURL = "https://example.org/story";
  event.sourceName = "Example";
  event.measures = {{"tonnes", 12.5, "t", "observed"}};
  return event;
}

// Runs the check and returns the refusal's message, or an empty string when the event is accepted.
// A refusal must be a SelectionError of kind invalid; any other exception type passes through and
// fails the test.
std::string refusalOf(const IntelligenceEvent &event, const std::function<void(const IntelligenceEvent &)> &check) {
  try {
    check(event);
  } catch (const SelectionError &error) {
    EXPECT_EQ(error.kind, SelectionError::Kind::invalid);
    return error.what();
  }
  return "";
}

// Limits are tested from both sides where it counts: an id of 100 characters passes and one of 101
// does not, and a probability of 1 passes while 1.0001 does not.
TEST(IntelligenceEventRules, EachRuleRefusesWithItsMessage) {
  // The message contains the event's id, so the cases that change the id spell out their own text.
  const std::string general = "Invalid or future intelligence evidence: evt-1.";
  const std::string probability = "Probability must be an observed/assumed ratio from zero to one.";
  struct Case {
    const char *description;
    std::function<void(IntelligenceEvent &)> change;
    std::string refusal; // empty: accepted
  };
  // The last row breaks two rules at once, a latitude of 95 and an empty unit. It expects the
  // general message, which fixes the order: the general rules come before the ones for particular
  // measures.
  const Case cases[] = {
      {"the good event", [](IntelligenceEvent &) {}, ""},
      {"empty id", [](IntelligenceEvent &e) { e.id = ""; }, "Invalid or future intelligence evidence: ."},
      {"id of 100 characters", [](IntelligenceEvent &e) { e.id = std::string(100, 'a'); }, ""},
      {"id of 101 characters", [](IntelligenceEvent &e) { e.id = std::string(101, 'a'); },
       "Invalid or future intelligence evidence: " + std::string(101, 'a') + "."},
      {"id of 100 emoji counts characters, not bytes",
       [](IntelligenceEvent &e) {
         // 100 emoji take 400 bytes in UTF-8, so a limit counted in bytes would refuse this id.
         e.id.clear();
         for (int i = 0; i < 100; ++i)
           e.id += "\U0001F600";
       },
       ""},
      {"empty title", [](IntelligenceEvent &e) { e.title = ""; }, general},
      {"title of 301 characters", [](IntelligenceEvent &e) { e.title = std::string(301, 't'); }, general},
      {"title of 300 accented characters",
       [](IntelligenceEvent &e) {
         // Each "e" with its combining accent is two code points but one visible character. The
         // title has 600 code points and must still pass a limit of 300.
         e.title.clear();
         for (int i = 0; i < 300; ++i)
           e.title += "e\u0301";
       },
       ""},
      {"empty detail", [](IntelligenceEvent &e) { e.detail = ""; }, ""},
      {"detail of 10,001 characters", [](IntelligenceEvent &e) { e.detail = std::string(10'001, 'd'); }, general},
      {"publishedAt unreadable", [](IntelligenceEvent &e) { e.publishedAt = "yesterday"; }, general},
      {"publishedAt one second ahead", [](IntelligenceEvent &e) { e.publishedAt = "2026-03-01T12:00:01Z"; }, general},
      {"publishedAt exactly now", [](IntelligenceEvent &e) { e.publishedAt = "2026-03-01T12:00:00Z"; }, ""},
      {"news occurring a week ahead", [](IntelligenceEvent &e) { e.occurredAt = "2026-03-08"; }, general},
      {"macro occurring a week ahead",
       [](IntelligenceEvent &e) {
         // The same date is refused for news in the row above; for macro events the occurrence is
         // not compared with the clock.
         e.vertical = IntelligenceVertical::macro;
         e.occurredAt = "2026-03-08";
       },
       ""},
      {"occurredAt unreadable, even for macro",
       [](IntelligenceEvent &e) {
         // Macro events are spared the comparison, not the reading: month 13 is no date, so the
         // event is refused.
         e.vertical = IntelligenceVertical::macro;
         e.occurredAt = "2026-13-01";
       },
       general},
      {"source scheme in upper case", [](IntelligenceEvent &e) { e.sourceURL = "HTTPS://example.org/story"; }, general},
      {"source over http", [](IntelligenceEvent &e) { e.sourceURL = "http://example.org/story"; }, general},
      {"source without host", [](IntelligenceEvent &e) { e.sourceURL = "https:///story"; }, general},
      {"empty source name", [](IntelligenceEvent &e) { e.sourceName = ""; }, general},
      {"two measures of one name",
       [](IntelligenceEvent &e) { e.measures.push_back({"tonnes", 1, "t", "assumed"}); }, general},
      {"non-finite value",
       [](IntelligenceEvent &e) { e.measures[0].value = std::numeric_limits<double>::quiet_NaN(); }, general},
      {"empty unit", [](IntelligenceEvent &e) { e.measures[0].unit = ""; }, general},
      {"role outside the list", [](IntelligenceEvent &e) { e.measures[0].role = "Observed"; }, general},
      {"probability 1 as a ratio", [](IntelligenceEvent &e) { e.measures = {{"probability", 1, "ratio", "observed"}}; },
       ""},
      {"probability 1.0001",
       [](IntelligenceEvent &e) { e.measures = {{"probability", 1.0001, "ratio", "observed"}}; }, probability},
      {"probability in percent",
       [](IntelligenceEvent &e) { e.measures = {{"probability", 0.5, "percent", "observed"}}; }, probability},
      {"latitude -90", [](IntelligenceEvent &e) { e.measures = {{"latitude", -90, "deg", "observed"}}; }, ""},
      {"latitude 90.5",
       [](IntelligenceEvent &e) { e.measures = {{"latitude", 90.5, "deg", "observed"}}; }, "Invalid latitude."},
      {"longitude 180", [](IntelligenceEvent &e) { e.measures = {{"longitude", 180, "deg", "observed"}}; }, ""},
      {"longitude -180.1",
       [](IntelligenceEvent &e) { e.measures = {{"longitude", -180.1, "deg", "observed"}}; }, "Invalid longitude."},
      {"general rules run before the measure rules",
       [](IntelligenceEvent &e) { e.measures = {{"latitude", 95, "", "observed"}}; }, general},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // A new event for each row, so changes do not add up.
    IntelligenceEvent event = goodEvent();
    c.change(event);
    EXPECT_EQ(refusalOf(event, [](const IntelligenceEvent &e) { e.validate(kNow); }), c.refusal);
  }
}

// The same future event is refused as new and accepted as stored.
TEST(IntelligenceEventRules, StoredEventsSkipOnlyTheComparisonsWithTheClock) {
  IntelligenceEvent ahead = goodEvent();
  // Both dates lie ahead of kNow and the event is news, so both clock comparisons have to be
  // skipped for it to pass as stored.
  ahead.publishedAt = "2027-01-01T00:00:00Z";
  ahead.occurredAt = "2027-01-01";
  EXPECT_NE(refusalOf(ahead, [](const IntelligenceEvent &e) { e.validate(kNow); }), "");
  EXPECT_EQ(refusalOf(ahead, [](const IntelligenceEvent &e) { e.validateStored(); }), "");

  // Dates must still be readable in a stored event; only their position relative to the clock is
  // ignored.
  IntelligenceEvent unreadable = goodEvent();
  unreadable.publishedAt = "soon";
  EXPECT_EQ(refusalOf(unreadable, [](const IntelligenceEvent &e) { e.validateStored(); }),
            "Invalid or future intelligence evidence: evt-1.");
}

// The surprise is the first observed "actual" minus the first "consensus", given only for macro
// events and only when the units agree.
TEST(IntelligenceEventRules, MacroSurprise) {
  struct Case {
    const char *description;
    IntelligenceVertical vertical;
    std::vector<IntelligenceMeasure> measures;
    std::optional<IntelligenceMeasure> surprise;
  };
  // In the third row the assumed 9 is passed over and the observed 3 is used, giving 3 - 2 = 1. In
  // the second, the first consensus is in "bp" against "%", which ends the search although a
  // fitting one follows. The first row writes 3.1 - 2.9 instead of 0.2 because the two differ
  // slightly as doubles.
  const Case cases[] = {
      {"actual minus consensus",
       IntelligenceVertical::macro,
       {{"actual", 3.1, "%", "observed"}, {"consensus", 2.9, "%", "assumed"}},
       IntelligenceMeasure{"actual minus consensus", 3.1 - 2.9, "%", "derived"}},
      {"a later consensus in the right unit is not tried",
       IntelligenceVertical::macro,
       {{"actual", 3.1, "%", "observed"}, {"consensus", 2.9, "bp", "assumed"}, {"consensus", 2.9, "%", "assumed"}},
       std::nullopt},
      {"only an observed actual counts",
       IntelligenceVertical::macro,
       {{"actual", 9, "%", "assumed"}, {"actual", 3, "%", "observed"}, {"consensus", 2, "%", "observed"}},
       IntelligenceMeasure{"actual minus consensus", 1, "%", "derived"}},
      {"no observed actual", IntelligenceVertical::macro, {{"actual", 3, "%", "derived"}, {"consensus", 2, "%", "x"}},
       std::nullopt},
      {"no consensus", IntelligenceVertical::macro, {{"actual", 3, "%", "observed"}}, std::nullopt},
      {"not a macro event",
       IntelligenceVertical::news,
       {{"actual", 3.1, "%", "observed"}, {"consensus", 2.9, "%", "assumed"}},
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    IntelligenceEvent event = goodEvent();
    // Only the vertical and the measures are replaced. Since validate is not called, a role such
    // as "x" can stand in a row.
    event.vertical = c.vertical;
    event.measures = c.measures;
    EXPECT_EQ(event.macroSurprise(), c.surprise);
  }
}

} // namespace
} // namespace lv
