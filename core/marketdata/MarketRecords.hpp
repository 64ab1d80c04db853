// The market records: price bars, candle series with provenance, corporate actions, quotes and histories.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// One price bar. `date` is ISO 8601 UTC to whole seconds ("2024-03-15T13:30:00Z").
struct MarketCandle {
  std::string date;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  std::int64_t volume = 0;
  std::optional<double> adjustedClose;

  const std::string &id() const { return date; }
  bool operator==(const MarketCandle &) const = default;
};

// Where and when a series was obtained; `warning` is empty text when there is none.
struct MarketDataProvenance {
  std::string provider;
  std::string status;
  std::string fetchedAt;
  std::string observedAt;
  std::string warning;

  bool operator==(const MarketDataProvenance &) const = default;
};

// One stock split: new shares per old share. JSON date: seconds since 2001-01-01T00:00:00Z.
struct MarketSplit {
  Date date{};
  double ratio = 0;

  bool operator==(const MarketSplit &) const = default;
};

// One cash dividend per share. JSON date: seconds since 2001-01-01T00:00:00Z.
struct MarketDividend {
  Date date{};
  double amount = 0;

  // The date as ISO 8601 UTC to whole seconds.
  std::string id() const;
  bool operator==(const MarketDividend &) const = default;
};

// A bar series for one ticker and interval, oldest bar first.
struct MarketCandlesResponse {
  std::string ticker;
  std::string interval;
  std::string source;
  std::vector<MarketCandle> candles;
  std::optional<bool> degraded;
  std::optional<std::string> warning;
  std::optional<MarketDataProvenance> provenance;
  std::optional<std::vector<MarketSplit>> splits;
  std::optional<std::string> currency;
  std::optional<std::string> exchange;
  std::optional<std::string> instrumentType;
  std::optional<std::vector<MarketDividend>> dividends;

  // The one warning screens, quotes and studies show for the series, or nothing.
  std::optional<std::string> dataWarning() const;
  bool operator==(const MarketCandlesResponse &) const = default;
};

inline constexpr const char *kSyntheticChartDataWarning = "Synthetic chart data — not observed market prices.";
inline constexpr const char *kDegradedChartDataWarning = "Market provider returned degraded chart data.";

// The latest quote of one ticker inside the system; percent figures as plain numbers.
struct StreamQuote {
  std::string ticker;
  double price = 0;
  double change24h = 0;
  double volatility30d = 0;
  std::string marketTag;
  std::string source;
  std::optional<bool> degraded;
  std::optional<std::string> warning;

  bool operator==(const StreamQuote &) const = default;
};

// The local API's quote answer (snake_case JSON keys). Compared field by field, never as a whole.
struct MarketQuote {
  double currentPrice = 0;
  double priceChange24h = 0;
  double volatility30d = 0;
  std::string marketTag;
  std::string source;
  bool degraded = false;
  std::string warning;
};

struct MarketHistoryPoint {
  std::string date;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  std::int64_t volume = 0;

  bool operator==(const MarketHistoryPoint &) const = default;
};

// The local API's history answer.
struct MarketHistory {
  std::string ticker;
  std::vector<MarketHistoryPoint> points;
  std::optional<std::string> source;
};

// The local API's quote answer for a quote, carrying the quote's own degraded flag and warning.
MarketQuote makeMarketQuote(const StreamQuote &quote);
// The local API's history answer: one point per candle in order, adjusted close dropped.
MarketHistory makeMarketHistory(const MarketCandlesResponse &response);

Json toJson(const MarketCandle &value);
Json toJson(const MarketDataProvenance &value);
Json toJson(const MarketSplit &value);
Json toJson(const MarketDividend &value);
Json toJson(const MarketCandlesResponse &value);
Json toJson(const StreamQuote &value);
Json toJson(const MarketQuote &value);
Json toJson(const MarketHistoryPoint &value);
Json toJson(const MarketHistory &value);

void fromJson(const JsonReader &reader, MarketCandle &out);
void fromJson(const JsonReader &reader, MarketDataProvenance &out);
void fromJson(const JsonReader &reader, MarketSplit &out);
void fromJson(const JsonReader &reader, MarketDividend &out);
void fromJson(const JsonReader &reader, MarketCandlesResponse &out);
void fromJson(const JsonReader &reader, StreamQuote &out);
void fromJson(const JsonReader &reader, MarketQuote &out);
void fromJson(const JsonReader &reader, MarketHistoryPoint &out);
void fromJson(const JsonReader &reader, MarketHistory &out);

} // namespace lv
