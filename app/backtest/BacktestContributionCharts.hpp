// The ticker contribution and agent influence bars under the backtest charts: the first six entries.
#pragma once

#include "app/charts/ChartHorizontalBars.hpp"
#include "core/backtest/BacktestComponents.hpp"

#include <QString>

#include <string_view>
#include <vector>

class QWidget;

namespace lv {

inline constexpr std::size_t kBacktestContributionRows = 6;

// Bars from each contribution's return, green from zero up, red below (and when not a number),
// annotated with the signed percent; `locale` empty: the process locale.
HorizontalBarChart contributionBars(const std::vector<BacktestContribution> &contributions,
                                    std::string_view locale = {});
// Bars from each agent's influence fraction, rows named by the agent id with "_" as spaces.
HorizontalBarChart agentInfluenceBars(const std::vector<BacktestAgentContribution> &agents);

// "Ticker contribution chart. AAPL +1.20%, MSFT -0.40%."
QString contributionAccessibleLabel(const std::vector<BacktestContribution> &contributions,
                                    std::string_view locale = {});
// "Agent influence chart. risk manager 46%." with the whole percent printed unlocalised.
QString agentInfluenceAccessibleLabel(const std::vector<BacktestAgentContribution> &agents);

QWidget *makeContributionChart(const std::vector<BacktestContribution> &contributions, QWidget *parent);
QWidget *makeAgentContributionChart(const std::vector<BacktestAgentContribution> &agents, QWidget *parent);

} // namespace lv
