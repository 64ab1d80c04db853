// SEC filing fact records: JSON forms and the computed fact identity.
#include "core/records/SecFactRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

namespace lv {
namespace {

const char *kFact = R"({"label":"Revenues","value":1.25e9,"unit":"USD","periodEnd":"2024-06-30",
  "periodStart":"2024-04-01","form":"10-Q","accession":"0000320193-24-000081","publishedAt":"2024-08-02"})";

TEST(SecFactRecords, JsonShapes) {
  const std::string facts = std::string("[") + kFact + "]";
  const std::string financials = R"({"ticker":"AAPL","cik":"0000320193","entityName":"Apple Inc.","revenue":)" + facts +
                                 R"(,"netIncome":)" + facts + R"(,"totalAssets":)" + facts +
                                 R"(,"totalLiabilities":)" + facts + R"(,"operatingCashFlow":)" + facts +
                                 R"(,"epsDiluted":)" + facts + R"(,"fetchedAt":"2024-03-15T13:30:00Z"})";
  test::checkShapes({
      {{"fact", parseJson(kFact), {"label", "value", "unit", "periodEnd", "form", "accession"}, {"periodStart", "publishedAt"}},
       &test::checkRecordShape<XBRLFact>},
      {{"financials", parseJson(financials),
        {"ticker", "cik", "entityName", "revenue", "netIncome", "totalAssets", "totalLiabilities", "operatingCashFlow",
         "epsDiluted", "fetchedAt"},
        {}},
       &test::checkRecordShape<XBRLFinancials>},
  });
}

TEST(SecFactRecords, FailingFactFailsTheRecord) {
  const std::string empty = R"({"ticker":"A","cik":"0000000001","entityName":"A","revenue":[],"netIncome":[],)"
                            R"("totalAssets":[],"totalLiabilities":[],"operatingCashFlow":[],)";
  EXPECT_EQ(test::decodeFailure<XBRLFinancials>(parseJson(empty + R"("epsDiluted":[],"fetchedAt":"f"})")), "<decoded>");
  test::checkMalformed({
      {"fact with a text value",
       parseJson(empty + R"("epsDiluted":[{"label":"EarningsPerShareDiluted","value":"1.5","unit":"USD/shares",)"
                         R"("periodEnd":"2024-06-30","form":"10-Q","accession":"a"}],"fetchedAt":"f"})"),
       &test::decodeFailure<XBRLFinancials>, "expected number at epsDiluted[0].value"},
      {"missing epsDiluted", parseJson(empty + R"("fetchedAt":"f"})"), &test::decodeFailure<XBRLFinancials>,
       "expected value at epsDiluted"},
  });
}

TEST(SecFactRecords, IdentityJoinsTheFactKeyUnescaped) {
  XBRLFact fact{.label = "Assets", .value = 3.5e11, .unit = "USD", .periodEnd = "2024-06-30", .form = "10-Q",
                .accession = "0000000000-24-000001"};
  struct Case {
    const char *description;
    XBRLFact fact;
    const char *id;
    bool equalToBase;
  };
  auto withStart = fact;
  withStart.periodStart = "2024-01-01";
  auto otherValue = fact;
  otherValue.value = 1;
  auto published = fact;
  published.publishedAt = "2024-08-02";
  const Case cases[] = {
      {"no period start", fact, "Assets--2024-06-30-10-Q-0000000000-24-000001-USD", true},
      {"with period start", withStart, "Assets-2024-01-01-2024-06-30-10-Q-0000000000-24-000001-USD", false},
      {"other value", otherValue, "Assets--2024-06-30-10-Q-0000000000-24-000001-USD", false},
      {"publishedAt replaced", published, "Assets--2024-06-30-10-Q-0000000000-24-000001-USD", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.fact.id(), c.id);
    EXPECT_EQ(c.fact == fact, c.equalToBase);
  }
}

} // namespace
} // namespace lv
