// Hand-made chart answers, scripted observations and ledgers with positions for the pricing tests.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/portfolio/NativePortfolioPrice.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lv::testing {

// Builds the inputs of the pricing tests at two levels: chartBody writes the JSON text a chart
// request would return, while observation and heldPosition make the finished price and position
// directly. ScriptedQuotes stands in for the price source; its source() hands out a callable that
// logs the request, runs the hook and then looks up the ticker. The function at turns ISO text
// into a Date for these helpers and for the tests, and needs text that parseIso8601 can read.
inline Date at(const char *iso) { return *parseIso8601(iso); }

// The ratio stays as two numbers because the chart JSON carries numerator and denominator
// separately. The date is in Unix seconds.
struct ChartSplitSpec {
  std::int64_t date;
  double numerator;
  double denominator;
};

// A chart answer with the given bar times (Unix seconds) and closes.
inline std::string chartBody(const std::vector<std::int64_t> &times, const std::vector<double> &closes,
                             const std::string &granularity, const std::vector<ChartSplitSpec> &splits = {},
                             const std::string &currency = "USD") {
  // Times and closes are paired by index, so callers pass lists of equal length. Only the volumes
  // are sized here, one per close.
  Json volumes = Json::array();
  for (std::size_t i = 0; i < closes.size(); ++i)
    volumes.push_back(100);
  // Open, high and low repeat the close, so a test has one number per bar to follow.
  Json quote = {{"open", closes}, {"high", closes}, {"low", closes}, {"close", closes}, {"volume", volumes}};
  Json result = {{"meta", {{"currency", currency}, {"exchangeName", "NMS"}, {"instrumentType", "EQUITY"},
                           {"dataGranularity", granularity}}},
                 {"timestamp", times},
                 {"indicators", {{"quote", Json::array({quote})}}}};
  // Without splits the "events" key is left out altogether instead of being written as an empty
  // object.
  if (!splits.empty()) {
    Json events = Json::object();
    // Events are keyed by their date as text, so of two specs with the same date only the later
    // one remains.
    for (const auto &split : splits)
      events[std::to_string(split.date)] = {{"date", split.date},
                                             {"numerator", split.numerator},
                                             {"denominator", split.denominator}};
    result["events"] = {{"splits", events}};
  }
  return Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}}.dump();
}

// The default history begins on 2000-01-03, so a position with an older baseline is not covered.
// Pass std::nullopt as historyStart for an observation that does not know where its history
// begins.
inline NativePortfolioPrice observation(double price, Date observedAt, std::vector<MarketSplit> splits = {},
                                        std::optional<Date> historyStart = at("2000-01-03T14:30:00Z"),
                                        std::optional<double> previousClose = std::nullopt) {
  return NativePortfolioPrice{.price = price,
                              .observedAt = observedAt,
                              .previousClose = previousClose,
                              .splits = std::move(splits),
                              .historyStart = historyStart};
}

// A price source answering from a table of tickers; a missing ticker throws "no quote for T".
// `during` runs before each answer, with the service lock released.
struct ScriptedQuotes {
  std::map<std::string, NativePortfolioPrice> prices;
  // Ticker and intraday flag of each request, in call order.
  std::vector<std::pair<std::string, bool>> asked;
  std::function<void(const std::string &)> during;

  PortfolioQuote source() {
    // The callable keeps a pointer to this object, so the object must outlive it and stay in
    // place. In return, prices and hooks changed later take effect at once.
    return [this](const std::string &ticker, bool intraday) {
      // Logged before the lookup, so a request that ends in the exception is recorded too.
      asked.emplace_back(ticker, intraday);
      if (during)
        during(ticker);
      // The lookup follows the hook, so a hook may still add or replace the price that this
      // request returns.
      const auto found = prices.find(ticker);
      if (found == prices.end())
        throw std::runtime_error("no quote for " + ticker);
      return found->second;
    };
  }
};

// The current price starts equal to the average cost. The split baseline and applied identifiers
// are left unset, so the first reconciliation takes updatedAt as the baseline.
inline NativePortfolioState::Position heldPosition(std::string ticker, double quantity, double averageCost,
                                                   std::string updatedAt = "2024-01-02T00:00:00Z") {
  return NativePortfolioState::Position{.ticker = std::move(ticker),
                                        .quantity = quantity,
                                        .averageCost = averageCost,
                                        .currentPrice = averageCost,
                                        .thesis = "held",
                                        .updatedAt = std::move(updatedAt)};
}

} // namespace lv::testing
