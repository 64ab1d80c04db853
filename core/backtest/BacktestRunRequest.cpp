// JSON form of the backtest request and the rebalance calendar of a target allocation.
#include "core/backtest/BacktestRunRequest.hpp"

#include "core/foundation/JsonKit.hpp"

#include <charconv>

namespace lv {

std::string_view rebalanceFrequencyLabel(PortfolioRebalanceFrequency frequency) {
  switch (frequency) {
  case PortfolioRebalanceFrequency::buyAndHold:
    return "Buy & hold";
  case PortfolioRebalanceFrequency::monthly:
    return "Monthly";
  case PortfolioRebalanceFrequency::quarterly:
    return "Quarterly";
  case PortfolioRebalanceFrequency::daily:
    return "Daily";
  }
  return {};
}

namespace {

std::string quarterKey(std::string_view date) {
  const auto firstDash = date.find('-');
  if (firstDash == std::string_view::npos)
    return std::string(date);
  const std::string_view year = date.substr(0, firstDash);
  std::string_view month = date.substr(firstDash + 1);
  month = month.substr(0, month.find('-'));
  int number = 0;
  const auto [end, error] = std::from_chars(month.data(), month.data() + month.size(), number);
  if (month.empty() || error != std::errc() || end != month.data() + month.size())
    return std::string(date);
  return std::string(year) + "-Q" + std::to_string((number - 1) / 3 + 1);
}

} // namespace

std::string rebalancePeriodKey(PortfolioRebalanceFrequency frequency, std::string_view date) {
  switch (frequency) {
  case PortfolioRebalanceFrequency::buyAndHold:
  case PortfolioRebalanceFrequency::daily:
    return std::string(date);
  case PortfolioRebalanceFrequency::monthly:
    return std::string(date.substr(0, 7));
  case PortfolioRebalanceFrequency::quarterly:
    return quarterKey(date);
  }
  return std::string(date);
}

bool restoresTargetWeights(PortfolioRebalanceFrequency frequency, std::string_view previousDate,
                           std::string_view date) {
  switch (frequency) {
  case PortfolioRebalanceFrequency::buyAndHold:
    return false;
  case PortfolioRebalanceFrequency::daily:
    return true;
  case PortfolioRebalanceFrequency::monthly:
  case PortfolioRebalanceFrequency::quarterly:
    return rebalancePeriodKey(frequency, previousDate) != rebalancePeriodKey(frequency, date);
  }
  return false;
}

Json toJson(const BacktestRunRequest &value) {
  return JsonObjectWriter()
      .field("strategyScript", value.strategyScript)
      .field("tickers", value.tickers)
      .field("startDate", value.startDate)
      .field("endDate", value.endDate)
      .field("initialCapital", value.initialCapital)
      .field("commissionRate", value.commissionRate)
      .field("slippageBps", value.slippageBps)
      .field("targetWeights", value.targetWeights)
      .field("rebalanceFrequency", value.rebalanceFrequency)
      .done();
}

void fromJson(const JsonReader &reader, BacktestRunRequest &out) {
  out.strategyScript = reader.required<std::string>("strategyScript");
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.startDate = reader.required<std::string>("startDate");
  out.endDate = reader.required<std::string>("endDate");
  out.initialCapital = reader.required<double>("initialCapital");
  out.commissionRate = reader.required<double>("commissionRate");
  out.slippageBps = reader.required<double>("slippageBps");
  out.targetWeights = reader.optional<std::map<std::string, double>>("targetWeights");
  out.rebalanceFrequency = reader.optional<PortfolioRebalanceFrequency>("rebalanceFrequency");
}

} // namespace lv
