// The coordinator's SEC refresh: the stored figures, the per-ticker status, the loading flag and the toast.
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/AppCoordinatorXBRL.hpp"
#include "core/records/SecFactRecords.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// The map gives each CIK as a bare number, while the facts routes below carry it padded to ten
// digits: 5187 becomes CIK0000005187. MSFT is left out on purpose of the tests, which use it as
// the ticker with no CIK.
constexpr const char *kWyethTickerMap =
    R"({"0":{"cik_str":5187,"ticker":"WYE"},"1":{"cik_str":320193,"ticker":"AAPL"}})";
constexpr const char *kWyethFactsRoute = "companyfacts/CIK0000005187.json";
constexpr const char *kAppleFactsRoute = "companyfacts/CIK0000320193.json";
// An entity name and one empty concept are enough for a refresh to be stored. There is no CIK in
// this body, and it is still accepted for AAPL.
constexpr const char *kTinyAppleFacts = R"({"entityName":"Apple Inc.","facts":{"us-gaap":{"Assets":{"units":{}}}}})";

struct XBRLRig {
  CoordinatorRig rig;
  std::unique_ptr<AppCoordinator> coordinator = rig.make(false);
  // One entry for each facts request, holding the loading flag as it stood while the request was
  // being answered. Requests for the ticker map are not recorded.
  std::vector<bool> loadingDuringRequests;

