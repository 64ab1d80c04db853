// Forgiving decoding of recommendations and evidence, their fallbacks and display helpers.
#include "core/research/RecommendationRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

#include <cmath>
#include <limits>

namespace lv {
namespace {

using test::CapturedLog;

constexpr const char *kEvidence = R"({
  "id": "ev-1", "title": "AAPL closes higher", "source": "Market data", "url": "https://example.com/a",
  "snippet": "Close 190.1", "capturedAt": "2024-06-28T20:00:00Z", "provenanceStatus": "observed",
  "sourceType": "market_data", "extractionConfidence": 0.9, "sourceDomain": "example.com",
  "publishedAt": "2024-06-28", "captureArtifactURL": "https://example.com/cap", "warningCode": "",
  "warningMessage": "", "linkedTickers": ["AAPL"], "claimType": "observed_price"})";

constexpr const char *kRecommendation = R"({
  "id": "rec-1", "ticker": "AAPL", "assetClass": "equity", "action": "hold", "confidence": 62,
  "reasoning": "r", "catalyst": "c", "quantity": 3, "currentPrice": 190.1, "scoreDelta": -1.5,
  "sparkline": [188.0, 190.1],
  "evidence": [{"id": "ev-1", "title": "t", "source": "s", "url": "", "snippet": "x", "capturedAt": "",
                "provenanceStatus": "inferred", "sourceType": "supporting", "extractionConfidence": 0,
                "sourceDomain": "", "publishedAt": "", "captureArtifactURL": "", "warningCode": "",
                "warningMessage": "", "linkedTickers": [], "claimType": ""}],
  "priceChange24h": 0.8, "volatility30d": 21.5, "marketTag": "uptrend", "decodedActionFallback": "Accumulate"})";

