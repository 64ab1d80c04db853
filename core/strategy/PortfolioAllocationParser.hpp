// Parses a typed target allocation ("AAPL=60, MSFT=40") against the backtest basket.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// what() is the message the user sees after "Backtest failed: ".
class PortfolioAllocationError : public std::runtime_error {
public:
  enum class Kind { malformedToken, duplicateTicker, invalidWeight, tickerMismatch, invalidTotal };

  static PortfolioAllocationError malformedToken(std::string entry);
  static PortfolioAllocationError duplicateTicker(std::string ticker);
  static PortfolioAllocationError invalidWeight(std::string weight);
  static PortfolioAllocationError tickerMismatch(std::vector<std::string> missing, std::vector<std::string> unexpected);
  static PortfolioAllocationError invalidTotal(double total);

  Kind kind;
  std::string text;                    // the entry, ticker or weight text
  std::vector<std::string> missing;    // tickerMismatch
  std::vector<std::string> unexpected; // tickerMismatch
  double total = 0;                    // invalidTotal, as a fraction (0.9 shows as 90.0000%)

  bool operator==(const PortfolioAllocationError &other) const {
    return kind == other.kind && text == other.text && missing == other.missing && unexpected == other.unexpected &&
           total == other.total;
  }

private:
  PortfolioAllocationError(Kind kind, std::string message);
};

namespace PortfolioAllocationParser {

// Ticker (upper case) to weight as a fraction of 1, keyed by exactly the basket's tickers.
// Nothing for blank text; throws PortfolioAllocationError on the first problem.
std::optional<std::map<std::string, double>> parse(std::string_view text, const std::vector<std::string> &basket);

} // namespace PortfolioAllocationParser

} // namespace lv