  XBRLRig() {
    rig.http->route("company_tickers.json", 200, kWyethTickerMap);
    answerFacts(kWyethFactsRoute, 200,
                FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json"));
    answerFacts(kAppleFactsRoute, 200, kTinyAppleFacts);
  }

  // Calling this again for the same route changes the answer of later refreshes, which is how the
  // tests turn a good source into a failing one. The handler keeps a pointer to this rig, so the
  // rig must stay where it was built while requests can arrive.
  void answerFacts(const char *route, int status, std::string body) {
    rig.http->route(route, [this, status, body](const HttpRequest &request) {
      loadingDuringRequests.push_back(coordinator->researchStore.isLoadingXBRL());
      HttpResponse response;
      response.status = status;
      response.finalUrl = request.url;
      response.body = body;
      return response;
    });
  }

  // Runs one refresh to its end, so the callers can check the results straight after. The
  // coroutine lambda captures nothing and takes the ticker by value, so its frame owns the text;
  // `done` is a local it writes through a reference, valid while this call waits.
  void refresh(const std::string &ticker) {
    bool done = false;
    const auto run = [](AppCoordinator &coordinator, std::string symbol, bool &finished) -> Async<void> {
      co_await refreshXBRLFinancials(coordinator, symbol, "10-K,10-Q", 8);
      finished = true;
    };
    coordinator->tasks().spawn(run(*coordinator, ticker, done));
    ASSERT_TRUE(runUntil([&] { return done; }));
  }
  const ResearchStore &research() const { return coordinator->researchStore; }
};

// With no CIK for MSFT there is nothing to fetch and nothing stored earlier, so the status lacks
// the sentence about showing the last filing data. The status is an error but the toast only a
// warning, and asking for "msft" finds the entry made for "MSFT".
TEST(XBRLRefresh, FirstFailureStoresNothingAndEndsTheStatusWithTwoPeriods) {
  XBRLRig sec;
  sec.refresh("MSFT");
  EXPECT_FALSE(sec.research().xbrlFinancials().contains("MSFT"));
  EXPECT_EQ(sec.coordinator->xbrlStatus("msft"),
            (DiagnosticStatus{DiagnosticSeverity::error, "SEC EDGAR unavailable for MSFT: SEC EDGAR has no CIK for MSFT."}));
  EXPECT_EQ(sec.coordinator->toast(),
            (ToastState{"SEC EDGAR unavailable for MSFT: SEC EDGAR has no CIK for MSFT.", ToastType::warning}));
  EXPECT_FALSE(sec.research().isLoadingXBRL());
}

TEST(XBRLRefresh, LowerCaseTickerKeepsItsTextAndTheLastGoodFigures) {
  XBRLRig sec;
  sec.refresh("wye");
  ASSERT_TRUE(sec.research().xbrlFinancials().contains("WYE"));
  // A copy, not a reference into the store, so the comparison after the failed refresh is against
  // the figures as they were.
  const XBRLFinancials first = sec.research().xbrlFinancials().at("WYE");
  EXPECT_EQ(first.cik, "0000005187");
  EXPECT_EQ(first.ticker, "WYE");
  EXPECT_EQ(sec.coordinator->xbrlStatus("wye"), (DiagnosticStatus{DiagnosticSeverity::success, "SEC EDGAR data refreshed"}));
  EXPECT_EQ(sec.coordinator->toast(), std::nullopt) << "a success shows no toast";
  // Exactly one facts request was made, and the flag was already on when it was answered.
  EXPECT_EQ(sec.loadingDuringRequests, std::vector<bool>{true});
  EXPECT_FALSE(sec.research().isLoadingXBRL());

  // The second refresh fails with figures already stored: they must stay equal to the copy, and
  // the status adds that they are still shown. The toast carries the failure alone, and both
  // messages keep the ticker in the case it was typed.
  sec.answerFacts(kWyethFactsRoute, 503, "busy");
  sec.refresh("wye");
  EXPECT_EQ(sec.research().xbrlFinancials().at("WYE"), first);
  EXPECT_EQ(sec.coordinator->xbrlStatus("WYE"),
            (DiagnosticStatus{DiagnosticSeverity::error,
                              "SEC EDGAR unavailable for wye: SEC EDGAR returned HTTP 503. Showing last successful filing data."}));
  EXPECT_EQ(sec.coordinator->toast(), (ToastState{"SEC EDGAR unavailable for wye: SEC EDGAR returned HTTP 503.", ToastType::warning}));
  EXPECT_FALSE(sec.research().isLoadingXBRL());

  // The warning from the 503 is cleared first, so an empty toast at the end shows that the
  // successful refresh raised none.
  sec.coordinator->dismissToast();
  sec.answerFacts(kWyethFactsRoute, 200,
                  FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json"));
  sec.refresh("WYE");
  EXPECT_EQ(sec.coordinator->xbrlStatus("WYE"), (DiagnosticStatus{DiagnosticSeverity::success, "SEC EDGAR data refreshed"}));
  EXPECT_EQ(sec.coordinator->toast(), std::nullopt);
}

TEST(XBRLRefresh, TickersKeepSeparateEntriesAndTheClientSeesTheTickerAsPassed) {
  XBRLRig sec;
  sec.refresh("WYE");
  sec.refresh(" aapl");
  sec.refresh("AAPL");
  const auto &stored = sec.research().xbrlFinancials();
  // " aapl" reached the client untrimmed and it normalised it; the store key is only upper-cased.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored.at("WYE").entityName, "WYETH");
  EXPECT_EQ(stored.at("AAPL").entityName, "Apple Inc.");
  EXPECT_EQ(stored.at(" AAPL").ticker, "AAPL");
  EXPECT_EQ(sec.coordinator->xbrlStatus(" aapl"), (DiagnosticStatus{DiagnosticSeverity::success, "SEC EDGAR data refreshed"}));
  // Statuses are kept apart by the same upper-cased keys as the figures, so the ticker with the
  // leading blank has one of its own.
  EXPECT_EQ(sec.research().xbrlDataStatus().size(), 3u);
}

TEST(XBRLRefresh, FactsAboutAnotherCompanyAreRefusedAndOverwriteNothing) {
  XBRLRig sec;
  sec.refresh("AAPL");
  ASSERT_TRUE(sec.research().xbrlFinancials().contains("AAPL"));
  const XBRLFinancials apple = sec.research().xbrlFinancials().at("AAPL");

  // Apple's route now answers with WYETH's facts, so the CIK in the body, 5187, disagrees with the
  // 320193 that the ticker map gives for AAPL.
  sec.answerFacts(kAppleFactsRoute, 200,
                  FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json"));
  sec.refresh("AAPL");
  EXPECT_EQ(sec.research().xbrlFinancials().at("AAPL"), apple) << "WYETH's facts never stand in for Apple's";
  // The refused facts are not filed under the company they really belong to either.
  EXPECT_FALSE(sec.research().xbrlFinancials().contains("WYE"));
  const std::string refusal = "SEC returned facts for CIK 0000005187 (WYETH), not AAPL (CIK 0000320193).";
  EXPECT_EQ(sec.coordinator->xbrlStatus("AAPL"),
            (DiagnosticStatus{DiagnosticSeverity::error,
                              "SEC EDGAR unavailable for AAPL: " + refusal + " Showing last successful filing data."}));
  EXPECT_EQ(sec.coordinator->toast(), (ToastState{"SEC EDGAR unavailable for AAPL: " + refusal, ToastType::warning}));
}

} // namespace
} // namespace lv
