// Freezing market series into a hashed snapshot, and the JSON forms of both records.
#include "core/backtest/FrozenMarketSnapshot.hpp"

#include "core/backtest/CanonicalJsonWriter.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Turns market series into a snapshot whose hash depends on its content and not on the order in
// which differently named series arrive. Each series is normalised, the series are sorted, and the
// payload is then streamed through a hashing writer. The same payload function also produces the
// plain bytes, so the digest and those bytes cannot drift apart. The hand-written key order
// belongs to the hash alone; the storage form goes through the generic JSON functions and
// additionally carries the capture time and the hash.
constexpr std::int64_t kSnapshotSchemaVersion = 1;

// A close that is NaN, infinite, zero or negative is no price; such a bar is not kept, so the
// snapshot never holds a row its own hash could not have been taken over.
bool hasUsableClose(const MarketCandle &candle) { return std::isfinite(candle.close) && candle.close > 0; }

FrozenMarketSeries normalized(FrozenMarketSeries series) {
  series.ticker = upperCased(series.ticker);
  // Dropped before the sort, so ordering and hashing see only the rows that stay. Several candles
  // with the same date are all kept, in their given order.
  std::erase_if(series.candles, [](const MarketCandle &candle) { return !hasUsableClose(candle); });
  const auto byDate = [](const MarketCandle &a, const MarketCandle &b) { return a.date < b.date; };
  // Candles nearly always arrive in date order; a stable sort of an ordered list changes nothing.
  if (!std::is_sorted(series.candles.begin(), series.candles.end(), byDate))
    std::stable_sort(series.candles.begin(), series.candles.end(), byDate);
  return series;
}

// The keys of every object below are written in canonicalKeyLess order; the hash tests compare
// these bytes with the generic sorted writer's.
void writeCandle(CanonicalJsonWriter &out, const MarketCandle &candle) {
  out.beginObject();
  // An absent value writes no key at all, so a candle without an adjusted close hashes differently
  // from one that has it.
  if (candle.adjustedClose) {
    out.plainKey("adjustedClose");
    out.number(*candle.adjustedClose);
  }
  out.plainKey("close");
  out.number(candle.close);
  out.plainKey("date");
  out.string(candle.date);
  out.plainKey("high");
  out.number(candle.high);
  out.plainKey("low");
  out.number(candle.low);
  out.plainKey("open");
  out.number(candle.open);
  out.plainKey("volume");
  // Volume is a whole number and goes through the integer form, not the floating-point one.
  out.integer(candle.volume);
  out.endObject();
}

void writeProvenance(CanonicalJsonWriter &out, const MarketDataProvenance &provenance) {
  out.beginObject();
  out.plainKey("fetchedAt");
  out.string(provenance.fetchedAt);
  out.plainKey("observedAt");
  out.string(provenance.observedAt);
  out.plainKey("provider");
  out.string(provenance.provider);
  out.plainKey("status");
  out.string(provenance.status);
  out.plainKey("warning");
  out.string(provenance.warning);
  out.endObject();
}

// The key takes its place wherever the caller makes this call, so the call itself must stand at
// the sorted position even though it may write nothing.
void writeOptionalText(CanonicalJsonWriter &out, std::string_view key, const std::optional<std::string> &text) {
  if (!text)
    return;
  out.plainKey(key);
  out.string(*text);
}

void writeSeries(CanonicalJsonWriter &out, const FrozenMarketSeries &series) {
  out.beginObject();
  // The order is by key text, not by the order of the struct's fields: "candles" comes before
  // "currency". A new field must be inserted at its sorted place, and adding one changes the hash
  // of every series that writes it.
  out.plainKey("candles");
  out.beginArray();
  for (const auto &candle : series.candles)
    writeCandle(out, candle);
  out.endArray();
  writeOptionalText(out, "currency", series.currency);
  writeOptionalText(out, "exchange", series.exchange);
  writeOptionalText(out, "instrumentType", series.instrumentType);
  out.plainKey("interval");
  out.string(series.interval);
  if (series.provenance) {
    out.plainKey("provenance");
    writeProvenance(out, *series.provenance);
  }
  out.plainKey("source");
  out.string(series.source);
  out.plainKey("ticker");
  out.string(series.ticker);
  writeOptionalText(out, "warning", series.warning);
  out.endObject();
}

// The hashed payload: the snapshot's JSON form without `capturedAt` and the hash itself.
void writeHashPayload(CanonicalJsonWriter &out, const FrozenMarketSnapshot &snapshot) {
  // Leaving out the capture time lets two captures of identical rows and dates share one hash.
  out.beginObject();
  out.plainKey("requestedEndDate");
  out.string(snapshot.requestedEndDate);
  out.plainKey("requestedStartDate");
  out.string(snapshot.requestedStartDate);
  out.plainKey("schemaVersion");
  out.integer(snapshot.schemaVersion);
  out.plainKey("series");
  out.beginArray();
  for (const auto &series : snapshot.series)
    writeSeries(out, series);
  out.endArray();
  out.endObject();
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
  // Sorting has to follow normalisation, because it compares the upper-cased tickers: a raw "aapl"
  // would sort after "MSFT" by bytes. For one ticker, "1d" comes before "1h".
  std::stable_sort(snapshot.series.begin(), snapshot.series.end(),
                   [](const FrozenMarketSeries &a, const FrozenMarketSeries &b) {
                     if (a.ticker != b.ticker)
                       return a.ticker < b.ticker;
                     return a.interval < b.interval;
                   });

  // Written straight into the digest: a document of every candle would cost far more than the hash.
  CanonicalJsonWriter digest(CanonicalJsonWriter::Layout::compact, CanonicalJsonWriter::Output::sha256);
  // Hashed only once the rows have their final order; `contentSHA256` is still empty here and is
  // not part of the payload.
  writeHashPayload(digest, snapshot);
  snapshot.contentSHA256 = digest.hexDigest();
  return snapshot;
}

std::string frozenSnapshotHashPayload(const FrozenMarketSnapshot &snapshot) {
  CanonicalJsonWriter bytes(CanonicalJsonWriter::Layout::compact, CanonicalJsonWriter::Output::bytes);
  // Writes the snapshot in the order it holds, without normalising or sorting, so a snapshot put
  // together in another order gives other bytes.
  writeHashPayload(bytes, snapshot);
  return bytes.takeBytes();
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
  // From here on a series may lack the key; the four fields read above must be present.
  // Provenance, warning, currency, exchange and instrument type therefore stay empty for series
  // stored without them.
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
  // Series and candles are taken in their stored order and are not normalised again, so the
  // ordering rules hold only if the stored snapshot already followed them.
  out.series = reader.required<std::vector<FrozenMarketSeries>>("series");
  out.contentSHA256 = reader.required<std::string>("contentSHA256");
}

} // namespace lv
