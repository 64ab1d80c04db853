// JSON shapes, identities and key orders of the notebook, evidence and factor-experiment records.
#include "core/notebook/ResearchNotebookRecords.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "tests/core/notebook/NotebookSamples.hpp"
#include "tests/support/RecordShapeHarness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace samples = notebook_samples;

// Checks that the notebook's record types keep one JSON form: which keys are needed or optional,
// what error text a bad value gives, what counts as equal, and which canonical bytes come out.
// Hand-written JSON texts feed the shape and identity checks, which are templates chosen by record
// type. The later tests mostly start from the shared sample records, change single fields and send
// them through toJson and SelectionHash::data; the archive test also decodes the bytes again. The
// tests share constants but no changing state, so their order does not matter.
constexpr const char *kFigure = R"({"role": "assumed", "reference": "central|quality", "value": 0.25, "unit": "ratio"})";
// The optional stance is filled in, as are the optional keys of the texts below. A text that left
// one out could not show how that key is read and written.
constexpr const char *kClaim = R"({"role": "Bear", "text": "Debt rises.", "factIDs": ["F1", "F2"],
  "figures": [{"role": "observed", "reference": "F1", "value": 12.5, "unit": "USD"}],
  "status": "hypothesis", "stance": "oppose"})";
constexpr const char *kConsensus = R"({"status": "complete", "synthesisStance": "support", "supportCount": 3,
  "opposeCount": 1, "uncertainCount": 0, "acceptedRoles": ["Filings"], "missingRoles": ["Critic"],
  "minorityRoles": ["Bear"], "referencedFactCount": 4, "availableFactCount": 8, "evidenceCoverage": 0.5,
  "sourceIndependence": 0.75, "disagreementScore": 0.25, "modelIndependenceStatus": "not tested",
  "calibrationStatus": "not tested", "advisoryOnly": true, "detail": "advisory"})";
constexpr const char *kThesis = R"({"id": "T1", "createdAt": "2024-06-02T09:20:00Z", "question": "Q?",
  "mode": "selection", "universe": ["AAA"], "selectionRunID": "RUN-1", "conclusion": "c", "counterEvidence": "e",
  "invalidation": "i", "action": "Observe", "status": "documented hypothesis", "reports": []})";
constexpr const char *kObservation = R"({"id": "O1", "runID": "RUN-1", "ticker": "AAA",
  "observedAt": "2024-12-02T21:00:00Z", "entryPrice": 101.25, "exitPrice": 110.5, "benchmarkEntry": 5000.5,
  "benchmarkExit": 5100.5, "status": "closed", "detail": "d"})";
constexpr const char *kProtocol = R"({"id": "P1", "createdAt": "2024-06-01T08:00:00Z", "hypothesis": "h",
  "factor": "priceRisk", "universe": ["AAA", "BBB"], "trainEnd": "2020-12-31", "validationEnd": "2023-12-31",
  "testEnd": "2025-12-31", "minimumRankIC": 0.05, "maxTrials": 10, "dataSource": "s", "dataRightsEvidence": "",
  "pointInTimeEvidence": "pit"})";
constexpr const char *kRow = R"({"ticker": "AAA", "asOf": "2020-01-31", "availableAt": "2020-01-30",
  "realizedAt": "2020-02-29", "factorValue": 1.5, "forwardReturn": -0.25})";
constexpr const char *kTrial = R"({"id": "X1", "protocolID": "P1", "createdAt": "2024-06-03T10:00:00Z",
  "dataHash": "ab", "split": "validation", "rowCount": 25, "rankIC": 0.125, "status": "PASS", "detail": "d"})";

// Nests the claim and consensus texts in one report, so a change to either constant also changes
// the report cases. Each call builds a fresh value that the caller may alter.
Json reportJson() {
  Json report = Json{{"id", "R1"}, {"runID", "RUN-1"}, {"ticker", "AAA"}, {"model", "m"},
                     {"promptVersion", "selection-agents-v4-consensus"}, {"createdAt", "2024-06-02T09:15:00Z"},
                     {"claims", Json::array({parseJson(kClaim)})}, {"warnings", Json::array({"w"})},
                     {"maxOutputTokens", 4200}, {"elapsedSeconds", 12.5},
                     {"rawResponses", Json{{"Bull#1", "{}"}}}, {"consensus", parseJson(kConsensus)}};
  return report;
}

