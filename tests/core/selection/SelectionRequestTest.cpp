// Factor table and normalisation, request and scenario validation, and their strict JSON forms.
#include "core/selection/SelectionRequest.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

// 2024-05-01T12:00:00Z
ManualClock &mayFirstNoon() {
  // A function-local static lives until the program ends, so the reference stays valid as the
  // default argument of `validationMessage`. The tests share this one clock and must not move it,
  // or the cutoff cases would depend on test order.
  static ManualClock clock(dateFromUnixSeconds(1714564800));
  return clock;
}

// A request that passes validation and that each case bends in one place. Five tickers is the
// smallest universe allowed, and the cutoff is the day before the clock's date. Weights and
// scenarios are left at their defaults, which the cases then index into or replace.
SelectionRequest baseRequest() {
  SelectionRequest request;
  request.tickers = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  // The outer blanks are deliberate: validation must return the question untouched, trimming
  // tickers but not this text.
  request.question = "  Which quality names hold up?  ";
  request.asOf = "2024-04-30";
  request.horizonMonths = 12;
  request.risk = "balanced";
  request.benchmark = "SPY";
  return request;
}

// The validation message, or "" when the request passes.
std::string validationMessage(const SelectionRequest &request, const WallClock &clock = mayFirstNoon()) {
  try {
    (void)request.validated(clock);
    return "";
  } catch (const SelectionError &error) {
    // A non-fatal check, so a wrong kind is reported and the message is still returned for the
    // caller to compare.
    EXPECT_EQ(error.kind, SelectionError::Kind::invalid);
    return error.what();
  }
}

// The limits apply after tickers are normalised and duplicates removed, not to the number of
// entries typed in.
constexpr const char *kUniverseMessage = "Choose 5\u201330 distinct US stocks.";
constexpr const char *kCutoffMessage = "Choose a valid cutoff date YYYY-MM-DD, no later than today.";
constexpr const char *kWeightsMessage = "Factor weights must be finite, nonnegative and sum to 100%.";
// This message also covers an empty scenario id or title, as the last rows of the validation table
// show.
constexpr const char *kShockMessage = "Scenario shocks must name a factor and stay within \u00b1100 percentage points.";

TEST(SelectionFactor, TableAndNormalisation) {
  EXPECT_EQ(factorLabel(SelectionFactor::priceRisk), "Annualized volatility");
  EXPECT_TRUE(factorIsInverted(SelectionFactor::solvency));
  EXPECT_FALSE(factorIsInverted(SelectionFactor::growth));
  double sum = 0;
  // Adds the default weights in the order of `kSelectionFactors`. The check below is exact, and
  // floating-point sums depend on order, so changing either the table's order or its values can
  // break it.
  for (const auto factor : kSelectionFactors)
    sum += factorDefaultWeight(factor);
  EXPECT_EQ(sum, 1.0);

  struct Case {
    SelectionFactor factor;
    double raw;
    double expected;
  };
  // Scores run from 0 to 100 and are clamped: quality scores 50 at 0.1 and 100 at 0.3, and stays
  // at 100 for 0.5. Inverted factors fall as the raw value rises, so solvency gives 100 at 0.1 and
  // 0 at both 1.0 and 1.7.
  const Case cases[] = {
      {SelectionFactor::quality, 0.1, 50},
      {SelectionFactor::quality, 0.5, 100},
      {SelectionFactor::quality, -0.1, 0},
      {SelectionFactor::quality, 0.3, 100},
      {SelectionFactor::valuation, -0.02, 0},
      {SelectionFactor::growth, 0.05, 50},
      {SelectionFactor::solvency, 0.1, 100},
      {SelectionFactor::solvency, 1.0, 0},
      {SelectionFactor::solvency, 0.55, 49.999999999999986},
      {SelectionFactor::solvency, 1.7, 0},
      {SelectionFactor::priceRisk, 0.45, 50},
      {SelectionFactor::priceRisk, 0.9, 0},
      {SelectionFactor::priceRisk, 0.0, 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(toRaw(c.factor)) + " " + std::to_string(c.raw));
    // The comparison is exact, with no tolerance. The expected 49.999999999999986 for solvency at
    // 0.55 pins the rounding too, so an algebraically equal rewrite of the formula may still fail.
    EXPECT_EQ(normalizeFactor(c.factor, c.raw), c.expected);
  }
}

