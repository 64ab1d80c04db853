// Attention scores, ordering, criteria validation and the JSON forms of the market screener.
#include "core/marketdata/MarketScreener.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <algorithm>
#include <cmath>

namespace lv {
namespace {

double sortFigure(const MarketScreenerRow &row, std::string_view key) {
  if (key == "attention")
    return row.attentionScore();
  if (key == "price")
    return row.price;
  if (key == "volatility")
    return row.volatility30D;
  return row.changePercent;
}

bool inClosedRange(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

int MarketScreenerRow::attentionScore() const {
  if (!std::isfinite(changePercent) || !std::isfinite(volatility30D))
    return 0;
  const double move = std::abs(changePercent) / 5;
  const double movePart = move <= 1 ? move * 65 : 65;
  const double volatility = volatility30D > 0 ? std::min(volatility30D / 60, 1.0) : 0;
  return static_cast<int>(std::round(movePart + volatility * 35));
}

void MarketScreenerCriteria::validate() const {
  const bool valid = fitsGraphemeLimit(query, 32) && inClosedRange(minimumAbsoluteMove, 0, 100) &&
                     inClosedRange(minimumVolatility, 0, 500);
  if (!valid)
    throw NativeStrategyError::invalid("Invalid screener criteria.");
}

std::vector<MarketScreenerRow> MarketScreenerAnalysis::sorted(std::span<const MarketScreenerRow> rows,
                                                              std::string_view key, std::string_view direction,
                                                              std::string_view locale) {
  std::vector<MarketScreenerRow> ordered(rows.begin(), rows.end());
  const bool ascending = direction == "asc";
  const auto tickerOrder = [locale](const MarketScreenerRow &a, const MarketScreenerRow &b) {
    return localizedStandardCompare(a.ticker, b.ticker, locale);
  };
  if (key == "ticker") {
    std::stable_sort(ordered.begin(), ordered.end(), [&](const MarketScreenerRow &a, const MarketScreenerRow &b) {
      const int order = tickerOrder(a, b);
      return ascending ? order < 0 : order > 0;
    });
    return ordered;
  }
  std::stable_sort(ordered.begin(), ordered.end(), [&](const MarketScreenerRow &a, const MarketScreenerRow &b) {
    const double x = sortFigure(a, key);
    const double y = sortFigure(b, key);
    const bool xFinite = std::isfinite(x);
    const bool yFinite = std::isfinite(y);
    if (xFinite != yFinite)
      return xFinite;
    if (xFinite && x != y)
      return ascending ? x < y : x > y;
    return tickerOrder(a, b) < 0;
  });
  return ordered;
}

MarketScreenerRow makeMarketScreenerRow(const StreamQuote &quote) {
  return MarketScreenerRow{
      .ticker = quote.ticker,
      .price = quote.price,
      .changePercent = quote.change24h,
      .volatility30D = quote.volatility30d,
      .marketTag = quote.marketTag,
      .source = quote.source,
      .degraded = quote.degraded.value_or(false),
      .warning = quote.warning.value_or(""),
  };
}

MarketScreenerResponse buildMarketScreenerResponse(NativeMarketDataService &market,
                                                   const std::optional<std::string> &tickers,
                                                   const std::optional<std::string> &sort,
                                                   const std::optional<std::string> &direction,
                                                   std::string_view locale) {
  std::vector<std::string> requested;
  if (tickers)
    for (auto &entry : splitText(*tickers, ','))
      if (!entry.empty())
        requested.push_back(std::move(entry));

  MarketScreenerResponse response;
  response.sort = sort.value_or("change");
  response.direction = direction.value_or("desc");
  response.checked = static_cast<std::int64_t>(requested.size());
  std::vector<MarketScreenerRow> rows;
  for (const auto &ticker : requested) {
    try {
      rows.push_back(makeMarketScreenerRow(market.quote(ticker)));
    } catch (const std::exception &error) {
      // Any failure of one ticker (provider, transport, decoding) is reported in its place.
      response.errors.push_back({ticker, error.what()});
    }
  }
  response.rows = MarketScreenerAnalysis::sorted(rows, response.sort, response.direction, locale);
  response.degraded = !response.errors.empty();
  return response;
}

Json toJson(const MarketScreenerRow &value) {
  return JsonObjectWriter()
      .field("ticker", value.ticker)
      .field("price", value.price)
      .field("changePercent", value.changePercent)
      .field("volatility30D", value.volatility30D)
      .field("marketTag", value.marketTag)
      .field("source", value.source)
      .field("degraded", value.degraded)
      .field("warning", value.warning)
      .done();
}

Json toJson(const MarketScreenerError &value) {
  return JsonObjectWriter().field("ticker", value.ticker).field("error", value.error).done();
}

Json toJson(const MarketScreenerResponse &value) {
  return JsonObjectWriter()
      .field("rows", value.rows)
      .field("errors", value.errors)
      .field("checked", value.checked)
      .field("degraded", value.degraded)
      .field("sort", value.sort)
      .field("direction", value.direction)
      .done();
}

Json toJson(const MarketScreenerCriteria &value) {
  return JsonObjectWriter()
      .field("query", value.query)
      .field("focus", value.focus)
      .field("minimumAbsoluteMove", value.minimumAbsoluteMove)
      .field("minimumVolatility", value.minimumVolatility)
      .done();
}

void fromJson(const JsonReader &reader, MarketScreenerRow &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.price = reader.required<double>("price");
  out.changePercent = reader.required<double>("changePercent");
  out.volatility30D = reader.required<double>("volatility30D");
  out.marketTag = reader.required<std::string>("marketTag");
  out.source = reader.required<std::string>("source");
  out.degraded = reader.required<bool>("degraded");
  out.warning = reader.required<std::string>("warning");
}

void fromJson(const JsonReader &reader, MarketScreenerError &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.error = reader.required<std::string>("error");
}

void fromJson(const JsonReader &reader, MarketScreenerResponse &out) {
  out.rows = reader.required<std::vector<MarketScreenerRow>>("rows");
  out.errors = reader.required<std::vector<MarketScreenerError>>("errors");
  out.checked = reader.required<std::int64_t>("checked");
  out.degraded = reader.required<bool>("degraded");
  out.sort = reader.required<std::string>("sort");
  out.direction = reader.required<std::string>("direction");
}

void fromJson(const JsonReader &reader, MarketScreenerCriteria &out) {
  out.query = reader.required<std::string>("query");
  out.focus = reader.required<MarketScreenerFocus>("focus");
  out.minimumAbsoluteMove = reader.required<double>("minimumAbsoluteMove");
  out.minimumVolatility = reader.required<double>("minimumVolatility");
}

} // namespace lv
