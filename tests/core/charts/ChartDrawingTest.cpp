// Chart drawings: validation, names, summaries, the render filter and the JSON form.
#include "core/charts/ChartDrawing.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity is greater than zero, so a check for positive prices alone would let it through.
// Validation has to ask for a finite price as well.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A valid drawing that the cases change in one respect at a time, so a refusal can be put down to
// that change. Its anchors also give round summary numbers: 200 to 190 is -5% over seven days.
ChartDrawing sampleDrawing() {
  ChartDrawing drawing;
  drawing.id = "A";
  drawing.kind = ChartDrawingKind::trendline;
  drawing.start = {"2024-05-01", 200};
  drawing.end = {"2024-05-08", 190};
  drawing.color = "#f5b85b";
  drawing.width = 2;
  return drawing;
}

// Repeats a whole piece of text, so a character made of several bytes is never split. The string
// constructor with a count can only repeat a single char.
std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += piece;
  return text;
}

// Sets TZ for one test and puts the previous value back.
class ScopedTimeZone {
public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid once the variable is changed.
  explicit ScopedTimeZone(const char *zone) {
    if (const char *old = std::getenv("TZ"))
      previous_ = old;
    setenv("TZ", zone, 1);
  }
  // Runs at the end of the enclosing block, also when an assertion leaves the test early, so later
  // tests in the process see the zone they would have had without this one.
  ~ScopedTimeZone() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
  }
  // Not copyable, because each copy would put the old value back on its own, possibly while
  // another zone is still meant to be in force.
  ScopedTimeZone(const ScopedTimeZone &) = delete;
  ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
  // Empty when TZ was not set at all, which differs from being set to an empty text. The
  // destructor needs the difference to choose between unsetting and restoring.
  std::optional<std::string> previous_;
};

