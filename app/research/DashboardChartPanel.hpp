// The desk's price chart: the selected chart ticker's candles with a ticker menu and an interval menu.
#pragma once

#include "core/charts/CandlestickChartModel.hpp"

#include <QWidget>

#include <string>
#include <vector>

class QMenu;
class QToolButton;

namespace lv {

class AppCoordinator;
class CandlestickChartView;
class ChartStore;

// The interval choices in menu order.
const std::vector<std::string> &deskChartIntervals();
// The chart's inputs for these candles: the three moving averages, 260 high, linear and log.
CandlestickChartInputs deskChartInputs(std::vector<MarketCandle> candles);

// Works on the application's one chart store, which it observes itself (the coordinator does not
// forward it). A choice writes the store and starts one user-requested chart refresh; the chart is
// handed new inputs only when they differ by value.
class DashboardChartPanel : public QWidget {
  Q_OBJECT
public:
  DashboardChartPanel(ChartStore &chartStore, AppCoordinator &viewModel, QWidget *parent = nullptr);

  void chooseTicker(const std::string &ticker);
  void chooseInterval(const std::string &interval);

  QToolButton *tickerMenu() const { return ticker_; }
  QToolButton *intervalMenu() const { return interval_; }
  CandlestickChartView *chart() const { return chart_; }
  // How often the chart was handed new inputs.
  int chartBuildCount() const { return chartBuilds_; }

private:
  void refresh();
  void refreshTickerItems();

  ChartStore &chartStore_;
  AppCoordinator &viewModel_;
  QToolButton *ticker_ = nullptr;
  QMenu *tickerItems_ = nullptr;
  std::vector<std::string> shownOptions_;
  QToolButton *interval_ = nullptr;
  CandlestickChartView *chart_ = nullptr;
  CandlestickChartInputs shownInputs_;
  bool built_ = false;
  int chartBuilds_ = 0;
};

} // namespace lv
