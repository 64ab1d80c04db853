// The web renderer of the Charts screen over the QtWebEngine price chart.
#include "app/chartworkspace/InteractiveChartRenderer.hpp"

#include <memory>
#include <utility>

namespace lv {

// The view is the context object of each connection, so destroying it ends them and drops calls
// still queued. An unset callback is not connected, since invoking an empty std::function would
// throw.
InteractiveChartRenderer::InteractiveChartRenderer(ChartWebCallbacks callbacks, QWidget *parent,
                                                   const InteractiveChartSetup &setup)
    : view_(new InteractiveChartView(setup, parent)) {
  InteractiveChartView *view = view_;
  if (callbacks.onChartClick)
    QObject::connect(view, &InteractiveChartView::chartClicked, view, callbacks.onChartClick, Qt::QueuedConnection);
  if (callbacks.onDrawingEdit)
    QObject::connect(view, &InteractiveChartView::drawingEdited, view, callbacks.onDrawingEdit, Qt::QueuedConnection);
  if (callbacks.onLoadError)
    QObject::connect(
        view, &InteractiveChartView::loadErrorChanged, view,
        [report = callbacks.onLoadError](const std::optional<QString> &error) {
          // The signal's optional may arrive without a value; that is not a failure and is not
          // reported.
          if (error)
            report(error->toStdString());
        },
        Qt::QueuedConnection);
  if (callbacks.onFollowingLive)
    QObject::connect(view, &InteractiveChartView::followingLiveChanged, view, callbacks.onFollowingLive,
                     Qt::QueuedConnection);
}

// The QPointer is null if the parent widget has already destroyed the view. Otherwise the view
// outlives this object until the deferred delete, and queued callbacks may still run in between;
// they hold their own copies and need no renderer.
InteractiveChartRenderer::~InteractiveChartRenderer() {
  if (!view_)
    return;
  // Hidden before it loses its parent, because a widget without one is a top-level window.
  view_->hide();
  view_->setParent(nullptr);
  view_->deleteLater();
}

void InteractiveChartRenderer::setInputs(const ChartWebInputs &inputs) {
  if (!view_)
    return;
  view_->setInputs(interactiveChartInputs(inputs));
}

// Copies field by field, so a new field of ChartWebInputs reaches the view only once it is added
// here too.
InteractiveChartInputs interactiveChartInputs(const ChartWebInputs &inputs) {
  InteractiveChartInputs given;
  given.symbol = inputs.symbol;
  given.interval = inputs.interval;
  given.candles = inputs.candles;
  given.comparisonSymbol = inputs.comparisonSymbol;
  given.comparisonCandles = inputs.comparisonCandles;
  given.indicators = inputs.indicators;
  given.supportLevels = inputs.supportLevels;
  given.trendLines = inputs.trendLines;
  given.fibonacciRetracements = inputs.fibonacciRetracements;
  given.rsiPoints = inputs.rsiPoints;
  given.macdPoints = inputs.macdPoints;
  given.recommendation = inputs.recommendation;
  given.recommendationDecisionDate = inputs.recommendationDecisionDate;
  given.presentation = inputs.presentation;
  given.scale = inputs.scale;
  given.showRecommendationMarkers = inputs.showRecommendationMarkers;
  given.liveQuotePrice = inputs.liveQuotePrice;
  given.scrollToPresentRequest = inputs.scrollToPresentRequest;
  given.studies = inputs.studies;
  given.drawings = inputs.drawings;
  return given;
}

// The setup is captured by value, so the factory can outlive its caller's copy and be called
// repeatedly, each renderer starting from the same setup.
ChartWebRendererFactory interactiveChartRendererFactory(InteractiveChartSetup setup) {
  return [setup](ChartWebCallbacks callbacks, QWidget *parent) -> std::unique_ptr<ChartWebRenderer> {
    return std::make_unique<InteractiveChartRenderer>(std::move(callbacks), parent, setup);
  };
}

} // namespace lv
