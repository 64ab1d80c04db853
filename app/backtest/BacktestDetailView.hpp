// The saved-backtest screen: exit actions, the hero with its tiles and frozen-inputs banner, the chart
// panel and a trade log of at most 30 rows sorted by date, ticker or P&L.
#pragma once

#include "app/backtest/BacktestResultTexts.hpp"
#include "core/backtest/BacktestSummary.hpp"

#include <QScrollArea>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace lv {

class BacktestChartView;
class KitTimer;

inline constexpr std::size_t kBacktestDetailTradeRows = 30;

// "Backtest inputs frozen · PASS" with its row count and hash prefix, or the "NOT TESTED" form.
struct BacktestSnapshotBanner {
  QString title;
  QString subtitle;
  bool passed = false;
  QString objectName;
};
BacktestSnapshotBanner backtestSnapshotBanner(const BacktestSummary &backtest);

// One trade row's texts, printf-style with a full stop whatever the locale.
struct BacktestTradeRowTexts {
  QString date; // the exit date, or the entry date while it is empty
  QString ticker;
  QString side; // upper case
  bool sideIsLong = false; // only the exact text "long"
  QString quantity;
  QString pnl;
  bool pnlGain = false;
  QString returnPct;
  bool returnGain = false;
};
BacktestTradeRowTexts backtestTradeRowTexts(const BacktestTrade &trade);

// An empty action is not offered; with neither, there is no exit row.
class BacktestDetailView : public QScrollArea {
  Q_OBJECT

public:
  BacktestDetailView(BacktestSummary backtest, std::optional<BacktestSummary> comparison,
                     std::function<void()> onBackToRun, std::function<void()> onImportToPortfolio, KitTimer &timer,
                     QWidget *parent = nullptr);
  BacktestDetailView(BacktestSummary backtest, std::optional<BacktestSummary> comparison,
                     std::function<void()> onBackToRun, std::function<void()> onImportToPortfolio,
                     QWidget *parent = nullptr);

  const BacktestSummary &backtest() const { return backtest_; }
  BacktestTradeSort sortColumn() const { return sortColumn_; }
  bool ascending() const { return ascending_; }
  // The column already sorted by flips its direction; a new column starts descending.
  void pressSort(BacktestTradeSort column);
  // The trades the log shows, in order: at most 30.
  std::vector<BacktestTrade> shownTrades() const;
  BacktestChartView *chartView() const { return chart_; }

protected:
  bool viewportEvent(QEvent *event) override;

private:
  void rebuildTradeTable();
  // Narrower than the cards with their side margins, the margins give way so no card's right edge
  // lies under the scroll bar.
  void fitSideMargins();

  BacktestSummary backtest_;
  std::function<void()> onBackToRun_;
  std::function<void()> onImportToPortfolio_;
  BacktestTradeSort sortColumn_ = BacktestTradeSort::exitDate;
  bool ascending_ = false;
  QVBoxLayout *column_ = nullptr;
  BacktestChartView *chart_ = nullptr;
  QWidget *tradeTable_ = nullptr;
};

} // namespace lv
