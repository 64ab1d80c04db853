// Identities, equality and strict JSON forms of the selection evidence and run records.
#include "core/selection/SelectionRecords.hpp"

#include "SelectionSamples.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace lv {
namespace {

namespace samples = selection_samples;

// A fact with neither `periodStart` nor `accession` (both `std::nullopt`), so the tests can check
// that absent optionals stay out of the JSON. It is also the valid base for the table of malformed
// facts.
SelectionFact priceFact() {
  return SelectionFact{"AAA|price|2024-05-01T14:30:00Z", "AAA", "close", 101.25, "USD", std::nullopt,
                       "2024-05-01T14:30:00Z", "2024-05-01T14:30:00Z", "2024-06-01T08:00:05Z", "Chart provider",
                       "https://quotes.example/quote/AAA/history/", std::nullopt};
}

// `before` and `after` hold the same factor list, so the change in score is zero. It is written as
// -0.0 on purpose: the equality test compares it with 0.0, and the round-trip test checks that its
// sign bit survives encoding.
SelectionImpact sampleImpact() {
  const SelectionSnapshot snapshot = samples::handSnapshot("AAA", 0.1);
  return SelectionImpact{"AAA", "central", 1.0, snapshot.factors, snapshot.factors, 50, -0.0,
                         std::string(kSelectionEngineVersion)};
}

// Builds a fresh, fully populated run on each call, so a test may change its own copy and compare
// it with a second call. Two snapshots, one impact and two ranks give the nested lists real
// elements, which the index paths in the malformed-run table rely on.
SelectionRun sampleRun() {
  SelectionRun run;
  run.id = "7F0C1D2E-0000-4000-8000-000000000001";
  run.createdAt = "2024-06-01T08:00:00Z";
  run.engineVersion = std::string(kSelectionEngineVersion);
  run.request = samples::request();
  run.snapshots = {samples::handSnapshot("AAA", 0.1), samples::handSnapshot("BBB", 0.2)};
  run.impacts = {sampleImpact()};
  // BBB comes first with 70 against 64 for AAA, so the ranks are in the opposite order to the
  // snapshots, and a decoder that re-sorted either list by ticker would break equality.
  run.ranks = {{"BBB", 1, 70}, {"AAA", 2, 64}};
  run.status = "complete";
  // Copies the shared warning list in full; the equality test overwrites index 2, so the list must
  // keep at least three entries.
  run.warnings.assign(kSelectionRunWarnings.begin(), kSelectionRunWarnings.end());
  // The three hashes use different letters, so a decoder that swapped two of them would give a run
  // unequal to this one.
  run.requestHash = std::string(64, 'a');
  run.snapshotHash = std::string(64, 'b');
  run.resultHash = std::string(64, 'c');
  return run;
}

// Decodes `document` as T; the error text, or "" when it decodes.
template <class T> std::string decodeError(const Json &document) {
  // Nothing but `JsonDecodeError` is turned into text. Any other exception leaves the helper and
  // fails the running test, so a wrong exception type is not mistaken for an expected refusal.
  try {
    (void)JsonReader(document).as<T>();
    return "";
  } catch (const JsonDecodeError &error) {
    return error.what();
  }
}

// One row of a decoding table: `change` edits a valid document in place, and `error` is the exact
// message expected afterwards, including the path to the faulty member.
struct MalformedCase {
  const char *description;
  std::function<void(Json &)> change;
  const char *error;   // "" when the changed document still decodes
};

// Encodes a valid record, then applies each change to its own copy of that document and compares
// the decoder's message. `T` is deduced from `valid`, so the record passed in also chooses the
// decoder under test.
template <class T> void expectMalformedTable(const T &valid, const std::vector<MalformedCase> &cases) {
  const Json base = toJson(valid);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // A new copy for each row keeps one row's damage out of the next, so rows can be added,
    // removed or reordered freely.
    Json document = base;
    c.change(document);
    EXPECT_EQ(decodeError<T>(document), c.error);
  }
}

// An impact's identity joins ticker, scenario and intensity with bars. The intensity keeps its
// decimal part even when whole, so 1.0 gives "AAA|central|1.0" and not "AAA|central|1". Ids are
// computed on each call, so they follow a field that changes later.
TEST(SelectionRecords, IdentitiesFollowTheirFields) {
  SelectionImpact impact = sampleImpact();
  EXPECT_EQ(impact.id(), "AAA|central|1.0");
  impact.intensity = 0.5;
  EXPECT_EQ(impact.id(), "AAA|central|0.5");
  impact.intensity = 1.5;
  EXPECT_EQ(impact.id(), "AAA|central|1.5");
  SelectionFactorValue volatility;
  // Setting the factor alone is enough, because the id is the factor's raw name and none of the
  // other members take part.
  volatility.factor = SelectionFactor::priceRisk;
  EXPECT_EQ(volatility.id(), "priceRisk");
  EXPECT_EQ(samples::handSnapshot("AAA", 0.1).id(), "AAA");
  EXPECT_EQ((SelectionRank{"BBB", 1, 70}).id(), "BBB");
}

