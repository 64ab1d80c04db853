// The input of one daily backtest and how often a target allocation restores its weights.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

enum class PortfolioRebalanceFrequency { buyAndHold, monthly, quarterly, daily };

// Every case in its listed order; decoding matches these raw texts exactly.
inline constexpr EnumCase<PortfolioRebalanceFrequency> kPortfolioRebalanceFrequencyCases[] = {
    {PortfolioRebalanceFrequency::buyAndHold, "buy_and_hold"},
    {PortfolioRebalanceFrequency::monthly, "monthly"},
    {PortfolioRebalanceFrequency::quarterly, "quarterly"},
    {PortfolioRebalanceFrequency::daily, "daily"},
};
inline EnumCases<PortfolioRebalanceFrequency> enumCases(PortfolioRebalanceFrequency) {
  return kPortfolioRebalanceFrequencyCases;
}

// "Buy & hold", "Monthly", "Quarterly", "Daily": the rebalance menu and strategy name texts.
std::string_view rebalanceFrequencyLabel(PortfolioRebalanceFrequency frequency);

// The period a session belongs to: the first seven characters of the date for monthly, the year,
// "-Q" and the quarter number for quarterly (a date whose month is not a number is its own key).
std::string rebalancePeriodKey(PortfolioRebalanceFrequency frequency, std::string_view date);

// Whether a replay restores its target weights on `date`, the session after `previousDate`.
// Never for buy-and-hold, always for daily, on a change of period key otherwise.
bool restoresTargetWeights(PortfolioRebalanceFrequency frequency, std::string_view previousDate, std::string_view date);

// The daily backtest's input. Weights are fractions of 1 keyed by ticker; costs as fractions and
// basis points. Encodable and decodable only.
struct BacktestRunRequest {
  std::string strategyScript;
  std::vector<std::string> tickers;
  std::string startDate;
  std::string endDate;
  double initialCapital = 0;
  double commissionRate = 0;
  double slippageBps = 0;
  std::optional<std::map<std::string, double>> targetWeights;
  std::optional<PortfolioRebalanceFrequency> rebalanceFrequency;
};

Json toJson(const BacktestRunRequest &value);
void fromJson(const JsonReader &reader, BacktestRunRequest &out);

} // namespace lv
