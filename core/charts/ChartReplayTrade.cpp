// A bar-replay paper trade, its profit and its JSON form.
#include "core/charts/ChartReplayTrade.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

// Values a paper trade at a given price and converts it to and from JSON. The profit is worked out
// as for a long and negated for a short: entry 100, quantity 2 and price 90 give -20 long and 20
// short.
double ChartReplayTrade::profit(double price) const {
  const double longProfit = (price - entryPrice) * quantity;
  switch (side) {
  case Side::long_:
    return longProfit;
  case Side::short_:
    return -longProfit;
  }
  return longProfit;
}

Json toJson(const ChartReplayTrade &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("ticker", value.ticker)
      .field("side", value.side)
      .field("quantity", value.quantity)
      .field("entryDate", value.entryDate)
      .field("entryPrice", value.entryPrice)
      .field("exitDate", value.exitDate)
      .field("exitPrice", value.exitPrice)
      .done();
}

void fromJson(const JsonReader &reader, ChartReplayTrade &out) {
  // The fields are gathered in a local trade and moved out last, so a read that throws leaves out
  // unchanged.
  ChartReplayTrade trade;
  trade.id = reader.required<std::string>("id");
  trade.ticker = reader.required<std::string>("ticker");
  trade.side = reader.required<ChartReplayTrade::Side>("side");
  trade.quantity = reader.required<double>("quantity");
  trade.entryDate = reader.required<std::string>("entryDate");
  trade.entryPrice = reader.required<double>("entryPrice");
  // A record with just one of the two exit fields is accepted and then counts as open.
  trade.exitDate = reader.optional<std::string>("exitDate");
  trade.exitPrice = reader.optional<double>("exitPrice");
  out = std::move(trade);
}

} // namespace lv
