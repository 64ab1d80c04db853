// The selection service over the fake transport: snapshots, failure snapshots, cancellation, and a saved run.
#include "core/selection/NativeSelectionService.hpp"

#include "SelectionSamples.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/sec/TaskCancelled.hpp"
#include "core/selection/SelectionRunStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

namespace lv {
namespace {

namespace samples = selection_samples;

// Runs the selection service with the real SEC and market clients on top of a fake transport, so
// the tests control just the HTTP answers and the clocks. The sample figures are turned back into
// provider JSON, which the clients parse again on the way to a snapshot. A provider failure comes
// back as a snapshot carrying its error text, while a cancelled token throws. The last test takes
// five such snapshots through the engine and the run store.
constexpr const char *kServiceChartRoute = "/v8/finance/chart/";
constexpr const char *kServiceFactsRoute = "/api/xbrl/companyfacts/";

// The company-facts document that reports exactly these figures.
std::string factsDocumentOf(const XBRLFinancials &financials) {
  // Nests the figures as label, then unit, then a list of entries. Missing levels appear on first
  // use, so the two revenue years end up in one list.
  Json usGaap = Json::object();
  for (const auto *figure : {&financials.revenue, &financials.netIncome, &financials.totalAssets,
                             &financials.totalLiabilities, &financials.operatingCashFlow, &financials.epsDiluted})
    for (const XBRLFact &fact : *figure) {
      Json entry = {{"end", fact.periodEnd}, {"val", fact.value}, {"form", fact.form}, {"accn", fact.accession}};
      // Balance figures have no start date, and the key is left out for them rather than written
      // as null.
      if (fact.periodStart)
        entry["start"] = *fact.periodStart;
      if (fact.publishedAt)
        entry["filed"] = *fact.publishedAt;
      usGaap[fact.label]["units"][fact.unit].push_back(entry);
    }
  return writeJsonCompact({{"entityName", financials.entityName}, {"facts", {{"us-gaap", usGaap}}}});
}

// A chart answer carrying these daily bars.
std::string chartBodyOf(const MarketCandlesResponse &market) {
  // The arrays are parallel: position i in each belongs to the same day, so they must grow
  // together.
  Json timestamps = Json::array();
  Json closes = Json::array();
  Json volumes = Json::array();
  for (const MarketCandle &candle : market.candles) {
    timestamps.push_back(static_cast<std::int64_t>(unixSeconds(*parseIso8601(candle.date))));
    closes.push_back(candle.close);
    volumes.push_back(1000);
  }
  // The closes serve as open, high and low too, which matches the sample candles, where all four
  // are equal.
  Json quote = {{"open", closes}, {"high", closes}, {"low", closes}, {"close", closes}, {"volume", volumes}};
  Json result = {{"meta", {{"currency", "USD"}, {"exchangeName", "NMS"}, {"instrumentType", "EQUITY"},
                           {"dataGranularity", "1d"}}},
                 {"timestamp", timestamps},
                 {"indicators", {{"quote", Json::array({quote})}}}};
  return writeJsonCompact({{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}});
}

// The members hold references to one another and are initialised in the order written: the
// throttle needs its clock, the clients need the transport, and the service needs both clients.
// Moving a member above one it uses would hand it an object that does not exist yet.
struct ServiceRig {
  FakeHttpClient http;
  ManualClock wall{samples::later()};
  ManualWaitingClock steady{true};
  SECRequestThrottle throttle{steady};
  NativeXBRLService xbrl{http, wall, throttle};
  NativeMarketDataService market{http, wall, wall.steady()};
  NativeSelectionService service{market, xbrl, wall, samples::kLinks};

