// A coordinator on fakes with a lab store over the recorded SEC answers, hand-made candles and a temporary run folder.
#pragma once

#include "app/selection/SelectionLabStore.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"
#include "tests/support/RecordedCompanyFacts.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv::testing {

// labChartBody ends its candles on 2009-08-31, one day before this date, and a view test spells
// the date out in a group title, so a new cutoff has to be carried into both.
inline constexpr const char *kLabCutoff = "2009-09-01";
// Five tickers of the recorded ticker map; every one answers with the recorded company facts.
inline constexpr const char *kLabUniverse = "NVDA, AAPL, GOOGL, GOOG, BRK-B";

inline std::string secFixture(const std::string &name) {
  return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/" + name);
}

// `count` daily closes at 14:30 UTC up to the day before the cutoff, swinging by `amplitude`.
inline std::string labChartBody(double amplitude, int count = 80) {
  const Date last = *parseIso8601(std::string("2009-08-31T14:30:00Z"));
  Json timestamps = Json::array();
  Json closes = Json::array();
  Json volumes = Json::array();
  // The factors repeat every four days. With an amplitude of 0.04 the closes run 102, 96, 104, 100
  // in time order, and the last one is 100 for every amplitude.
  const double pattern[] = {0, 1, -1, 0.5};
  // Counting down keeps the timestamps ascending: with 80 candles the first lies 79 days before
  // the last date, and day 0 is that date itself.
  for (int day = count - 1; day >= 0; --day) {
    timestamps.push_back(static_cast<std::int64_t>(unixSeconds(last) - day * 86'400.0));
    closes.push_back(100 * (1 + amplitude * pattern[day % 4]));
    volumes.push_back(1000);
  }
  // All four price series take the same closes, so each candle is flat and only the swing from day
  // to day carries price risk.
  Json quote = {{"open", closes}, {"high", closes}, {"low", closes}, {"close", closes}, {"volume", volumes}};
  Json result = {{"meta", {{"currency", "USD"}, {"exchangeName", "NMS"}, {"instrumentType", "EQUITY"},
                           {"dataGranularity", "1d"}}},
                 {"timestamp", timestamps},
                 {"indicators", {{"quote", Json::array({quote})}}}};
  return writeJsonCompact({{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}});
}

// The order of the members matters. The throttle is built on the clock, and the store on the
// coordinator, the throttle and the folder's path, so destruction in reverse lets go of the store
// first. A running check holds the store too, so a test should let it end before the rig goes.
struct LabRig : CoordinatorRig {
  ManualWaitingClock secClock{true};
  SECRequestThrottle throttle{secClock};
  TempFolder runFolder;
  // The rig keeps its own pointers to both fakes, so a test can script answers and read recorded
  // links after the coordinator has been given them.
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::shared_ptr<RecordingUrlOpener> links = std::make_shared<RecordingUrlOpener>();
  std::unique_ptr<AppCoordinator> coordinator;
  std::shared_ptr<SelectionLabStore> store;

  LabRig() {
    http->route("company_tickers.json", 200, secFixture("company_tickers__jinnn11_excerpt.json"));
    http->route("/api/xbrl/companyfacts/", testing::recordedCompanyFactsAs());
    const std::map<std::string, double> swings = {
        {"NVDA", 0.04}, {"AAPL", 0.02}, {"GOOGL", 0.01}, {"GOOG", 0.03}, {"BRK-B", 0.005}};
    // The closing question mark ends the ticker within the route, so the one for GOOG cannot also
    // take a request for GOOGL.
    for (const auto &[ticker, swing] : swings)
      http->route(std::string(kChartPath) + ticker + "?", 200, labChartBody(swing));
    // The dialogs and the link opener have to be replaced before the dependencies are moved into
    // the coordinator.
    AppDependencies deps = dependencies();
    deps.fileDialogs = dialogs;
    deps.urlOpener = links;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
    store = makeStore();
  }

  // Every store made here shares the coordinator, the throttle and the run folder, so a run saved
  // through one can be loaded by another.
  std::shared_ptr<SelectionLabStore> makeStore() {
    return SelectionLabStore::make(*coordinator, throttle, runFolder.path);
  }

  // The recorded facts hold a balance sheet and quarters only: weights on solvency and price risk
  // leave every company comparable.
  void fillUniverse(SelectionLabStore &lab) {
    lab.tickerText.set(kLabUniverse);
    lab.cutoff.set(kLabCutoff);
    // These are percentages, which the store's request() turns into fractions: 50 becomes 0.5.
    lab.weights.set({{"quality", 0}, {"valuation", 0}, {"growth", 0}, {"solvency", 50}, {"priceRisk", 50}});
  }

  // Events are drained even when the wait gives up, so that queued updates arrive before a test
  // looks at the store or the page. Callers assert the result, which is false if the check was
  // still running.
  bool finishCheck(SelectionLabStore &lab) {
    const bool ended = runUntil([&] { return !lab.isRunning(); });
    drainEvents();
    return ended;
  }

  bool finishTask(const TaskHandle &handle) {
    const bool ended = runUntil([&] { return !handle.isActive(); });
    drainEvents();
    return ended;
  }
};

// A comparable snapshot made by hand: quality and solvency, a price fact and two filing facts.
inline SelectionSnapshot labSnapshot(const std::string &ticker, double qualityRaw, const std::string &asOf) {
  SelectionSnapshot made;
  made.ticker = ticker;
  made.cik = "0000000001";
  made.companyName = ticker + " Corp";
  made.exchange = "NMS";
  made.currency = "USD";
  made.asOf = asOf;
  // The three source addresses differ on purpose: one https, one file URL and one plain text, so a
  // list of these facts should offer a single link.
  made.facts = {
      SelectionFact{ticker + "|rev", ticker, "Revenues", 1000, "USD", "2023-01-01", "2023-12-31", "2024-02-01",
                    "2024-05-01T20:00:00Z", "SEC EDGAR", "https://www.sec.example/Archives/" + ticker, std::nullopt},
      SelectionFact{ticker + "|ni", ticker, "NetIncomeLoss", 120, "USD", "2023-01-01", "2023-12-31", "2024-02-01",
                    "2024-05-01T20:00:00Z", "SEC EDGAR", "file:///etc/passwd", std::nullopt},
      SelectionFact{ticker + "|price|2024-05-01", ticker, "close", 10, "USD", std::nullopt, "2024-05-01", "2024-05-01",
                    "2024-05-01T20:00:00Z", "Chart provider", "not a url at all", std::nullopt},
  };
  // The quality ids run against the order of the facts and end with one that names no fact, while
  // solvency cites none. The weights 0.6 and 0.4 are those of labRequest.
  made.factors = {
      SelectionFactorValue{SelectionFactor::quality, qualityRaw, normalizeFactor(SelectionFactor::quality, qualityRaw),
                           0.6, {ticker + "|ni", ticker + "|rev", ticker + "|gone"},
                           "annual net income / annual revenue"},
      SelectionFactorValue{SelectionFactor::solvency, 0.4, normalizeFactor(SelectionFactor::solvency, 0.4), 0.4,
                           {}, "liabilities / assets"},
  };
  made.warnings = {"Fixed bounds are research assumptions."};
  return made;
}

inline SelectionRequest labRequest(std::vector<std::string> tickers, const std::string &asOf = "2024-05-01") {
  SelectionRequest made;
  made.tickers = std::move(tickers);
  made.question = "Which hold up?";
  made.asOf = asOf;
  made.horizonMonths = 12;
  made.risk = "Moderate";
  made.benchmark = "SPY";
  made.weights = {{"quality", 0.6}, {"valuation", 0}, {"growth", 0}, {"solvency", 0.4}, {"priceRisk", 0}};
  return made;
}

} // namespace lv::testing
