// The web chart view as a workspace pane's chart surface.
#include "app/marketworkspace/MarketPaneChart.hpp"

#include "app/webchart/InteractiveChartView.hpp"

#include <QPointer>

#include <utility>

namespace lv {

namespace {

class WebMarketPaneChart final : public MarketPaneChart {
public:
  WebMarketPaneChart(MarketPaneChartCallbacks callbacks, QWidget *parent) : view_(new InteractiveChartView(parent)) {
    InteractiveChartView *view = view_;
    view->setObjectName(QStringLiteral("market_pane_chart"));
    // The view emits in a later turn than the page's message, so these may change the pane at once.
    if (callbacks.onChartClick)
      QObject::connect(view, &InteractiveChartView::chartClicked, view, callbacks.onChartClick);
    if (callbacks.onDrawingEdit)
      QObject::connect(view, &InteractiveChartView::drawingEdited, view, callbacks.onDrawingEdit);
    if (callbacks.onSync)
      QObject::connect(view, &InteractiveChartView::syncReported, view, callbacks.onSync);
    if (callbacks.onLoadError)
      QObject::connect(view, &InteractiveChartView::loadErrorChanged, view, callbacks.onLoadError);
    if (callbacks.onFollowingLive)
      QObject::connect(view, &InteractiveChartView::followingLiveChanged, view, callbacks.onFollowingLive);
  }

  QWidget *widget() override { return view_; }
  void setInputs(const InteractiveChartInputs &inputs) override {
    if (view_)
      view_->setInputs(inputs);
  }

private:
  QPointer<InteractiveChartView> view_;
};

} // namespace

MarketPaneChartFactory webMarketPaneChartFactory() {
  return [](MarketPaneChartCallbacks callbacks, QWidget *parent) -> std::unique_ptr<MarketPaneChart> {
    return std::make_unique<WebMarketPaneChart>(std::move(callbacks), parent);
  };
}

} // namespace lv
