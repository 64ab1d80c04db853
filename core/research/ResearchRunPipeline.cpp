// The research run: measured price facts per ticker, the model's observations as notes, one frozen snapshot.
#include "core/research/NativeResearchService.hpp"

#include "core/backtest/FrozenMarketSnapshot.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/research/NativeInferenceServer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace lv {

namespace {

constexpr std::size_t kSampleSize = 30;
constexpr int kMaxOutputTokens = 700;

constexpr const char *kSystemPrompt =
    "Summarize only the supplied daily prices. Output ONLY valid JSON with exactly this structure: "
    "{\"summary\":\"one short sentence\",\"observations\":[\"one observed fact\"],\"limitations\":[\"one limitation\"]}. "
    "Use at most two short strings per array and 100 words total. Never invent fundamentals, news, forecasts, trade "
    "actions, or confidence. No markdown or commentary outside JSON.";

constexpr const char *kCorrectivePrompt =
    "That response is not the required JSON object. Return only {\"summary\":\"a short sentence based on the supplied "
    "prices\",\"observations\":[\"a short observed fact\"],\"limitations\":[\"a short limitation\"]}. All three keys are "
    "required; arrays must contain strings. Keep under 100 words.";

void checkCancelled(const CancelToken *cancel) {
  if (cancel && cancel->isCancelled())
    throw ResearchCancelled();
}

// "%.4f" independent of the process locale (the desktop sets LC_NUMERIC from the user's language).
std::string fourDecimals(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  return std::string(buffer, result.ptr);
}

// A price in the stored texts people read: two decimals, never the locale. A provider's float32
// close widened to double would otherwise read 227.75999450683594.
std::string storedPriceText(double value) { return fixedPointText(value, 2); }

std::string dayOf(const MarketCandle &candle) { return candle.date.substr(0, 10); }

template <class T> std::vector<T> lastElements(const std::vector<T> &values, std::size_t count) {
  if (values.size() <= count)
    return values;
  return std::vector<T>(values.end() - static_cast<std::ptrdiff_t>(count), values.end());
}

bool hasBlankElement(const std::vector<std::string> &values) {
  return std::any_of(values.begin(), values.end(), [](const std::string &text) { return trimmed(text).empty(); });
}

std::string hostOf(std::string_view base) {
  const auto scheme = base.find("://");
  std::string_view rest = scheme == std::string_view::npos ? base : base.substr(scheme + 3);
  const auto end = rest.find_first_of(":/?#");
  return std::string(rest.substr(0, end));
}

ChatMessageList::value_type message(const char *role, std::string content) {
  return {{"role", role}, {"content", std::move(content)}};
}

// Failures that say only that one ticker has no prices to brief in the dates asked.
bool isLackOfPrices(const std::exception &error) {
  if (const auto *market = dynamic_cast<const MarketDataError *>(&error))
    return market->kind == MarketDataError::Kind::noCandles || market->kind == MarketDataError::Kind::otherSymbol;
  if (const auto *research = dynamic_cast<const NativeResearchError *>(&error))
    return research->which == NativeResearchError::Case::noMarketData;
  return false;
}

std::string joinedWithCommas(const std::vector<std::string> &texts) {
  std::string joined;
  for (const std::string &text : texts)
    joined += (joined.empty() ? "" : ", ") + text;
  return joined;
}

struct MeasuredFacts {
  double latestClose = 0;
  double priorClose = 0;
  double priceChange24h = 0;
  std::vector<double> sparkline;
  double volatility30d = 0;
};

MeasuredFacts measure(const std::vector<MarketCandle> &kept) {
  MeasuredFacts facts;
  facts.latestClose = kept.back().close;
  facts.priorClose = kept[kept.size() - 2].close;
  facts.priceChange24h = facts.priorClose > 0 ? (facts.latestClose - facts.priorClose) / facts.priorClose * 100 : 0;
  for (const MarketCandle &candle : lastElements(kept, kSampleSize))
    facts.sparkline.push_back(candle.close);
  std::vector<double> returns;
  for (std::size_t i = 1; i < facts.sparkline.size(); ++i)
    if (facts.sparkline[i - 1] > 0)
      returns.push_back((facts.sparkline[i] - facts.sparkline[i - 1]) / facts.sparkline[i - 1]);
  if (!returns.empty()) {
    double mean = 0;
    for (const double value : returns)
      mean += value;
    mean /= static_cast<double>(returns.size());
    double variance = 0;
    for (const double value : returns)
      variance += (value - mean) * (value - mean);
    variance /= static_cast<double>(returns.size());
    facts.volatility30d = std::sqrt(variance) * std::sqrt(252.0) * 100;
  }
  return facts;
}

// A run reaches two services; a transport failure says which one it could not reach.
MarketCandlesResponse researchCandles(NativeMarketDataService &marketData, const std::string &ticker,
                                      const CancelToken *cancel) {
  try {
    return marketData.candles(ticker, "1d", 730, cancel);
  } catch (const HttpError &error) {
    throw serviceHttpError(error, "Market data", marketData.origin().value_or(""));
  }
}

} // namespace