TEST(SelectionRecords, EqualityIsNumericFieldByField) {
  SelectionRun other = sampleRun();
  // Changing one entry in a nested list must make the whole run unequal. This needs the third
  // warning to read differently from the text assigned here.
  other.warnings[2] = "Commercial source rights NOT TESTED.";
  EXPECT_NE(sampleRun(), other);
  EXPECT_EQ(sampleRun(), sampleRun());

  SelectionFactorValue nan = samples::handSnapshot("AAA", 0.1).factors[0];
  // NaN differs from itself, so a record holding one is unequal even to the same object. An
  // equality that first compared addresses or raw bytes would fail here.
  nan.rawValue = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(nan, nan);
  SelectionImpact zero = sampleImpact();
  zero.delta = 0.0;
  EXPECT_EQ(zero, sampleImpact());   // 0 equals -0
}

// A copied fact shares its repeated texts with the original, yet compares, encodes and changes as a
// fact holding its own copies: setting one text of the copy changes nothing else.
TEST(SelectionRecords, AFactSharingItsTextsActsAsAPlainValue) {
  // Every member is filled, including both optionals, so that sharing and later changes are tested
  // on a fact with no absent texts.
  const SelectionFact original{"AAA|Revenues-2023-01-01-2023-12-31-10-K-0000000001-24-000001-USD",
                               "AAA",
                               "RevenueFromContractWithCustomerExcludingAssessedTax",
                               1200,
                               "USD",
                               "2023-01-01",
                               "2023-12-31",
                               "2024-02-01",
                               "2024-06-01T08:00:00Z",
                               "SEC EDGAR",
                               "https://www.sec.example/Archives/edgar/data/320193/000000000124000001/",
                               "0000000001-24-000001"};
  // These bytes are the reference for the rest of the test: the copy, the decoded fact and the
  // original after each change must all still encode to them.
  const std::string bytes = SelectionHash::data(toJson(original));
  const SelectionFact own = decodeJsonText<SelectionFact>(bytes);   // texts of its own
  const SelectionFact copy = original;
  EXPECT_TRUE(copy.sourceURL.sharesWith(original.sourceURL));
  EXPECT_FALSE(own.sourceURL.sharesWith(original.sourceURL));
  EXPECT_EQ(copy, original);
  EXPECT_EQ(own, original);
  EXPECT_EQ(SelectionHash::data(toJson(copy)), bytes);
  EXPECT_EQ(SelectionHash::data(toJson(own)), bytes);

  struct Case {
    // The JSON name of the member, which can differ from the C++ one: `conceptName` is written as
    // "concept".
    const char *key;
    std::function<void(SelectionFact &)> change;
  };
  // The rows assign from a literal, a `std::string` and a `std::string_view`, so each way of
  // setting a shared text is shown to replace it in the changed fact alone.
  const Case cases[] = {
      {"concept", [](SelectionFact &fact) { fact.conceptName = "Revenues"; }},
      {"retrievedAt", [](SelectionFact &fact) { fact.retrievedAt = "2024-06-02T08:00:00Z"; }},
      {"source", [](SelectionFact &fact) { fact.source = std::string("SEC EDGAR mirror"); }},
      {"sourceURL", [](SelectionFact &fact) { fact.sourceURL = std::string_view("https://www.sec.example/"); }},
      {"accession", [](SelectionFact &fact) { fact.accession = "0000000001-24-000002"; }},
  };
  for (const Case &c : cases) {
    SelectionFact changed = original;
    c.change(changed);
    EXPECT_NE(changed, original) << c.key;
    // Comparing with `own`, which has its own texts, matters here: a change written through shared
    // storage would also reach `copy`, but not `own`.
    EXPECT_EQ(original, own) << c.key << ": the original is unchanged";
    EXPECT_EQ(SelectionHash::data(toJson(original)), bytes) << c.key;
    // Builds the expected document from the unshared fact and takes over just the member named by
    // `key`. Comparing whole documents then exposes a change that leaked into a neighbouring
    // member.
    Json expected = toJson(own);
    expected[c.key] = toJson(changed)[c.key];
    // Guards the check below: if the change had not reached this member, the two documents could
    // match without proving anything.
    EXPECT_NE(expected[c.key], toJson(own)[c.key]) << c.key;
    EXPECT_EQ(toJson(changed), expected) << c.key << ": only this member differs";
  }

  // Equal texts made apart still compare equal.
  SelectionFact remade = original;
  remade.retrievedAt = std::string("2024-06-01T08:00:00Z");
  EXPECT_FALSE(remade.retrievedAt.sharesWith(original.retrievedAt));
  EXPECT_EQ(remade, original);
}

