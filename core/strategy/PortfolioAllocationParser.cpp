// Target-allocation text to weights: entry checks, basket match and the total.
#include "core/strategy/PortfolioAllocationParser.hpp"

#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/StrategyText.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace lv {
namespace {

std::string listOrNone(const std::vector<std::string> &tickers) {
  if (tickers.empty())
    return "none";
  std::string text;
  for (std::size_t i = 0; i < tickers.size(); ++i)
    text += (i > 0 ? ", " : "") + tickers[i];
  return text;
}

std::string totalMessage(double total) {
  return "Allocation totals " + fixedPointText(total * 100, 4) + "%; it must total exactly 100%.";
}

} // namespace

PortfolioAllocationError::PortfolioAllocationError(Kind kindValue, std::string message)
    : std::runtime_error(std::move(message)), kind(kindValue) {}

PortfolioAllocationError PortfolioAllocationError::malformedToken(std::string entry) {
  PortfolioAllocationError error(Kind::malformedToken, "Allocation entry \"" + entry +
                                                           "\" must use TICKER=WEIGHT, for example AAPL=80, BND=20.");
  error.text = std::move(entry);
  return error;
}

PortfolioAllocationError PortfolioAllocationError::duplicateTicker(std::string ticker) {
  PortfolioAllocationError error(Kind::duplicateTicker, "Allocation contains " + ticker + " more than once.");
  error.text = std::move(ticker);
  return error;
}

PortfolioAllocationError PortfolioAllocationError::invalidWeight(std::string weight) {
  PortfolioAllocationError error(Kind::invalidWeight,
                                 "Allocation weight \"" + weight + "\" must be a positive finite number.");
  error.text = std::move(weight);
  return error;
}

PortfolioAllocationError PortfolioAllocationError::tickerMismatch(std::vector<std::string> missing,
                                                                  std::vector<std::string> unexpected) {
  PortfolioAllocationError error(Kind::tickerMismatch,
                                 "Allocation must match the backtest basket exactly. Missing: " + listOrNone(missing) +
                                     ". Unexpected: " + listOrNone(unexpected) + ".");
  error.missing = std::move(missing);
  error.unexpected = std::move(unexpected);
  return error;
}

PortfolioAllocationError PortfolioAllocationError::invalidTotal(double total) {
  PortfolioAllocationError error(Kind::invalidTotal, totalMessage(total));
  error.total = total;
  return error;
}

std::optional<std::map<std::string, double>> PortfolioAllocationParser::parse(std::string_view text,
                                                                              const std::vector<std::string> &basket) {
  const std::string allocation = trimmed(text);
  if (allocation.empty())
    return std::nullopt;

  std::set<std::string> basketSet;
  for (const auto &ticker : basket)
    basketSet.insert(upperCased(trimmed(ticker)));

  std::map<std::string, double> weights;
  std::vector<std::string> order;
  for (const std::string &piece : splitText(allocation, ',')) {
    const std::string entry = trimmed(piece);
    const std::vector<std::string> sides = splitText(entry, '=');
    if (sides.size() != 2)
      throw PortfolioAllocationError::malformedToken(entry);
    const std::string ticker = upperCased(trimmed(sides[0]));
    const std::string weightText = trimmed(sides[1]);
    if (ticker.empty() || weightText.empty())
      throw PortfolioAllocationError::malformedToken(entry);
    if (weights.contains(ticker))
      throw PortfolioAllocationError::duplicateTicker(ticker);
    const auto weight = parseCLocaleDouble(weightText);
    if (!weight || !std::isfinite(*weight) || !(*weight > 0))
      throw PortfolioAllocationError::invalidWeight(weightText);
    weights.emplace(ticker, *weight);
    order.push_back(ticker);
  }

  std::vector<std::string> missing;
  std::vector<std::string> unexpected;
  for (const auto &ticker : basketSet)
    if (!weights.contains(ticker))
      missing.push_back(ticker);
  for (const auto &[ticker, weight] : weights)
    if (!basketSet.contains(ticker))
      unexpected.push_back(ticker);
  if (!missing.empty() || !unexpected.empty())
    throw PortfolioAllocationError::tickerMismatch(std::move(missing), std::move(unexpected));

  // Summed in entry order, as typed.
  double total = 0;
  for (const auto &ticker : order)
    total += weights.at(ticker);
  double divisor = 0;
  if (std::fabs(total - 100) <= 0.0001)
    divisor = 100;
  else if (std::fabs(total - 1) <= 0.000001)
    divisor = 1;
  else
    throw PortfolioAllocationError::invalidTotal(total > 2 ? total / 100 : total);

  for (auto &[ticker, weight] : weights)
    weight /= divisor;
  return weights;
}

} // namespace lv
