// The backtest panel's fixed sections: header, the two rows of metric tiles and the frozen validation.
#pragma once

#include <QString>

#include <string_view>
#include <vector>

class QWidget;

namespace lv {

struct BacktestSummary;
struct WalkForwardValidationReport;

struct BacktestPanelTile {
  QString label;
  QString value;
  QString help; // empty: the tile has no tooltip

  bool operator==(const BacktestPanelTile &) const = default;
};

// Return, Benchmark, Alpha, Sharpe, Sortino in the locale's formats (`locale` empty: the process's).
std::vector<BacktestPanelTile> backtestReturnTiles(const BacktestSummary &summary, std::string_view locale = {});
// Drawdown, DD Date (left out for an empty date), Hit Rate, Volatility, Gross Exp., Net Exp.
std::vector<BacktestPanelTile> backtestRiskTiles(const BacktestSummary &summary, std::string_view locale = {});
// Folds, Positive alpha, Median alpha, Median Sharpe, Worst stressed alpha, Cost stress.
std::vector<BacktestPanelTile> walkForwardTiles(const WalkForwardValidationReport &report,
                                                std::string_view locale = {});
// "<id>: train through <end> · test <start>–<end> · alpha <a> · stressed <s>", one per fold.
std::vector<QString> walkForwardFoldLines(const WalkForwardValidationReport &report, std::string_view locale = {});

// Strategy name, the note in at most two lines and "Benchmark: " with its name.
QWidget *makeBacktestPanelHeader(const BacktestSummary &summary, QWidget *parent);
// A centred row of compact tiles 12 apart, each with a help text wrapped in its tooltip.
QWidget *makeBacktestTileRow(const std::vector<BacktestPanelTile> &tiles, QWidget *parent);
// The frozen out-of-sample panel; its status tag is green only for exactly "PASS".
QWidget *makeWalkForwardPanel(const WalkForwardValidationReport &report, QWidget *parent);

} // namespace lv