TEST(SelectionRequest, NormalisesTickersIntoAscendingDistinctText) {
  SelectionRequest request = baseRequest();
  // Seven entries become six: blanks, tabs and line breaks are trimmed, " aapl" and "AAPL" merge
  // once in upper case, and "ß" becomes the two letters "SS". The result is then sorted.
  request.tickers = {"msft\n", " aapl", "AAPL", "nvda", "\tbrk.b ", "amzn", "ß"};
  const SelectionRequest copy = request.validated(mayFirstNoon());
  EXPECT_EQ(copy.tickers, (std::vector<std::string>{"AAPL", "AMZN", "BRK.B", "MSFT", "NVDA", "SS"}));
  // Everything else is returned as given.
  SelectionRequest expected = request;
  // Replacing just the tickers in the expected request makes the comparison cover every other
  // compared member, so a validation step that altered one of them would fail here.
  expected.tickers = copy.tickers;
  EXPECT_EQ(copy, expected);

  SelectionRequest reordered = request;
  // The order in which tickers are entered must not matter: the reversed list has to validate to
  // an equal request.
  std::reverse(reordered.tickers.begin(), reordered.tickers.end());
  EXPECT_EQ(reordered.validated(mayFirstNoon()), copy);
}

TEST(SelectionRequest, ChecksRunInOrderWithTheirMessages) {
  std::vector<std::string> thirty;
  // Makes T100 to T129, thirty distinct tickers that are already in normal form, so the count
  // reaches the upper limit exactly. Adding T999 goes one past it.
  for (int i = 0; i < 30; ++i)
    thirty.push_back("T" + std::to_string(100 + i));
  std::vector<std::string> thirtyOne = thirty;
  thirtyOne.push_back("T999");

  struct Case {
    const char *description;
    std::function<void(SelectionRequest &)> change;
    std::string message;
  };
  // Captures the map by value because the returned function runs later, in the loop, when the
  // parameter `w` no longer exists.
  const auto weights = [](std::map<std::string, double> w) { return [w](SelectionRequest &r) { r.weights = w; }; };
  // Several rows sit close to a limit. A weight sum off by 0.0000005 passes and one off by
  // 0.000002 fails. 1.0001 with -0.0001 sums to 1 but fails on the negative weight, while -0.0 is
  // accepted. Shocks of exactly 1.0 and -1.0 pass. Where a request has two faults, the message
  // shows which check ran first: the universe before the cutoff, and unique scenario ids before
  // the number of scenarios.
  const Case cases[] = {
      {"the base request passes", [](SelectionRequest &) {}, ""},
      {"two blanks and a case pair leave four tickers",
       [](SelectionRequest &r) { r.tickers = {" aapl", "AAPL", "msft\n", "IBM", "ibm"}; }, kUniverseMessage},
      {"a blank entry counts as one ticker",
       [](SelectionRequest &r) { r.tickers = {"A", "B", "C", "D", "  "}; }, ""},
      {"thirty distinct pass", [&](SelectionRequest &r) { r.tickers = thirty; }, ""},
      {"thirty-one fail", [&](SelectionRequest &r) { r.tickers = thirtyOne; }, kUniverseMessage},
      {"the universe is checked before the cutoff",
       [](SelectionRequest &r) { r.tickers = {"A"}; r.asOf = "bad"; }, kUniverseMessage},
      {"cutoff equal to today's UTC date", [](SelectionRequest &r) { r.asOf = "2024-05-01"; }, ""},
      {"cutoff one day later", [](SelectionRequest &r) { r.asOf = "2024-05-02"; }, kCutoffMessage},
      {"nine-character cutoff", [](SelectionRequest &r) { r.asOf = "2024-5-01"; }, kCutoffMessage},
      {"impossible cutoff", [](SelectionRequest &r) { r.asOf = "2024-02-30"; }, kCutoffMessage},
      {"date-time cutoff", [](SelectionRequest &r) { r.asOf = "2024-04-30T00:00:00Z"; }, kCutoffMessage},
      {"horizon 18", [](SelectionRequest &r) { r.horizonMonths = 18; }, "Horizon must be 6, 12 or 24 months."},
      {"horizon 24", [](SelectionRequest &r) { r.horizonMonths = 24; }, ""},
      {"weights summing to 0.9999995",
       weights({{"quality", 0.5}, {"growth", 0.4999995}}), ""},
      {"weights summing to 0.999998", weights({{"quality", 0.5}, {"growth", 0.499998}}), kWeightsMessage},
      {"a negative weight with sum 1", weights({{"quality", 1.0001}, {"growth", -0.0001}}), kWeightsMessage},
      {"a negative zero weight", weights({{"quality", 1.0}, {"growth", -0.0}}), ""},
      {"an unknown factor", weights({{"quality", 0.5}, {"momentum", 0.5}}), kWeightsMessage},
      {"a factor in another case", weights({{"Quality", 1.0}}), kWeightsMessage},
      {"an infinite weight", weights({{"quality", std::numeric_limits<double>::infinity()}}), kWeightsMessage},
      {"no weights", weights({}), kWeightsMessage},
      {"one factor carrying all weight", weights({{"solvency", 1.0}}), ""},
      {"duplicate scenario ids with fewer than three",
       [](SelectionRequest &r) { r.scenarios = {{"a", "A", {}, ""}, {"a", "B", {}, ""}}; },
       "Scenario identifiers must be unique."},
      {"two scenarios", [](SelectionRequest &r) { r.scenarios.resize(2); },
       "Include a reference scenario and at least two stress scenarios."},
      {"a shock of exactly 1.0", [](SelectionRequest &r) { r.scenarios[1].shocks["growth"] = 1.0; }, ""},
      {"a shock of -1.0", [](SelectionRequest &r) { r.scenarios[1].shocks["growth"] = -1.0; }, ""},
      {"a shock of 1.0000001", [](SelectionRequest &r) { r.scenarios[1].shocks["growth"] = 1.0000001; },
       kShockMessage},
      {"a not-a-number shock",
       [](SelectionRequest &r) { r.scenarios[2].shocks["growth"] = std::numeric_limits<double>::quiet_NaN(); },
       kShockMessage},
      {"a shock on an unknown factor", [](SelectionRequest &r) { r.scenarios[0].shocks["momentum"] = 0.1; },
       kShockMessage},
      {"an empty scenario id", [](SelectionRequest &r) { r.scenarios[3].id = ""; }, kShockMessage},
      {"a scenario id of blanks", [](SelectionRequest &r) { r.scenarios[3].id = "  "; }, ""},
      {"an empty title", [](SelectionRequest &r) { r.scenarios[3].title = ""; }, kShockMessage},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Each row starts from a new base request, so the expected message results from that row's
    // change alone.
    SelectionRequest request = baseRequest();
    c.change(request);
    EXPECT_EQ(validationMessage(request), c.message);
  }
}

