// The exact market rows a research run or backtest used, frozen with a content hash.
#pragma once

#include "core/marketdata/MarketRecords.hpp"

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// One ticker's frozen candles with what the market data source said about them.
struct FrozenMarketSeries {
  std::string ticker;
  std::string interval;
  std::string source;
  std::vector<MarketCandle> candles;
  std::optional<MarketDataProvenance> provenance;
  std::optional<std::string> warning;
  std::optional<std::string> currency;
  std::optional<std::string> exchange;
  std::optional<std::string> instrumentType;

  bool operator==(const FrozenMarketSeries &) const = default;
};

// Every series of one run or backtest. `contentSHA256` is stored as written and never re-verified.
struct FrozenMarketSnapshot {
  std::int64_t schemaVersion = 1;
  std::string capturedAt;
  std::string requestedStartDate;
  std::string requestedEndDate;
  std::vector<FrozenMarketSeries> series;
  std::string contentSHA256;

  // Total number of candles over all series.
  std::int64_t candleCount() const;
  bool operator==(const FrozenMarketSnapshot &) const = default;
};

// Freezes the series: tickers upper-cased, candles ordered by date text, series ordered by ticker
// then interval (both sorts stable), candles whose close is not a positive finite number left out.
// The hash is the lower-case hex SHA-256 of the compact sorted-key JSON of schema version, the two
// requested dates and the series, without `capturedAt`. Throws JsonEncodeError when that payload
// cannot be encoded (a non-finite figure elsewhere in a candle).
FrozenMarketSnapshot makeFrozenMarketSnapshot(std::string capturedAt, std::string startDate, std::string endDate,
                                              std::vector<FrozenMarketSeries> series);

// The bytes `contentSHA256` is the digest of, for a snapshot as makeFrozenMarketSnapshot built it.
std::string frozenSnapshotHashPayload(const FrozenMarketSnapshot &snapshot);

Json toJson(const FrozenMarketSeries &value);
Json toJson(const FrozenMarketSnapshot &value);
void fromJson(const JsonReader &reader, FrozenMarketSeries &out);
void fromJson(const JsonReader &reader, FrozenMarketSnapshot &out);

} // namespace lv
