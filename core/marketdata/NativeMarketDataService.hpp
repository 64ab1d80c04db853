// The chart API client: candles, splits, dividends and instrument facts for one ticker, cached 20 seconds.
#pragma once

#include "core/marketdata/MarketDataError.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class CancelToken;
class HttpClient;
class SteadyClock;
class UserDefaults;
class WallClock;
struct ChartMetadata;
struct ChartQuote;

// The defaults key of the chart API origin, and the origin used when the key is unset.
inline constexpr std::string_view kChartOriginDefaultsKey = "marketData.chartOrigin";
inline constexpr std::string_view kDefaultChartOrigin = "https://query1.finance.yahoo.com";

class NativeMarketDataService {
public:
  using MarketDataError = lv::MarketDataError;

  // The provider's interval and range for a caller's interval and days.
  struct ChartQuery {
    std::string providerInterval;
    std::string range;
    bool operator==(const ChartQuery &) const = default;
  };

  // What a chart answer holds once checked: bars in provider order, actions earliest first.
  struct DecodedChart {
    std::vector<MarketCandle> candles;
    std::vector<MarketSplit> splits;
    std::vector<MarketDividend> dividends;
    std::optional<std::string> currency;
    std::optional<std::string> exchange;
    std::optional<std::string> instrumentType;
    std::optional<std::string> symbol;   // the answer's own name of its instrument, when it gives one
  };

  // `origin` absent selects kDefaultChartOrigin. An origin that is not a plain https origin makes
  // every fetch fail with invalidResponse before anything is sent.
  NativeMarketDataService(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                          std::optional<std::string> origin = std::nullopt);
  // The origin comes from the setting kChartOriginDefaultsKey, read once here.
  NativeMarketDataService(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                          const UserDefaults &defaults);

  NativeMarketDataService(const NativeMarketDataService &) = delete;
  NativeMarketDataService &operator=(const NativeMarketDataService &) = delete;

  // Bars of `ticker` at "5m", "1h", "1d" or "1wk", fetched for a range that covers `days`
  // (not trimmed to it). Throws MarketDataError, HttpError for transport failures, and the JSON
  // kit's JsonSyntaxError / JsonDecodeError for a body of the wrong shape; otherSymbol when the
  // answer names another instrument (compared without case). Failures are never cached.
  MarketCandlesResponse candles(std::string_view ticker, std::string_view interval, std::int64_t days,
                                const CancelToken *cancel = nullptr);
  // candles() asked of the provider whatever the cache holds (a refresh the user asked for), the
  // answer cached as any other.
  MarketCandlesResponse freshCandles(std::string_view ticker, std::string_view interval, std::int64_t days,
                                     const CancelToken *cancel = nullptr);

  // The latest quote derived from a month of daily bars. Throws what candles throws, and
  // MarketDataError::noCandles when fewer than two bars arrive or the previous close is not positive.
  StreamQuote quote(std::string_view ticker, const CancelToken *cancel = nullptr);

  // Trimmed and upper-cased; throws invalidTicker unless 1 to 15 characters of A-Z 0-9 . - ^ =
  // with a letter, digit or caret first.
  static std::string normalizedTicker(std::string_view ticker);
  // Throws invalidInterval for anything but "5m", "1h", "1d", "1wk" (exact case).
  static ChartQuery chartQuery(std::string_view interval, std::int64_t days);
  // The origin without a trailing slash, or nothing when it is not https://host[:port].
  static std::optional<std::string> acceptedOrigin(std::string_view origin);
  // The origin this client fetches from; nothing when the configured one was refused.
  const std::optional<std::string> &origin() const { return origin_; }

  // Checks and converts an answer body. Throws MarketDataError (provider error, no result,
  // no timestamps, no quote, granularity mismatch, bad split or dividend) and the JSON kit's errors.
  static DecodedChart decodeChart(std::string_view body, const std::optional<std::string> &expectedInterval);
  // Bars up to the shortest list; incomplete or non-finite bars are skipped.
  static std::vector<MarketCandle> makeCandles(const std::vector<double> &timestamps, const ChartQuote &quote,
                                               const std::vector<std::optional<double>> *adjusted);

private:
  MarketCandlesResponse loadCandles(std::string_view ticker, std::string_view interval, std::int64_t days,
                                    const CancelToken *cancel, bool fromCache);
  struct CacheEntry {
    MarketCandlesResponse value;
    std::chrono::steady_clock::time_point storedAt;
  };

  std::string chartURL(const std::string &ticker, const ChartQuery &query) const;

  HttpClient &http_;
  const WallClock &wall_;
  const SteadyClock &steady_;
  std::optional<std::string> origin_;   // nothing when the configured origin was refused

  std::mutex cacheMutex_;   // held around cache reads and writes only, never across a request
  std::map<std::string, CacheEntry, std::less<>> candlesCache_;
};

} // namespace lv