  // Registers a good answer for every request the service can make for these tickers. Tickers get
  // the CIKs 100, 101 and so on; a test that wants a failure replaces a route afterwards.
  explicit ServiceRig(const std::vector<std::string> &tickers) {
    std::string map = "{";
    for (std::size_t i = 0; i < tickers.size(); ++i) {
      // The facts address uses the CIK padded to ten digits, such as 0000000100, while the ticker
      // map holds the bare number.
      const std::string cik = NativeXBRLService::cikText(100 + i);
      // The inner parentheses build a std::string first, which gives the separator in front of it
      // something to be joined to.
      map += (i == 0 ? "" : ",") + ("\"" + std::to_string(i) + "\":{\"cik_str\":" + std::to_string(100 + i) +
                                    ",\"ticker\":\"" + tickers[i] + "\"}");
      http.route(kServiceFactsRoute + std::string("CIK") + cik + ".json", 200,
                 factsDocumentOf(samples::financials(tickers[i])));
      http.route(kServiceChartRoute + tickers[i], 200, chartBodyOf(samples::market(tickers[i])));
    }
    http.route("company_tickers.json", 200, map + "}");
  }
  // Matches by substring, so one route prefix counts the requests for all tickers.
  std::size_t requestsTo(const std::string &part) const {
    std::size_t count = 0;
    for (const HttpRequest &request : http.requests())
      count += request.url.find(part) != std::string::npos ? 1 : 0;
    return count;
  }
};

TEST(NativeSelectionService, SnapshotsAComparableCompanyFromBothClients) {
  ServiceRig rig({"AAA"});
  const SelectionSnapshot snapshot = rig.service.snapshot(samples::request(), "AAA");
  EXPECT_EQ(snapshot.providerError, std::nullopt);
  // The padded number comes from the rig's ticker map. The sample figures carry another CIK, but
  // the facts document does not include it.
  EXPECT_EQ(snapshot.cik, "0000000100");
  EXPECT_TRUE(isComparable(snapshot)) << (snapshot.exclusions.empty() ? "" : snapshot.exclusions.front());
  EXPECT_EQ(snapshot.exchange, "NMS");
  const auto secFact = std::find_if(snapshot.facts.begin(), snapshot.facts.end(),
                                    [](const SelectionFact &fact) { return fact.conceptName == "Assets"; });
  // Stops the test here, because the next line dereferences the iterator.
  ASSERT_NE(secFact, snapshot.facts.end());
  EXPECT_EQ(secFact->sourceURL.rfind("https://www.sec.example/", 0), 0u) << secFact->sourceURL;

  // Position 0 is taken by the ticker map, which has to be read before the CIK in this address is
  // known.
  const HttpRequest facts = rig.http.requests()[1];
  EXPECT_NE(facts.url.find("CIK0000000100.json"), std::string::npos);
  EXPECT_NE(rig.http.requests()[2].url.find("/v8/finance/chart/AAA"), std::string::npos) << "prices after facts";
}

TEST(NativeSelectionService, FailuresComeBackAsSnapshots) {
  struct Case {
    const char *description;
    const char *ticker;
    std::function<void(ServiceRig &)> arrange;
    const char *providerError;
    std::size_t chartRequests;
  };
  // The chart counts show the order of work: when the SEC side fails, prices are never requested.
  // In the second case the transport reports a cancellation although no token was cancelled, and
  // that counts as an ordinary provider failure. A null providerError means the text is checked
  // only for a fragment.
  const Case cases[] = {
      {"a ticker the SEC does not know", "ZZZ", [](ServiceRig &) {}, "SEC EDGAR has no CIK for ZZZ.", 0},
      {"an interrupted SEC request", "AAA",
       [](ServiceRig &rig) { rig.http.fail(kServiceFactsRoute, HttpFailure::cancelled, "The request was cancelled."); },
       "The request was cancelled.", 0},
      {"SEC facts arrive, prices do not", "AAA",
       [](ServiceRig &rig) { rig.http.route(kServiceChartRoute, 200, R"({"chart":{"result":[],"error":null}})"); },
       nullptr, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // A new rig per case, so request counts start at zero and no replaced route carries over.
    ServiceRig rig({"AAA"});
    c.arrange(rig);
    const std::string ticker = c.ticker;
    const SelectionSnapshot snapshot = rig.service.snapshot(samples::request(), ticker);
    // The checks below dereference the error text, so the test must stop if there is none.
    ASSERT_TRUE(snapshot.providerError.has_value());
    if (c.providerError != nullptr)
      EXPECT_EQ(*snapshot.providerError, c.providerError);
    else
      EXPECT_NE(snapshot.providerError->find("Market provider"), std::string::npos) << *snapshot.providerError;
    // Compares the whole snapshot: in the last case the SEC facts had already arrived, and none of
    // them may remain beside the error.
    EXPECT_EQ(snapshot, NativeSelectionService::failureSnapshot(samples::request(), ticker, *snapshot.providerError));
    EXPECT_EQ(snapshot.companyName, ticker);
    EXPECT_EQ(snapshot.asOf, "2024-05-01");
    EXPECT_TRUE(snapshot.facts.empty() && snapshot.factors.empty() && snapshot.exclusions.empty());
    EXPECT_EQ(rig.requestsTo(kServiceChartRoute), c.chartRequests);
  }
}

TEST(NativeSelectionService, OnlyTheTasksOwnCancellationInterrupts) {
  ServiceRig rig({"AAA"});
  CancelToken before;
  before.cancel();
  EXPECT_THROW(rig.service.snapshot(samples::request(), "AAA", &before), TaskCancelled);
  // The token is checked before any work begins, so not even the ticker map is requested.
  EXPECT_EQ(rig.http.requestCount(), 0u);

  // Cancelled while the price answer is on its way: both answers arrived, the snapshot is dropped.
  CancelToken during;
  const std::string body = chartBodyOf(samples::market("AAA"));
  // Cancels from inside the answer, which fixes the moment without a second thread. The body is
  // valid, so the token is the only reason for the throw.
  rig.http.route(kServiceChartRoute, [&](const HttpRequest &) {
    during.cancel();
    return HttpResponse{200, {}, "", body};
  });
  EXPECT_THROW(rig.service.snapshot(samples::request(), "AAA", &during), TaskCancelled);
  // Confirms that the price request really went out, so the cancellation was noticed after the
  // answer and not before.
  EXPECT_EQ(rig.requestsTo(kServiceChartRoute), 1u);
}

TEST(NativeSelectionService, LinkBasesComeFromTheSettings) {
  UserDefaults defaults;
  SelectionSourceLinks links = selectionSourceLinks(defaults);
  EXPECT_EQ(links.secWebBase, kDefaultSecWebBase);
  EXPECT_EQ(links.quoteWebBase, kDefaultQuoteWebBase);
  // The two settings are judged separately: the first is accepted and loses its trailing slash,
  // the second is not a web address and gives way to the default without affecting the first.
  defaults.set(kSecWebBaseDefaultsKey, std::string("https://sec.mirror.example/"));
  defaults.set(kQuoteWebBaseDefaultsKey, std::string("javascript:alert(1)"));
  links = selectionSourceLinks(defaults);
  EXPECT_EQ(links.secWebBase, "https://sec.mirror.example");
  EXPECT_EQ(links.quoteWebBase, kDefaultQuoteWebBase);
}

TEST(NativeSelectionService, FiveCollectedSnapshotsSaveARunASecondStoreVerifies) {
  const std::vector<std::string> tickers = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  // One rig serves all five tickers, so the snapshots are collected through the same clients and
  // throttle.
  ServiceRig rig(tickers);
  std::vector<SelectionSnapshot> snapshots;
  for (const std::string &ticker : tickers)
    snapshots.push_back(rig.service.snapshot(samples::request(), ticker));
  for (const SelectionSnapshot &snapshot : snapshots)
    EXPECT_TRUE(isComparable(snapshot)) << snapshot.ticker;

  // Uses the rig's clock, which stands a month after the cutoff; a run time before the cutoff
  // would be refused.
  const SelectionRun run = SelectionEngine::run(samples::request(), snapshots, "0C8E3B52-6A8F-4C47-9D55-1B2A3C4D5E6F",
                                                rig.wall.now(), false);
  // The random name is on the parent folder, which is why the cleanup removes parent_path and not
  // the run folder alone.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("lv-selection-service-" + std::to_string(std::random_device{}())) / "selection-runs";
  SelectionRunStore(folder).save(run);
  // A new store object has only the file to go on, and load recomputes the run before returning
  // it.
  const std::vector<SelectionRun> loaded = SelectionRunStore(folder).load();
  // Runs before the assertions, so a failed one leaves no folder behind.
  std::filesystem::remove_all(folder.parent_path());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.front(), run);
  EXPECT_EQ(run.ranks.size(), 5u);
}

} // namespace
} // namespace lv
