// The Charts screen's canvas: choosing among its three states, the renderers' inputs and the web
// renderer's click and edit paths.
#include "app/chartworkspace/ChartCanvas.hpp"

#include "app/charts/CandlestickChartView.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/IdleTurn.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace lv {

namespace {

constexpr int kWebChartHeight = 560;
constexpr int kNativeChartHeight = 460;

// The capsule behind the following badge.
class FollowingBadge : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const qreal radius = height() / 2.0;
    capsule.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(capsule, black(0.55));
  }
};

QVBoxLayout *canvasColumn(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

} // namespace

ChartFollowLiveControl::ChartFollowLiveControl(std::function<void()> returnToPresent, QWidget *parent)
    : QWidget(parent) {
  auto *stack = new QHBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  badge_ = new FollowingBadge(this);
  badge_->setObjectName(QStringLiteral("chart_following_live"));
  auto *badgeRow = new QHBoxLayout(badge_);
  badgeRow->setContentsMargins(8, 4, 8, 4);
  badgeRow->setSpacing(4);
  badgeRow->addWidget(new SymbolView(QStringLiteral("dot.radiowaves.right"), 11, AppPalette::success,
                                     SymbolWeight::regular, badge_));
  badgeText_ = makeLabel(QString(), systemFont(11, QFont::Normal), AppPalette::success, badge_);
  badgeRow->addWidget(badgeText_);
  stack->addWidget(badge_);

  return_ = new PremiumButton(QStringLiteral("Return to present"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean},
                              this);
  return_->setObjectName(QStringLiteral("chart_return_to_present"));
  return_->setSymbol(QStringLiteral("arrow.right.to.line"));
  return_->setFont(systemFont(12, QFont::DemiBold));
  return_->setToolTip(QStringLiteral("Scroll back to the latest bar and follow new data (End)"));
  // A button's shortcut answers only while the button is shown.
  return_->setShortcut(QKeySequence(Qt::Key_End));
  connect(return_, &QAbstractButton::clicked, this, [action = std::move(returnToPresent)] { action(); });
  stack->addWidget(return_);
  show(true, false);
}

void ChartFollowLiveControl::show(bool following, bool replay) {
  const QString text = replay ? QStringLiteral("Following replay") : QStringLiteral("Following latest bar");
  if (badgeText_->text() != text)
    badgeText_->setText(text);
  badge_->setVisible(following);
  return_->setVisible(!following);
  adjustSize();
}

ChartCanvas::ChartCanvas(AppCoordinator &coordinator, ChartViewState &state, ChartWebRendererFactory webFactory,
                         std::function<void()> stateChanged, QWidget *parent, std::optional<std::string> webRefusal)
    : QWidget(parent), coordinator_(coordinator), viewState_(state), webFactory_(std::move(webFactory)),
      webRefusal_(std::move(webRefusal)), stateChanged_(std::move(stateChanged)) {
  setObjectName(QStringLiteral("chart_canvas"));
  stack_ = canvasColumn(this, 0);
}

ChartCanvas::~ChartCanvas() {
  clear();
  retireWeb();
}

void ChartCanvas::clear() {
  // The web chart outlives the page it sits on: parked hidden on the canvas, its page keeps running.
  if (web_) {
    if (QWidget *widget = web_->widget()) {
      widget->hide();
      widget->setParent(this);
    }
  }
  webPending_ = false;
  ++webPendingGeneration_;
  followLive_ = nullptr;
  native_ = nullptr;
  banner_ = nullptr;
  bannerContent_.reset();
  nativeInputs_ = {};
  delete page_;
  page_ = nullptr;
}

void ChartCanvas::retireWeb() {
  if (!web_)
    return;
  // A renderer may be dropped from inside its own callback: it goes on a later turn.
  if (QWidget *widget = web_->widget()) {
    widget->hide();
    widget->setParent(nullptr);
  }
  auto retired = std::shared_ptr<ChartWebRenderer>(std::move(web_));
  QMetaObject::invokeMethod(
      this, [retired] {}, Qt::QueuedConnection);
  webInputs_.reset();
}

void ChartCanvas::makeWeb() {
  ChartWebCallbacks callbacks;
  QPointer<ChartCanvas> self(this);
  callbacks.onChartClick = [self](const ChartAnchor &anchor) {
    if (self)
      self->handleChartClick(anchor);
  };
  callbacks.onDrawingEdit = [self](const ChartDrawing &drawing) {
    if (self)
      self->handleDrawingEdit(drawing);
  };
  callbacks.onLoadError = [self](const std::string &message) {
    if (!self)
      return;
    self->viewState_.interactiveChartError = message;
    self->stateChanged_();
  };
  callbacks.onFollowingLive = [self](bool following) {
    if (!self || self->viewState_.isFollowingLive == following)
      return;
    self->viewState_.isFollowingLive = following;
    self->stateChanged_();
  };
  webInputs_.reset();
  if (webFactory_)
    web_ = webFactory_(std::move(callbacks), this);
  if (web_)
    web_->widget()->setObjectName(QStringLiteral("chart_web"));
}