TEST(SelectionRequest, TodayIsTheUtcDateWhateverTheLocalZone) {
  SelectionRequest request = baseRequest();
  // The same cutoff is checked against two clocks one hour apart, on either side of midnight UTC.
  // Since the rest of the request stays the same, the clock alone decides the outcome.
  request.asOf = "2024-05-02";
  // 00:30 UTC on 2 May: still 1 May west of Greenwich, yet the new UTC date is accepted.
  ManualClock justAfterMidnight(dateFromUnixSeconds(1714609800));
  EXPECT_EQ(validationMessage(request, justAfterMidnight), "");
  // 23:30 UTC on 1 May: already 2 May east of Greenwich, but refused until midnight UTC.
  ManualClock justBeforeMidnight(dateFromUnixSeconds(1714606200));
  EXPECT_EQ(validationMessage(request, justBeforeMidnight), kCutoffMessage);
}

TEST(SelectionScenario, DefaultsAreTheFourStartingScenarios) {
  const auto &defaults = SelectionScenario::defaults();
  ASSERT_EQ(defaults.size(), 4u);
  EXPECT_EQ(defaults[0].id, "central");
  EXPECT_TRUE(defaults[0].shocks.empty());
  EXPECT_EQ(defaults[1].rationale, "Assume revenue growth \u221210 pp and net margin \u22123 pp.");
  // The shocks are a map, so the comparison does not depend on the order in which they were
  // entered. They are fractions: 0.15 stands for 15 percentage points.
  EXPECT_EQ(defaults[2].shocks, (std::map<std::string, double>{{"priceRisk", 0.15}, {"quality", -0.02}, {"solvency", 0.1}}));
  EXPECT_EQ(defaults[3].title, "Favorable counter-scenario");
  // Each default must pass its own validation, since requests built without explicit scenarios
  // start from these.
  for (const auto &scenario : defaults)
    EXPECT_NO_THROW(scenario.validate());
  // Comparing addresses shows that repeated calls return the same list, so a caller may keep the
  // reference.
  EXPECT_EQ(&SelectionScenario::defaults(), &defaults);
  // `baseRequest` does not set weights, so this checks the initial value of the member itself.
  EXPECT_EQ(baseRequest().weights, defaultSelectionWeights());
}