// Each entry pairs one record's full JSON and its key lists, required first and optional second,
// with the check for that type. A key added to a record has to be added to both the text and the
// right list.
TEST(NotebookRecords, ShapesFollowTheirKeyRules) {
  // The extra failure cases name the spot to change as a JSON pointer, while the expected message
  // gives it in dotted form: /claims/0/figures/0/role is reported as claims[0].figures[0].role. A
  // null in a required place gives the same "expected value" message as a missing key.
  test::checkShapes({
      {{"figure", parseJson(kFigure), {"role", "reference", "value", "unit"}}, &test::checkRecordShape<ResearchFigure>},
      {{"claim", parseJson(kClaim), {"role", "text", "factIDs", "figures", "status"}, {"stance"}},
       &test::checkRecordShape<SourcedClaim>},
      {{"consensus", parseJson(kConsensus),
        {"status", "synthesisStance", "supportCount", "opposeCount", "uncertainCount", "acceptedRoles", "missingRoles",
         "minorityRoles", "referencedFactCount", "availableFactCount", "evidenceCoverage", "sourceIndependence",
         "disagreementScore", "modelIndependenceStatus", "calibrationStatus", "advisoryOnly", "detail"}},
       &test::checkRecordShape<AgentConsensusReport>},
      {{"report", reportJson(),
        {"id", "runID", "ticker", "model", "promptVersion", "createdAt", "claims", "warnings", "maxOutputTokens",
         "elapsedSeconds"},
        {"rawResponses", "consensus"},
        {},
        {},
        {{"figure role outside the four", "/claims/0/figures/0/role", "\"estimated\"",
          "expected one of the known values, not \"estimated\" at claims[0].figures[0].role"},
         {"figure without unit", "/claims/0/figures/0", R"({"role": "count", "reference": "facts", "value": 1})",
          "expected value at claims[0].figures[0].unit"},
         {"consensus without calibrationStatus", "/consensus/calibrationStatus", "null",
          "expected value at consensus.calibrationStatus"},
         {"raw reply that is not text", "/rawResponses/Bull#1", "3", "expected string at rawResponses.Bull#1"}}},
       &test::checkRecordShape<AgentResearchReport>},
      {{"thesis", parseJson(kThesis),
        {"id", "createdAt", "question", "mode", "universe", "conclusion", "counterEvidence", "invalidation", "action",
         "status", "reports"},
        {"selectionRunID"}},
       &test::checkRecordShape<ResearchThesis>},
      {{"observation", parseJson(kObservation),
        {"id", "runID", "ticker", "observedAt", "entryPrice", "status", "detail"},
        {"exitPrice", "benchmarkEntry", "benchmarkExit"}},
       &test::checkRecordShape<PaperObservation>},
      {{"protocol", parseJson(kProtocol),
        {"id", "createdAt", "hypothesis", "factor", "universe", "trainEnd", "validationEnd", "testEnd",
         "minimumRankIC", "maxTrials", "dataSource", "dataRightsEvidence", "pointInTimeEvidence"},
        {},
        {},
        {},
        {{"unknown factor", "/factor", "\"momentum\"", "expected one of the known values, not \"momentum\" at factor"}}},
       &test::checkRecordShape<FactorResearchProtocol>},
      {{"row", parseJson(kRow), {"ticker", "asOf", "availableAt", "realizedAt", "factorValue", "forwardReturn"}},
       &test::checkRecordShape<FactorEvaluationRow>},
      {{"trial", parseJson(kTrial),
        {"id", "protocolID", "createdAt", "dataHash", "split", "rowCount", "status", "detail"},
        {"rankIC"}},
       &test::checkRecordShape<FactorResearchTrial>},
  });
}

