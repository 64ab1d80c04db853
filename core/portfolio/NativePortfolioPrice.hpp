// One observed price of a ticker, and the price source the portfolio service reads it from.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// Never stored. historyStart absent (only for prices made by hand) turns off the coverage check
// of split reconciliation.
struct NativePortfolioPrice {
  double price = 0;                      // USD per share, close of the latest bar
  Date observedAt{};                     // start of that bar
  std::optional<double> previousClose;   // second-to-last daily close
  std::vector<MarketSplit> splits;       // the daily answer's, ascending
  std::optional<Date> historyStart;      // start of the first daily bar
};

// (ticker, intraday) -> observation. Intraday asks for the last five-minute bar. It is called with
// the service lock released, so it may call the service itself.
using PortfolioQuote = std::function<NativePortfolioPrice(const std::string &ticker, bool intraday)>;

} // namespace lv
