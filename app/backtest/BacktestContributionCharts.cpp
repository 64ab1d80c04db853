// The ticker contribution and agent influence bars under the backtest charts: the first six entries.
#include "app/backtest/BacktestContributionCharts.hpp"

#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "core/foundation/Fmt.hpp"

#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Builds two horizontal bar sections, ticker contributions and agent influence, each with a title,
// a canvas and a spoken description. Every make function derives the bars and the accessible label
// from the same list and hands both to contributionSection, which assembles the widgets. Bars and
// label share one row limit and the same name helpers, so what is read out matches what is drawn.
constexpr int kContributionChartHeight = 140;

// Takes entries from the front in the order given, without sorting: 9 entries give 6, 4 give 4,
// none gives 0. A template, because the two lists hold different types.
template <typename Entry> std::size_t drawnContributionCount(const std::vector<Entry> &entries) {
  return std::min(entries.size(), kBacktestContributionRows);
}

// For display only, "risk_manager" becomes "risk manager"; the bar keeps the raw id as its
// identifier.
QString agentDisplayName(const std::string &agentID) {
  return QString::fromStdString(agentID).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// Shared by the bar's annotation and the accessible label, so both show the same rounding. The
// value is passed on unscaled, already as a percentage.
QString contributionText(double value, std::string_view locale) {
  return QString::fromStdString(Fmt::signedPercent(value, 2, locale));
}

// The section belongs to `parent`, and the label and canvas belong to the section. `name`
// identifies the section, and the canvas adds "_bars" to it.
QWidget *contributionSection(const QString &title, HorizontalBarChart chart, const QString &accessible,
                             const QString &name, QWidget *parent) {
  auto *section = new QWidget(parent);
  section->setObjectName(name);
  auto *column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(makeLabel(title, systemFont(14, QFont::DemiBold), AppPalette::ice, section));
  // The height handed over is the same for one bar as for six.
  auto *canvas = new HorizontalBarChartCanvas(std::move(chart), kContributionChartHeight, section);
  canvas->setObjectName(name + QStringLiteral("_bars"));
  canvas->setAccessibleName(accessible);
  column->addWidget(canvas);
  return section;
}

} // namespace

HorizontalBarChart contributionBars(const std::vector<BacktestContribution> &contributions, std::string_view locale) {
  HorizontalBarChart chart;
  for (std::size_t i = 0; i < drawnContributionCount(contributions); ++i) {
    const auto &entry = contributions[i];
    chart.add({QString::fromStdString(entry.id), QString::fromStdString(entry.ticker), entry.contributionReturn,
               entry.contributionReturn >= 0 ? DataColor::positive() : DataColor::negative(),
               contributionText(entry.contributionReturn, locale), QStringLiteral("Contribution"),
               QStringLiteral("Ticker")});
  }
  return chart;
}

// These bars carry no annotation text of their own and switch on the chart's value labels instead.
// One colour serves all, since influence is not split into gain and loss here.
HorizontalBarChart agentInfluenceBars(const std::vector<BacktestAgentContribution> &agents) {
  HorizontalBarChart chart;
  chart.valueLabels = true;
  for (std::size_t i = 0; i < drawnContributionCount(agents); ++i)
    chart.add({QString::fromStdString(agents[i].agentID), agentDisplayName(agents[i].agentID), agents[i].influenceScore,
               DataColor::baseline(), std::nullopt, QStringLiteral("Influence"), QStringLiteral("Agent")});
  return chart;
}

QString contributionAccessibleLabel(const std::vector<BacktestContribution> &contributions, std::string_view locale) {
  QStringList items;
  for (std::size_t i = 0; i < drawnContributionCount(contributions); ++i)
    items << QString::fromStdString(contributions[i].ticker) + QLatin1Char(' ') +
                 contributionText(contributions[i].contributionReturn, locale);
  return QStringLiteral("Ticker contribution chart. ") + items.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// The score is a fraction, so it is multiplied by 100 for the text: 0.46 reads "46%", while the
// bar itself is drawn from 0.46.
QString agentInfluenceAccessibleLabel(const std::vector<BacktestAgentContribution> &agents) {
  QStringList items;
  for (std::size_t i = 0; i < drawnContributionCount(agents); ++i)
    items << agentDisplayName(agents[i].agentID) + QLatin1Char(' ') +
                 QString::fromStdString(Fmt::percentValue(agents[i].influenceScore * 100, 0));
  return QStringLiteral("Agent influence chart. ") + items.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// Passes no locale, so the annotations and the spoken text both fall back to the process locale.
QWidget *makeContributionChart(const std::vector<BacktestContribution> &contributions, QWidget *parent) {
  return contributionSection(QStringLiteral("Contribution By Ticker"), contributionBars(contributions),
                             contributionAccessibleLabel(contributions), QStringLiteral("backtest_contribution_chart"),
                             parent);
}

QWidget *makeAgentContributionChart(const std::vector<BacktestAgentContribution> &agents, QWidget *parent) {
  return contributionSection(QStringLiteral("Agent Influence"), agentInfluenceBars(agents),
                             agentInfluenceAccessibleLabel(agents),
                             QStringLiteral("backtest_agent_contribution_chart"), parent);
}

} // namespace lv