void ChartCanvas::prepareWeb() {
  if (web_ || !webFactory_ || viewState_.interactiveChartError ||
      coordinator_.chartStore.chartRenderer() != ChartRenderer::interactive)
    return;
  makeWeb();
  if (web_)
    web_->widget()->hide();
}

void ChartCanvas::refresh() {
  const ChartCanvasState next = chartCanvasState(coordinator_.chartStore, viewState_.interactiveChartError);
  if (!entered_ || next != shown_) {
    enter(next);
    if (shown_ == ChartCanvasState::web && !web_ && !webPending_)
      enter(ChartCanvasState::native);
  }
  switch (shown_) {
  case ChartCanvasState::empty:
    refreshEmpty();
    return;
  case ChartCanvasState::native:
    refreshNative();
    return;
  case ChartCanvasState::web:
    refreshWeb();
    return;
  }
}

void ChartCanvas::enter(ChartCanvasState state) {
  clear();
  entered_ = true;
  shown_ = state;
  page_ = new QWidget(this);
  stack_->addWidget(page_);
  switch (state) {
  case ChartCanvasState::empty: {
    page_->setObjectName(QStringLiteral("chart_empty_state"));
    // The chart's own height from the first frame, so that its candles arriving push nothing below.
    page_->setMinimumHeight(reservedChartHeight());
    QVBoxLayout *column = canvasColumn(page_, 16);
    column->addStretch(1);
    auto *picture = new IllustrationView(QStringLiteral("empty-charts"), QSize(180, 120), page_);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // While the candles load, the web chart's engine and page start out of sight; on an idle turn of
    // their own when the screen itself is being made out of sight.
    if (isVisible()) {
      prepareWeb();
      return;
    }
    startWebOnIdleTurn();
    return;
  }
  case ChartCanvasState::native: {
    retireWeb();
    page_->setObjectName(QStringLiteral("chart_native_page"));
    QVBoxLayout *column = canvasColumn(page_, 12);
    native_ = new CandlestickChartView(*coordinator_.dependencies().wallClock, coordinator_.chartStore.selectedChartScale(),
                                       page_);
    native_->setObjectName(QStringLiteral("chart_native"));
    connect(native_, &CandlestickChartView::hostScaleChosen, this,
            [this](ChartScale scale) { coordinator_.chartStore.selectedChartScale.set(scale); });
    column->addWidget(native_);
    return;
  }
  case ChartCanvasState::web: {
    page_->setObjectName(QStringLiteral("chart_web_page"));
    page_->setFixedHeight(kWebChartHeight);
    canvasColumn(page_, 0);
    // Entered out of sight (ahead of the screen's first visit, say), the chart goes on its page once
    // shown, where it first renders at the size it is seen at; an engine not yet running starts on an
    // idle turn of its own meanwhile. The page holds its place.
    if (webFactory_ && !isVisible()) {
      startWebOnIdleTurn();
      return;
    }
    attachWeb();
    return;
  }
  }
}

void ChartCanvas::startWebOnIdleTurn() {
  webPending_ = true;
  QPointer<ChartCanvas> self(this);
  runOnIdleTurn(*this, [self, generation = webPendingGeneration_] {
    if (self && self->webPendingGeneration_ == generation)
      self->startPendingWeb();
  });
}

void ChartCanvas::startPendingWeb() {
  if (!webPending_)
    return;
  if (shown_ == ChartCanvasState::empty) {
    webPending_ = false;
    prepareWeb();
    return;
  }
  if (!isVisible()) {
    // Still out of sight: the engine and its page start now, parked hidden; the chart goes on its
    // page once shown, where it first renders at the size it is seen at.
    prepareWeb();
    if (web_)
      return;
  }
  webPending_ = false;
  attachWeb();
  // Without a renderer the native chart stands in; with one the page gets its inputs.
  refresh();
}

void ChartCanvas::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Chosen before its idle turn came: the chart is wanted now.
  startPendingWeb();
}

void ChartCanvas::attachWeb() {
  if (!web_)
    makeWeb();
  if (!web_) {
    // Without a web renderer the native chart stands in, as after any web failure.
    viewState_.interactiveChartError = webRefusal_.value_or("The interactive chart is not available in this build.");
    return;
  }
  static_cast<QVBoxLayout *>(page_->layout())->addWidget(web_->widget());
  web_->widget()->show();
  QPointer<ChartCanvas> self(this);
  followLive_ = new ChartFollowLiveControl(
      [self] {
        if (!self)
          return;
        ++self->viewState_.scrollToPresentRequest;
        self->stateChanged_();
      },
      page_);
  followLive_->move(10, 10);
  followLive_->raise();
  // Attached after the page was shown, the control is not shown with it.
  followLive_->QWidget::show();
}