TEST(NotebookRecords, EqualityAndHashingCoverEveryField) {
  // Enumeration texts have no "changed" value to try.
  test::expectIdentity<SourcedClaim>(parseJson(kClaim), {}, {"/figures/0/role"});
  // The excluded path is longer than the claim's own because the same figure now sits inside the
  // report's first claim.
  test::expectIdentity<AgentResearchReport>(reportJson(), {}, {"/claims/0/figures/0/role"});
  test::expectIdentity<ResearchThesis>(parseJson(kThesis));
  test::expectIdentity<PaperObservation>(parseJson(kObservation));
  test::expectIdentity<FactorResearchProtocol>(parseJson(kProtocol), {}, {"/factor"});
  test::expectIdentity<FactorResearchTrial>(parseJson(kTrial));

  // An empty map of raw replies and no map at all are different states. They must differ in
  // equality, in hash and in JSON, where the first writes the key and the second leaves it out.
  AgentResearchReport empty = samples::report("R");
  empty.rawResponses = std::map<std::string, std::string>{};
  AgentResearchReport absent = empty;
  // Copied from the other report before the reset, so the optional map is the one difference
  // between the two.
  absent.rawResponses.reset();
  EXPECT_NE(empty, absent);
  EXPECT_NE(std::hash<AgentResearchReport>{}(empty), std::hash<AgentResearchReport>{}(absent));
  EXPECT_TRUE(toJson(empty).contains("rawResponses"));
  EXPECT_FALSE(toJson(absent).contains("rawResponses"));
  // Reading back must give an empty map, not an absent one, or the difference would be lost on the
  // first save.
  EXPECT_EQ(JsonReader(toJson(empty)).as<AgentResearchReport>(), empty);

  PaperObservation zero = samples::observation("O");
  zero.entryPrice = 0.0;
  PaperObservation negativeZero = zero;
  // Negative zero compares equal to zero but has another bit pattern. A hash taken from the raw
  // bits would differ for equal records and break lookups in unordered containers.
  negativeZero.entryPrice = -0.0;
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(std::hash<PaperObservation>{}(zero), std::hash<PaperObservation>{}(negativeZero));
}

// The id is the role, the text and the fact ids joined with "|". It is computed on demand and left
// out of the JSON, so it cannot disagree with the fields it comes from.
TEST(NotebookRecords, ClaimIdentityIsDerivedAndNeverStored) {
  struct Case {
    const char *description;
    SourcedClaim claim;
    const char *id;
  };
  // The claims are filled by position: role, text, fact ids, figures, status, stance. With no fact
  // ids the separator after the text stays, giving "Filings|T|". Since separators are not escaped,
  // text "x|y" with fact "a" reads the same as text "x" with facts "y" and "a".
  const std::vector<Case> cases = {
      {"two fact ids", {"Filings", "T", {"a", "b"}, {}, "calculated", std::nullopt}, "Filings|T|a|b"},
      {"no fact ids ends in the separator", {"Filings", "T", {}, {}, "calculated", std::nullopt}, "Filings|T|"},
      {"fact ids in the other order", {"Filings", "T", {"b", "a"}, {}, "calculated", std::nullopt}, "Filings|T|b|a"},
      {"separators in the text are not escaped", {"Bull", "x|y", {"a"}, {}, "s", "support"}, "Bull|x|y|a"},
      {"duplicates remain", {"Bear", "T", {"a", "a"}, {}, "s", std::nullopt}, "Bear|T|a|a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.claim.id(), c.id);
    EXPECT_FALSE(toJson(c.claim).contains("id"));
  }
  // Fact ids are an ordered list: a, b and b, a make unequal claims, just as they make different
  // ids.
  EXPECT_NE(cases[0].claim, cases[2].claim);
}

// The keys of the outermost object of a canonical text, in written order.
std::vector<std::string> topLevelKeys(const std::string &canonical) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  // Depends on the two-space indent of the canonical text. A key of the outermost object follows a
  // newline and exactly two spaces, while deeper keys have more spaces before the quote and do not
  // match. Line breaks inside strings are escaped in JSON, so they cannot match either.
  while ((at = canonical.find("\n  \"", at)) != std::string::npos) {
    // Steps over the four matched characters: newline, two spaces and the opening quote. For "{\n
    // \"id\"" the match is at 1, the key starts at 5, and the text up to the next quote is "id".
    at += 4;
    keys.push_back(canonical.substr(at, canonical.find('"', at) - at));
  }
  return keys;
}