TEST(SelectionRequest, JsonRoundTripsAndDecodesStrictly) {
  SelectionRequest request = baseRequest();
  // The optional parent is set here to show that it survives the round trip; the unchanged base
  // request then shows that an unset one leaves no key behind.
  request.parentRunID = "7F0C1D2E-0000-4000-8000-000000000001";
  request.weights["growth"] = -0.0;
  const Json json = toJson(request);
  EXPECT_EQ(JsonReader(json).as<SelectionRequest>(), request);
  EXPECT_FALSE(toJson(baseRequest()).contains("parentRunID"));

  // Kept as text and parsed anew for every row, so changes cannot carry over and each document has
  // been through the real parser.
  const std::string valid = writeJsonCompact(toJson(baseRequest()));
  struct Case {
    const char *description;
    std::function<void(Json &)> change;
    const char *error;   // empty: decodes
  };
  // Decoding checks shape and leaves meaning to `validated`: a weight for "momentum" decodes here,
  // although validation refuses that factor. Paths name map keys as well as members, as in
  // "weights.quality".
  const Case cases[] = {
      {"parentRunID null is absent", [](Json &j) { j["parentRunID"] = nullptr; }, ""},
      {"unknown keys are ignored", [](Json &j) { j["colour"] = "blue"; }, ""},
      {"weights with an unknown key still decode", [](Json &j) { j["weights"]["momentum"] = 1; }, ""},
      {"missing tickers", [](Json &j) { j.erase("tickers"); }, "expected value at tickers"},
      {"null question", [](Json &j) { j["question"] = nullptr; }, "expected value at question"},
      {"fractional horizon", [](Json &j) { j["horizonMonths"] = 12.5; }, "expected integer at horizonMonths"},
      {"text weight", [](Json &j) { j["weights"]["quality"] = "0.3"; }, "expected number at weights.quality"},
      {"scenario without rationale", [](Json &j) { j["scenarios"][1].erase("rationale"); },
       "expected value at scenarios[1].rationale"},
      {"scenario shocks as a list", [](Json &j) { j["scenarios"][0]["shocks"] = Json::array(); },
       "expected object at scenarios[0].shocks"},
      {"parentRunID a number", [](Json &j) { j["parentRunID"] = 3; }, "expected string at parentRunID"},
      {"not an object", [](Json &j) { j = Json::array(); }, "expected object at the top level"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json document = parseJson(valid);
    c.change(document);
    // An empty `error` marks a row that must decode, so it is handled here and skips the code
    // below that expects an exception.
    if (*c.error == '\0') {
      EXPECT_NO_THROW(JsonReader(document).as<SelectionRequest>());
      continue;
    }
    try {
      (void)JsonReader(document).as<SelectionRequest>();
      // Reached when a faulty document decodes without an exception. The failure is non-fatal, so
      // the remaining rows still run.
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError &error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

} // namespace
} // namespace lv
