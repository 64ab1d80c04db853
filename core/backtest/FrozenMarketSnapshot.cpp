// Freezing market series into a hashed snapshot, and the JSON forms of both records.
#include "core/backtest/FrozenMarketSnapshot.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

constexpr std::int64_t kSnapshotSchemaVersion = 1;

// A close that is NaN, infinite, zero or negative is no price; such a bar is not kept, so the
// snapshot never holds a row its own hash could not have been taken over.
bool hasUsableClose(const MarketCandle &candle) { return std::isfinite(candle.close) && candle.close > 0; }

FrozenMarketSeries normalized(FrozenMarketSeries series) {
  series.ticker = upperCased(series.ticker);
  std::erase_if(series.candles, [](const MarketCandle &candle) { return !hasUsableClose(candle); });
  std::stable_sort(series.candles.begin(), series.candles.end(),
                   [](const MarketCandle &a, const MarketCandle &b) { return a.date < b.date; });
  return series;
}

} // namespace

std::int64_t FrozenMarketSnapshot::candleCount() const {
  std::int64_t count = 0;
  for (const auto &entry : series)
    count += static_cast<std::int64_t>(entry.candles.size());
  return count;
}

FrozenMarketSnapshot makeFrozenMarketSnapshot(std::string capturedAt, std::string startDate, std::string endDate,
                                              std::vector<FrozenMarketSeries> series) {
  FrozenMarketSnapshot snapshot;
  snapshot.schemaVersion = kSnapshotSchemaVersion;
  snapshot.capturedAt = std::move(capturedAt);
  snapshot.requestedStartDate = std::move(startDate);
  snapshot.requestedEndDate = std::move(endDate);
  snapshot.series.reserve(series.size());
  for (auto &entry : series)
    snapshot.series.push_back(normalized(std::move(entry)));
  std::stable_sort(snapshot.series.begin(), snapshot.series.end(),
                   [](const FrozenMarketSeries &a, const FrozenMarketSeries &b) {
                     if (a.ticker != b.ticker)
                       return a.ticker < b.ticker;
                     return a.interval < b.interval;
                   });

  const Json payload = JsonObjectWriter()
                           .field("schemaVersion", snapshot.schemaVersion)
                           .field("requestedStartDate", snapshot.requestedStartDate)
                           .field("requestedEndDate", snapshot.requestedEndDate)
                           .field("series", snapshot.series)
                           .done();
  snapshot.contentSHA256 = sha256Hex(compactSortedJson(payload));
  return snapshot;
}

Json toJson(const FrozenMarketSeries &value) {
  return JsonObjectWriter()
      .field("ticker", value.ticker)
      .field("interval", value.interval)
      .field("source", value.source)
      .field("candles", value.candles)
      .field("provenance", value.provenance)
      .field("warning", value.warning)
      .field("currency", value.currency)
      .field("exchange", value.exchange)
      .field("instrumentType", value.instrumentType)
      .done();
}

Json toJson(const FrozenMarketSnapshot &value) {
  return JsonObjectWriter()
      .field("schemaVersion", value.schemaVersion)
      .field("capturedAt", value.capturedAt)
      .field("requestedStartDate", value.requestedStartDate)
      .field("requestedEndDate", value.requestedEndDate)
      .field("series", value.series)
      .field("contentSHA256", value.contentSHA256)
      .done();
}

void fromJson(const JsonReader &reader, FrozenMarketSeries &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.interval = reader.required<std::string>("interval");
  out.source = reader.required<std::string>("source");
  out.candles = reader.required<std::vector<MarketCandle>>("candles");
  out.provenance = reader.optional<MarketDataProvenance>("provenance");
  out.warning = reader.optional<std::string>("warning");
  out.currency = reader.optional<std::string>("currency");
  out.exchange = reader.optional<std::string>("exchange");
  out.instrumentType = reader.optional<std::string>("instrumentType");
}

void fromJson(const JsonReader &reader, FrozenMarketSnapshot &out) {
  out.schemaVersion = reader.required<std::int64_t>("schemaVersion");
  out.capturedAt = reader.required<std::string>("capturedAt");
  out.requestedStartDate = reader.required<std::string>("requestedStartDate");
  out.requestedEndDate = reader.required<std::string>("requestedEndDate");
  out.series = reader.required<std::vector<FrozenMarketSeries>>("series");
  out.contentSHA256 = reader.required<std::string>("contentSHA256");
}

} // namespace lv
