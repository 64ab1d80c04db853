// Snapshots of recorded answers: their canonical bytes and digest stay what saved runs hold.
#include "core/selection/NativeSelectionService.hpp"

#include "SelectionSamples.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "tests/support/RecordedCompanyFacts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

namespace samples = selection_samples;

std::string fixture(const std::string &name) { return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + name); }

// The recorded ticker map, WYETH's recorded company facts named as the company asked and Apple's
// recorded daily chart, through the program's own clients.
struct RecordedRig {
  FakeHttpClient http;
  ManualClock wall{dateFromUnixSeconds(1'756'209'600)};   // 2025-08-26T12:00:00Z
  ManualWaitingClock steady{true};
  SECRequestThrottle throttle{steady};
  NativeXBRLService xbrl{http, wall, throttle};
  NativeMarketDataService market{http, wall, wall.steady()};
  NativeSelectionService service{market, xbrl, wall, samples::kLinks};

  RecordedRig() {
    http.route("company_tickers.json", 200, fixture("/sec/company_tickers__jinnn11_excerpt.json"));
    http.route("/api/xbrl/companyfacts/", testing::recordedCompanyFactsAs());
    http.route("/v8/finance/chart/AAPL", 200, fixture("/chart-api/yfinance-rs__history_chart_AAPL.json"));
  }
};

// The digests and sizes are those of the snapshots as first written, before records shared any
// text: a saved run's snapshot hash must still verify, and stored files must not change.
TEST(SelectionSnapshotBytes, RecordedAnswersGiveTheCanonicalBytesSavedRunsHold) {
  struct Case {
    const char *description;
    const char *asOf;
    std::size_t facts;
    std::size_t bytes;
    const char *digest;
  };
  const Case cases[] = {
      {"cutoff inside the recorded chart: the one filing's facts and 63 closes", "2025-08-22", 71, 34'599,
       "19ab6666cf8915d07c54ddcb0f81cfb4e77144a212d029d6b707882dd9e40ee6"},
      {"cutoff after the one filing, before the chart: filing facts only", "2009-09-01", 8, 5'307,
       "1d9e67951d911ba3078e5dc101ec37f729a215698ac7ee4aa9fa35bba11e9dc6"},
  };
  for (const Case &c : cases) {
    RecordedRig rig;
    SelectionRequest request = samples::request();
    request.tickers = {"AAPL"};
    request.asOf = c.asOf;
    const SelectionSnapshot snapshot = rig.service.snapshot(request, "AAPL");
    ASSERT_EQ(snapshot.providerError, std::nullopt) << c.description;
    EXPECT_EQ(snapshot.facts.size(), c.facts) << c.description;

    const Json encoded = toJson(snapshot);
    EXPECT_EQ(SelectionHash::data(encoded).size(), c.bytes) << c.description;
    EXPECT_EQ(SelectionHash::digest(encoded), c.digest) << c.description;

    // Read back, the snapshot is equal and writes the same bytes again.
    const SelectionSnapshot decoded = JsonReader(encoded).as<SelectionSnapshot>();
    EXPECT_EQ(decoded, snapshot) << c.description;
    EXPECT_EQ(SelectionHash::data(toJson(decoded)), SelectionHash::data(encoded)) << c.description;
  }
}

// Each text a company's facts repeat is held once: every fact of the one filing shares its
// accession and link, the facts of one concept their label, and the facts of one kind their
// retrieval time and source.
TEST(SelectionSnapshotBytes, TheTextsACompanysFactsRepeatAreHeldOnce) {
  RecordedRig rig;
  SelectionRequest request = samples::request();
  request.tickers = {"AAPL"};
  request.asOf = "2025-08-22";
  const SelectionSnapshot snapshot = rig.service.snapshot(request, "AAPL");
  const SelectionFact *firstFiling = nullptr;
  const SelectionFact *firstPrice = nullptr;
  std::size_t filings = 0;
  for (const SelectionFact &fact : snapshot.facts) {
    const bool filing = fact.accession.has_value();
    filings += filing ? 1 : 0;
    const SelectionFact *&first = filing ? firstFiling : firstPrice;
    if (first == nullptr) {
      first = &fact;
      continue;
    }
    EXPECT_TRUE(fact.retrievedAt.sharesWith(first->retrievedAt)) << fact.id;
    EXPECT_TRUE(fact.source.sharesWith(first->source)) << fact.id;
    EXPECT_TRUE(fact.sourceURL.sharesWith(first->sourceURL)) << fact.id;
    if (filing) {
      EXPECT_TRUE(fact.accession->sharesWith(*first->accession)) << fact.id;
    } else {
      EXPECT_TRUE(fact.conceptName.sharesWith(first->conceptName)) << fact.id;
    }
  }
  ASSERT_EQ(filings, 8u);
  ASSERT_NE(firstPrice, nullptr);
  EXPECT_EQ(firstFiling->accession, "0001193125-09-167069");
  // The two periods of each concept share its label.
  for (std::size_t i = 1; i < snapshot.facts.size(); ++i) {
    const SelectionFact &before = snapshot.facts[i - 1];
    const SelectionFact &fact = snapshot.facts[i];
    if (fact.conceptName == before.conceptName) {
      EXPECT_TRUE(fact.conceptName.sharesWith(before.conceptName)) << fact.id;
    }
  }
}

} // namespace
} // namespace lv
