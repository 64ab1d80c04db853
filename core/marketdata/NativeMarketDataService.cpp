// The chart API client: ticker and range rules, the request, the answer cache, decoding and the derived quote.
#include "core/marketdata/NativeMarketDataService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/ChartEnvelope.hpp"
#include "core/foundation/ServiceAnswer.hpp"

#include <algorithm>
#include <cmath>

namespace lv {
namespace {

constexpr auto kCacheLifetime = std::chrono::duration<double>(20.0);
constexpr auto kRequestTimeout = std::chrono::milliseconds(60'000);
constexpr double kSqrtTradingDays = 15.874507866387544;   // √252
constexpr std::size_t kMaximumTickerLength = 15;

bool isTickerCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '^' || c == '=';
}

// A leading dot would let "." or ".." become a dot segment of the request path.
bool isTickerLead(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '^'; }

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void appendPercentEncoded(std::string &out, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// One path segment: unreserved characters, sub-delimiters, ":" and "@" stay, all else is encoded.
std::string encodedPathSegment(std::string_view text) {
  static constexpr std::string_view kKept = "!$&'()*+,;=:@";
  std::string out;
  for (const char c : text) {
    if (isUnreserved(c) || kKept.find(c) != std::string_view::npos)
      out += c;
    else
      appendPercentEncoded(out, c);
  }
  return out;
}

std::string encodedQueryValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (isUnreserved(c))
      out += c;
    else
      appendPercentEncoded(out, c);
  }
  return out;
}

bool isHostCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isValidHost(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.')
    return false;
  if (host.find("..") != std::string_view::npos)
    return false;
  return std::all_of(host.begin(), host.end(), isHostCharacter);
}

bool isValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5)
    return false;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

bool isAcceptedGranularity(const std::optional<std::string> &granularity, const std::string &expected) {
  if (!granularity)
    return false;
  return *granularity == expected || (expected == "60m" && *granularity == "1h");
}

std::string barDate(double unixTime) { return formatIso8601(dateFromUnixSeconds(unixTime)); }

// Whether a provider time lies in the years 1900 to 2200; anything else is a broken answer, and
// far enough out it no longer even formats as a date.
bool isChartTime(double unixSeconds) {
  constexpr double kFirst = -2'208'988'800.0;  // 1900-01-01T00:00:00Z
  constexpr double kEnd = 7'289'654'400.0;     // 2201-01-01T00:00:00Z
  return unixSeconds >= kFirst && unixSeconds < kEnd;
}

} // namespace

NativeMarketDataService::NativeMarketDataService(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                                                 std::optional<std::string> origin)
    : http_(http), wall_(wall), steady_(steady),
      origin_(acceptedOrigin(origin ? *origin : std::string(kDefaultChartOrigin))) {}

NativeMarketDataService::NativeMarketDataService(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                                                 const UserDefaults &defaults)
    : NativeMarketDataService(http, wall, steady, defaults.textValue(kChartOriginDefaultsKey)) {}

std::string NativeMarketDataService::normalizedTicker(std::string_view ticker) {
  const std::string normalized = upperCased(trimmed(ticker));
  const bool accepted = !normalized.empty() && normalized.size() <= kMaximumTickerLength &&
                        isTickerLead(normalized.front()) &&
                        std::all_of(normalized.begin(), normalized.end(), isTickerCharacter);
  if (!accepted)
    throw MarketDataError::invalidTicker(std::string(ticker));
  return normalized;
}

NativeMarketDataService::ChartQuery NativeMarketDataService::chartQuery(std::string_view interval, std::int64_t days) {
  if (interval == "5m")
    return {"5m", "5d"};
  if (interval == "1h")
    return {"60m", "1mo"};
  if (interval == "1wk")
    return {"1wk", "5y"};
  if (interval != "1d")
    throw MarketDataError::invalidInterval(std::string(interval));
  if (days <= 5)
    return {"1d", "5d"};
  if (days <= 30)
    return {"1d", "1mo"};
  if (days <= 90)
    return {"1d", "3mo"};
  if (days <= 180)
    return {"1d", "6mo"};
  if (days <= 365)
    return {"1d", "1y"};
  if (days <= 730)
    return {"1d", "2y"};
  if (days <= 3650)
    return {"1d", "10y"};
  return {"1d", "max"};
}

std::optional<std::string> NativeMarketDataService::acceptedOrigin(std::string_view origin) {
  constexpr std::string_view kScheme = "https://";
  if (origin.size() <= kScheme.size())
    return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = origin[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i])
      return std::nullopt;
  }
  std::string_view authority = origin.substr(kScheme.size());
  if (!authority.empty() && authority.back() == '/')
    authority.remove_suffix(1);
  const auto colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (!isValidHost(host))
    return std::nullopt;
  if (colon != std::string_view::npos && !isValidPort(authority.substr(colon + 1)))
    return std::nullopt;
  return std::string(kScheme) + std::string(authority);
}

