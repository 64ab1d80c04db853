// The Charts screen's web renderer: the QtWebEngine price chart behind the canvas's renderer seam.
#pragma once

#include "app/chartworkspace/ChartWebRenderer.hpp"
#include "app/webchart/InteractiveChartView.hpp"

#include <QPointer>

namespace lv {

// Hands each render to the view as its inputs (no sync: the screen takes no part in workspace
// synchronisation) and passes its clicks, edits, failures and follow-live changes on, each in a
// later turn of the event loop.
class InteractiveChartRenderer final : public ChartWebRenderer {
public:
  InteractiveChartRenderer(ChartWebCallbacks callbacks, QWidget *parent,
                           const InteractiveChartSetup &setup = InteractiveChartSetup{});
  // The view leaves the canvas at once and is deleted on a later turn, so that a renderer may be
  // dropped from inside one of its own callbacks.
  ~InteractiveChartRenderer() override;

  QWidget *widget() override { return view_; }
  void setInputs(const ChartWebInputs &inputs) override;
  InteractiveChartView *view() const { return view_; }

private:
  QPointer<InteractiveChartView> view_;
};

// The web chart's inputs for one render of the screen.
InteractiveChartInputs interactiveChartInputs(const ChartWebInputs &inputs);

// The factory ChartView is given in the application.
ChartWebRendererFactory interactiveChartRendererFactory(InteractiveChartSetup setup = InteractiveChartSetup{});

} // namespace lv