TEST(NotebookRecords, CanonicalBytesSortKeysAndRefuseNonFiniteNumbers) {
  // The sample report has both optional members set, so the full set of twelve keys appears, in
  // alphabetical order and not in the order of the fields.
  EXPECT_EQ(topLevelKeys(SelectionHash::data(toJson(samples::report("R")))),
            (std::vector<std::string>{"claims", "consensus", "createdAt", "elapsedSeconds", "id", "maxOutputTokens",
                                      "model", "promptVersion", "rawResponses", "runID", "ticker", "warnings"}));
  // A default archive still writes its four empty lists and its version; empty does not mean
  // omitted here.
  EXPECT_EQ(topLevelKeys(SelectionHash::data(toJson(ResearchNotebookArchive{}))),
            (std::vector<std::string>{"observations", "protocols", "theses", "trials", "version"}));

  // JSON has no number for infinity or NaN, so encoding must fail instead of writing something
  // that reads back differently. The cases place the bad value at three depths: in a figure, in a
  // report and in its consensus.
  const std::vector<std::pair<const char *, std::function<void(ResearchThesis &)>>> nonFinite = {
      {"infinite figure", [](ResearchThesis &t) {
         t.reports[0].claims[0].figures[0].value = std::numeric_limits<double>::infinity();
       }},
      {"NaN elapsed time", [](ResearchThesis &t) { t.reports[0].elapsedSeconds = std::nan(""); }},
      {"NaN coverage", [](ResearchThesis &t) { t.reports[0].consensus->evidenceCoverage = std::nan(""); }},
  };
  for (const auto &[description, change] : nonFinite) {
    SCOPED_TRACE(description);
    // A fresh thesis for each case keeps one bad number from causing the failure expected of the
    // next.
    ResearchThesis thesis = samples::thesis("T");
    change(thesis);
    EXPECT_THROW(SelectionHash::data(toJson(thesis)), JsonEncodeError);
  }
}

TEST(NotebookRecords, AnArchiveRoundTripsThroughCanonicalBytesToTheLastBit) {
  ResearchNotebookArchive archive;
  // T2 stands before T1 on purpose: a round trip that sorted the lists would fail the equality
  // below.
  archive.theses = {samples::thesis("T2"), samples::thesis("T1")};
  // The second thesis loses its optional members while the first keeps them, so both forms pass
  // through one archive.
  archive.theses[1].selectionRunID.reset();
  archive.theses[1].reports[0].consensus.reset();
  archive.protocols = {samples::protocol("P1")};
  archive.trials = {samples::trial("X1", "P1")};
  archive.trials[0].rankIC.reset();
  archive.observations = {samples::observation("O1")};
  // The smallest positive double. Rounding in the number text or flushing to zero would lose it.
  archive.observations[0].entryPrice = 5e-324;

  const std::string bytes = SelectionHash::data(toJson(archive));
  const auto decoded = decodeJsonText<ResearchNotebookArchive>(bytes);
  EXPECT_EQ(decoded, archive);
  // Encoding the decoded archive again must give the same bytes, otherwise a hash over them would
  // change after a mere load and save.
  EXPECT_EQ(SelectionHash::data(toJson(decoded)), bytes);
  // Equality cannot tell -0.0 from 0.0, so the sign of the sample's negative zero is checked by
  // itself.
  EXPECT_TRUE(std::signbit(decoded.theses[0].reports[0].claims[1].figures[0].value));

  Json withoutTrials = parseJson(bytes);
  withoutTrials.erase("trials");
  EXPECT_EQ(test::decodeFailure<ResearchNotebookArchive>(withoutTrials), "expected value at trials");
  Json badConsensus = parseJson(bytes);
  // The first thesis is used because the second has no consensus left to damage. The expected
  // message carries the whole path from the archive down to the missing key.
  badConsensus["theses"][0]["reports"][0]["consensus"].erase("calibrationStatus");
  EXPECT_EQ(test::decodeFailure<ResearchNotebookArchive>(badConsensus),
            "expected value at theses[0].reports[0].consensus.calibrationStatus");
}

} // namespace
} // namespace lv
