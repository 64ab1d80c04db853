// The research run: gates, measured facts, model replies with one retry, notes, snapshot and archive append.
#include "core/research/NativeResearchService.hpp"

#include "core/backtest/BacktestSummary.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "tests/core/marketdata/MarketTestSupport.hpp"
#include "tests/core/research/ScriptedModelRuntime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace lv {
namespace {

using lv::testing::chartAnswer;

constexpr const char *kGood =
    R"({"summary":"Closes rose.","observations":["Up two percent.","Low was 100."],"limitations":["Prices only."]})";
constexpr const char *kObjects = R"({"summary":"s","observations":[{"close":1}],"limitations":["l"]})";

template <class F> std::string errorText(F &&action) {
  try {
    action();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

class PipelineFixture : public ::testing::Test {
protected:
  static std::filesystem::path scratchFolder() {
    return std::filesystem::temp_directory_path() / ("lv-runs-pipeline-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  PipelineFixture() {
    std::filesystem::remove_all(folder);
    http.route("/chart/AAPL?", 200, chartAnswer({100, 101.25, 99.5, 187.5}).dump());
  }
  ~PipelineFixture() override { std::filesystem::remove_all(folder); }

  ResearchRequest request(std::vector<std::string> tickers, LLMRuntime runtime = LLMRuntime::localMLX) {
    ResearchRequest r;
    r.tickers = std::move(tickers);
    r.startDate = "2024-03-15";
    r.endDate = "2024-12-31";
    r.llmRuntime = runtime;
    return r;
  }
  ResearchResponse run(const ResearchRequest &r, const std::string &key = "", const CancelToken *cancel = nullptr) {
    return service.run(r, market, server, key, cancel);
  }
  bool archiveExists() const { return std::filesystem::exists(folder / "research-runs.json"); }

  std::filesystem::path folder = scratchFolder();
  FakeHttpClient http;
  ManualClock clock{dateFromUnixSeconds(1714940589)};   // 2024-05-05T20:23:09Z
  UserDefaults defaults;
  NativeMarketDataService market{http, clock, clock.steady(), std::string("https://chart.example.test")};
  test::ScriptedModelRuntime runtime;
  NativeInferenceServer server{http, runtime, MLXRuntimeProfile::forPhysicalMemory(16ull << 30), "https://hub.example.test",
                               std::filesystem::temp_directory_path() / "lv-runs-hub-cache"};
  NativeResearchService service{http, clock, &defaults, folder, folder / "absent.sqlite3",
                                ResearchServiceSettings{"https://chat.example.test", "https://quotes.example.test"}};
};

// The on-device model's progress through each ticker's prompt reaches the caller, named by ticker,
// with the prompt's own length; a retry reads its longer prompt again.
TEST_F(PipelineFixture, PromptReadingIsReportedPerTicker) {
  http.route("/chart/MSFT?", 200, chartAnswer({300, 301.5, 302}).dump());
  runtime.state.replies = {kGood, kObjects, kGood};
  std::vector<PromptReading> readings;
  service.run(request({"AAPL", "MSFT"}), market, server, "", nullptr,
              [&](const PromptReading &reading) { readings.push_back(reading); });
  ASSERT_EQ(runtime.state.prompts.size(), 3u);
  const auto length = [&](std::size_t completion) {
    std::size_t total = 0;
    for (const ChatMessage &message : runtime.state.prompts[completion])
      total += message.content.size();
    return total;
  };
  const std::vector<std::pair<std::string, std::size_t>> completions{{"AAPL", length(0)}, {"MSFT", length(1)}, {"MSFT", length(2)}};
  ASSERT_EQ(readings.size(), 2 * completions.size());
  for (std::size_t i = 0; i < completions.size(); ++i) {
    const auto &[ticker, total] = completions[i];
    SCOPED_TRACE("completion " + std::to_string(i));
    EXPECT_GT(total, 0u);
    EXPECT_EQ(readings[2 * i].ticker, ticker);
    EXPECT_EQ(readings[2 * i].read, 0u);
    EXPECT_EQ(readings[2 * i].total, total);
    EXPECT_EQ(readings[2 * i + 1].ticker, ticker);
    EXPECT_EQ(readings[2 * i + 1].read, total);
    EXPECT_EQ(readings[2 * i + 1].total, total);
  }
  EXPECT_GT(length(2), length(1)) << "the retry's prompt holds the first reply and the correction";
}

TEST_F(PipelineFixture, OnDeviceRepliesWithOneCorrectiveRetry) {
  const std::string fenced = std::string("```json\n") + kGood + "\n```";
  struct Case {
    const char *description;
    std::vector<std::string> replies;
    std::size_t completions;
    bool retryNote;
    std::string error;
  };
  const Case cases[] = {
      {"good reply", {kGood}, 1, false, ""},
      {"fenced reply", {fenced}, 1, false, ""},
      {"bad reply then good retry", {kObjects, kGood}, 2, true, ""},
      {"empty limitations, then good", {R"({"summary":"s","observations":["o"],"limitations":[]})", kGood}, 2, true, ""},
      {"two bad replies", {"not json", "still not json"}, 2, false,
       "The model did not return usable research: Expected summary, observations, and limitations in JSON. Response "
       "preview: still not json"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    runtime.state = {};
    runtime.state.replies = {c.replies.begin(), c.replies.end()};
    std::filesystem::remove_all(folder);
    if (!c.error.empty()) {
      EXPECT_EQ(errorText([&] { run(request({"AAPL"})); }), c.error);
      EXPECT_EQ(runtime.state.parameters.size(), c.completions);
      EXPECT_FALSE(archiveExists());
      continue;
    }
    const ResearchResponse response = run(request({"AAPL"}));
    ASSERT_EQ(runtime.state.parameters.size(), c.completions);
    for (const GenerateParameters &parameters : runtime.state.parameters) {
      EXPECT_EQ(parameters.temperature, 0.0f);
      EXPECT_EQ(parameters.maxTokens, 700);
    }
    std::vector<std::string> notes{
        "Native price-action research only. Fundamentals, sentiment, news, valuation, and agent overrides were not "
        "evaluated.",
        "These are model observations, not trade recommendations. No backtest or paper trade was run."};
    if (c.retryNote)
      notes.push_back("AAPL: local model output required one JSON-format retry.");
    notes.insert(notes.end(), {"AAPL LLM observation (unverified): Closes rose.",
                               "AAPL LLM observation (unverified): Up two percent.",
                               "AAPL LLM observation (unverified): Low was 100.", "AAPL: Prices only."});
    EXPECT_EQ(response.notes, notes);
    if (c.completions == 2) {
      const std::vector<ChatMessage> &retry = runtime.state.prompts[1];
      ASSERT_EQ(retry.size(), 4u);
      EXPECT_EQ(retry[2], (ChatMessage{ChatMessage::Role::assistant, c.replies[0]}));
      EXPECT_TRUE(retry[3].content.starts_with("That response is not the required JSON object."));
    }
    EXPECT_EQ(service.nativeRuns().size(), 1u);
  }
}

TEST_F(PipelineFixture, BuildsMeasuredRecommendationAndArchivesTheRun) {
  runtime.state.replies = {kGood};
  const ResearchResponse response = run(request({"AAPL"}));
  EXPECT_EQ(response.llmProvider, "Native MLX");
  EXPECT_EQ(response.llmModel, std::string(kDefaultMLXModelRepository) + "@7f0dc925e0d0afb0322d96f9255cfddf2ba5636e");
  EXPECT_EQ(response.createdAt, "2024-05-05T20:23:09Z");
  ASSERT_EQ(response.recommendations.size(), 1u);
  const Recommendation &rec = response.recommendations[0];
  EXPECT_EQ(rec.action, RecommendationAction::none);
  EXPECT_EQ(rec.confidence, 0);
  EXPECT_EQ(rec.assetClass, "equity");
  EXPECT_EQ(rec.currentPrice, 187.5);
  EXPECT_EQ(rec.reasoning, "Observed close 187.50 versus prior close 99.50. No trading thesis was produced.");
  EXPECT_DOUBLE_EQ(rec.priceChange24h, (187.5 - 99.5) / 99.5 * 100);
  EXPECT_EQ(rec.sparkline, (std::vector<double>{100, 101.25, 99.5, 187.5}));
  // Population standard deviation of the three daily returns, annualised, in percent.
  const double r1 = 0.0125, r2 = (99.5 - 101.25) / 101.25, r3 = (187.5 - 99.5) / 99.5;
  const double mean = (r1 + r2 + r3) / 3;
  const double variance = ((r1 - mean) * (r1 - mean) + (r2 - mean) * (r2 - mean) + (r3 - mean) * (r3 - mean)) / 3;
  EXPECT_NEAR(rec.volatility30d, std::sqrt(variance) * std::sqrt(252.0) * 100, 1e-9);
  ASSERT_EQ(rec.evidence.size(), 1u);
  const EvidenceItem &evidence = rec.evidence[0];
  EXPECT_EQ(evidence.url, "https://quotes.example.test/quote/AAPL/history/");
  EXPECT_EQ(evidence.sourceDomain, "quotes.example.test");
  EXPECT_EQ(evidence.snippet, rec.evidence[0].publishedAt + ": close 187.50; prior close 99.50.");
  EXPECT_EQ(evidence.claimType, "observed_price");
  EXPECT_EQ(response.backtest.strategyName, "Not run");
  EXPECT_EQ(response.backtest.benchmarkName, "not_evaluated");
  EXPECT_EQ(response.portfolioSnapshot.dataStatus, "not_evaluated");
  ASSERT_TRUE(response.frozenMarketSnapshot);
  EXPECT_EQ(response.frozenMarketSnapshot->capturedAt, response.createdAt);
  EXPECT_EQ(response.frozenMarketSnapshot->series.at(0).candles.size(), 4u);

  const RunDetail stored = service.detail(response.runID);
  EXPECT_EQ(stored.notes, response.notes);
  EXPECT_EQ(stored.frozenMarketSnapshot, response.frozenMarketSnapshot);
  EXPECT_EQ(stored.recommendations, response.recommendations);
}

TEST_F(PipelineFixture, StoredTextsShowPricesAtPricePrecisionAndThePromptKeepsFourDecimals) {
  // A provider's float32 closes, widened: 227.76f reads 227.75999450683594 as a double.
  struct Case {
    const char *description;
    std::string ticker; // one each: the market data service keeps what it fetched
    std::vector<double> closes;
    const char *reasoning;
    const char *snippetTail;
    const char *promptCloses;
  };
  const Case cases[] = {
      {"widened float32 prior close", "AAPL", {220, static_cast<double>(227.76f), 228.375},
       "Observed close 228.38 versus prior close 227.76. No trading thesis was produced.",
       ": close 228.38; prior close 227.76.", "Latest close: 228.3750. Prior close: 227.7600."},
      {"whole prices keep their cents", "MSFT", {10, 11, 12}, "Observed close 12.00 versus prior close 11.00. No trading "
                                                      "thesis was produced.",
       ": close 12.00; prior close 11.00.", "Latest close: 12.0000. Prior close: 11.0000."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::filesystem::remove_all(folder);
    http.route("/chart/" + c.ticker + "?", 200, chartAnswer(c.closes).dump());
    runtime.state = {};
    runtime.state.replies = {kGood};
    const ResearchResponse response = run(request({c.ticker}));
    ASSERT_EQ(response.recommendations.size(), 1u);
    const Recommendation &rec = response.recommendations[0];
    EXPECT_EQ(rec.reasoning, c.reasoning);
    ASSERT_EQ(rec.evidence.size(), 1u);
    EXPECT_EQ(rec.evidence[0].snippet, rec.evidence[0].publishedAt + c.snippetTail);
    ASSERT_FALSE(runtime.state.prompts.empty());
    EXPECT_NE(runtime.state.prompts[0].back().content.find(c.promptCloses), std::string::npos)
        << runtime.state.prompts[0].back().content;
  }
}

// The user's imports fill the archive until it refuses one; a run the program finishes after that
// is still archived, and the refusal names the file.
TEST_F(PipelineFixture, AnArchiveFilledByImportsStillTakesTheNextFinishedRun) {
  const ScopedFileByteLimits limits(kSmallFileByteLimit, 128 * 1024);
  std::string refusal;
  for (int n = 0; n < 1000 && refusal.empty(); ++n) {
    RunDetail detail;
    detail.runID = "imported-" + std::to_string(n);
    detail.createdAt = "2024-05-01T12:00:00Z";
    detail.request = request({"AAPL"});
    detail.notes = {std::string(3000, 'n')};
    detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
    detail.backtest = notRunBacktestSummary();
    try {
      service.importRuns({detail});
    } catch (const std::exception &error) {
      refusal = error.what();
    }
  }
  ASSERT_NE(refusal.find("research-runs.json was not saved"), std::string::npos) << refusal;
  const std::size_t imported = service.nativeRuns().size();
  for (int n = 0; n < 3; ++n) {
    runtime.state.replies = {kGood};
    EXPECT_NO_THROW(run(request({"AAPL"}))) << "finished run " << n;
  }
  EXPECT_EQ(service.nativeRuns().size(), imported + 3);
}

TEST_F(PipelineFixture, PromptSamplesTheLastThirtyKeptCandles) {
  std::vector<MarketCandle> candles;
  for (int i = 0; i < 45; ++i)
    candles.push_back(MarketCandle{.date = "2024-02-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T14:30:00Z",
                                   .close = 10.0 + i});
  const std::string prompt = NativeResearchService::marketContext("MSFT", candles);
  EXPECT_NE(prompt.find("Sample: last 30 available"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Period: 2024-02-16 to 2024-02-45."), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("First close: 25.0000. Latest close: 54.0000. Prior close: 53.0000."), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Sample close change: 116.0000 percent."), std::string::npos) << prompt;
  EXPECT_EQ(prompt.back(), '.');

  candles[10].close = 0;   // outside the sample: harmless
  EXPECT_NO_THROW(NativeResearchService::marketContext("MSFT", candles));
  candles[40].close = 0;
  EXPECT_EQ(errorText([&] { NativeResearchService::marketContext("MSFT", candles); }),
            "No observed daily prices are available for MSFT in the selected dates.");
}

TEST_F(PipelineFixture, RefusesBeforeAskingAnyone) {
  http.route("/chart/ONE?", 200, chartAnswer({100}).dump());
  struct Case {
    const char *description;
    ResearchRequest request;
    std::string key;
    std::string error;
  };
  const Case cases[] = {
      {"empty basket", request({}), "", "Empty research basket has not yet been migrated to the native research pipeline."},
      {"cloud without a key", request({"AAPL"}, LLMRuntime::cloud), " \n",
       "Add an OpenAI API key in Settings before running cloud research."},
      {"ollama", request({"AAPL"}, LLMRuntime::localOllama), "",
       "Research with the Ollama runtime is not yet available in the native pipeline. Select MLX or Cloud."},
      {"one candle in the dates", request({"ONE"}, LLMRuntime::cloud), "sk-test",
       "No observed daily prices are available for ONE in the selected dates."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(errorText([&] { run(c.request, c.key); }), c.error);
    EXPECT_TRUE(runtime.state.parameters.empty());
    EXPECT_FALSE(archiveExists());
  }
}

TEST_F(PipelineFixture, CancellationBeforeTheRetryStoresNothing) {
  CancelToken cancel;
  runtime.state.replies = {"not json", kGood};
  runtime.state.afterReply = [&] { cancel.cancel(); };   // after the first reply: the retry check sees it
  EXPECT_THROW(run(request({"AAPL"}), "", &cancel), ResearchCancelled);
  EXPECT_EQ(runtime.state.parameters.size(), 1u);
  EXPECT_FALSE(archiveExists());
}

TEST_F(PipelineFixture, UsesTheChosenModelAndKeepsOrderOfNotes) {
  defaults.set(kNativeMLXModelIDDefaultsKey, std::string(" owner/model@0123456789ABCDEF0123456789abcdef01234567 "));
  http.route("/chart/BTC-USD?", 200, chartAnswer({60000, 61000, 59000}).dump());
  runtime.state.replies = {kGood, kGood};
  ResearchRequest r = request({"BTC-USD", "AAPL"});
  r.paperTrade = true;
  r.useLightpanda = true;
  const ResearchResponse response = run(r);
  ASSERT_EQ(runtime.state.loads.size(), 1u);
  EXPECT_EQ(runtime.state.loads[0].revision, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(response.llmModel, "owner/model@0123456789abcdef0123456789abcdef01234567");
  ASSERT_EQ(response.notes.size(), 4u + 2 * 4);
  EXPECT_EQ(response.notes[2], "Paper trade requested but intentionally not executed by this native research run.");
  EXPECT_EQ(response.notes[3], "Browser extraction requested but not used by this native research run.");
  EXPECT_EQ(response.recommendations.at(0).assetClass, "crypto");
  EXPECT_EQ(response.recommendations.at(1).ticker, "AAPL");
  // The snapshot orders series by ticker whatever the basket order.
  EXPECT_EQ(response.frozenMarketSnapshot->series.at(0).ticker, "AAPL");
}

TEST_F(PipelineFixture, ATickerWithoutPricesIsLeftOutAndNamed) {
  http.route("/chart/%5EGSPC?", 200, chartAnswer({5000, 5050, 5100}).dump());
  struct Case {
    const char *description;
    std::function<void(FakeHttpClient &)> answerSPY;
    std::string leftOut;   // why SPY was left out; empty when the whole run fails
    std::string runError;
  };
  const Case cases[] = {
      {"no candles at all", [](FakeHttpClient &h) { h.route("/chart/SPY?", 200, chartAnswer({}).dump()); },
       "Market provider returned no usable candles for SPY.", ""},
      {"one candle in the dates", [](FakeHttpClient &h) { h.route("/chart/SPY?", 200, chartAnswer({400}).dump()); },
       "No observed daily prices are available for SPY in the selected dates.", ""},
      {"the answer is AAPL's",
       [](FakeHttpClient &h) {
         h.route("/chart/SPY?", 200, lv::testing::chartFixture("bradjacobs__aapl_chart_no_results.json"));
       },
       "Market provider answered for AAPL, not SPY, and returned no candles.", ""},
      {"a lost connection is no lack of prices",
       [](FakeHttpClient &h) { h.fail("/chart/SPY?", HttpFailure::connectionLost, "The network connection was lost."); },
       "", "Market data (chart.example.test): The network connection was lost."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::filesystem::remove_all(folder);
    runtime.state = {};
    runtime.state.replies = {kGood, kGood, kGood};
    clock.advance(std::chrono::seconds(21));   // past the market client's answer cache
    c.answerSPY(http);
    if (c.leftOut.empty()) {
      EXPECT_EQ(errorText([&] { run(request({"AAPL", "SPY", "^GSPC"})); }), c.runError);
      EXPECT_FALSE(archiveExists());
      continue;
    }
    const ResearchResponse response = run(request({"AAPL", "SPY", "^GSPC"}));
    ASSERT_EQ(response.recommendations.size(), 2u);
    EXPECT_EQ(response.recommendations[0].ticker, "AAPL");
    EXPECT_EQ(response.recommendations[1].ticker, "^GSPC");
    EXPECT_EQ(runtime.state.parameters.size(), 2u) << "the model is asked only about tickers with prices";
    EXPECT_EQ(std::count(response.notes.begin(), response.notes.end(), "SPY was left out of this run: " + c.leftOut), 1);
    ASSERT_TRUE(response.frozenMarketSnapshot);
    ASSERT_EQ(response.frozenMarketSnapshot->series.size(), 2u);
    for (const FrozenMarketSeries &series : response.frozenMarketSnapshot->series)
      EXPECT_NE(series.ticker, "SPY");
    EXPECT_EQ(service.detail(response.runID).recommendations.size(), 2u) << "the run is archived";
  }
}

TEST_F(PipelineFixture, ARunWithoutAnyPricesStillFails) {
  http.route("/chart/SPY?", 200, chartAnswer({}).dump());
  http.route("/chart/ONE?", 200, chartAnswer({100}).dump());
  runtime.state.replies = {kGood};
  EXPECT_EQ(errorText([&] { run(request({"SPY", "ONE"})); }),
            "No observed daily prices are available for SPY, ONE in the selected dates.");
  EXPECT_EQ(errorText([&] { run(request({"SPY"})); }), "Market provider returned no usable candles for SPY.");
  EXPECT_TRUE(runtime.state.parameters.empty());
  EXPECT_FALSE(archiveExists());
}

TEST_F(PipelineFixture, NewerArchiveFailsAfterTheModelAndIsLeftAlone) {
  std::filesystem::create_directories(folder);
  writeFileAtomically(folder / "research-runs.json", R"({"version":2,"runs":[]})");
  runtime.state.replies = {kGood};
  EXPECT_EQ(errorText([&] { run(request({"AAPL"})); }),
            "Unsupported research archive version 2 has not yet been migrated to the native research pipeline.");
  EXPECT_EQ(runtime.state.parameters.size(), 1u);
  EXPECT_EQ(readFile(folder / "research-runs.json"), R"({"version":2,"runs":[]})");
}

TEST_F(PipelineFixture, CloudRunSendsTheTrimmedKeyAndDoesNotRetry) {
  int calls = 0;
  std::string reply = kGood;
  http.route("/v1/chat/completions", [&](const HttpRequest &sent) {
    ++calls;
    EXPECT_EQ(sent.url, "https://chat.example.test/v1/chat/completions");
    EXPECT_EQ(sent.headers.at(0).second, "Bearer sk-test");
    HttpResponse answer;
    answer.status = 200;
    answer.body = Json{{"choices", Json::array({Json{{"message", Json{{"content", reply}}}}})}}.dump();
    return answer;
  });
  const ResearchResponse response = run(request({"AAPL"}, LLMRuntime::cloud), "  sk-test\n");
  EXPECT_EQ(response.llmProvider, "OpenAI direct");
  EXPECT_EQ(response.llmModel, "gpt-4.1-mini");
  reply = kObjects;
  EXPECT_TRUE(errorText([&] { run(request({"AAPL"}, LLMRuntime::cloud), "sk-test"); })
                  .starts_with("The model did not return usable research: Expected summary"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(service.nativeRuns().size(), 1u);
}

} // namespace
} // namespace lv
