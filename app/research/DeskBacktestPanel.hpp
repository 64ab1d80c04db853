// The desk's backtest panel (allocation, rebalance menu, run button and the last result) and its
// alerts panel (the first cards of the latest run's alerts).
#pragma once

#include "core/research/ResearchRequestRecords.hpp"

#include <QToolButton>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class BacktestChartView;
class DegradedBanner;
class PremiumButton;
class PremiumStatusBanner;
class PremiumTextField;
enum class PortfolioRebalanceFrequency;

// True when nothing but whitespace and newlines is left of the allocation text.
bool isBlankAllocation(const std::string &allocation);
// "Validation Running", else "Run Strategy Validation" for a blank allocation, else "Run Portfolio Replay".
QString backtestRunTitle(bool running, const std::string &allocation);

// "Rebalance" over a chip with the stored frequency and a chevron; a pull-down of the four choices.
class RebalanceMenuButton : public QToolButton {
  Q_OBJECT
public:
  explicit RebalanceMenuButton(QWidget *parent = nullptr);
  void setFrequency(PortfolioRebalanceFrequency frequency);
  QLabel *valueLabel() const { return value_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

signals:
  void frequencyChosen(PortfolioRebalanceFrequency frequency);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QLabel *value_;
};

// Reads the research store on refresh() and changes only what differs. The allocation field is never
// written while it has focus, and the result chart is made only once reveal() says it came into view.
class DeskBacktestPanel : public QWidget {
  Q_OBJECT
public:
  explicit DeskBacktestPanel(AppCoordinator &coordinator, QWidget *parent = nullptr);

  // Returns how many result views were made or handed new inputs.
  int refresh();
  // The panel came into view: the chart may be made from now on. Returns as refresh() does.
  int reveal();
  bool isRevealed() const { return revealed_; }

  PremiumTextField *allocationField() const { return allocation_; }
  RebalanceMenuButton *rebalanceMenu() const { return rebalance_; }
  PremiumButton *runButton() const { return run_; }
  // Null until the chart is due and the panel has been revealed.
  BacktestChartView *chartView() const { return chart_; }
  PremiumStatusBanner *notTestedBanner() const { return banner_; }
  // The last validation's failure, whole; null when the last attempt did not fail or one is running.
  DegradedBanner *failureBanner() const { return failure_; }

private:
  int refreshResult();
  void refreshFailure();

  AppCoordinator &coordinator_;
  bool revealed_ = false;
  PremiumTextField *allocation_ = nullptr;
  RebalanceMenuButton *rebalance_ = nullptr;
  PremiumButton *run_ = nullptr;
  QVBoxLayout *resultSlot_ = nullptr;
  BacktestChartView *chart_ = nullptr;
  PremiumStatusBanner *banner_ = nullptr;
  DegradedBanner *failure_ = nullptr;
  QString shownFailure_;
};

// "Alerts" over the first four alerts as cards, or "No structured alerts yet.".
class DeskAlertsPanel : public QWidget {
  Q_OBJECT
public:
  explicit DeskAlertsPanel(QWidget *parent = nullptr);
  // Equal first four alerts change nothing; returns 1 when the cards were made again, else 0.
  int setAlerts(const std::vector<AlertItem> &alerts);
  const std::vector<AlertItem> &shownAlerts() const { return shown_; }
  QLabel *emptyLabel() const { return empty_; }

private:
  std::optional<std::vector<AlertItem>> shownOnce_;
  std::vector<AlertItem> shown_;
  QVBoxLayout *cards_ = nullptr;
  QLabel *empty_ = nullptr;
};

} // namespace lv
