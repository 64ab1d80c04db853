// Company facts: the recorded document through the client, the extraction rules and the document check.
#include "core/sec/CompanyFacts.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/SECRequestThrottle.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

std::string factsErrorText(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

// A document whose "us-gaap" taxonomy holds the given concept members.
std::string usGaapDocument(const std::string &concepts) {
  return R"({"entityName":"Hand Made","facts":{"dei":{},"us-gaap":{)" + concepts + "}}}";
}

std::vector<std::string> factIDs(const std::vector<XBRLFact> &facts) {
  std::vector<std::string> ids;
  for (const XBRLFact &fact : facts)
    ids.push_back(fact.id() + "=" + std::to_string(static_cast<long long>(fact.value)));
  return ids;
}

TEST(CompanyFacts, ReadsTheRecordedWyethDocumentThroughTheClient) {
  FakeHttpClient http;
  http.route("company_tickers.json", 200, R"({"0":{"cik_str":5187,"ticker":"WYE","title":"WYETH"}})");
  http.route("/api/xbrl/companyfacts/CIK0000005187.json", 200,
             FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json"));
  ManualClock wall(dateFromUnixSeconds(1'700'000'000));
  ManualWaitingClock steady(true);
  SECRequestThrottle throttle(steady);
  NativeXBRLService service(http, wall, throttle);

  const XBRLFinancials financials = service.financials(" wye\n", "10-K,10-Q", 8, std::nullopt);
  EXPECT_EQ(financials.ticker, "WYE");
  EXPECT_EQ(financials.cik, "0000005187");
  EXPECT_EQ(financials.entityName, "WYETH");
  EXPECT_EQ(financials.fetchedAt, "2023-11-14T22:13:20Z");
  EXPECT_TRUE(financials.revenue.empty()) << "the document reports sales under another concept";
  EXPECT_TRUE(financials.operatingCashFlow.empty());
  EXPECT_EQ(factIDs(financials.netIncome),
            (std::vector<std::string>{"NetIncomeLoss-2009-04-01-2009-06-30-10-Q-0001193125-09-167069-USD=1272019000",
                                      "NetIncomeLoss-2008-04-01-2008-06-30-10-Q-0001193125-09-167069-USD=1122094000"}));
  ASSERT_EQ(financials.totalAssets.size(), 2u);
  EXPECT_EQ(financials.totalAssets[0].periodEnd, "2009-06-30");
  EXPECT_EQ(financials.totalAssets[0].periodStart, std::nullopt);
  EXPECT_EQ(financials.totalAssets[0].publishedAt, "2009-08-06");
  EXPECT_EQ(financials.totalLiabilities.size(), 2u);
  ASSERT_EQ(financials.epsDiluted.size(), 2u);
  EXPECT_DOUBLE_EQ(financials.epsDiluted[0].value, 0.94);
  EXPECT_DOUBLE_EQ(financials.epsDiluted[1].value, 0.83);
  for (const auto *figure : {&financials.netIncome, &financials.totalAssets, &financials.totalLiabilities,
                             &financials.epsDiluted})
    for (const XBRLFact &fact : *figure) {
      EXPECT_EQ(fact.form, "10-Q");
      EXPECT_EQ(fact.unit, "USD");
    }

  // Filed on 2009-08-06: nothing was public the day before.
  const XBRLFinancials before = service.financials("WYE", "10-K,10-K/A,10-Q,10-Q/A", 40, "2009-08-05");
  for (const auto *figure : {&before.revenue, &before.netIncome, &before.totalAssets, &before.totalLiabilities,
                             &before.operatingCashFlow, &before.epsDiluted})
    EXPECT_TRUE(figure->empty());
  EXPECT_EQ(http.requestCount(), 3u) << "one map, two documents";
}

TEST(CompanyFacts, ExtractsEachFigureByTheRules) {
  struct Case {
    const char *description;
    std::string concepts;
    const char *forms;
    std::int64_t limit;
    std::optional<std::string> asOf;
    std::vector<std::string> revenue;
  };
  const std::string fourFilings =
      R"("Revenues":{"units":{"USD":[)"
      R"({"end":"2022-12-31","start":"2022-01-01","val":1,"form":"10-K","accn":"a1","filed":"2023-02-01"},)"
      R"({"end":"2022-12-31","start":"2022-01-01","val":2,"form":"10-K","accn":"a2","filed":"2023-02-02"},)"
      R"({"end":"2022-12-31","start":"2022-01-01","val":3,"form":"10-K","accn":"a3"},)"
      R"({"end":"2023-03-31","start":"2023-01-01","val":4,"form":"10-Q","accn":"a4","filed":"2023-01-15"},)"
      R"({"end":"2022-12-31","start":"2022-01-01","val":5,"form":"10-K/A","accn":"a5","filed":"2023-01-20"}]}})";
  const std::string threePeriods =
      R"("Revenues":{"units":{"USD":[)"
      R"({"end":"2021-12-31","start":"2021-01-01","val":1,"form":"10-K","accn":"b1","filed":"2022-02-01"},)"
      R"({"end":"2023-12-31","start":"2023-01-01","val":3,"form":"10-K","accn":"b3","filed":"2024-02-01"},)"
      R"({"end":"2022-12-31","start":"2022-01-01","val":2,"form":"10-K","accn":"b2","filed":"2023-02-01"}]}})";
  const Case cases[] = {
      {"forms in lower case with blanks and a trailing comma", fourFilings, " 10-k , 10-q ,", 8, std::nullopt,
       {"Revenues-2023-01-01-2023-03-31-10-Q-a4-USD=4", "Revenues-2022-01-01-2022-12-31-10-K-a3-USD=3",
        "Revenues-2022-01-01-2022-12-31-10-K-a2-USD=2", "Revenues-2022-01-01-2022-12-31-10-K-a1-USD=1"}},
      {"an amendment is its own form and period", fourFilings, "10-K/A,10-K", 2, std::nullopt,
       {"Revenues-2022-01-01-2022-12-31-10-K/A-a5-USD=5", "Revenues-2022-01-01-2022-12-31-10-K-a3-USD=3",
        "Revenues-2022-01-01-2022-12-31-10-K-a2-USD=2", "Revenues-2022-01-01-2022-12-31-10-K-a1-USD=1"}},
      {"an empty forms text keeps nothing", fourFilings, "", 8, std::nullopt, {}},
      {"blank pieces match no entry", fourFilings, " , ", 8, std::nullopt, {}},
      {"as-of keeps facts filed and ended by the day", fourFilings, "10-K,10-Q", 8, "2023-02-01",
       {"Revenues-2022-01-01-2022-12-31-10-K-a1-USD=1"}},
      {"limit counts periods, newest first", threePeriods, "10-K", 2, std::nullopt,
       {"Revenues-2023-01-01-2023-12-31-10-K-b3-USD=3", "Revenues-2022-01-01-2022-12-31-10-K-b2-USD=2"}},
      {"limit 0 acts as 1", threePeriods, "10-K", 0, std::nullopt, {"Revenues-2023-01-01-2023-12-31-10-K-b3-USD=3"}},
      {"limit -5 acts as 1", threePeriods, "10-K", -5, std::nullopt, {"Revenues-2023-01-01-2023-12-31-10-K-b3-USD=3"}},
      {"one period in three filings keeps all three under limit 1", fourFilings, "10-K", 1, std::nullopt,
       {"Revenues-2022-01-01-2022-12-31-10-K-a3-USD=3", "Revenues-2022-01-01-2022-12-31-10-K-a2-USD=2",
        "Revenues-2022-01-01-2022-12-31-10-K-a1-USD=1"}},
      {"the first concept owns a shared period; the second keeps its own",
       R"("RevenueFromContractWithCustomerExcludingAssessedTax":{"units":{"USD":[)"
       R"({"end":"2022-12-31","start":"2022-01-01","val":20,"form":"10-K","accn":"c1","filed":"2023-02-01"},)"
       R"({"end":"2023-12-31","start":"2023-01-01","val":30,"form":"10-K","accn":"c2","filed":"2024-02-01"}]}},)"
       R"("Revenues":{"units":{"USD":[)"
       R"({"end":"2022-12-31","start":"2022-01-01","val":10,"form":"10-K","accn":"c1","filed":"2023-02-01"}]}})",
       "10-K", 8, std::nullopt,
       {"RevenueFromContractWithCustomerExcludingAssessedTax-2023-01-01-2023-12-31-10-K-c2-USD=30",
        "Revenues-2022-01-01-2022-12-31-10-K-c1-USD=10"}},
      {"a start against none stays two facts, the one with the start first",
       R"("Revenues":{"units":{"USD":[)"
       R"({"end":"2022-12-31","val":1,"form":"10-K","accn":"d1"},)"
       R"({"end":"2022-12-31","start":"2022-01-01","val":2,"form":"10-K","accn":"d1"}]}})",
       "10-K", 8, std::nullopt,
       {"Revenues-2022-01-01-2022-12-31-10-K-d1-USD=2", "Revenues--2022-12-31-10-K-d1-USD=1"}},
      {"a repeated entry is kept once, the first",
       R"("Revenues":{"units":{"USD":[)"
       R"({"end":"2022-12-31","start":"2022-01-01","val":1,"form":"10-K","accn":"e1"},)"
       R"({"end":"2022-12-31","start":"2022-01-01","val":9,"form":"10-K","accn":"e1"}]}})",
       "10-K", 8, std::nullopt, {"Revenues-2022-01-01-2022-12-31-10-K-e1-USD=1"}},
      {"units are kept apart",
       R"("Revenues":{"units":{"EUR":[{"end":"2022-12-31","val":7,"form":"10-K","accn":"f1"}],)"
       R"("USD":[{"end":"2022-12-31","val":8,"form":"10-K","accn":"f1"}]}})",
       "10-K", 1, std::nullopt, {"Revenues--2022-12-31-10-K-f1-EUR=7"}},
      {"none of the six concepts", R"("Goodwill":{"units":{"USD":[{"end":"2022-12-31","val":1,"form":"10-K","accn":"g"}]}})",
       "10-K", 8, std::nullopt, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const XBRLFinancials financials = companyFinancials(usGaapDocument(c.concepts), "HAND", "0000001234",
                                                        CompanyFactsFilter::make(c.forms, c.limit, c.asOf));
    EXPECT_EQ(factIDs(financials.revenue), c.revenue);
    EXPECT_EQ(financials.entityName, "Hand Made");
    EXPECT_TRUE(financials.netIncome.empty() && financials.totalAssets.empty() && financials.epsDiluted.empty());
  }
}

TEST(CompanyFacts, WithoutAsOfEveryFilingDatePasses) {
  const std::string concepts = R"("Assets":{"units":{"USD":[)"
                               R"({"end":"2022-12-31","val":1,"form":"10-K","accn":"h1","filed":"2023-02-02"},)"
                               R"({"end":"2023-03-31","val":2,"form":"10-K","accn":"h2"}]}})";
  const auto all = companyFinancials(usGaapDocument(concepts), "HAND", "0000001234",
                                     CompanyFactsFilter::make("10-K", 8, std::nullopt));
  EXPECT_EQ(all.totalAssets.size(), 2u);
  const auto cut = companyFinancials(usGaapDocument(concepts), "HAND", "0000001234",
                                     CompanyFactsFilter::make("10-K", 8, "2023-02-01"));
  EXPECT_TRUE(cut.totalAssets.empty()) << "filed a day late, and a missing filing date";
}

TEST(CompanyFacts, ClampsTheLimitToFortyPeriods) {
  EXPECT_EQ(CompanyFactsFilter::make("10-K", 100, std::nullopt).limit, 40);
  std::string entries;
  for (int year = 1950; year < 2000; ++year)
    entries += std::string(entries.empty() ? "" : ",") + R"({"end":")" + std::to_string(year) +
               R"(-12-31","val":1,"form":"10-K","accn":"y"})";
  const auto financials = companyFinancials(usGaapDocument(R"("Liabilities":{"units":{"USD":[)" + entries + "]}}"),
                                            "HAND", "0000001234", CompanyFactsFilter::make("10-K", 100, std::nullopt));
  ASSERT_EQ(financials.totalLiabilities.size(), 40u);
  EXPECT_EQ(financials.totalLiabilities.back().periodEnd, "1960-12-31");
}

TEST(CompanyFacts, RefusesMalformedDocumentsWhole) {
  struct Case {
    const char *description;
    std::string body;
    const char *error;
  };
  const Case cases[] = {
      {"no us-gaap", R"({"entityName":"X","facts":{"dei":{}}})", "SEC EDGAR returned no company facts for HAND."},
      {"an empty us-gaap", R"({"entityName":"X","facts":{"us-gaap":{}}})",
       "SEC EDGAR returned no company facts for HAND."},
      {"no entity name", R"({"facts":{"us-gaap":{}}})", "expected value at entityName"},
      {"facts not an object", R"({"entityName":"X","facts":[]})", "expected object at facts"},
      {"a concept of another taxonomy without units",
       R"({"entityName":"X","facts":{"dei":{"Shares":{"label":"x"}},"us-gaap":{"Assets":{"units":{}}}}})",
       "expected value at facts.dei.Shares.units"},
      {"an entry without its accession", usGaapDocument(R"("Goodwill":{"units":{"USD":[)"
                                                        R"({"end":"2022-12-31","val":1,"form":"10-K","accn":"z"},)"
                                                        R"({"end":"2022-12-31","val":1,"form":"10-K"}]}})"),
       "expected value at facts.us-gaap.Goodwill.units.USD[1].accn"},
      {"a value as text", usGaapDocument(R"("Assets":{"units":{"USD":[{"end":"2022","val":"1","form":"10-K","accn":"z"}]}})"),
       "expected number at facts.us-gaap.Assets.units.USD[0].val"},
      {"a filing date as number",
       usGaapDocument(R"("Assets":{"units":{"USD":[{"end":"2022","val":1,"form":"10-K","accn":"z","filed":20230101}]}})"),
       "expected string at facts.us-gaap.Assets.units.USD[0].filed"},
      {"a unit that is no list", usGaapDocument(R"("Assets":{"units":{"USD":{}}})"),
       "expected array at facts.us-gaap.Assets.units.USD"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(factsErrorText([&] {
                companyFinancials(c.body, "HAND", "0000001234", CompanyFactsFilter::make("10-K", 8, std::nullopt));
              }),
              c.error);
  }
  EXPECT_THROW(companyFinancials("{", "HAND", "0000001234", CompanyFactsFilter::make("10-K", 8, std::nullopt)),
               JsonSyntaxError);
}

TEST(CompanyFacts, RefusesFactsAboutAnotherCompany) {
  const std::string wyeth =
      FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json");
  const std::string tiny = R"("entityName":"Hand Made","facts":{"us-gaap":{"Assets":{"units":{}}}}})";
  struct Case {
    const char *description;
    std::string body;
    const char *ticker;
    const char *cik;
    std::string outcome;   // the entity name, or the error
  };
  const Case cases[] = {
      {"the recorded answer for its own company", wyeth, "WYE", "0000005187", "WYETH"},
      {"the recorded answer asked for Apple", wyeth, "AAPL", "0000320193",
       "SEC returned facts for CIK 0000005187 (WYETH), not AAPL (CIK 0000320193)."},
      {"a CIK written as padded text", "{\"cik\":\"0000320193\"," + tiny, "AAPL", "0000320193", "Hand Made"},
      {"a CIK written as bare text", "{\"cik\":\"320193\"," + tiny, "AAPL", "0000320193", "Hand Made"},
      {"another CIK as text", "{\"cik\":\"5187\"," + tiny, "AAPL", "0000320193",
       "SEC returned facts for CIK 0000005187 (Hand Made), not AAPL (CIK 0000320193)."},
      {"no CIK in the answer", "{" + tiny, "AAPL", "0000320193", "Hand Made"},
      {"a CIK that is no number", "{\"cik\":\"AAPL\"," + tiny, "AAPL", "0000320193",
       "expected CIK number of at most ten digits at cik"},
      {"a negative CIK", "{\"cik\":-5," + tiny, "AAPL", "0000320193", "expected CIK number of at most ten digits at cik"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::string outcome;
    try {
      outcome = companyFinancials(c.body, c.ticker, c.cik, CompanyFactsFilter::make("10-K,10-Q", 8, std::nullopt)).entityName;
    } catch (const std::exception &error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(CompanyFacts, TheClientRefusesTheWrongCompanyBehindAMixedUpAddress) {
  FakeHttpClient http;
  http.route("company_tickers.json", 200, R"({"0":{"cik_str":320193,"ticker":"AAPL"}})");
  http.route("/api/xbrl/companyfacts/CIK0000320193.json", 200,
             FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json"));
  ManualClock wall(dateFromUnixSeconds(1'700'000'000));
  ManualWaitingClock steady(true);
  SECRequestThrottle throttle(steady);
  NativeXBRLService service(http, wall, throttle);
  try {
    service.financials("AAPL", "10-K,10-Q", 8, std::nullopt);
    ADD_FAILURE() << "WYETH's facts were taken as Apple's";
  } catch (const XBRLError &error) {
    EXPECT_EQ(error.kind, XBRLError::Kind::otherCompany);
    EXPECT_EQ(error.ticker, "AAPL");
    EXPECT_STREQ(error.what(), "SEC returned facts for CIK 0000005187 (WYETH), not AAPL (CIK 0000320193).");
  }
}

} // namespace
} // namespace lv