std::string NativeMarketDataService::chartURL(const std::string &ticker, const ChartQuery &query) const {
  std::string url = *origin_ + "/v8/finance/chart/" + encodedPathSegment(ticker);
  url += "?interval=" + encodedQueryValue(query.providerInterval);
  url += "&events=" + encodedQueryValue("div|split|earn");
  url += "&includeAdjustedClose=true&includePrePost=false";
  if (query.range == "max") {
    const auto now = static_cast<std::int64_t>(std::floor(unixSeconds(wall_.now())));
    url += "&period1=0&period2=" + std::to_string(now);
  } else {
    url += "&range=" + encodedQueryValue(query.range);
  }
  return url;
}

MarketCandlesResponse NativeMarketDataService::candles(std::string_view ticker, std::string_view interval,
                                                       std::int64_t days, const CancelToken *cancel) {
  return loadCandles(ticker, interval, days, cancel, true);
}

MarketCandlesResponse NativeMarketDataService::freshCandles(std::string_view ticker, std::string_view interval,
                                                            std::int64_t days, const CancelToken *cancel) {
  return loadCandles(ticker, interval, days, cancel, false);
}

MarketCandlesResponse NativeMarketDataService::loadCandles(std::string_view ticker, std::string_view interval,
                                                           std::int64_t days, const CancelToken *cancel,
                                                           bool fromCache) {
  const std::string normalized = normalizedTicker(ticker);
  const ChartQuery query = chartQuery(interval, days);
  const std::string key = normalized + "|" + std::string(interval) + "|" + query.range;

  if (fromCache) {
    const std::lock_guard lock(cacheMutex_);
    const auto hit = candlesCache_.find(key);
    if (hit != candlesCache_.end() && steady_.now() - hit->second.storedAt < kCacheLifetime)
      return hit->second.value;
  }

  if (!origin_)
    throw MarketDataError::invalidResponse();
  HttpRequest request;
  request.method = "GET";
  request.url = chartURL(normalized, query);
  request.timeout = kRequestTimeout;
  request.headers = {{"User-Agent", "Lumbrevault/1.0"}};

  const HttpResponse answer = http_.send(request, cancel);
  if (answer.status < 100 || answer.status > 599)
    throw MarketDataError::invalidResponse();
  if (answer.status < 200 || answer.status > 299)
    throw MarketDataError::providerFailure("HTTP " + std::to_string(answer.status));

  DecodedChart decoded =
      readServiceAnswer("Market data", request.url, [&] { return decodeChart(answer.body, query.providerInterval); });
  // An answer about another instrument is never shown as this one's, however good its bars.
  if (decoded.symbol && upperCased(trimmed(*decoded.symbol)) != normalized)
    throw MarketDataError::otherSymbol(normalized, *decoded.symbol, !decoded.candles.empty());
  if (decoded.candles.empty())
    throw MarketDataError::noCandles(normalized);

  MarketCandlesResponse response;
  response.ticker = normalized;
  response.interval = std::string(interval);
  response.source = "Yahoo Finance direct";
  response.degraded = false;
  response.provenance = MarketDataProvenance{
      .provider = "Yahoo Finance chart API",
      .status = "observed",
      .fetchedAt = formatIso8601(wall_.now()),
      .observedAt = decoded.candles.back().date,
      .warning = "",
  };
  response.candles = std::move(decoded.candles);
  response.splits = std::move(decoded.splits);
  response.currency = std::move(decoded.currency);
  response.exchange = std::move(decoded.exchange);
  response.instrumentType = std::move(decoded.instrumentType);
  response.dividends = std::move(decoded.dividends);

  const std::lock_guard lock(cacheMutex_);
  candlesCache_.insert_or_assign(key, CacheEntry{response, steady_.now()});
  return response;
}

