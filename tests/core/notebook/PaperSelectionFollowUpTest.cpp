// The selection follow-up over recorded and hand-made chart answers: pending, measured and each refusal.
#include "core/notebook/PaperSelectionFollowUp.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/selection/SelectionRecords.hpp"
#include "tests/support/RecordedChartAnswer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

// Drives PaperSelectionFollowUp::evaluate with a fake HTTP client and a given current time, so the
// test fixes both the moment and the provider's answers. A saved run supplies the entry price and
// date from its newest close fact, its horizon in months gives the maturity, and a company chart
// followed by a benchmark chart supplies the other prices. Small builders make the runs and the
// chart JSON, which passes through NativeMarketDataService on its way to the follow-up. Routes
// must be set before evaluate runs, and the number of requests shows how far an evaluation got.
Date instantAt(const std::string &text) {
  const auto date = parseIso8601(text);
  EXPECT_TRUE(date) << text;
  return date.value_or(Date{});
}

// Cast to a whole number so that the chart JSON carries integer seconds.
std::int64_t unixAt(const std::string &text) { return static_cast<std::int64_t>(unixSeconds(instantAt(text))); }

struct Bar {
  std::string time;
  double close;
};

// A daily chart answer with the given bars, quote currency and split times.
std::string dailyAnswer(const std::vector<Bar> &bars, std::optional<std::string> currency = "USD",
                        const std::vector<std::string> &splitTimes = {}) {
  // The arrays run in parallel: entry i of the timestamps belongs to entry i of the prices and
  // volumes, so each bar must add to all three.
  Json timestamps = Json::array();
  Json prices = Json::array();
  Json volumes = Json::array();
  for (const Bar &bar : bars) {
    timestamps.push_back(unixAt(bar.time));
    prices.push_back(bar.close);
    volumes.push_back(1000);
  }
  Json meta = {{"exchangeName", "NMS"}, {"instrumentType", "EQUITY"}, {"dataGranularity", "1d"}};
  // Without a currency the key is left out altogether, not written as null.
  if (currency)
    meta["currency"] = *currency;
  // One price list serves as open, high, low and close, so these answers cannot show which of the
  // four the follow-up reads.
  Json result = {{"meta", meta},
                 {"timestamp", timestamps},
                 {"indicators",
                  {{"quote", Json::array({{{"open", prices}, {"high", prices}, {"low", prices}, {"close", prices},
                                           {"volume", volumes}}})}}}};
  // The events key appears only when there are splits. Each split is a 4-for-1 stored under its
  // own time in seconds as text, so two splits at the same time would become one.
  if (!splitTimes.empty()) {
    Json splits = Json::object();
    for (const std::string &time : splitTimes)
      splits[std::to_string(unixAt(time))] = {{"date", unixAt(time)}, {"numerator", 4.0}, {"denominator", 1.0}};
    result["events"] = {{"splits", splits}};
  }
  return Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}}.dump();
}

// The concept name "close" marks the fact as a possible entry price, and periodEnd gives its day.
SelectionFact closeFact(std::string id, std::string periodEnd, double value) {
  SelectionFact fact;
  fact.id = std::move(id);
  fact.ticker = "AAPL";
  fact.conceptName = "close";
  fact.value = value;
  fact.unit = "USD";
  fact.periodEnd = std::move(periodEnd);
  return fact;
}

SelectionRun followUpRun(std::vector<SelectionFact> facts, std::int64_t horizonMonths,
                         std::optional<std::string> currency = "USD") {
  SelectionSnapshot snapshot;
  snapshot.ticker = "AAPL";
  snapshot.currency = std::move(currency);
  snapshot.facts = std::move(facts);
  // A fact that is not a close but has a later date, 2025-12-31, than the closes used here. If the
  // entry were picked by date alone, the price would be 5. It also means that a run given no
  // closes still has a fact to reject.
  SelectionFact revenue = closeFact("rev", "2025-12-31", 5);
  revenue.conceptName = "Revenues";
  snapshot.facts.push_back(revenue);
  SelectionRun run;
  run.id = "RUN-7";
  run.request.tickers = {"AAPL"};
  run.request.horizonMonths = horizonMonths;
  run.request.benchmark = "SPY";
  run.snapshots = {snapshot};
  return run;
}