int ChartCanvas::reservedChartHeight() const {
  const bool web = webFactory_ && !viewState_.interactiveChartError &&
                   coordinator_.chartStore.chartRenderer() == ChartRenderer::interactive;
  return web ? kWebChartHeight : kNativeChartHeight;
}

void ChartCanvas::setBanner(std::optional<ChartEmptyContent> content, bool retryLoads) {
  if (content == bannerContent_)
    return;
  delete banner_;
  banner_ = nullptr;
  bannerContent_ = content;
  if (!content)
    return;
  std::function<void()> retry;
  std::optional<QString> retryTitle = QStringLiteral("Retry");
  if (!content->offersRetry) {
    retryTitle.reset();
  } else if (retryLoads) {
    retry = [this] { coordinator_.tasks().spawn(refreshChartData(coordinator_, ChartRefreshReason::userRequested)); };
  } else {
    retry = [this] {
      viewState_.interactiveChartError.reset();
      stateChanged_();
    };
  }
  if (!retryTitle)
    retry = {};
  banner_ = new DegradedBanner(content->title, content->message, content->severity, retryTitle, std::move(retry), page_);
  banner_->setObjectName(retryLoads ? QStringLiteral("chart_empty_banner") : QStringLiteral("chart_fallback_banner"));
  auto *column = static_cast<QVBoxLayout *>(page_->layout());
  if (retryLoads)
    column->insertWidget(column->count() - 1, banner_);
  else
    column->insertWidget(0, banner_);
}

void ChartCanvas::refreshEmpty() {
  setBanner(chartEmptyContent(coordinator_.chartStore, coordinator_.settingsStore.healthStatus()), true);
}

CandlestickChartInputs ChartCanvas::nativeInputsNow() const {
  const ChartStore &chart = coordinator_.chartStore;
  CandlestickChartInputs inputs;
  inputs.candles = chart.displayedChartCandles();
  inputs.indicators = chart.selectedChartIndicators();
  inputs.height = kNativeChartHeight;
  inputs.supportLevels = chart.displayedSupportLevels();
  inputs.trendLines = chart.displayedTrendLines();
  inputs.fibonacciRetracements = chart.displayedFibonacciRetracements();
  inputs.comparisonCandles = chart.displayedComparisonCandles();
  inputs.comparisonSymbol = chart.benchmarkOverlay();
  const auto scales = priceScales();
  inputs.scaleOptions.assign(scales.begin(), scales.end());
  inputs.symbol = chart.selectedChartTicker();
  inputs.equatableScale = chart.selectedChartScale();
  return inputs;
}

void ChartCanvas::refreshNative() {
  if (viewState_.interactiveChartError) {
    setBanner(ChartEmptyContent{QStringLiteral("Interactive chart unavailable"),
                                interactiveFallbackMessage(*viewState_.interactiveChartError),
                                DiagnosticSeverity::warning},
              false);
  } else {
    setBanner(std::nullopt, false);
  }
  CandlestickChartInputs inputs = nativeInputsNow();
  if (nativeInputUpdates_ > 0 && inputs == nativeInputs_ && native_->model().inputs() == nativeInputs_)
    return;
  nativeInputs_ = inputs;
  ++nativeInputUpdates_;
  native_->setHostScale(*inputs.equatableScale);
  native_->setInputs(std::move(inputs));
}

void ChartCanvas::refreshWeb() {
  if (!web_ || webPending_)
    return;
  const ChartStore &chart = coordinator_.chartStore;
  followLive_->show(viewState_.isFollowingLive, chart.replayModeEnabled());
  ChartWebInputs inputs = chartWebInputs(chart, coordinator_.researchStore, viewState_.scrollToPresentRequest, studyMemo_);
  if (webInputs_ == inputs)
    return;
  webInputs_ = inputs;
  web_->setInputs(inputs);
}

void ChartCanvas::handleChartClick(const ChartAnchor &anchor) {
  if (auto refusal = applyChartClick(coordinator_.chartStore, anchor, viewState_.drawingTool, viewState_.drawingDraft,
                                     *coordinator_.dependencies().wallClock))
    viewState_.interactiveChartError = std::move(refusal);
  stateChanged_();
}

void ChartCanvas::handleDrawingEdit(const ChartDrawing &drawing) {
  if (auto refusal = applyDrawingEdit(coordinator_.chartStore, drawing)) {
    viewState_.interactiveChartError = std::move(refusal);
    stateChanged_();
  }
}

} // namespace lv
