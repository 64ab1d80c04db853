// The web chart view as a workspace pane's chart surface.
#include "app/marketworkspace/MarketPaneChart.hpp"

#include "app/webchart/InteractiveChartView.hpp"
#include "app/webchart/WebEngineReadiness.hpp"

#include <QLabel>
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

// Where the web engine cannot run: the reason in the chart's place, and no engine started.
class RefusedMarketPaneChart final : public MarketPaneChart {
public:
  RefusedMarketPaneChart(const std::string &reason, QWidget *parent) : label_(new QLabel(parent)) {
    label_->setObjectName(QStringLiteral("market_pane_chart_refused"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setText(QString::fromStdString(reason));
  }

  QWidget *widget() override { return label_; }
  void setInputs(const InteractiveChartInputs &) override {}

private:
  QPointer<QLabel> label_;
};

} // namespace

MarketPaneChartFactory webMarketPaneChartFactory() {
  return [](MarketPaneChartCallbacks callbacks, QWidget *parent) -> std::unique_ptr<MarketPaneChart> {
    if (const std::optional<std::string> &refusal = processWebEngineRefusal())
      return std::make_unique<RefusedMarketPaneChart>(*refusal, parent);
    return std::make_unique<WebMarketPaneChart>(std::move(callbacks), parent);
  };
}

} // namespace lv
