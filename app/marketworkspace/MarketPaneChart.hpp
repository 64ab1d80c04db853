// The chart surface of a workspace pane: the web chart in the application, a scripted one in tests.
#pragma once

#include "app/webchart/InteractiveChartPayload.hpp"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lv {

// What the surface reports, each on the GUI thread.
struct MarketPaneChartCallbacks {
  std::function<void(const ChartAnchor &)> onChartClick;
  std::function<void(const ChartDrawing &)> onDrawingEdit;
  std::function<void(const ChartSyncEvent &)> onSync; // the chart's visible range and crosshair
  std::function<void(const std::optional<QString> &)> onLoadError;
  std::function<void(bool)> onFollowingLive;
};

class MarketPaneChart {
public:
  virtual ~MarketPaneChart() = default;
  // Owned by the parent it was made with.
  virtual QWidget *widget() = 0;
  // Unchanged inputs cost the surface nothing.
  virtual void setInputs(const InteractiveChartInputs &inputs) = 0;
};

using MarketPaneChartFactory =
    std::function<std::unique_ptr<MarketPaneChart>(MarketPaneChartCallbacks callbacks, QWidget *parent)>;

// The web chart view behind the surface seam.
MarketPaneChartFactory webMarketPaneChartFactory();

} // namespace lv