TEST(ChartDrawing, ValidateAcceptsOnlyTheRuleSet) {
  struct Case {
    const char *description;
    std::function<void(ChartDrawing &)> change;
    bool valid;
  };
  // Most limits are tested on both sides: width 1 to 5, z-index -10000 to 10000, symbol length 1
  // to 16, label length up to 120. The emoji label counts characters as a reader sees them: each
  // is a thumb plus a skin tone, two code points and eight bytes, so 120 of them take 960 bytes
  // and still pass.
  const Case cases[] = {
      {"the sample", [](ChartDrawing &) {}, true},
      {"width 0", [](ChartDrawing &d) { d.width = 0; }, false},
      {"width 1", [](ChartDrawing &d) { d.width = 1; }, true},
      {"width 5", [](ChartDrawing &d) { d.width = 5; }, true},
      {"width 6", [](ChartDrawing &d) { d.width = 6; }, false},
      {"zIndex 10000", [](ChartDrawing &d) { d.zIndex = 10000; }, true},
      {"zIndex -10000", [](ChartDrawing &d) { d.zIndex = -10000; }, true},
      {"zIndex 10001", [](ChartDrawing &d) { d.zIndex = 10001; }, false},
      {"zIndex -10001", [](ChartDrawing &d) { d.zIndex = -10001; }, false},
      {"upper-case colour", [](ChartDrawing &d) { d.color = "#F5B85B"; }, true},
      {"colour without #", [](ChartDrawing &d) { d.color = "f5b85b"; }, false},
      {"five hex digits", [](ChartDrawing &d) { d.color = "#f5b85"; }, false},
      {"not hex", [](ChartDrawing &d) { d.color = "#f5b85g"; }, false},
      {"symbol BRK.B", [](ChartDrawing &d) { d.symbol = "BRK.B"; }, true},
      {"symbol ^GSPC", [](ChartDrawing &d) { d.symbol = "^GSPC"; }, true},
      {"symbol ES=F", [](ChartDrawing &d) { d.symbol = "ES=F"; }, true},
      {"symbol of 16", [](ChartDrawing &d) { d.symbol = repeated("A", 16); }, true},
      {"lower-case symbol", [](ChartDrawing &d) { d.symbol = "brk.b"; }, false},
      {"empty symbol", [](ChartDrawing &d) { d.symbol = ""; }, false},
      {"symbol of 17", [](ChartDrawing &d) { d.symbol = repeated("A", 17); }, false},
      {"symbol starting with a dot", [](ChartDrawing &d) { d.symbol = ".A"; }, false},
      {"start price 0", [](ChartDrawing &d) { d.start.price = 0; }, false},
      {"negative end price", [](ChartDrawing &d) { d.end.price = -1; }, false},
      {"NaN price", [](ChartDrawing &d) { d.start.price = kNaN; }, false},
      {"infinite price", [](ChartDrawing &d) { d.end.price = kInf; }, false},
      {"a day that does not exist", [](ChartDrawing &d) { d.start.date = "2024-02-30"; }, false},
      {"an internet date-time", [](ChartDrawing &d) { d.end.date = "2024-05-08T14:30:00Z"; }, true},
      {"an unreadable end date", [](ChartDrawing &d) { d.end.date = "soon"; }, false},
      {"label of 120", [](ChartDrawing &d) { d.label = repeated("a", 120); }, true},
      {"label of 121", [](ChartDrawing &d) { d.label = repeated("a", 121); }, false},
      {"120 emoji count once each", [](ChartDrawing &d) { d.label = repeated("\U0001F44D\U0001F3FD", 120); }, true},
      {"pane 0", [](ChartDrawing &d) { d.pane = 0; }, true},
      {"pane -1", [](ChartDrawing &d) { d.pane = -1; }, false},
      {"note with differing anchors, empty id", [](ChartDrawing &d) {
         // Three things validation leaves alone: a note whose anchors differ, an empty id, and a
         // creation time that does not read.
         d.kind = ChartDrawingKind::text;
         d.id.clear();
         d.createdAt = "whenever";
       }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // A fresh sample for each case keeps one case's change from leaking into the next.
    ChartDrawing drawing = sampleDrawing();
    c.change(drawing);
    if (c.valid) {
      EXPECT_NO_THROW(drawing.validate());
      continue;
    }
    try {
      drawing.validate();
      // Reached only if validate() returned normally. It records the failure without throwing, so
      // the handler below does not run for it.
      ADD_FAILURE() << "accepted";
    } catch (const NativeStrategyError &error) {
      EXPECT_EQ(error.kind, NativeStrategyError::Kind::invalid);
      // The message is the same whichever rule is broken, so it cannot tell which check refused
      // the drawing. Only the single change made by the case can.
      EXPECT_STREQ(error.what(), "Invalid strategy: Invalid drawing anchors or style.");
    }
  }
}

TEST(ChartDrawing, NamesAndSummaries) {
  ChartDrawing zone = sampleDrawing();
  zone.kind = ChartDrawingKind::rectangle;
  // A label of nothing but white space counts as missing, and the name falls back to the kind's
  // title. Any other label is shown with its outer blanks removed.
  zone.label = "  \n ";
  EXPECT_EQ(zone.displayName(), "Zone");
  zone.label = " Breakout ";
  EXPECT_EQ(zone.displayName(), "Breakout");

  struct Case {
    const char *description;
    std::function<void(ChartDrawing &)> change;
    const char *summary;
  };
  // A line's summary is percent, signed amount and days. For the sample, (190 - 200) / 200 gives
  // -5.00% and the amount is 10.00. The minus is the character U+2212 and not the keyboard hyphen,
  // so the texts must match it exactly.
  const Case cases[] = {
      {"a fall over seven days", [](ChartDrawing &) {}, "\u22125.00% \u00B7 \u2212 $10.00 \u00B7 7d"},
      {"a note without purpose rounds its price", [](ChartDrawing &d) {
         // A note is summed up by its purpose and start price alone. With no purpose set it reads
         // as an observation, and 99.999 rounds to 100.00 at two decimals.
         d.kind = ChartDrawingKind::text;
         d.start.price = 99.999;
       }, "Observation at $100.00"},
      {"a support note", [](ChartDrawing &d) {
         d.kind = ChartDrawingKind::text;
         d.purpose = ChartDrawingPurpose::support;
         d.start.price = 182.4;
       }, "Support at $182.40"},
      {"flat on one day", [](ChartDrawing &d) {
         d.start = {"2024-05-02", 50};
         d.end = {"2024-05-02", 50};
       }, "+0.00% \u00B7 + $0.00 \u00B7 0d"},
      {"an end date that does not read", [](ChartDrawing &d) {
         // There is no month 13, so only the duration is replaced by a text. Percent and amount
         // need no dates and are still written.
         d.start = {"2024-05-02", 50};
         d.end = {"2024-13-01", 50};
       }, "+0.00% \u00B7 + $0.00 \u00B7 duration unavailable"},
      {"anchors in reverse order, a rise, no grouping", [](ChartDrawing &d) {
         // The dates run backwards, yet the days come out as a positive 12. The prices are still
         // taken from start to end: 1500.5 / 1000 is +150.05%.
         d.start = {"2024-05-20", 1000};
         d.end = {"2024-05-08", 2500.5};
       }, "+150.05% \u00B7 + $1500.50 \u00B7 12d"},
      {"a start price of zero gives no percent", [](ChartDrawing &d) { d.start.price = 0; },
       "+0.00% \u00B7 + $190.00 \u00B7 7d"},
      {"a price beyond sixty digits is written out, not as nan", [](ChartDrawing &d) {
         // 1e62 has 63 digits before the decimal point. The expected text is the exact value of
         // the nearest double, hence the digits that are not zero.
         d.kind = ChartDrawingKind::text;
         d.start.price = 1e62;
       }, "Observation at $100000000000000003502199685943161173046080317798311825604870144.00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ChartDrawing drawing = sampleDrawing();
    c.change(drawing);
    EXPECT_EQ(drawing.evidenceSummary(), c.summary);
    EXPECT_EQ(drawing.evidenceSummary().find("nan"), std::string::npos);
  }
}

TEST(ChartDrawing, DurationCountsCalendarDaysInTheProcessZone) {
  ChartDrawing drawing = sampleDrawing();
  // Midnight lies between the two times, but only two hours do. The result of 0 shows that whole
  // days are counted, not changes of date.
  drawing.start.date = "2024-05-01T23:00:00Z";
  drawing.end.date = "2024-05-02T01:00:00Z";
  {
    // The block limits the zone to this one check; its end restores TZ before the next zone is
    // set.
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(drawing.durationDays(), 0) << "two hours are no whole day";
  }
  // In New York this runs from 07:00 on the 9th, still winter time, to 07:30 on the 16th in summer
  // time, so the local clock shows seven full days. In UTC it is 6 days and 23.5 hours, which
  // counts as 6.
  drawing.start.date = "2024-03-09T12:00:00Z";
  drawing.end.date = "2024-03-16T11:30:00Z";
  {
    ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(drawing.durationDays(), 7) << "the spring-forward hour makes the local week whole";
  }
  {
    ScopedTimeZone zone("UTC");
    EXPECT_EQ(drawing.durationDays(), 6);
  }
}

// Has no symbol and no visibility flag, so neither filter removes it unless a test sets them.
ChartDrawing stacked(std::string id, std::optional<int> zIndex) {
  ChartDrawing drawing = sampleDrawing();
  drawing.id = std::move(id);
  drawing.zIndex = zIndex;
  return drawing;
}

std::vector<std::string> idsOf(const std::vector<ChartDrawing> &drawings) {
  std::vector<std::string> ids;
  for (const auto &drawing : drawings)
    ids.push_back(drawing.id);
  return ids;
}

TEST(ChartDrawing, RenderableFiltersBySymbolVisibilityAndCursorThenStacks) {
  ChartDrawing msft = stacked("msft", std::nullopt);
  msft.symbol = "MSFT";
  ChartDrawing anywhere = stacked("anywhere", std::nullopt);
  ChartDrawing hidden = stacked("hidden", std::nullopt);
  hidden.isVisible = false;
  ChartDrawing shown = stacked("shown", std::nullopt);
  shown.isVisible = true;
  ChartDrawing lower = stacked("aapl", std::nullopt);
  lower.symbol = "aapl";
  // msft belongs to another symbol and hidden is switched off. The one stored as "aapl" drops out
  // as well, because the symbols are compared with their case.
  const std::vector<ChartDrawing> bySymbol{msft, anywhere, hidden, shown, lower};
  EXPECT_EQ(idsOf(ChartDrawing::renderable(bySymbol, "AAPL")), (std::vector<std::string>{"anywhere", "shown"}));

  // With a cursor, both anchors must read and lie at or before it. An end on the cursor's own day
  // is kept, and one a day later is cut.
  ChartDrawing atCursor = stacked("at", std::nullopt);
  atCursor.start.date = "2024-05-01";
  atCursor.end.date = "2024-05-10";
  ChartDrawing after = stacked("after", std::nullopt);
  after.start.date = "2024-05-01";
  after.end.date = "2024-05-11";
  ChartDrawing unreadable = stacked("unreadable", std::nullopt);
  unreadable.start.date = "someday";
  const std::vector<ChartDrawing> byDate{atCursor, after, unreadable};
  EXPECT_EQ(idsOf(ChartDrawing::renderable(byDate, "AAPL", std::string("2024-05-10"))),
            std::vector<std::string>{"at"});
  // One second before the 11th begins, so the drawing that ends on the 11th is still cut.
  EXPECT_EQ(idsOf(ChartDrawing::renderable(byDate, "AAPL", std::string("2024-05-10T23:59:59Z"))),
            std::vector<std::string>{"at"});
  // A cursor that does not read hides everything, which is not the same as having no cursor.
  EXPECT_TRUE(ChartDrawing::renderable(byDate, "AAPL", std::string("not a date")).empty());
  EXPECT_EQ(ChartDrawing::renderable(byDate, "AAPL").size(), 3u) << "no cursor cuts nothing";
  // Take care with the two functions: without a date, visible() returns nothing, while
  // renderable() skips the cut and returns all three.
  EXPECT_TRUE(ChartDrawing::visible(byDate, std::nullopt).empty());

  // The lowest z-index is painted first, so the highest ends up on top. c has none and counts as
  // 0, which ties it with both a's; the id then puts them before c although c comes earlier in the
  // list.
  const std::vector<ChartDrawing> order{stacked("d", 2), stacked("c", std::nullopt), stacked("b", -1), stacked("a", 0),
                                        stacked("a", 0)};
  const auto painted = ChartDrawing::renderable(order, "AAPL");
  EXPECT_EQ(idsOf(painted), (std::vector<std::string>{"b", "a", "a", "c", "d"}));
  EXPECT_EQ(painted[1].zIndex, 0);
}

TEST(ChartDrawing, JsonKeepsAbsentOptionalsAbsentAndRefusesUnknownKinds) {
  // Holds every required key and none of the optional ones. The cases at the end of this test cut
  // pieces out of this exact text, so its spelling and comma positions matter to them.
  const std::string minimal =
      R"({"color":"#f5b85b","end":{"date":"2024-05-08","price":190},"id":"A","kind":"measure","label":"",)"
      R"("locked":true,"start":{"date":"2024-05-01","price":200},"width":3})";
  const auto drawing = decodeJsonText<ChartDrawing>(minimal);
  EXPECT_EQ(drawing.kind, ChartDrawingKind::measure);
  EXPECT_TRUE(drawing.locked);
  // Tests whether each optional holds a value, not what the value is: a stored isVisible of false
  // would also make this fail.
  EXPECT_FALSE(drawing.purpose || drawing.symbol || drawing.pane || drawing.isVisible || drawing.syncScope ||
               drawing.zIndex || drawing.createdAt);
  EXPECT_EQ(encodeJson(drawing), parseJson(minimal)) << "no optional key is written";

  // Every optional field is set, including isVisible to false, which must come back as false and
  // not as absent.
  ChartDrawing full = sampleDrawing();
  full.purpose = ChartDrawingPurpose::invalidation;
  full.symbol = "ES=F";
  full.pane = 1;
  full.isVisible = false;
  full.syncScope = ChartDrawingSyncScope::workspace;
  full.zIndex = -3;
  full.createdAt = "2025-03-01T14:05:09Z";
  EXPECT_EQ(decodeJsonText<ChartDrawing>(encodeJsonText(full)), full);

  // Drops the closing brace, appends two keys set to null and closes the object again. A null
  // reads the same as a missing key.
  const auto withNulls = decodeJsonText<ChartDrawing>(minimal.substr(0, minimal.size() - 1) +
                                                      R"(,"zIndex":null,"purpose":null})");
  EXPECT_FALSE(withNulls.zIndex || withNulls.purpose);

  // One edit to the minimal text: the piece to find and, in the field called expected, the text
  // that takes its place.
  struct Bad {
    std::string text;
    const char *expected;
  };
  // An unknown kind, a missing required key, a width that is not whole, an unknown purpose and an
  // unknown scope. Each edit leaves well-formed JSON, so the refusal comes from decoding and not
  // from parsing.
  const Bad bad[] = {
      {R"("kind":"measure")", R"("kind":"arrow")"},
      {R"("locked":true,)", ""},
      {R"("width":3)", R"("width":2.5)"},
      {R"("label":"",)", R"("label":"","purpose":"hope",)"},
      {R"("label":"",)", R"("label":"","syncScope":"pane",)"},
  };
  for (const auto &b : bad) {
    std::string text = minimal;
    // The piece must occur in the minimal text. If it did not, find would return npos and replace
    // would throw std::out_of_range, ending the test with an unrelated error.
    text.replace(text.find(b.text), b.text.size(), b.expected);
    SCOPED_TRACE(text);
    EXPECT_THROW(decodeJsonText<ChartDrawing>(text), JsonDecodeError);
  }
}

TEST(ChartDrawing, EnumerationTextsFollowTheirCases) {
  std::vector<std::string> kinds;
  for (const auto kind : allChartDrawingKinds())
    kinds.push_back(std::string(toRaw(kind)) + "=" + std::string(title(kind)));
  // Checks the order of the list as well as the texts. The raw name is what the JSON form stores,
  // while the title is what people read, and the two can differ, as with rectangle and Zone.
  EXPECT_EQ(kinds, (std::vector<std::string>{"trendline=Trend", "ray=Ray", "fibonacci=Fib", "rectangle=Zone",
                                             "text=Note", "measure=Measure"}));
  EXPECT_EQ(allChartDrawingPurposes().size(), 6u);
  EXPECT_EQ(systemImage(ChartDrawingPurpose::event), "calendar.badge.exclamationmark");
  EXPECT_EQ(title(ChartDrawingSyncScope::symbol), "This symbol");
  EXPECT_EQ(helpText(ChartDrawingKind::text), "Place a note with one click");
}

} // namespace
} // namespace lv
