// The realtime panel: live quote polling switched on and off, its source, and the chart model's streaming status.
#pragma once

#include "app/settings/SettingsWidgets.hpp"

#include <QWidget>

class QLabel;

namespace lv {

class AppCoordinator;
class ChartStore;
class OptionChip;
class PremiumStatusBanner;

// Keeps no state: it shows the chart store's streaming fields and redraws on the store's changes.
// The switch flips the store's flag and asks the coordinator to restart or pause polling, not waiting.
class RealtimeStreamingPanel : public QWidget {
  Q_OBJECT
public:
  RealtimeStreamingPanel(AppCoordinator &viewModel, ChartStore &chartStore, QWidget *parent = nullptr);

  OptionChip *streamingSwitch() const;
  QLabel *dataSource() const { return dataSource_; }
  PremiumStatusBanner *statusBanner() const;
  // Flips the switch as a press does.
  void toggleStreaming();

private:
  void refresh();

  AppCoordinator &viewModel_;
  ChartStore &chartStore_;
  WidgetSlot *switchSlot_;
  QLabel *dataSource_;
  WidgetSlot *bannerSlot_;
  CoalescedRefresh refresh_;
};

} // namespace lv
