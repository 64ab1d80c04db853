// JSON forms, identities and the data warning of the market records.
#include "core/marketdata/MarketRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

std::string MarketDividend::id() const { return formatIso8601(date); }

std::optional<std::string> MarketCandlesResponse::dataWarning() const {
  if (warning && !warning->empty())
    return warning;
  if (provenance && !provenance->warning.empty())
    return provenance->warning;
  if (source == "heuristic")
    return kSyntheticChartDataWarning;
  if (provenance && provenance->status == "synthetic")
    return kSyntheticChartDataWarning;
  if (degraded.value_or(false))
    return kDegradedChartDataWarning;
  if (provenance && provenance->status == "degraded")
    return kDegradedChartDataWarning;
  return std::nullopt;
}

MarketQuote makeMarketQuote(const StreamQuote &quote) {
  return MarketQuote{
      .currentPrice = quote.price,
      .priceChange24h = quote.change24h,
      .volatility30d = quote.volatility30d,
      .marketTag = quote.marketTag,
      .source = quote.source,
      .degraded = quote.degraded.value_or(false),
      .warning = quote.warning.value_or(""),
  };
}

MarketHistory makeMarketHistory(const MarketCandlesResponse &response) {
  MarketHistory history{.ticker = response.ticker, .source = response.source};
  history.points.reserve(response.candles.size());
  for (const auto &candle : response.candles)
    history.points.push_back({candle.date, candle.open, candle.high, candle.low, candle.close, candle.volume});
  return history;
}

// ---- encoding ------------------------------------------------------------

Json toJson(const MarketCandle &value) {
  return JsonObjectWriter()
      .field("date", value.date)
      .field("open", value.open)
      .field("high", value.high)
      .field("low", value.low)
      .field("close", value.close)
      .field("volume", value.volume)
      .field("adjustedClose", value.adjustedClose)
      .done();
}

Json toJson(const MarketDataProvenance &value) {
  return JsonObjectWriter()
      .field("provider", value.provider)
      .field("status", value.status)
      .field("fetchedAt", value.fetchedAt)
      .field("observedAt", value.observedAt)
      .field("warning", value.warning)
      .done();
}

Json toJson(const MarketSplit &value) {
  return JsonObjectWriter().field("date", referenceSeconds(value.date)).field("ratio", value.ratio).done();
}

Json toJson(const MarketDividend &value) {
  return JsonObjectWriter().field("date", referenceSeconds(value.date)).field("amount", value.amount).done();
}

Json toJson(const MarketCandlesResponse &value) {
  return JsonObjectWriter()
      .field("ticker", value.ticker)
      .field("interval", value.interval)
      .field("source", value.source)
      .field("candles", value.candles)
      .field("degraded", value.degraded)
      .field("warning", value.warning)
      .field("provenance", value.provenance)
      .field("splits", value.splits)
      .field("currency", value.currency)
      .field("exchange", value.exchange)
      .field("instrumentType", value.instrumentType)
      .field("dividends", value.dividends)
      .done();
}

Json toJson(const StreamQuote &value) {
  return JsonObjectWriter()
      .field("ticker", value.ticker)
      .field("price", value.price)
      .field("change24h", value.change24h)
      .field("volatility30d", value.volatility30d)
      .field("marketTag", value.marketTag)
      .field("source", value.source)
      .field("degraded", value.degraded)
      .field("warning", value.warning)
      .done();
}

Json toJson(const MarketQuote &value) {
  return JsonObjectWriter()
      .field("current_price", value.currentPrice)
      .field("price_change_24h", value.priceChange24h)
      .field("volatility_30d", value.volatility30d)
      .field("market_tag", value.marketTag)
      .field("source", value.source)
      .field("degraded", value.degraded)
      .field("warning", value.warning)
      .done();
}

Json toJson(const MarketHistoryPoint &value) {
  return JsonObjectWriter()
      .field("date", value.date)
      .field("open", value.open)
      .field("high", value.high)
      .field("low", value.low)
      .field("close", value.close)
      .field("volume", value.volume)
      .done();
}

Json toJson(const MarketHistory &value) {
  return JsonObjectWriter().field("ticker", value.ticker).field("points", value.points).field("source", value.source).done();
}

// ---- decoding ------------------------------------------------------------

void fromJson(const JsonReader &reader, MarketCandle &out) {
  out.date = reader.required<std::string>("date");
  out.open = reader.required<double>("open");
  out.high = reader.required<double>("high");
  out.low = reader.required<double>("low");
  out.close = reader.required<double>("close");
  out.volume = reader.required<std::int64_t>("volume");
  out.adjustedClose = reader.optional<double>("adjustedClose");
}

void fromJson(const JsonReader &reader, MarketDataProvenance &out) {
  out.provider = reader.required<std::string>("provider");
  out.status = reader.required<std::string>("status");
  out.fetchedAt = reader.required<std::string>("fetchedAt");
  out.observedAt = reader.required<std::string>("observedAt");
  out.warning = reader.required<std::string>("warning");
}

void fromJson(const JsonReader &reader, MarketSplit &out) {
  out.date = dateFromReferenceSeconds(reader.required<double>("date"));
  out.ratio = reader.required<double>("ratio");
}

void fromJson(const JsonReader &reader, MarketDividend &out) {
  out.date = dateFromReferenceSeconds(reader.required<double>("date"));
  out.amount = reader.required<double>("amount");
}

void fromJson(const JsonReader &reader, MarketCandlesResponse &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.interval = reader.required<std::string>("interval");
  out.source = reader.required<std::string>("source");
  out.candles = reader.required<std::vector<MarketCandle>>("candles");
  out.degraded = reader.optional<bool>("degraded");
  out.warning = reader.optional<std::string>("warning");
  out.provenance = reader.optional<MarketDataProvenance>("provenance");
  out.splits = reader.optional<std::vector<MarketSplit>>("splits");
  out.currency = reader.optional<std::string>("currency");
  out.exchange = reader.optional<std::string>("exchange");
  out.instrumentType = reader.optional<std::string>("instrumentType");
  out.dividends = reader.optional<std::vector<MarketDividend>>("dividends");
}

void fromJson(const JsonReader &reader, StreamQuote &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.price = reader.required<double>("price");
  out.change24h = reader.required<double>("change24h");
  out.volatility30d = reader.required<double>("volatility30d");
  out.marketTag = reader.required<std::string>("marketTag");
  out.source = reader.required<std::string>("source");
  out.degraded = reader.optional<bool>("degraded");
  out.warning = reader.optional<std::string>("warning");
}

void fromJson(const JsonReader &reader, MarketQuote &out) {
  out.currentPrice = reader.required<double>("current_price");
  out.priceChange24h = reader.required<double>("price_change_24h");
  out.volatility30d = reader.required<double>("volatility_30d");
  out.marketTag = reader.required<std::string>("market_tag");
  out.source = reader.required<std::string>("source");
  // Missing or null fall back; a value of the wrong type still fails.
  out.degraded = reader.optional<bool>("degraded").value_or(false);
  out.warning = reader.optional<std::string>("warning").value_or("");
}

void fromJson(const JsonReader &reader, MarketHistoryPoint &out) {
  out.date = reader.required<std::string>("date");
  out.open = reader.required<double>("open");
  out.high = reader.required<double>("high");
  out.low = reader.required<double>("low");
  out.close = reader.required<double>("close");
  out.volume = reader.required<std::int64_t>("volume");
}

void fromJson(const JsonReader &reader, MarketHistory &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.points = reader.required<std::vector<MarketHistoryPoint>>("points");
  out.source = reader.optional<std::string>("source");
}

} // namespace lv