std::string NativeResearchService::marketContext(const std::string &ticker, const std::vector<MarketCandle> &candles) {
  const std::vector<MarketCandle> sample = lastElements(candles, kSampleSize);
  if (sample.size() < 2)
    throw NativeResearchError::noMarketData(ticker);
  for (const MarketCandle &candle : sample)
    if (!std::isfinite(candle.close) || candle.close <= 0)
      throw NativeResearchError::noMarketData(ticker);
  const MarketCandle &first = sample.front();
  const MarketCandle &latest = sample.back();
  const MarketCandle &prior = sample[sample.size() - 2];
  double low = first.close;
  double high = first.close;
  for (const MarketCandle &candle : sample) {
    low = std::min(low, candle.close);
    high = std::max(high, candle.close);
  }
  const double change = (latest.close / first.close - 1) * 100;
  return "Write a brief price observation for " + ticker + " using these measured facts only.\n" +
         "Source: Yahoo Finance daily chart. Sample: last " + std::to_string(sample.size()) +
         " available trading observations in the requested dates.\n" + "Period: " + dayOf(first) + " to " +
         dayOf(latest) + ".\n" + "First close: " + fourDecimals(first.close) + ". Latest close: " +
         fourDecimals(latest.close) + ". Prior close: " + fourDecimals(prior.close) + ".\n" +
         "Sample close change: " + fourDecimals(change) + " percent.\n" + "Lowest sample close: " + fourDecimals(low) +
         ". Highest sample close: " + fourDecimals(high) + ".\n" +
         "Only historical prices were supplied; no news, fundamentals or forecasts.\n" +
         "Return the summary, observations and limitations JSON object. Observations and limitations must be short "
         "text strings, not price records.";
}

ChatMessageList NativeResearchService::priceBriefMessages(const std::string &ticker, const std::vector<MarketCandle> &candles) {
  return {message("system", kSystemPrompt), message("user", marketContext(ticker, candles))};
}

ModelObservation NativeResearchService::parseObservation(std::string_view reply) {
  const std::string text = trimmed(reply);
  std::string body = text;
  if (text.starts_with("```")) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
      const auto end = text.find_first_of("\r\n", start);
      lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos)
        break;
      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    lines.erase(lines.begin());
    if (!lines.empty())
      lines.pop_back();
    body.clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
      body += (i ? "\n" : "") + lines[i];
  }
  try {
    const Json document = parseJson(body);
    const JsonReader reader(document);
    ModelObservation observation{reader.required<std::string>("summary"),
                                 reader.required<std::vector<std::string>>("observations"),
                                 reader.required<std::vector<std::string>>("limitations")};
    const bool usable = !trimmed(observation.summary).empty() && !observation.observations.empty() &&
                        !observation.limitations.empty() && !hasBlankElement(observation.observations) &&
                        !hasBlankElement(observation.limitations);
    if (usable)
      return observation;
  } catch (const JsonSyntaxError &) {
  } catch (const JsonDecodeError &) {
  }
  throw NativeResearchError::invalidModelOutput(
      "Expected summary, observations, and limitations in JSON. Response preview: " + prefixGraphemes(text, 600));
}

