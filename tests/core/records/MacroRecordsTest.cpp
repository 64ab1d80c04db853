// Macro series records: JSON forms, identities and equality.
#include "core/records/MacroRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

const char *kSeries = R"({"seriesId":"FEDFUNDS","title":"Federal Funds Effective Rate","units":"Percent",
  "frequency":"M","lastUpdated":"2024-04-01 15:17:02-05","observations":[{"date":"2024-02-01","value":5.33}],
  "dataStatus":"observed","dataWarning":"revised history"})";

TEST(MacroRecords, JsonShapes) {
  const std::string snapshot = std::string(R"({"fedFundsRate":)") + kSeries + R"(,"cpi":)" + kSeries +
                               R"(,"m2":)" + kSeries + R"(,"unemployment":)" + kSeries +
                               R"(,"fetchedAt":"2024-03-15T13:30:00Z"})";
  test::checkShapes({
      {{"point", parseJson(R"({"date":"2024-01-01","value":5.5})"), {"date"}, {"value"}},
       &test::checkRecordShape<MacroSeriesPoint>},
      {{"series", parseJson(kSeries), {"seriesId", "title", "units", "frequency", "lastUpdated", "observations"},
        {"dataStatus", "dataWarning"}},
       &test::checkRecordShape<MacroSeries>},
      {{"snapshot", parseJson(snapshot), {"fetchedAt"}, {"fedFundsRate", "cpi", "m2", "unemployment"}},
       &test::checkRecordShape<MacroSnapshot>},
  });
}

TEST(MacroRecords, NestedFailuresFailTheWhole) {
  test::checkMalformed({
      {"observation without date",
       parseJson(R"({"seriesId":"X","title":"t","units":"u","frequency":"M","lastUpdated":"l","observations":[{"value":1}]})"),
       &test::decodeFailure<MacroSeries>, "expected value at observations[0].date"},
      {"series inside a snapshot",
       parseJson(R"({"cpi":{"seriesId":"X","title":"t","units":"u","frequency":"M","lastUpdated":"l"},"fetchedAt":"f"})"),
       &test::decodeFailure<MacroSnapshot>, "expected value at cpi.observations"},
      {"snapshot without fetchedAt", parseJson(std::string(R"({"cpi":)") + kSeries + "}"),
       &test::decodeFailure<MacroSnapshot>, "expected value at fetchedAt"},
  });
}

TEST(MacroRecords, EmptyObservationsAndBareSnapshot) {
  const auto series = decodeJsonText<MacroSeries>(
      R"({"seriesId":"UNRATE","title":"t","units":"u","frequency":"M","lastUpdated":"l","observations":[]})");
  EXPECT_TRUE(series.observations.empty());
  EXPECT_EQ(series.id(), "UNRATE");
  EXPECT_EQ(encodeJsonText(series),
            R"({"frequency":"M","lastUpdated":"l","observations":[],"seriesId":"UNRATE","title":"t","units":"u"})");

  const auto snapshot = decodeJsonText<MacroSnapshot>(R"({"fetchedAt":"2024-03-15T13:30:00Z","cpi":null})");
  EXPECT_FALSE(snapshot.fedFundsRate || snapshot.cpi || snapshot.m2 || snapshot.unemployment);
  EXPECT_EQ(encodeJsonText(snapshot), R"({"fetchedAt":"2024-03-15T13:30:00Z"})");
}

TEST(MacroRecords, PointIdentityAndEquality) {
  struct Case {
    const char *description;
    MacroSeriesPoint a;
    MacroSeriesPoint b;
    bool equal;
  };
  const Case cases[] = {
      {"same date, different values", {"2024-01-01", 1.0}, {"2024-01-01", 2.0}, false},
      {"same date, no values", {"2024-01-01", std::nullopt}, {"2024-01-01", std::nullopt}, true},
      {"absent against present", {"2024-01-01", std::nullopt}, {"2024-01-01", 0.0}, false},
      {"zero and negative zero", {"2024-01-01", 0.0}, {"2024-01-01", -0.0}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.a.id(), c.b.id());
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

} // namespace
} // namespace lv