const test::RecordShape kEvidenceShape{
    .sample = parseJson(kEvidence),
    .required = {"title", "source", "url", "snippet"},
    .defaulted = {{"id", R"("Market data|https://example.com/a|AAPL closes higher|Close 190.1")"},
                  {"capturedAt", R"("")"},
                  {"provenanceStatus", R"("inferred")"},
                  {"sourceType", R"("supporting")"},
                  {"extractionConfidence", "0"},
                  {"sourceDomain", R"("")"},
                  {"publishedAt", R"("")"},
                  {"captureArtifactURL", R"("")"},
                  {"warningCode", R"("")"},
                  {"warningMessage", R"("")"},
                  {"linkedTickers", "[]"},
                  {"claimType", R"("")"}},
    .wrongValues = {{"url as number", "/url", "1", "expected string at url"},
                    {"snippet as list", "/snippet", "[]", "expected string at snippet"}},
};

TEST(RecommendationRecords, EvidenceKeys) {
  test::checkRecordShape<EvidenceItem>(kEvidenceShape);
  test::expectLenientDefaults<EvidenceItem>(kEvidenceShape);
  test::expectIdentity<EvidenceItem>(parseJson(kEvidence));
  // A list holding one text among tickers is still the wrong type: the whole list falls back.
  const Json mixed = test::withPointer(parseJson(kEvidence), "/linkedTickers", Json::array({"AAPL", 5}));
  EXPECT_TRUE(JsonReader(mixed).as<EvidenceItem>().linkedTickers.empty());
}

TEST(RecommendationRecords, EvidenceFallbackIdentity) {
  const std::string flag = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8"; // one character, two code points
  const std::string first95(95, 'a');
  struct Case {
    const char *description;
    Json item;
    std::string id;
  };
  const auto item = [](Json id, std::string source, std::string url, std::string title, std::string snippet) {
    Json value = {{"source", source}, {"url", url}, {"title", title}, {"snippet", snippet}};
    if (!id.is_discarded())
      value["id"] = id;
    return value;
  };
  const Json noId = Json(Json::value_t::discarded);
  const Case cases[] = {
      {"parts in order source, url, title, snippet", item(noId, "S", "U", "T", "snip"), "S|U|T|snip"},
      {"empty url leaves an empty part", item(noId, "S", "", "T", "snip"), "S||T|snip"},
      {"bar in a part becomes a slash", item(noId, "A|B", "U", "T", "x"), "A/B|U|T|x"},
      {"parts are trimmed", item(noId, " S\n", "U", "\tT ", "x "), "S|U|T|x"},
      {"numeric id is unusable", item(5, "S", "U", "T", "x"), "S|U|T|x"},
      {"null id is unusable", item(nullptr, "S", "U", "T", "x"), "S|U|T|x"},
      {"empty id is kept", item("", "S", "U", "T", "x"), ""},
      {"snippet cut at 96 characters", item(noId, "S", "U", "T", std::string(96, 'b') + "tail"),
       "S|U|T|" + std::string(96, 'b')},
      {"multi-code-point character kept whole", item(noId, "S", "U", "T", first95 + flag + "tail"),
       "S|U|T|" + first95 + flag},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(JsonReader(c.item).as<EvidenceItem>().id, c.id);
  }
  const auto a = JsonReader(item(noId, "S", "U", "T", std::string(96, 'c') + "one")).as<EvidenceItem>();
  const auto b = JsonReader(item(noId, "S", "U", "T", std::string(96, 'c') + "two")).as<EvidenceItem>();
  EXPECT_EQ(a.id, b.id);
}

TEST(RecommendationRecords, EvidenceDegradation) {
  struct Case {
    const char *description;
    const char *extra;
    bool degraded;
  };
  const Case cases[] = {
      {"defaults", "{}", false},
      {"observed", R"({"provenanceStatus":"observed"})", false},
      {"status in capitals", R"({"provenanceStatus":"FEED DEGRADED"})", true},
      {"warning code", R"({"warningCode":"stale_quote"})", true},
      {"warning message alone", R"({"warningMessage":"Quote is 2 days old"})", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json value = {{"title", "t"}, {"source", "s"}, {"url", "u"}, {"snippet", "x"}};
    value.update(parseJson(c.extra));
    EXPECT_EQ(JsonReader(value).as<EvidenceItem>().isDegraded(), c.degraded);
  }
}

TEST(RecommendationRecords, RecommendationKeys) {
  test::checkRecordShape<Recommendation>({
      .sample = parseJson(kRecommendation),
      .required = {"id", "ticker", "action", "confidence", "reasoning", "catalyst"},
      .optional = {"decodedActionFallback"},
      .defaulted = {{"assetClass", R"("equity")"},
                    {"quantity", "0"},
                    {"currentPrice", "0"},
                    {"scoreDelta", "0"},
                    {"sparkline", "[]"},
                    {"evidence", "[]"},
                    {"priceChange24h", "0"},
                    {"volatility30d", "0"},
                    {"marketTag", R"("")"}},
      .wrongValues =
          {
              {"fractional quantity", "/quantity", "2.5", "expected integer at quantity"},
              {"sparkline as text", "/sparkline", "\"1,2\"", "expected array at sparkline"},
              {"asset class as number", "/assetClass", "1", "expected string at assetClass"},
              {"confidence as text", "/confidence", "\"70\"", "expected integer at confidence"},
              {"action as number", "/action", "1", "expected string at action"},
              {"stored fallback as number", "/decodedActionFallback", "1", "expected string at decodedActionFallback"},
              {"evidence without url", "/evidence/0/url", "null", "expected value at evidence[0].url"},
          },
  });
  test::expectIdentity<Recommendation>(parseJson(kRecommendation));
}

TEST(RecommendationRecords, ActionCoercion) {
  struct Case {
    const char *description;
    Json action;
    Json storedFallback; // discarded: key absent
    RecommendationAction expected;
    std::optional<std::string> fallback;
    const char *logLine;
  };
  const Json absent = Json(Json::value_t::discarded);
  const Case cases[] = {
      {"capitals with blank and newline", " BUY\n", absent, RecommendationAction::buy, std::nullopt, ""},
      {"unknown text kept as received", "Accumulate ", absent, RecommendationAction::none, "Accumulate ",
       "[Quillmerek] Recommendation AAPL carried unknown action 'Accumulate ' \u2014 coerced to 'none'"},
      {"known action keeps stored fallback", "hold", "Accumulate", RecommendationAction::hold, "Accumulate", ""},
      {"unknown action ignores stored key", "strong buy", 7, RecommendationAction::none, "strong buy",
       "[Quillmerek] Recommendation AAPL carried unknown action 'strong buy' \u2014 coerced to 'none'"},
      {"blank text", "  ", absent, RecommendationAction::none, "  ",
       "[Quillmerek] Recommendation AAPL carried unknown action '  ' \u2014 coerced to 'none'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Json value = {{"id", "r"}, {"ticker", "AAPL"}, {"action", c.action}, {"confidence", 50}, {"reasoning", ""}, {"catalyst", ""}};
    if (!c.storedFallback.is_discarded())
      value["decodedActionFallback"] = c.storedFallback;
    CapturedLog log;
    const auto rec = JsonReader(value).as<Recommendation>();
    EXPECT_EQ(rec.action, c.expected);
    EXPECT_EQ(rec.decodedActionFallback, c.fallback);
    if (*c.logLine == '\0') {
      EXPECT_TRUE(log.lines.empty());
    } else {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], c.logLine);
    }
    // A coerced recommendation carries its text across saves without a second line.
    const Json written = encodeJson(rec);
    EXPECT_EQ(written.at("action"), std::string(toRaw(c.expected)));
    EXPECT_EQ(JsonReader(written).as<Recommendation>(), rec);
    EXPECT_EQ(log.lines.size(), *c.logLine == '\0' ? 0u : 1u);
  }
}

TEST(RecommendationRecords, CoercedDiffersFromArrivedAsNone) {
  CapturedLog quiet;
  const auto coerced = decodeJsonText<Recommendation>(
      R"({"id":"r","ticker":"T","action":"accumulate","confidence":1,"reasoning":"","catalyst":""})");
  const auto plain =
      decodeJsonText<Recommendation>(R"({"id":"r","ticker":"T","action":"none","confidence":1,"reasoning":"","catalyst":""})");
  EXPECT_EQ(coerced.action, plain.action);
  EXPECT_NE(coerced, plain);
}

TEST(RecommendationRecords, SignedDeltaLabel) {
  struct Case {
    const char *description;
    double delta;
    const char *locale;
    const char *label;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"zero", 0.0, "en_US", "+0.00"},
      {"negative zero reads as zero", -0.0, "en_US", "+0.00"},
      {"grouped thousands", 1234.5, "en_US", "+1,234.50"},
      {"negative keeps the formatter's sign", -1.5, "en_US", "-1.50"},
      {"rounded to two places", 2.345678, "en_US", "+2.35"},
      {"tiny loss shown as zero takes the plus", -0.001, "en_US", "+0.00"},
      {"locale separators", 1234.5, "de_DE", "+1.234,50"},
      {"not a number", std::nan(""), "en_US", "\u2014"},
      {"infinity", inf, "en_US", "\u2014"},
      {"negative infinity", -inf, "en_US", "\u2014"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Recommendation rec;
    rec.scoreDelta = c.delta;
    EXPECT_EQ(rec.signedDeltaLabel(c.locale), c.label);
  }
}

TEST(RecommendationRecords, NonFiniteFigureFailsTheWrite) {
  auto rec = decodeJsonText<Recommendation>(kRecommendation);
  rec.sparkline.push_back(std::nan(""));
  EXPECT_THROW(encodeJson(rec), JsonEncodeError);
}

} // namespace
} // namespace lv
