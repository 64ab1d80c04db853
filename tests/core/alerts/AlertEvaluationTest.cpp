// The check pass on a scripted observer, Wilder's RSI by hand, and the market observation over recorded answers.
#include "core/alerts/NativeAlertService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "tests/core/marketdata/MarketTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

// Gives a test its own directory and removes it on scope exit, so no alerts file outlives or leaks
// into another test.
class PassFolder {
public:
  PassFolder() {
    // mkdtemp overwrites the six X characters in place, so it needs a mutable buffer; the returned
    // pointer lies in that buffer and is copied into the path before the string dies.
    std::string pattern = (fs::temp_directory_path() / "lv-alert-pass-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~PassFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor, and a
    // directory that is already gone counts as nothing to remove.
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Answers each key from `values` (a missing key throws "no data for <key>"), records every call and
// runs `during` inside the first call, while the pass has released the store.
struct ScriptedObserver {
  std::map<std::string, double> values;
  std::vector<std::string> calls;
  // One-shot hook. It runs before the value lookup, so it can cancel the pass, edit the rules or
  // spoil the folder at the moment an observation is under way.
  std::function<void()> during;
  Date at = dateFromUnixSeconds(1'772'460'000);

  AlertObservation observe(const std::string &ticker, const std::string &metric, const std::string &interval) {
    const std::string key = ticker + "|" + metric + "|" + interval;
    calls.push_back(key);
    // The exchange empties the member before the hook runs, so a later call or a second pass does
    // not run it again.
    if (during)
      std::exchange(during, nullptr)();
    const auto found = values.find(key);
    if (found == values.end())
      throw std::runtime_error("no data for " + key);
    return {found->second, at, "Scripted"};
  }
};

// Member order matters here: the file path is built from the folder, and the service takes the
// file, clock and observer, so each must be declared before what uses it. Destruction runs in
// reverse, so the folder is removed last.
struct PassFixture : ::testing::Test {
  PassFolder folder;
  fs::path file = folder.path / "alerts.json";
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'772'462'100));
  ScriptedObserver observer;
  NativeAlertService service{file,
                             [this](const std::string &t, const std::string &m, const std::string &i,
                                    const CancelToken *) {
                               return observer.observe(t, m, i);
                             },
                             clock};
};

// One observation of exactly 150 meets both "above 150" and "below 150", as the comparison
// includes the threshold, while 150.01 is missed by a cent.
TEST_F(PassFixture, LevelsFireAtTheThresholdBothWays) {
  const PriceAlert above = service.create("AAPL", "price", "above", 150, "1d", "");
  const PriceAlert below = service.create("AAPL", "price", "below", 150, "1d", "");
  const PriceAlert missed = service.create("AAPL", "price", "above", 150.01, "1d", "");
  observer.values["AAPL|price|1d"] = 150;
  const AlertCheckResult result = service.check();

  ASSERT_EQ(result.triggered.size(), 2u);
  // Events come out in the order the rules were created, which lets the test pair them by index.
  EXPECT_EQ(result.triggered[0].alertID, above.id);
  EXPECT_EQ(result.triggered[1].alertID, below.id);
  const AlertTriggerEvent &event = result.triggered[0];
  EXPECT_EQ(event.id.rfind("fire-", 0), 0u);
  EXPECT_EQ(event.metric, "price");
  EXPECT_EQ(event.threshold, 150);
  EXPECT_EQ(event.observedValue, 150);
  // The two stamps differ on purpose: 14:00 is the time of the observed bar, 14:35 the clock at
  // the check. Swapping them would show here.
  EXPECT_EQ(event.observedAt, "2026-03-02T14:00:00Z");
  EXPECT_EQ(event.triggeredAt, "2026-03-02T14:35:00Z");
  EXPECT_EQ(event.source, "Scripted");
  EXPECT_EQ(event.notificationStatus, "pending");
  EXPECT_TRUE(result.failures.empty());
  // Three rules, one call: all of them read the same ticker, metric and interval.
  EXPECT_EQ(observer.calls.size(), 1u);

  const AlertCenterSnapshot snapshot = service.snapshot();
  for (const PriceAlert &rule : snapshot.alerts) {
    EXPECT_EQ(rule.status, rule.id == missed.id ? "active" : "triggered") << rule.id;
    EXPECT_EQ(rule.triggeredAt.has_value(), rule.id != missed.id);
  }
  // A rule that did not fire still gets a check record with the value seen; the last field, the
  // error, stays empty.
  EXPECT_EQ(snapshot.checks.at(missed.id),
            (AlertCheckRecord{"2026-03-02T14:35:00Z", 150.0, "2026-03-02T14:00:00Z", "Scripted", std::nullopt}));
  EXPECT_EQ(snapshot.events.size(), 2u);
}

// 300 lies between the two price levels, so neither rule fires, and the RSI key has no scripted
// value, so its observation throws. The pass must turn that throw into a failure entry and go on
// rather than abort.
TEST_F(PassFixture, RulesSharingAKeyShareOneObservationAndFailuresStayActive) {
  const PriceAlert one = service.create("MSFT", "price", "above", 500, "1d", "");
  const PriceAlert two = service.create("MSFT", "price", "below", 100, "1d", "");
  const PriceAlert rsi = service.create("MSFT", "rsi", "below", 30, "1h", "");
  observer.values["MSFT|price|1d"] = 300;
  const AlertCheckResult result = service.check();
  EXPECT_EQ(observer.calls, (std::vector<std::string>{"MSFT|price|1d", "MSFT|rsi|1h"}));
  EXPECT_TRUE(result.triggered.empty());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0], (AlertCheckFailure{rsi.id, "MSFT", "no data for MSFT|rsi|1h"}));
  const AlertCenterSnapshot snapshot = service.snapshot();
  // A failed observation leaves a record holding just the check time and the error text; value,
  // bar time and source are absent.
  EXPECT_EQ(snapshot.checks.at(rsi.id),
            (AlertCheckRecord{"2026-03-02T14:35:00Z", std::nullopt, std::nullopt, std::nullopt, "no data for MSFT|rsi|1h"}));
  EXPECT_EQ(snapshot.checks.at(one.id).observedValue, 300);
  EXPECT_EQ(snapshot.checks.at(two.id).observedValue, 300);
  for (const PriceAlert &rule : snapshot.alerts)
    EXPECT_EQ(rule.status, "active");
}

// Both rules would fire at 160, so an empty journal can come only from the cancellation. The
// second case also drops the observation that had already returned, which shows that results are
// committed together at the end and not key by key.
TEST_F(PassFixture, ACancelledPassStopsObservingAndRecordsNothing) {
  service.create("AAPL", "price", "above", 150, "1d", "");
  service.create("MSFT", "price", "above", 150, "1d", "");
  observer.values = {{"AAPL|price|1d", 160}, {"MSFT|price|1d", 160}};
  struct Case {
    const char *description;
    bool cancelFirst; // before the pass, else during its first observation
  };
  const Case cases[] = {{"cancelled before the pass", true}, {"cancelled while observing", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Each round needs a new token, as the last one is already cancelled. The service can be
    // reused because a cancelled pass leaves both rules active.
    CancelToken token;
    observer.calls.clear();
    if (c.cancelFirst)
      token.cancel();
    else
      observer.during = [&token] { token.cancel(); };
    try {
      service.check(&token);
      ADD_FAILURE() << "the pass ran to its end";
    } catch (const HttpError &error) {
      EXPECT_EQ(error.failure, HttpFailure::cancelled);
    }
    // When cancelled during the first observation, the pass must stop before the second ticker,
    // hence one call and not two.
    EXPECT_EQ(observer.calls.size(), c.cancelFirst ? 0u : 1u);
    EXPECT_TRUE(service.snapshot().checks.empty());
    EXPECT_TRUE(service.snapshot().events.empty());
  }
}

// At 150 all three rules would meet their condition (below 200, 300 and 400), so the thresholds
// cannot explain who fires. The pass evaluates rules that existed when it began and still exist
// when it commits.
TEST_F(PassFixture, RulesMadeOrDeletedWhileObservingAreNotEvaluated) {
  const PriceAlert kept = service.create("AAPL", "price", "below", 200, "1d", "");
  const PriceAlert doomed = service.create("AAPL", "price", "below", 300, "1d", "");
  std::string madeID;
  observer.values["AAPL|price|1d"] = 150;
  // The hook calls back into the same service from inside its own pass; this would hang or clash
  // if the pass held the store while observing.
  observer.during = [&] {
    madeID = service.create("AAPL", "price", "below", 400, "1d", "").id;
    service.remove(doomed.id);
  };
  const AlertCheckResult result = service.check();
  // One event: the new rule was not part of this pass, and the deleted one must be neither fired
  // nor written back.
  ASSERT_EQ(result.triggered.size(), 1u);
  EXPECT_EQ(result.triggered[0].alertID, kept.id);
  const AlertCenterSnapshot snapshot = service.snapshot();
  EXPECT_FALSE(snapshot.checks.contains(madeID));
  EXPECT_FALSE(snapshot.checks.contains(doomed.id));
  EXPECT_EQ(snapshot.alerts.size(), 2u);

  // The next pass picks up the new rule.
  EXPECT_EQ(service.check().triggered.size(), 1u);
}

// Firing takes a rule out of later passes until it is rearmed, so a price that stays above the
// level does not add an event on every check.
TEST_F(PassFixture, ARuleFiresOncePerArming) {
  const PriceAlert rule = service.create("AAPL", "price", "above", 100, "1d", "");
  observer.values["AAPL|price|1d"] = 120;
  ASSERT_EQ(service.check().triggered.size(), 1u);
  const AlertCheckRecord firstCheck = service.snapshot().checks.at(rule.id);
  // Moving the clock gives a second check a different time; without it, an unwanted recheck would
  // write an identical record and go unnoticed.
  clock->advance(std::chrono::minutes(5));
  EXPECT_TRUE(service.check().triggered.empty());
  EXPECT_EQ(service.snapshot().checks.at(rule.id), firstCheck) << "a triggered rule is not checked";
  service.rearm(rule.id);
  EXPECT_EQ(service.check().triggered.size(), 1u);
  EXPECT_EQ(service.snapshot().events.size(), 2u);
}

// Unlike a snapshot, a pass commits even when there is nothing to evaluate, so the file exists
// afterwards.
TEST_F(PassFixture, APassWithNoRulesWritesTheEmptyFile) {
  const AlertCheckResult result = service.check();
  EXPECT_EQ(result.activeRules, 0u);
  EXPECT_TRUE(result.triggered.empty());
  EXPECT_TRUE(result.failures.empty());
  const Json stored = parseJson(readFile(file));
  EXPECT_EQ(stored, Json::parse(R"({"version":1,"alerts":[],"checks":{},"events":[]})"));
}

// The clock stands on Monday 2026-03-02T14:35:00Z. A rule is evaluated only on a bar current for
// the interval it reads; an older one is recorded as stale with what was seen, and never fires.
TEST(AlertStaleness, OnlyCurrentBarsAreEvaluated) {
  using std::chrono::days;
  using std::chrono::hours;
  using std::chrono::seconds;
  const Date now = dateFromUnixSeconds(1'772'462'100);
  struct Case {
    const char *description;
    const char *metric;
    const char *interval;
    // A floating-point duration takes minutes, days and the clock's own units without a cast, so
    // every row can state its age in the unit that reads best.
    std::chrono::duration<double> age;
    bool current;
  };
  // The rows sit on both sides of each limit. The volume row passes "1wk" yet is stale at seven
  // days, while a weekly RSI bar is current at eleven: volume is judged as a daily bar whatever
  // interval is given. The August 2025 row works out at about 189 days.
  const Case cases[] = {
      {"a 5-minute close of half an hour ago", "price", "1d", std::chrono::minutes(35), true},
      {"Thursday's last 5-minute close over a long weekend", "price", "1d", days(3) + hours(18), true},
      {"a 5-minute close older than four days", "price", "1d", days(4) + seconds(1), false},
      {"an hourly bar of four days ago", "rsi", "1h", days(4), true},
      {"an hourly bar of five days ago", "rsi", "1h", days(5), false},
      {"a daily bar of six days ago", "rsi", "1d", days(6), true},
      {"the daily bar of 25 Aug 2025", "rsi", "1d", now - dateFromUnixSeconds(1'756'128'600), false},
      {"a session volume of a week ago", "volume", "1wk", days(7), false},
      {"a weekly bar of eleven days ago", "rsi", "1wk", days(11), true},
      {"a weekly bar of thirteen days ago", "rsi", "1wk", days(13), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    PassFolder folder;
    const Date observedAt = now - std::chrono::duration_cast<Date::duration>(c.age);
    NativeAlertService service(
        folder.path / "alerts.json",
        [&](const std::string &, const std::string &, const std::string &, const CancelToken *) {
          // 25 is below the threshold of 30 in each row, so a rule that does not fire can be held
          // back only by the age of its bar.
          return AlertObservation{25, observedAt, "Scripted"};
        },
        std::make_shared<ManualClock>(now));
    const PriceAlert rule = service.create("AAPL", c.metric, "below", 30, c.interval, "");
    const AlertCheckResult result = service.check();
    EXPECT_EQ(result.activeRules, 1u);
    EXPECT_EQ(result.triggered.size(), c.current ? 1u : 0u);
    const AlertCenterSnapshot snapshot = service.snapshot();
    const AlertCheckRecord &check = snapshot.checks.at(rule.id);
    // A stale record carries both a value and an error, unlike a failed observation, which has no
    // value.
    EXPECT_EQ(check.observedValue, 25.0) << "what was seen is kept either way";
    EXPECT_EQ(check.observedAt, formatIso8601(observedAt));
    EXPECT_EQ(snapshot.alerts.at(0).status, c.current ? "triggered" : "active");
    if (c.current) {
      EXPECT_EQ(check.error, std::nullopt);
      EXPECT_TRUE(result.failures.empty());
      continue;
    }
    // The sentence names the interval of the bar actually read, and just the date part of its
    // time: the first ten characters of the ISO form, 2025-08-25 for the August row.
    const std::string expected = "No recent market observation: AAPL " +
                                 NativeAlertService::observedBarInterval(c.metric, c.interval) + " data of " +
                                 formatIso8601(observedAt).substr(0, 10) + " is out of date.";
    EXPECT_EQ(check.error, expected);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], (AlertCheckFailure{rule.id, "AAPL", expected}));
    EXPECT_TRUE(snapshot.events.empty());
  }
}

// The journal is filled to its bound of 500 and one more event is fired, so exactly one old entry
// has to go, and it must be the oldest by trigger time, not the first or last stored.
TEST_F(PassFixture, TheJournalKeepsTheNewestFiveHundred) {
  Json events = Json::array();
  for (int i = 0; i < 500; ++i) {
    // Stored out of time order: the bound re-sorts only once it cuts.
    const int day = 1 + (i * 7) % 28;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2026-02-%02dT00:00:%02dZ", day, i % 60);
    events.push_back({{"id", "fire-" + std::to_string(i)}, {"alertID", "alert-old"}, {"ticker", "OLD"},
                      {"metric", "price"}, {"condition", "below"}, {"threshold", 1}, {"observedValue", 1},
                      {"observedAt", stamp}, {"triggeredAt", stamp}, {"source", "s"}, {"notificationStatus", "delivered"}});
  }
  // The single oldest: the one the bound drops.
  events[123]["triggeredAt"] = "2026-01-01T00:00:00Z";
  // The service already exists but has not yet read its file, so the journal written here is what
  // the first operation loads.
  std::ofstream(file) << Json{{"version", 1}, {"alerts", Json::array()}, {"checks", Json::object()}, {"events", events}}.dump();

  service.create("AAPL", "price", "above", 1, "1d", "");
  observer.values["AAPL|price|1d"] = 2;
  ASSERT_EQ(service.check().triggered.size(), 1u);

  const Json stored = parseJson(readFile(file))["events"];
  ASSERT_EQ(stored.size(), 500u);
  EXPECT_EQ(stored[0]["ticker"], "AAPL") << "newest first after the cut";
  // Equal stamps are allowed because entries 60 apart share one: 0 and 60 both give
  // 2026-02-01T00:00:00Z. Comparing as text works since the ISO stamps have one fixed width and
  // run from year to second.
  for (std::size_t i = 1; i < stored.size(); ++i)
    EXPECT_GE(stored[i - 1]["triggeredAt"].get<std::string>(), stored[i]["triggeredAt"].get<std::string>());
  for (const Json &event : stored)
    EXPECT_NE(event["id"], "fire-123");
}

// A rule may count as fired only once the file holds it. If memory changed before a failed write,
// the alert would be marked triggered without a stored event.
TEST_F(PassFixture, AFailedCommitLeavesThePassWithoutEffect) {
  const PriceAlert rule = service.create("AAPL", "price", "above", 1, "1d", "");
  observer.values["AAPL|price|1d"] = 2;
  const std::string before = readFile(file);
  // The folder turns into a regular file while the pass observes.
  observer.during = [&] {
    // With a regular file at the folder's path, no file can be created beneath it, so the commit
    // fails after the observation has succeeded.
    fs::remove_all(folder.path);
    std::ofstream(folder.path) << "in the way";
  };
  EXPECT_THROW(service.check(), std::exception);
  fs::remove(folder.path);
  fs::create_directories(folder.path);

  // The alerts file went with the folder, so this rule comes from the service's memory, which must
  // still show the state from before the pass.
  const AlertCenterSnapshot snapshot = service.snapshot();
  EXPECT_EQ(snapshot.alerts.at(0).status, "active");
  EXPECT_TRUE(snapshot.events.empty());
  EXPECT_FALSE(snapshot.checks.contains(rule.id));

  // A value that JSON cannot hold fails the commit too, before anything is written.
  std::ofstream(file) << before;
  observer.values["AAPL|price|1d"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(service.check(), JsonEncodeError);
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(service.snapshot().alerts.at(0).status, "active");
}

// Pins the first plain averages, the smoothing after them and the edge cases: no losses gives 100,
// no gains 0, no movement 50, and too few closes or a period of 0 gives no value.
TEST(AlertRsi, WildersTableByHand) {
  struct Case {
    const char *what;
    std::vector<double> closes;
    int period;
    std::optional<double> expected;
  };
  std::vector<double> rising, flat, falling;
  // Fifteen closes make fourteen changes, the least that RSI(14) can work from.
  for (int i = 0; i < 15; ++i) {
    rising.push_back(10 + i);
    flat.push_back(7);
    falling.push_back(30 - i);
  }
  const std::vector<double> fourteen(rising.begin(), rising.begin() + 14);
  // Period 2 on 1, 2, 1, 3: the first two changes average to gain 0.5 and loss 0.5; the +2 smooths
  // them to 1.25 and 0.25, a ratio of 5, so 100 - 100/6. Period 3 starts at 2/3 and 1/6, then
  // smooths to 4/9 and 5/18, a ratio of 1.6.
  const std::vector<Case> cases = {
      {"rising only", rising, 14, 100.0},
      {"flat", flat, 14, 50.0},
      {"falling only", falling, 14, 0.0},
      {"fourteen closes are too few", fourteen, 14, std::nullopt},
      {"period 2 with one smoothing step", {1, 2, 1, 3}, 2, 100.0 - 100.0 / 6.0},
      {"period 3 with one smoothing step", {10, 11, 10.5, 11.5, 11}, 3, 100.0 - 100.0 / 2.6},
      {"period 0", {1, 2, 3}, 0, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<double> value = NativeAlertService::rsi(c.closes, c.period);
    // Presence is compared first and ends the test on a mismatch, so the expected value is not
    // read when it is empty.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
      EXPECT_NEAR(*value, *c.expected, 1e-9);
    }
  }
}

// Runs the real market service over canned HTTP answers. The market is built from the client and
// the clock, so both must be declared ahead of it.
struct MarketObservationFixture : ::testing::Test {
  FakeHttpClient http;
  ManualClock clock{dateFromUnixSeconds(1'792'200'000)};
  NativeMarketDataService market{http, clock, clock.steady()};
};

// Volume and price are asked for with "1wk" but read the daily and the 5-minute route: the
// interval matters to RSI alone. Bars from 2024 and 2025 are returned without complaint, as
// judging their age is left to the check pass.
TEST_F(MarketObservationFixture, ReadsTheLastBarOfEachRecordedAnswer) {
  http.route("interval=1d", 200, testing::chartFixture("yfinance-rs__history_chart_AAPL.json"));
  http.route("interval=60m", 200, testing::chartFixture("idx-annas820__chart_bbri_5d_1h.json"));
  http.route("interval=5m", 200, testing::chartAnswer({101.5, 102.25}, "5m").dump());

  const AlertObservation volume = NativeAlertService::marketObservation(market, "aapl", "volume", "1wk");
  EXPECT_EQ(volume.value, 15079988);
  EXPECT_EQ(formatIso8601(volume.observedAt), "2025-08-25T16:38:35Z");
  EXPECT_EQ(volume.source, "Yahoo Finance direct session volume");

  const AlertObservation price = NativeAlertService::marketObservation(market, "AAPL", "price", "1wk");
  EXPECT_EQ(price.value, 102.25);
  EXPECT_EQ(formatIso8601(price.observedAt), "2024-03-16T13:30:00Z");
  EXPECT_EQ(price.source, "Yahoo Finance direct 5m close");

  for (const std::string interval : {"1d", "1h"}) {
    SCOPED_TRACE(interval);
    const std::string ticker = interval == "1d" ? "AAPL" : "BBRI.JK";
    // The span must match the one the observation asks for. Wilder's smoothing carries every
    // earlier change into the last value, so a longer or shorter history would give another RSI.
    const MarketCandlesResponse bars = market.candles(ticker, interval, interval == "1h" ? 30 : 180);
    std::vector<double> closes;
    for (const MarketCandle &bar : bars.candles)
      closes.push_back(bar.close);
    const AlertObservation rsi = NativeAlertService::marketObservation(market, ticker, "rsi", interval);
    ASSERT_TRUE(NativeAlertService::rsi(closes, 14));
    EXPECT_DOUBLE_EQ(rsi.value, *NativeAlertService::rsi(closes, 14));
    // Strict bounds rule out a one-sided series, which would give 0 or 100 and prove little about
    // the calculation.
    EXPECT_GT(rsi.value, 0);
    EXPECT_LT(rsi.value, 100);
    EXPECT_EQ(formatIso8601(rsi.observedAt), bars.candles.back().date);
    EXPECT_EQ(rsi.source, "Yahoo Finance direct RSI(14) " + interval);
  }
  bool askedFor730Days = false;
  // Twenty equal closes have neither gains nor losses, so the expected RSI is 50; the point of
  // this part is which request gets sent.
  http.route("interval=1wk", 200, testing::chartAnswer(std::vector<double>(20, 3.0), "1wk").dump());
  EXPECT_EQ(NativeAlertService::marketObservation(market, "AAPL", "rsi", "1wk").value, 50);
  // What is tested is range=5y in the weekly request's URL. The trailing ampersand makes the
  // interval match as a whole value.
  for (const HttpRequest &request : http.requests())
    askedFor730Days |= request.url.find("interval=1wk&") != std::string::npos && request.url.find("range=5y") != std::string::npos;
  EXPECT_TRUE(askedFor730Days);
}

TEST_F(MarketObservationFixture, FailuresCarryTheirOwnTexts) {
  // Fourteen closes are one short of what RSI(14) needs.
  http.route("interval=1d", 200, testing::chartAnswer(std::vector<double>(14, 5.0)).dump());
  // The 5-minute request is answered with bars labelled 1d, which must be refused and not read as
  // a recent price.
  http.route("interval=5m", 200, testing::chartAnswer({1, 2}, "1d").dump());
  // Reduces each call to its message; a call that succeeds returns a text that matches none of the
  // expected ones.
  const auto failure = [&](const std::string &ticker, const std::string &metric, const std::string &interval) {
    try {
      NativeAlertService::marketObservation(market, ticker, metric, interval);
    } catch (const std::exception &error) {
      return std::string(error.what());
    }
    return std::string("(no error)");
  };
  // The ticker appears as the caller wrote it, in lower case.
  EXPECT_EQ(failure("aapl", "rsi", "1d"), "No recent market observation: aapl has too little 1d history for RSI(14).");
  EXPECT_EQ(failure("AAPL", "price", "1d"), "Market provider error: Requested 5m candles, received 1d granularity.");
  EXPECT_EQ(failure("A B", "price", "1d"), "Unsupported ticker A B.");
  // No route answers weekly bars: the transport sentence names the service it could not reach.
  EXPECT_EQ(failure("AAPL", "rsi", "1wk"), "Market data (query1.finance.yahoo.com): Could not connect to the server.");
}

// The HttpError must arrive with its failure kind intact. Wrapped into an ordinary market error,
// it would look to the pass like one failed rule and the pass would carry on.
TEST_F(MarketObservationFixture, ACancelledObservationStaysACancellation) {
  CancelToken token;
  token.cancel();
  try {
    NativeAlertService::marketObservation(market, "AAPL", "price", "1d", &token);
    ADD_FAILURE() << "a cancelled fetch observed something";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::cancelled);
    EXPECT_STREQ(error.what(), "cancelled") << "the check pass tells a cancellation by its kind, not its text";
  }
}

} // namespace
} // namespace lv