// The question mark ends the ticker, so a path cannot match a longer symbol that merely starts
// with it.
constexpr const char *kCompanyPath = "/v8/finance/chart/AAPL?";
constexpr const char *kBenchmarkPath = "/v8/finance/chart/SPY?";

// The members are built in the order they are declared: the service needs the client and the
// clock, and the follow-up needs the service. GoogleTest makes a new fixture for each test, so
// routes and request counts do not carry over.
class FollowUp : public ::testing::Test {
protected:
  FakeHttpClient http;
  ManualClock clock{instantAt("2025-08-28T12:00:00Z")};
  NativeMarketDataService market{http, clock, clock.steady(), std::string("https://chart.example")};
  PaperSelectionFollowUp followUp{market};

  // Returns the message of the exception, or "no error" if evaluate succeeds, so a missing refusal
  // shows up as a plain text mismatch.
  std::string failure(const SelectionRun &run, const std::string &ticker, Date now) {
    try {
      followUp.evaluate(run, ticker, now);
    } catch (const std::exception &error) {
      return error.what();
    }
    return "no error";
  }
};

TEST_F(FollowUp, MeasuresAMaturedHorizonFromTheRecordedAnswer) {
  // Both tickers get the same recording, which is why the benchmark's exit equals the company's.
  http.route(kCompanyPath, testing::recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  http.route(kBenchmarkPath, testing::recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  // The entry is the later close, 2025-03-14, and three months on gives 2025-06-14.
  const SelectionRun run =
      followUpRun({closeFact("c1", "2025-03-13", 209.68), closeFact("c2", "2025-03-14", 213.49)}, 3);

  const PaperObservation observation = followUp.evaluate(run, "AAPL", clock.now());
  EXPECT_EQ(observation.status, "measured");
  // Only the length of the id is checked, not its text.
  EXPECT_EQ(observation.id.size(), 36u);
  EXPECT_EQ(observation.runID, "RUN-7");
  EXPECT_EQ(observation.ticker, "AAPL");
  EXPECT_EQ(observation.observedAt, "2025-08-28T12:00:00Z");
  // The entry price is the saved fact's 213.49, not the chart's 213.49000549316406 for the same
  // day, which the benchmark entry below shows.
  EXPECT_EQ(observation.entryPrice, 213.49);
  // Maturity 2025-06-14 is a Saturday: the exit is Monday's bar.
  EXPECT_EQ(observation.exitPrice, 198.4199981689453);
  // The benchmark enters on the entry day's own bar (13:30Z), not the day before's.
  EXPECT_EQ(observation.benchmarkEntry, 213.49000549316406);
  EXPECT_EQ(observation.benchmarkExit, 198.4199981689453);
  EXPECT_EQ(observation.detail, "Observed price return only; dividends, fees and an investable portfolio were not "
                                "evaluated. Benchmark: SPY. Source: Yahoo Finance direct.");

  const std::vector<HttpRequest> requests = http.requests();
  // An assertion that stops the test, because the lines below index both requests. The company is
  // asked first, then the benchmark.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].url.find(kCompanyPath), std::string::npos);
  EXPECT_NE(requests[0].url.find("interval=1d"), std::string::npos);
  EXPECT_NE(requests[1].url.find(kBenchmarkPath), std::string::npos);
}

TEST_F(FollowUp, BeforeTheMaturityNothingIsFetched) {
  const SelectionRun run = followUpRun({closeFact("c", "2024-01-31", 100)}, 12);
  // One second before the maturity of 2025-01-31T00:00:00Z, the last whole second that still
  // counts as pending.
  const PaperObservation observation = followUp.evaluate(run, "AAPL", instantAt("2025-01-30T23:59:59Z"));
  EXPECT_EQ(observation.status, "pending");
  EXPECT_EQ(observation.detail, "Horizon matures on 2025-01-31; no future return is fabricated.");
  EXPECT_EQ(observation.entryPrice, 100);
  EXPECT_FALSE(observation.exitPrice);
  EXPECT_FALSE(observation.benchmarkEntry);
  EXPECT_FALSE(observation.benchmarkExit);
  // No routes are set in this test; a pending result needs the saved run and the given time alone.
  EXPECT_EQ(http.requestCount(), 0u);

  // A month after 31 January 2024 is clamped to 29 February, so noon on the 28th is still too
  // early.
  const SelectionRun monthly = followUpRun({closeFact("c", "2024-01-31", 100)}, 1);
  EXPECT_EQ(followUp.evaluate(monthly, "AAPL", instantAt("2024-02-28T12:00:00Z")).detail,
            "Horizon matures on 2024-02-29; no future return is fabricated.");
}

// The month is moved first and the day is then cut to that month's length: 2024-01-31 plus 1 gives
// 02-29, but 02-28 in 2023. A negative count moves back, 25 months cross two year ends, and the
// time of day is kept. A count too large for a date gives no value.
TEST_F(FollowUp, MaturityAddsCalendarMonthsWithTheDayClamped) {
  struct Case {
    const char *entry;
    std::int64_t months;
    std::optional<std::string> maturity;
  } cases[] = {
      {"2024-01-31T00:00:00Z", 1, "2024-02-29T00:00:00Z"},  {"2023-01-31T00:00:00Z", 1, "2023-02-28T00:00:00Z"},
      {"2024-03-31T00:00:00Z", 1, "2024-04-30T00:00:00Z"},  {"2024-12-15T00:00:00Z", 3, "2025-03-15T00:00:00Z"},
      {"2024-01-31T00:00:00Z", 12, "2025-01-31T00:00:00Z"}, {"2024-03-31T00:00:00Z", -1, "2024-02-29T00:00:00Z"},
      {"2024-05-10T00:00:00Z", 0, "2024-05-10T00:00:00Z"},  {"2024-05-10T06:30:00Z", 25, "2026-06-10T06:30:00Z"},
      {"2024-05-10T00:00:00Z", 1'000'000'000'000, std::nullopt},
  };
  for (const Case &c : cases) {
    const auto maturity = PaperSelectionFollowUp::addingMonthsUTC(instantAt(c.entry), c.months);
    // Compared as ISO text, so a failure prints readable dates.
    EXPECT_EQ(maturity ? std::optional(formatIso8601(*maturity)) : std::nullopt, c.maturity) << c.entry << " + " << c.months;
  }
  // The missing maturity becomes a refusal when it reaches evaluate.
  EXPECT_EQ(failure(followUpRun({closeFact("c", "2024-01-31", 100)}, 1'000'000'000'000), "AAPL", clock.now()),
            "Invalid review horizon.");
}

TEST_F(FollowUp, TheNewestCloseEntersAndAMaturityEqualToNowIsMeasured) {
  // The bar exactly at the maturity counts as the exit, so 61 is expected and not the next day's
  // 62.
  http.route(kCompanyPath, 200,
             dailyAnswer({{"2024-03-28T13:30:00Z", 50}, {"2024-04-28T00:00:00Z", 61}, {"2024-04-29T13:30:00Z", 62}}));
  // The entry day is 2024-03-28, and that day's 13:30 bar counts although the entry date itself
  // means midnight. That gives 10, not 9 from the day before or 11 from the day after.
  http.route(kBenchmarkPath, 200,
             dailyAnswer({{"2024-03-27T13:30:00Z", 9}, {"2024-03-28T13:30:00Z", 10}, {"2024-03-29T13:30:00Z", 11},
                          {"2024-04-28T00:00:00Z", 12}}));
  // The newest close stands in the middle, so taking the first or last of the list would give 40
  // or 30 instead of 50.
  const SelectionRun run =
      followUpRun({closeFact("old", "2024-03-27", 40), closeFact("new", "2024-03-28", 50), closeFact("older", "2024-03-26", 30)}, 1);
  // The given time is the maturity to the second: pending ends there, with no extra wait.
  const PaperObservation observation = followUp.evaluate(run, "AAPL", instantAt("2024-04-28T00:00:00Z"));
  EXPECT_EQ(observation.status, "measured");
  EXPECT_EQ(observation.entryPrice, 50);
  EXPECT_EQ(observation.exitPrice, 61);
  EXPECT_EQ(observation.benchmarkEntry, 10);
  EXPECT_EQ(observation.benchmarkExit, 12);
}

// The request count places each refusal: 0 is before any fetch, 1 is after the company's answer,
// and 2 is after the benchmark's. The case with both a wrong currency and a split expects the
// currency message, which fixes the order of those checks.
TEST_F(FollowUp, EachRefusalNamesItsReason) {
  // With an entry on 2025-03-14 and three months, the maturity is 2025-06-14 and the first company
  // bar after it is 06-16 at 110.
  const std::vector<Bar> company = {{"2025-03-14T13:30:00Z", 100}, {"2025-06-16T13:30:00Z", 110}, {"2025-06-17T13:30:00Z", 111}};
  // There is no bar on the entry day; the one from 03-13 is early enough to serve as the benchmark
  // entry.
  const std::vector<Bar> benchmark = {{"2025-03-13T13:30:00Z", 10}, {"2025-06-16T13:30:00Z", 11}};
  struct Case {
    const char *description;
    std::function<SelectionRun()> run;
    std::function<void(FakeHttpClient &)> answers;
    std::string message;
    std::size_t requests;
  } cases[] = {
      {"no snapshot of the ticker", [] { SelectionRun r = followUpRun({}, 3); r.snapshots[0].ticker = "MSFT"; return r; },
       [](FakeHttpClient &) {}, "No observed entry price in the saved run.", 0},
      {"no close fact", [] { return followUpRun({}, 3); }, [](FakeHttpClient &) {},
       "No observed entry price in the saved run.", 0},
      {"unreadable entry date", [] { return followUpRun({closeFact("c", "2025-02-30", 100)}, 3); },
       [](FakeHttpClient &) {}, "No observed entry price in the saved run.", 0},
      {"zero entry close", [] { return followUpRun({closeFact("c", "2025-03-14", 0)}, 3); }, [](FakeHttpClient &) {},
       "No observed entry price in the saved run.", 0},
      {"company currency mismatch before the split",
       [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) { h.route(kCompanyPath, 200, dailyAnswer(company, "EUR", {"2025-04-01T13:30:00Z"})); },
       "Follow-up currency mismatch.", 1},
      {"snapshot currency absent, answer in USD",
       [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3, std::nullopt); },
       [&](FakeHttpClient &h) { h.route(kCompanyPath, 200, dailyAnswer(company)); }, "Follow-up currency mismatch.", 1},
      {"split one day after the entry",
       [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) { h.route(kCompanyPath, 200, dailyAnswer(company, "USD", {"2025-03-15T00:00:00Z"})); },
       "A share split crossed this observation horizon; reconcile the entry share basis before calculating a return.", 1},
      {"zero close on the first horizon bar", [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) {
         // The first bar after the maturity decides: its zero close is refused, and the good 111
         // of the next day does not replace it.
         h.route(kCompanyPath, 200, dailyAnswer({{"2025-06-16T13:30:00Z", 0}, {"2025-06-17T13:30:00Z", 111}}));
       },
       "Provider has no observed horizon price yet.", 1},
      {"no bar since the maturity", [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) { h.route(kCompanyPath, 200, dailyAnswer({{"2025-06-13T13:30:00Z", 109}})); },
       "Provider has no observed horizon price yet.", 1},
      {"benchmark currency mismatch", [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) {
         h.route(kCompanyPath, 200, dailyAnswer(company));
         // The benchmark answer has no currency while the run says USD; an absent currency does
         // not match a present one.
         h.route(kBenchmarkPath, 200, dailyAnswer(benchmark, std::nullopt));
       },
       "Benchmark currency mismatch.", 2},
      {"benchmark without earlier bars", [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) {
         h.route(kCompanyPath, 200, dailyAnswer(company));
         // The first bar falls a day after the entry, so no bar on or before the entry day exists.
         // A later one is not taken in its place.
         h.route(kBenchmarkPath, 200, dailyAnswer({{"2025-03-15T13:30:00Z", 10}, {"2025-06-16T13:30:00Z", 11}}));
       },
       "Observed benchmark dates are missing.", 2},
      {"benchmark with a zero entry close", [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) {
         h.route(kCompanyPath, 200, dailyAnswer(company));
         // A zero close counts as no price, with the same message as a missing bar.
         h.route(kBenchmarkPath, 200, dailyAnswer({{"2025-03-13T13:30:00Z", 0}, {"2025-06-16T13:30:00Z", 11}}));
       },
       "Observed benchmark dates are missing.", 2},
      {"benchmark split inside the horizon", [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) {
         h.route(kCompanyPath, 200, dailyAnswer(company));
         // The split on 2025-05-01 lies between entry and maturity, so the benchmark's two prices
         // may not share one share basis.
         h.route(kBenchmarkPath, 200, dailyAnswer(benchmark, "USD", {"2025-05-01T13:30:00Z"}));
       },
       "Benchmark split reconciliation is required.", 2},
      {"company fetch fails, benchmark never asked", [] { return followUpRun({closeFact("c", "2025-03-14", 100)}, 3); },
       [&](FakeHttpClient &h) {
         h.route(kCompanyPath, 500, "");
         // Set up although it should not be used: the count of 1 then shows that the failed
         // company fetch ended the evaluation.
         h.route(kBenchmarkPath, 200, dailyAnswer(benchmark));
       },
       "Market provider error: HTTP 500", 1},
  };
  for (const Case &c : cases) {
    // A client for each case keeps the routes and the request count apart. The service and
    // follow-up are rebuilt around it, while the fixture's clock is shared and stays unchanged.
    FakeHttpClient local;
    c.answers(local);
    NativeMarketDataService client(local, clock, clock.steady(), std::string("https://chart.example"));
    PaperSelectionFollowUp check(client);
    // Stays in place if nothing is thrown, so an accepted case fails the comparison below.
    std::string message = "no error";
    try {
      check.evaluate(c.run(), "AAPL", clock.now());
    } catch (const std::exception &error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message) << c.description;
    EXPECT_EQ(local.requestCount(), c.requests) << c.description;
  }
}

// Shows the edges of the split check. A split at the entry instant, 2025-03-14T00:00:00Z, is
// allowed, and so is one a second after the given time. The refusal table has one a day after the
// entry, which is not.
TEST_F(FollowUp, SplitsAtTheEntryOrAfterNowAndAbsentCurrenciesAreAccepted) {
  const std::vector<Bar> bars = {{"2025-03-13T13:30:00Z", 10}, {"2025-06-16T13:30:00Z", 11}};
  http.route(kCompanyPath, 200,
             dailyAnswer(bars, std::nullopt, {"2025-03-14T00:00:00Z", "2025-08-28T12:00:01Z"}));
  http.route(kBenchmarkPath, 200, dailyAnswer(bars, std::nullopt, {"2025-03-14T00:00:00Z"}));
  // The run has no currency and neither do the answers. Two absent currencies agree, whereas
  // absent against USD is refused.
  const SelectionRun run = followUpRun({closeFact("c", "2025-03-14", 100)}, 3, std::nullopt);
  const PaperObservation observation = followUp.evaluate(run, "AAPL", clock.now());
  EXPECT_EQ(observation.status, "measured");
  EXPECT_EQ(observation.exitPrice, 11);
  // No bar exists on the entry day, so the benchmark enters at the previous day's 10.
  EXPECT_EQ(observation.benchmarkEntry, 10);
}

} // namespace
} // namespace lv