TEST(SelectionRecords, EveryRecordRoundTripsThroughCanonicalBytesToTheLastBit) {
  SelectionRun run = sampleRun();
  // The values in this block are chosen to break a lossy number writer. 0.1 + 0.2 gives
  // 0.30000000000000004, which needs 17 significant digits to read back as the same double.
  run.snapshots[0].factors[0].rawValue = 0.1 + 0.2;
  // The smallest positive double; a writer or parser that flushes tiny values to zero would lose
  // it.
  run.snapshots[0].factors[1].weight = 5e-324;
  run.snapshots[1].facts[0].value = -0.0;
  run.snapshots[1].providerError = "";
  run.request.weights["growth"] = -0.0;
  run.request.scenarios[0].shocks["quality"] = -0.0;
  // The largest finite double; rounding it up while writing would make it overflow when read back.
  run.impacts[0].score = 1.7976931348623157e308;

  const std::string bytes = SelectionHash::data(toJson(run));
  const SelectionRun decoded = decodeJsonText<SelectionRun>(bytes);
  // Equality treats 0 and -0 as the same and so cannot show a lost sign. That is why the bytes and
  // the sign bits are checked as well.
  EXPECT_EQ(decoded, run);
  EXPECT_EQ(SelectionHash::data(toJson(decoded)), bytes);
  EXPECT_TRUE(std::signbit(decoded.request.weights.at("growth")));
  EXPECT_TRUE(std::signbit(decoded.impacts[0].delta));
  EXPECT_EQ(decoded.snapshots[1].providerError, "");   // an empty error is still present
}

TEST(SelectionRecords, OptionalMembersAreLeftOutAndNullReadsAsAbsent) {
  const Json json = toJson(priceFact());
  EXPECT_FALSE(json.contains("periodStart"));
  EXPECT_FALSE(json.contains("accession"));
  EXPECT_EQ(JsonReader(json).as<SelectionFact>(), priceFact());

  // An explicit null in an optional member reads as absent, and encoding again drops the key
  // instead of writing null back.
  Json withNull = json;
  withNull["accession"] = nullptr;
  const SelectionFact decoded = JsonReader(withNull).as<SelectionFact>();
  EXPECT_FALSE(decoded.accession);
  EXPECT_FALSE(toJson(decoded).contains("accession"));

  Json snapshot = toJson(samples::handSnapshot("AAA", 0.1));
  // Unknown keys are ignored on reading, so they do not survive a decode and encode.
  snapshot["colour"] = "blue";
  EXPECT_FALSE(toJson(JsonReader(snapshot).as<SelectionSnapshot>()).contains("colour"));
  EXPECT_FALSE(snapshot.contains("providerError"));
}

TEST(SelectionRecords, FactDecoderRefusesMalformedInput) {
  // In a required member, null gives the same message as a missing key. Booleans and numeric text
  // are not converted to numbers, while the integer 3 is accepted for the floating-point `value`.
  expectMalformedTable(priceFact(), {
      {"missing id", [](Json &j) { j.erase("id"); }, "expected value at id"},
      {"null concept", [](Json &j) { j["concept"] = nullptr; }, "expected value at concept"},
      {"value as text", [](Json &j) { j["value"] = "1"; }, "expected number at value"},
      {"value as a boolean", [](Json &j) { j["value"] = true; }, "expected number at value"},
      {"accession as a number", [](Json &j) { j["accession"] = 7; }, "expected string at accession"},
      {"periodStart as a list", [](Json &j) { j["periodStart"] = Json::array(); }, "expected string at periodStart"},
      {"missing publishedAt", [](Json &j) { j.erase("publishedAt"); }, "expected value at publishedAt"},
      {"not an object", [](Json &j) { j = "fact"; }, "expected object at the top level"},
      {"an integral value decodes", [](Json &j) { j["value"] = 3; }, ""},
  });
}