ResearchResponse NativeResearchService::run(const ResearchRequest &request, NativeMarketDataService &marketData,
                                            NativeInferenceServer &inference, const std::string &openAIKey,
                                            const CancelToken *cancel, const PromptReadingHandler &onPromptReading) {
  if (request.tickers.empty())
    throw NativeResearchError::unavailable("Empty research basket");
  std::string provider;
  std::string model;
  switch (request.llmRuntime) {
  case LLMRuntime::cloud:
    if (trimmed(openAIKey).empty())
      throw NativeResearchError::missingAPIKey();
    provider = "OpenAI direct";
    model = kCloudResearchModel;
    break;
  case LLMRuntime::localOllama:
    throw NativeResearchError::unsupportedRuntime();
  case LLMRuntime::localMLX: {
    InferenceServerStatus status = inference.status();
    if (!status.isModelReady) {
      std::string modelID = defaults_ ? trimmed(defaults_->textValue(kNativeMLXModelIDDefaultsKey).value_or("")) : "";
      if (modelID.empty())
        modelID = kDefaultMLXModelRepository;
      inference.loadModel(modelID, cancel);
      status = inference.status();
      if (!status.isModelReady)
        throw InferenceError::modelNotLoaded();
    }
    provider = "Native MLX";
    model = status.modelName.value_or("MLX model");
    break;
  }
  }

  std::vector<std::string> notes{
      "Native price-action research only. Fundamentals, sentiment, news, valuation, and agent overrides were not evaluated.",
      "These are model observations, not trade recommendations. No backtest or paper trade was run."};
  if (request.paperTrade)
    notes.push_back("Paper trade requested but intentionally not executed by this native research run.");
  if (request.useLightpanda)
    notes.push_back("Browser extraction requested but not used by this native research run.");

  const std::string quoteBase = [&] {
    std::string base = settings_.quotePageBase;
    while (!base.empty() && base.back() == '/')
      base.pop_back();
    return base;
  }();
  std::vector<Recommendation> recommendations;
  std::vector<FrozenMarketSeries> series;
  std::vector<std::string> unbriefed;
  std::exception_ptr firstLack;
  for (const std::string &ticker : request.tickers) {
    checkCancelled(cancel);
    MarketCandlesResponse candles;
    std::vector<MarketCandle> kept;
    ChatMessageList messages;
    // A ticker without prices to brief is left out and named; any other failure ends the run.
    try {
      candles = researchCandles(marketData, ticker, cancel);
      for (const MarketCandle &candle : candles.candles) {
        const std::string day = dayOf(candle);
        if (day >= request.startDate && day <= request.endDate)
          kept.push_back(candle);
      }
      if (kept.size() < 2)
        throw NativeResearchError::noMarketData(ticker);
      messages = priceBriefMessages(ticker, kept);
    } catch (const std::exception &error) {
      if (!isLackOfPrices(error))
        throw;
      if (!firstLack)
        firstLack = std::current_exception();
      unbriefed.push_back(ticker);
      notes.push_back(ticker + " was left out of this run: " + error.what());
      continue;
    }

    FrozenMarketSeries frozen;
    frozen.ticker = upperCased(ticker);
    frozen.interval = candles.interval;
    frozen.source = candles.source;
    frozen.provenance = candles.provenance;
    frozen.warning = candles.dataWarning();
    frozen.currency = candles.currency;
    frozen.exchange = candles.exchange;
    frozen.instrumentType = candles.instrumentType;
    frozen.candles = kept;
    std::stable_sort(frozen.candles.begin(), frozen.candles.end(),
                     [](const MarketCandle &a, const MarketCandle &b) { return a.date < b.date; });
    series.push_back(std::move(frozen));

    ModelObservation observation;
    bool retried = false;
    if (request.llmRuntime == LLMRuntime::cloud) {
      observation = parseObservation(openAICompletion(messages, openAIKey, kCloudResearchModel, kMaxOutputTokens, cancel));
    } else {
      PromptProgressHandler onPrompt;
      if (onPromptReading)
        onPrompt = [&](std::size_t read, std::size_t total) { onPromptReading(PromptReading{ticker, read, total}); };
      const std::string first = inference.chatCompletion(messages, 0, kMaxOutputTokens, cancel, onPrompt);
      try {
        observation = parseObservation(first);
      } catch (const NativeResearchError &) {
        checkCancelled(cancel);
        messages.push_back(message("assistant", first));
        messages.push_back(message("user", kCorrectivePrompt));
        observation = parseObservation(inference.chatCompletion(messages, 0, kMaxOutputTokens, cancel, onPrompt));
        retried = true;
      }
    }

    const MeasuredFacts facts = measure(kept);
    const MarketCandle &latest = kept.back();
    EvidenceItem evidence;
    evidence.id = uuidUpper();
    evidence.title = "Observed daily close for " + ticker;
    evidence.source = candles.source;
    evidence.url = quoteBase + "/quote/" + ticker + "/history/";
    evidence.snippet = latest.date + ": close " + storedPriceText(facts.latestClose) + "; prior close " +
                       storedPriceText(facts.priorClose) + ".";
    evidence.capturedAt = candles.provenance ? candles.provenance->fetchedAt : "";
    evidence.provenanceStatus = candles.provenance ? candles.provenance->status : "unverified";
    evidence.sourceType = "market_data";
    evidence.extractionConfidence = 0;
    evidence.sourceDomain = hostOf(quoteBase);
    evidence.publishedAt = latest.date;
    evidence.linkedTickers = {ticker};
    evidence.claimType = "observed_price";

    Recommendation recommendation;
    recommendation.id = uuidUpper();
    recommendation.ticker = ticker;
    recommendation.assetClass = ticker.ends_with("-USD") ? "crypto" : "equity";
    recommendation.action = RecommendationAction::none;
    recommendation.confidence = 0;
    recommendation.reasoning = "Observed close " + storedPriceText(facts.latestClose) + " versus prior close " +
                               storedPriceText(facts.priorClose) + ". No trading thesis was produced.";
    recommendation.catalyst = "No verified catalyst assessed";
    recommendation.currentPrice = facts.latestClose;
    recommendation.sparkline = facts.sparkline;
    recommendation.evidence = {std::move(evidence)};
    recommendation.priceChange24h = facts.priceChange24h;
    recommendation.volatility30d = facts.volatility30d;
    recommendation.marketTag = "price observation";
    recommendations.push_back(std::move(recommendation));

    if (retried)
      notes.push_back(ticker + ": local model output required one JSON-format retry.");
    const std::string prefix = ticker + " LLM observation (unverified): ";
    notes.push_back(prefix + observation.summary);
    for (const std::string &text : observation.observations)
      notes.push_back(prefix + text);
    for (const std::string &text : observation.limitations)
      notes.push_back(ticker + ": " + text);
  }

  if (recommendations.empty()) {
    if (unbriefed.size() == 1)
      std::rethrow_exception(firstLack);
    throw NativeResearchError::noMarketData(joinedWithCommas(unbriefed));
  }

  const std::string now = formatIso8601(clock_.now());
  ResearchResponse response;
  response.frozenMarketSnapshot = makeFrozenMarketSnapshot(now, request.startDate, request.endDate, std::move(series));
  response.runID = uuidUpper();
  response.createdAt = now;
  response.recommendations = std::move(recommendations);
  response.notes = std::move(notes);
  response.llmProvider = provider;
  response.llmModel = model;
  response.portfolioSnapshot = PortfolioSnapshot::notEvaluated(now);
  response.backtest = notRunBacktestSummary();
  response.backtest.benchmarkName = "not_evaluated";
  checkCancelled(cancel);
  {
    std::lock_guard guard(archiveMutex_);
    appendLocked(StoredResearchRun{request, response});
  }
  return response;
}

} // namespace lv