NativeMarketDataService::DecodedChart
NativeMarketDataService::decodeChart(std::string_view body, const std::optional<std::string> &expectedInterval) {
  const ChartEnvelope envelope = decodeChartEnvelope(body);
  const ChartBody &chart = envelope.chart;
  if (chart.error && chart.error->description && !chart.error->description->empty())
    throw MarketDataError::providerFailure(*chart.error->description);
  if (!chart.result || chart.result->empty())
    throw MarketDataError::invalidResponse();
  const ChartResult &result = chart.result->front();
  DecodedChart decoded;
  if (result.meta)
    decoded.symbol = result.meta->symbol;
  if (!result.timestamp) {
    // No timestamps beside a bare quote is an answer without bars, not a broken one: the caller
    // then says that no usable candles came back.
    if (!result.indicators.quote.empty() && result.indicators.quote.front() == ChartQuote{})
      return decoded;
    throw MarketDataError::invalidResponse();
  }
  if (result.indicators.quote.empty())
    throw MarketDataError::invalidResponse();

  if (expectedInterval) {
    const std::optional<std::string> granularity = result.meta ? result.meta->dataGranularity : std::nullopt;
    if (!isAcceptedGranularity(granularity, *expectedInterval))
      throw MarketDataError::providerFailure("Requested " + *expectedInterval + " candles, received " +
                                             granularity.value_or("unknown") + " granularity.");
  }

  if (result.events && result.events->splits) {
    for (const auto &[key, split] : *result.events->splits) {
      const double ratio = split.numerator / split.denominator;
      if (!isChartTime(split.date) || !(ratio > 0) || !std::isfinite(ratio) || ratio > 1000)
        throw MarketDataError::invalidResponse();
      decoded.splits.push_back({dateFromUnixSeconds(split.date), ratio});
    }
  }
  if (result.events && result.events->dividends) {
    for (const auto &[key, dividend] : *result.events->dividends) {
      if (!isChartTime(dividend.date) || !(dividend.amount > 0) || !std::isfinite(dividend.amount))
        throw MarketDataError::invalidResponse();
      decoded.dividends.push_back({dateFromUnixSeconds(dividend.date), dividend.amount});
    }
  }
  std::stable_sort(decoded.splits.begin(), decoded.splits.end(),
                   [](const MarketSplit &a, const MarketSplit &b) { return a.date < b.date; });
  std::stable_sort(decoded.dividends.begin(), decoded.dividends.end(),
                   [](const MarketDividend &a, const MarketDividend &b) { return a.date < b.date; });

  if (!std::all_of(result.timestamp->begin(), result.timestamp->end(), isChartTime))
    throw MarketDataError::invalidResponse();
  const std::vector<std::optional<double>> *adjusted = nullptr;
  if (result.indicators.adjclose && !result.indicators.adjclose->empty())
    adjusted = &result.indicators.adjclose->front().adjclose;
  decoded.candles = makeCandles(*result.timestamp, result.indicators.quote.front(), adjusted);

  if (result.meta) {
    decoded.currency = result.meta->currency;
    decoded.exchange = result.meta->exchangeName;
    decoded.instrumentType = result.meta->instrumentType;
  }
  return decoded;
}

std::vector<MarketCandle> NativeMarketDataService::makeCandles(const std::vector<double> &timestamps,
                                                               const ChartQuote &quote,
                                                               const std::vector<std::optional<double>> *adjusted) {
  const std::size_t count = std::min({timestamps.size(), quote.open.size(), quote.high.size(), quote.low.size(),
                                      quote.close.size(), quote.volume.size()});
  std::vector<MarketCandle> bars;
  bars.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto &open = quote.open[i];
    const auto &high = quote.high[i];
    const auto &low = quote.low[i];
    const auto &close = quote.close[i];
    const auto &volume = quote.volume[i];
    if (!open || !high || !low || !close || !volume)
      continue;
    if (!std::isfinite(*open) || !std::isfinite(*high) || !std::isfinite(*low) || !std::isfinite(*close))
      continue;
    std::optional<double> adjustedClose;
    if (adjusted && i < adjusted->size()) {
      const auto &value = (*adjusted)[i];
      if (value && *value > 0 && std::isfinite(*value))
        adjustedClose = *value;
    }
    bars.push_back({barDate(timestamps[i]), *open, *high, *low, *close, *volume, adjustedClose});
  }
  return bars;
}

StreamQuote NativeMarketDataService::quote(std::string_view ticker, const CancelToken *cancel) {
  const MarketCandlesResponse response = candles(ticker, "1d", 30, cancel);
  const auto &bars = response.candles;
  if (bars.size() < 2)
    throw MarketDataError::noCandles(response.ticker);
  const double last = bars.back().close;
  const double previous = bars[bars.size() - 2].close;
  if (!(previous > 0))
    throw MarketDataError::noCandles(response.ticker);
  const double change = (last - previous) / previous * 100;

  std::vector<double> returns;
  returns.reserve(bars.size() - 1);
  for (std::size_t i = 1; i < bars.size(); ++i) {
    const double earlier = bars[i - 1].close;
    if (earlier > 0)
      returns.push_back((bars[i].close - earlier) / earlier);
  }
  double sum = 0;
  for (const double value : returns)
    sum += value;
  const double mean = sum / static_cast<double>(returns.size());
  double squares = 0;
  for (const double value : returns)
    squares += (value - mean) * (value - mean);
  // Population variance over the returns, annualised over 252 sessions.
  const double volatility = std::sqrt(squares / static_cast<double>(returns.size())) * kSqrtTradingDays * 100;

  return StreamQuote{
      .ticker = response.ticker,
      .price = last,
      .change24h = change,
      .volatility30d = volatility,
      .marketTag = change >= 0 ? "trend-up" : "trend-down",
      .source = response.source,
      .degraded = response.degraded,
      .warning = response.dataWarning(),
  };
}

} // namespace lv
