// The bar replay panel of the tools column: transport, position slider, speed menu and the replay
// trade simulator with its results. It owns no state and no timer: it shows the chart store's
// replay and the screen's one-second tick plays it.
#pragma once

#include "core/charts/ChartReplayTrade.hpp"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QMenu;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class ChartIconButton;
class ChartStatusLine;
class DegradedBanner;
class LabeledMetric;
class PremiumButton;
class PremiumTextField;

class BarReplayPanel final : public QWidget {
  Q_OBJECT
public:
  explicit BarReplayPanel(AppCoordinator &coordinator, QWidget *parent = nullptr);
  // Re-reads the store; the quantity field keeps its text and cursor while it matches.
  void refresh();

  ChartStatusLine *replayStatus() const { return replayStatus_; }
  ChartStatusLine *tradeStatus() const { return tradeStatus_; }
  DegradedBanner *unavailableBanner() const { return unavailable_; }
  QWidget *controls() const { return controls_; }
  ChartIconButton *playButton() const { return play_; }
  QSlider *slider() const { return slider_; }
  QToolButton *speedMenu() const { return speed_; }
  QLabel *dateLabel() const { return date_; }
  PremiumTextField *quantityField() const { return quantity_; }
  // Closed, Open, Total, Win.
  const std::vector<LabeledMetric *> &metrics() const { return metrics_; }
  QLabel *emptyTradesLabel() const { return noTrades_; }
  // The shown trade rows, oldest first.
  const std::vector<QWidget *> &tradeRows() const { return tradeRows_; }

private:
  void buildControls();
  void refreshTrades();
  void placeTrade(bool isLong);
  void closeTrade();
  void setSpeed(int speed);

  AppCoordinator &coordinator_;
  ChartStatusLine *replayStatus_;
  DegradedBanner *unavailable_;
  QWidget *controls_;
  ChartIconButton *play_ = nullptr;
  QSlider *slider_ = nullptr;
  QLabel *date_ = nullptr;
  QToolButton *speed_ = nullptr;
  QLabel *speedText_ = nullptr;
  QMenu *speedItems_ = nullptr;
  ChartStatusLine *tradeStatus_ = nullptr;
  PremiumTextField *quantity_ = nullptr;
  std::vector<LabeledMetric *> metrics_;
  QLabel *noTrades_ = nullptr;
  QVBoxLayout *tradeList_ = nullptr;
  std::vector<QWidget *> tradeRows_;
  std::vector<ChartReplayTrade> shownTrades_;
  double shownUnrealized_ = 0;
};

} // namespace lv