TEST(SelectionRecords, FactorValueDecoderRefusesUnknownFactors) {
  // Factor names must match exactly, including case, so "Quality" is refused although "quality" is
  // known. A wrong type is reported before the name is looked up, and list positions in the path
  // count from zero.
  expectMalformedTable(samples::handSnapshot("AAA", 0.1).factors[0], {
      {"momentum", [](Json &j) { j["factor"] = "momentum"; }, "expected one of the known values, not \"momentum\" at factor"},
      {"another case", [](Json &j) { j["factor"] = "Quality"; }, "expected one of the known values, not \"Quality\" at factor"},
      {"factor as a number", [](Json &j) { j["factor"] = 0; }, "expected string at factor"},
      {"fact ids holding a number", [](Json &j) { j["factIDs"][1] = 2; }, "expected string at factIDs[1]"},
      {"missing formula", [](Json &j) { j.erase("formula"); }, "expected value at formula"},
      {"null weight", [](Json &j) { j["weight"] = nullptr; }, "expected value at weight"},
  });
}

TEST(SelectionRecords, SnapshotDecoderFailsOnAnyNestedFault) {
  // A fault inside a nested record fails the whole snapshot, and the message carries the full
  // path, as in "facts[0].sourceURL". Null is refused for the required `facts` but accepted for
  // the optional `cik`.
  expectMalformedTable(samples::handSnapshot("AAA", 0.1), {
      {"missing asOf", [](Json &j) { j.erase("asOf"); }, "expected value at asOf"},
      {"null facts", [](Json &j) { j["facts"] = nullptr; }, "expected value at facts"},
      {"one malformed fact", [](Json &j) { j["facts"][0].erase("sourceURL"); }, "expected value at facts[0].sourceURL"},
      {"an unknown factor inside", [](Json &j) { j["factors"][1]["factor"] = "momentum"; },
       "expected one of the known values, not \"momentum\" at factors[1].factor"},
      {"exclusions as text", [](Json &j) { j["exclusions"] = "none"; }, "expected array at exclusions"},
      {"providerError as an object", [](Json &j) { j["providerError"] = Json::object(); },
       "expected string at providerError"},
      {"cik null is absent", [](Json &j) { j["cik"] = nullptr; }, ""},
  });
}

TEST(SelectionRecords, ImpactAndRankDecodersRefuseMalformedInput) {
  expectMalformedTable(sampleImpact(), {
      {"missing intensity", [](Json &j) { j.erase("intensity"); }, "expected value at intensity"},
      {"after with a bad factor", [](Json &j) { j["after"][0]["factor"] = "momentum"; },
       "expected one of the known values, not \"momentum\" at after[0].factor"},
      {"before as an object", [](Json &j) { j["before"] = Json::object(); }, "expected array at before"},
      {"ruleVersion as a number", [](Json &j) { j["ruleVersion"] = 1; }, "expected string at ruleVersion"},
  });
  // A rank is judged by its value and not by how it is written: 1.0 decodes as 1, while 1.5 is
  // refused instead of being cut to 1. Text is refused even when it spells a number.
  expectMalformedTable(SelectionRank{"AAA", 1, 70.5}, {
      {"fractional rank", [](Json &j) { j["rank"] = 1.5; }, "expected integer at rank"},
      {"rank as text", [](Json &j) { j["rank"] = "1"; }, "expected integer at rank"},
      {"missing score", [](Json &j) { j.erase("score"); }, "expected value at score"},
      {"an integral rank written 1.0 decodes", [](Json &j) { j["rank"] = 1.0; }, ""},
  });
}

TEST(SelectionRecords, RunDecoderFailsWholeOnAnyFault) {
  // Faults at any of these depths stop the decode, so no partial run comes back. The decoder
  // checks shape and not meaning: an unheard-of `status` or empty `impacts` and `ranks` still
  // decode.
  expectMalformedTable(sampleRun(), {
      {"missing warnings", [](Json &j) { j.erase("warnings"); }, "expected value at warnings"},
      {"null ranks", [](Json &j) { j["ranks"] = nullptr; }, "expected value at ranks"},
      {"a snapshot without asOf", [](Json &j) { j["snapshots"][1].erase("asOf"); }, "expected value at snapshots[1].asOf"},
      {"a factor deep in an impact", [](Json &j) { j["impacts"][0]["before"][0]["factor"] = "Quality"; },
       "expected one of the known values, not \"Quality\" at impacts[0].before[0].factor"},
      {"a request without weights", [](Json &j) { j["request"].erase("weights"); }, "expected value at request.weights"},
      {"schemaVersion as text", [](Json &j) { j["schemaVersion"] = "1"; }, "expected integer at schemaVersion"},
      {"status of any text decodes", [](Json &j) { j["status"] = "unheard-of"; }, ""},
      {"empty lists decode", [](Json &j) { j["impacts"] = Json::array(); j["ranks"] = Json::array(); }, ""},
  });
}

} // namespace
} // namespace lv
