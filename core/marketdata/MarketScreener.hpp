// The market screener: priced rows with an attention score, their ordering, and the criteria of saved views.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class NativeMarketDataService;

enum class MarketScreenerFocus { all, movers, clean };
inline constexpr EnumCase<MarketScreenerFocus> kMarketScreenerFocusCases[] = {
    {MarketScreenerFocus::all, "all"}, {MarketScreenerFocus::movers, "movers"}, {MarketScreenerFocus::clean, "clean"}};
inline EnumCases<MarketScreenerFocus> enumCases(MarketScreenerFocus) { return kMarketScreenerFocusCases; }

enum class MarketScreenerDisplayMode { heatmap, table };
inline constexpr EnumCase<MarketScreenerDisplayMode> kMarketScreenerDisplayModeCases[] = {
    {MarketScreenerDisplayMode::heatmap, "heatmap"}, {MarketScreenerDisplayMode::table, "table"}};
inline EnumCases<MarketScreenerDisplayMode> enumCases(MarketScreenerDisplayMode) {
  return kMarketScreenerDisplayModeCases;
}

// One priced ticker; percent figures as plain numbers.
struct MarketScreenerRow {
  std::string ticker;
  double price = 0;
  double changePercent = 0;
  double volatility30D = 0;
  std::string marketTag;
  std::string source;
  bool degraded = false;
  std::string warning;

  const std::string &id() const { return ticker; }
  // 0 to 100: up to 65 points for a move of 5 % or more, up to 35 for a volatility of 60 % or more;
  // 0 when either figure is not finite.
  int attentionScore() const;
  bool operator==(const MarketScreenerRow &) const = default;
};

// A ticker that failed to price, as it was requested, with the failure's description.
struct MarketScreenerError {
  std::string ticker;
  std::string error;
  bool operator==(const MarketScreenerError &) const = default;
};

struct MarketScreenerResponse {
  std::vector<MarketScreenerRow> rows;
  std::vector<MarketScreenerError> errors;
  std::int64_t checked = 0;
  bool degraded = false;
  std::string sort;
  std::string direction;
  bool operator==(const MarketScreenerResponse &) const = default;
};

struct MarketScreenerCriteria {
  std::string query;
  MarketScreenerFocus focus = MarketScreenerFocus::all;
  double minimumAbsoluteMove = 0;
  double minimumVolatility = 0;

  // Throws NativeStrategyError::invalid("Invalid screener criteria.") unless the query has at most
  // 32 user-perceived characters, the move lies in 0...100 and the volatility in 0...500 (finite).
  void validate() const;
  bool operator==(const MarketScreenerCriteria &) const = default;
};

struct MarketScreenerAnalysis {
  // A stable reordering. "asc" (exactly) is ascending, any other direction descending. Key "ticker"
  // orders by the localized standard comparison in `locale` (empty: the process locale); "attention",
  // "price" and "volatility" by their figure; any other key by changePercent. Non-finite figures go
  // last in both directions; ties go by ticker ascending.
  static std::vector<MarketScreenerRow> sorted(std::span<const MarketScreenerRow> rows, std::string_view key,
                                               std::string_view direction, std::string_view locale = {});
};

// A row from a derived quote; an absent degraded flag is false and an absent warning empty.
MarketScreenerRow makeMarketScreenerRow(const StreamQuote &quote);

// The local API's screener answer: prices each comma-separated ticker in turn (empty entries dropped,
// duplicates kept), records failures in request order and orders the rows. Sort defaults to "change",
// direction to "desc"; both are echoed as given. Never throws for a ticker that fails to price.
MarketScreenerResponse buildMarketScreenerResponse(NativeMarketDataService &market,
                                                   const std::optional<std::string> &tickers,
                                                   const std::optional<std::string> &sort,
                                                   const std::optional<std::string> &direction,
                                                   std::string_view locale = {});

Json toJson(const MarketScreenerRow &value);
Json toJson(const MarketScreenerError &value);
Json toJson(const MarketScreenerResponse &value);
Json toJson(const MarketScreenerCriteria &value);

void fromJson(const JsonReader &reader, MarketScreenerRow &out);
void fromJson(const JsonReader &reader, MarketScreenerError &out);
void fromJson(const JsonReader &reader, MarketScreenerResponse &out);
void fromJson(const JsonReader &reader, MarketScreenerCriteria &out);

} // namespace lv
