// Price alert records: JSON forms and equality of rules across trigger and re-arm.
#include "core/records/PriceAlert.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

const char *kTriggered = R"({"id":"alert-1b4e28ba-2fa1-41d2-883f-0016d3cca427","ticker":"AAPL","condition":"above",
  "targetPrice":70.5,"metric":"rsi","interval":"1h","note":"overbought","status":"triggered",
  "createdAt":"2025-03-14T09:30:00Z","triggeredAt":"2025-03-14T10:00:00Z"})";

TEST(PriceAlert, JsonShapes) {
  test::checkShapes({
      {{"rule", parseJson(kTriggered), {"id", "ticker", "condition", "targetPrice", "note", "status", "createdAt"},
        {"metric", "interval", "triggeredAt"}},
       &test::checkRecordShape<PriceAlert>},
      {{"check failure", parseJson(R"({"alertID":"alert-1","ticker":"AAPL","error":"too little history for RSI 14"})"),
        {"alertID", "ticker", "error"},
        {}},
       &test::checkRecordShape<AlertCheckFailure>},
  });
}

TEST(PriceAlert, UnknownVocabularyIsKept) {
  Json document = parseJson(kTriggered);
  document["condition"] = "sideways";
  document["status"] = "snoozed";
  const auto alert = JsonReader(document).as<PriceAlert>();
  EXPECT_EQ(alert.condition, "sideways");
  EXPECT_EQ(alert.status, "snoozed");
}

TEST(PriceAlert, EqualityFollowsEveryField) {
  const PriceAlert created{.id = "alert-1", .ticker = "AAPL", .condition = "below", .targetPrice = 150,
                           .metric = "price", .interval = "1d", .note = "", .status = "active",
                           .createdAt = "2025-03-14T09:30:00Z"};
  struct Case {
    const char *description;
    PriceAlert other;
    bool equal;
  };
  auto noted = created;
  noted.note = "dip";
  auto noInterval = created;
  noInterval.interval.reset();
  auto triggered = created;
  triggered.status = "triggered";
  triggered.triggeredAt = "2025-03-14T10:00:00Z";
  auto rearmed = triggered;
  rearmed.status = "active";
  rearmed.triggeredAt.reset();
  const Case cases[] = {
      {"note differs", noted, false},
      {"interval absent against present", noInterval, false},
      {"triggered copy", triggered, false},
      {"re-armed copy", rearmed, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.other == created, c.equal);
  }
}

} // namespace
} // namespace lv
