// World intelligence records: snake_case JSON forms, integer fields and identities.
#include "core/records/WorldIntelRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

const char *kEvent = R"({"id":"ev-1","event_type":"earthquake","title":"M6.8 offshore","location":"Off Honshu",
  "country":"Japan","latitude":38.25,"longitude":142.5,"severity":"high","magnitude":6.8,
  "occurred_at":"2024-05-01T03:12:00Z","source":"USGS","source_url":"https://example.test/ev-1",
  "affected_sectors":["semiconductors","autos"],"market_impact":"negative","market_impact_note":"fab outages"})";
const char *kArticle = R"({"id":"na-1","title":"Rates hold","url":"https://example.test/na-1","source":"Wire",
  "published_at":"2024-05-01T12:00:00Z","geo_tags":["US"],"themes":["ECONOMY"],"sentiment":-0.25,
  "market_relevance":0.8,"affected_sectors":["banks"]})";

TEST(WorldIntelRecords, JsonShapes) {
  test::checkShapes({
      {{"world event", parseJson(kEvent),
        {"id", "event_type", "title", "location", "country", "latitude", "longitude", "severity", "occurred_at", "source",
         "source_url", "affected_sectors", "market_impact", "market_impact_note"},
        {"magnitude"}},
       &test::checkRecordShape<WorldEvent>},
      {{"news article", parseJson(kArticle),
        {"id", "title", "url", "source", "published_at", "geo_tags", "themes", "sentiment", "market_relevance",
         "affected_sectors"},
        {}},
       &test::checkRecordShape<NewsArticle>},
      {{"geo risk entry",
        parseJson(R"({"country":"Ukraine","country_code":"UA","risk_level":"extreme","risk_score":92,"conflict_active":true,
            "crisis_type":["war"],"affected_sectors":["grain"],"key_indicators":["shelling"],"updated_at":"2024-05-01"})"),
        {"country", "country_code", "risk_level", "risk_score", "conflict_active", "crisis_type", "affected_sectors",
         "key_indicators", "updated_at"},
        {}},
       &test::checkRecordShape<GeoRiskEntry>},
      {{"maritime event",
        parseJson(R"({"id":"me-1","event_type":"attack","title":"Tanker struck","location":"Red Sea","chokepoint":"Bab el-Mandeb",
            "severity":"high","affected_routes":["Suez"],"affected_commodities":["crude"],
            "occurred_at":"2024-05-01T00:00:00Z","source":"UKMTO","source_url":"https://example.test/me-1"})"),
        {"id", "event_type", "title", "location", "severity", "affected_routes", "affected_commodities", "occurred_at",
         "source", "source_url"},
        {"chokepoint"}},
       &test::checkRecordShape<MaritimeEvent>},
      {{"chokepoint",
        parseJson(R"({"name":"Strait of Hormuz","region":"Gulf","oil_pct_global":20,"status":"restricted","alert_count":3,
            "last_event_title":"Seizure reported"})"),
        {"name", "region", "oil_pct_global", "status", "alert_count"},
        {"last_event_title"}},
       &test::checkRecordShape<ChokepointStatus>},
  });
}

TEST(WorldIntelRecords, CamelCaseKeysAreNotRead) {
  Json event = parseJson(kEvent);
  event.erase("event_type");
  event["eventType"] = "earthquake";
  EXPECT_EQ(test::decodeFailure<WorldEvent>(event), "expected value at event_type");
}

TEST(WorldIntelRecords, IdentitiesAndEquality) {
  const GeoRiskEntry entry{.country = "Ukraine", .countryCode = "UA", .riskScore = 92};
  GeoRiskEntry rescored = entry;
  rescored.riskScore = 90;
  EXPECT_EQ(entry.id(), rescored.id());
  EXPECT_FALSE(entry == rescored);
  EXPECT_EQ(ChokepointStatus{.name = "Strait of Hormuz"}.id(), "Strait of Hormuz");

  NewsArticle positiveZero = decodeJsonText<NewsArticle>(kArticle);
  NewsArticle negativeZero = positiveZero;
  positiveZero.sentiment = 0.0;
  negativeZero.sentiment = -0.0;
  EXPECT_TRUE(positiveZero == negativeZero);
}

} // namespace
} // namespace lv
