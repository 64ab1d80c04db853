// Public track record: JSON forms and the two fixed values.
#include "core/records/TrackRecord.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

const char *kEntry = R"({"id":"ptr-1","date":"2024-05-01","runID":"run-7","basket":["AAPL","MSFT"],
  "publishedThesis":"Quality compounders","actions":["buy AAPL"],"evidenceExportPath":"/tmp/e.json",
  "backtestExportPath":"/tmp/b.json","paperPortfolioDelta":125.5,"deltaBasis":"mark-to-market","equity":100125.5,
  "cash":40000.25,"totalUnrealizedPnL":125.5,"degraded":true,"degradationReasons":["stale quote"],"notes":"n",
  "verificationDigest":"ab12"})";

TEST(TrackRecord, JsonShapes) {
  const std::string record = std::string(R"({"status":"published","generatedAt":"2024-05-02T00:00:00Z","entryCount":3,
    "verificationAlgorithm":"sha256:c14n-json-v1","ledgerDigest":"cd34","disclaimer":"d","entries":[)") +
                             kEntry + "]}";
  test::checkShapes({
      {{"entry", parseJson(kEntry),
        {"id", "date", "runID", "basket", "publishedThesis", "actions", "evidenceExportPath", "backtestExportPath",
         "deltaBasis", "equity", "cash", "totalUnrealizedPnL", "degraded", "degradationReasons", "notes",
         "verificationDigest"},
        {"paperPortfolioDelta"}},
       &test::checkRecordShape<PublicTrackRecordEntry>},
      {{"record", parseJson(record),
        {"status", "generatedAt", "entryCount", "verificationAlgorithm", "ledgerDigest", "disclaimer", "entries"},
        {}},
       &test::checkRecordShape<PublicTrackRecord>},
  });
}

TEST(TrackRecord, EntryFailureFailsTheRecord) {
  Json entry = parseJson(kEntry);
  entry.erase("verificationDigest");
  const Json record = {{"status", "s"}, {"generatedAt", ""}, {"entryCount", 1}, {"verificationAlgorithm", ""},
                       {"ledgerDigest", ""}, {"disclaimer", ""}, {"entries", Json::array({entry})}};
  EXPECT_EQ(test::decodeFailure<PublicTrackRecord>(record), "expected value at entries[0].verificationDigest");
}

TEST(TrackRecord, FixedValuesRoundTrip) {
  struct Case {
    const char *description;
    const PublicTrackRecord &record;
    const char *text;
  };
  const Case cases[] = {
      {"empty", PublicTrackRecord::empty(),
       R"({"disclaimer":"Paper track record for research accountability only. It is not investment advice and does not represent live execution.","entries":[],"entryCount":0,"generatedAt":"","ledgerDigest":"","status":"not-started","verificationAlgorithm":"sha256:c14n-json-v1"})"},
      {"unavailable", PublicTrackRecord::unavailable(),
       R"({"disclaimer":"Verified public track record is unavailable in native mode.","entries":[],"entryCount":0,"generatedAt":"","ledgerDigest":"","status":"unavailable","verificationAlgorithm":""})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(encodeJsonText(c.record), c.text);
    EXPECT_TRUE(decodeJsonText<PublicTrackRecord>(c.text) == c.record);
  }
  EXPECT_EQ(&PublicTrackRecord::empty(), &PublicTrackRecord::empty()) << "made once and shared";
}

TEST(TrackRecord, EntryCountIsNotCheckedAndOrderMatters) {
  const auto record = decodeJsonText<PublicTrackRecord>(
      R"({"status":"s","generatedAt":"","entryCount":3,"verificationAlgorithm":"","ledgerDigest":"","disclaimer":"","entries":[]})");
  EXPECT_EQ(record.entryCount, 3);
  EXPECT_TRUE(record.entries.empty());

  const PublicTrackRecordEntry a{.degradationReasons = {"stale quote", "missing close"}};
  const PublicTrackRecordEntry b{.degradationReasons = {"missing close", "stale quote"}};
  EXPECT_FALSE(a == b);
}

} // namespace
} // namespace lv
