// The Charts screen's frame: section order, the chart column, lifecycle and re-rendering in place.
#include "app/chartworkspace/ChartView.hpp"

#include "app/chartworkspace/ChartCanvas.hpp"
#include "app/chartworkspace/ChartComparisonPanel.hpp"
#include "app/chartworkspace/ChartHeader.hpp"
#include "app/chartworkspace/ChartIndicatorPanel.hpp"
#include "app/chartworkspace/ChartReadouts.hpp"
#include "app/chartworkspace/ChartStudyLibraryView.hpp"
#include "app/chartworkspace/ChartToolsPanel.hpp"
#include "app/chartworkspace/ChartViewValues.hpp"
#include "app/charts/ChartDrawingToolbar.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/ChartStore.hpp"
#include "app/core/ResearchStore.hpp"
#include "app/core/TimerSource.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace lv {

namespace {

// Builds the chart page once, then updates the same widgets in place. Every change in the chart
// store or the research store leads to refresh(), which reads both stores again and passes values
// to the panels. The chosen drawing tool, the draft and the web renderer's error live in one view
// state that the toolbar bindings, canvas and tools panel are given; changes to it come through
// stateChanged(). Showing the screen starts a data load and a one-second replay tick; hiding it
// ends the tick by moving a generation counter on, so a tick already scheduled finds itself stale.
constexpr std::chrono::milliseconds kReplayTick{1000};
// The most width, in pixels, that the chart title may claim as its minimum before a long ticker
// has to wrap.
constexpr int kTitleLineLimit = 320;

QString viewText(const std::string &text) { return QString::fromStdString(text); }

// Keeps the points' order and pairs each date with its value, the form the RSI and MACD panels
// take; no points give an empty list.
IndicatorValues indicatorValues(const std::vector<RollingMetricPoint> &points) {
  IndicatorValues values;
  values.reserve(points.size());
  for (const RollingMetricPoint &point : points)
    values.emplace_back(viewText(point.date), point.value);
  return values;
}

// A null holder gives a layout without a widget, which the caller must add to another layout; the
// slot for the "not current" banner is made that way.
QVBoxLayout *viewColumn(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

} // namespace

// The sections are created from top to bottom, then the stores are connected, and refresh() comes
// last because it uses the widget pointers set here and in buildChartColumn() without checking
// them.
ChartView::ChartView(AppCoordinator &coordinator, QWidget *parent, ChartViewParts parts)
    : QWidget(parent), coordinator_(coordinator), parts_(std::move(parts)) {
  setObjectName(QStringLiteral("chart_view"));
  auto *outer = viewColumn(this, 0);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("chart_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // One vertical page: every section fits the window's width, so nothing scrolls sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);

  auto *content = new QWidget(scroll);
  content->setAutoFillBackground(false);
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(18);
  hero_ = new ChartHeroBar(coordinator_, content);
  stack->addWidget(hero_);
  strip_ = new ChartWatchlistStrip(coordinator_, content);
  stack->addWidget(strip_);

  auto *mainRow = new QHBoxLayout();
  mainRow->setSpacing(18);
  SurfacePanel *chartColumn = glassPanel(buildChartColumn());
  chartColumn->setObjectName(QStringLiteral("chart_column"));
  // Stretch 1 against 0: the chart takes whatever width the fixed 290 pixels of the tools column
  // leave.
  mainRow->addWidget(chartColumn, 1, Qt::AlignTop);
  tools_ = new ChartToolsPanel(coordinator_, state_);
  SurfacePanel *tools = glassPanel(tools_);
  tools->setParent(content);
  tools->setObjectName(QStringLiteral("chart_tools_column"));
  tools->setFixedWidth(290);
  mainRow->addWidget(tools, 0, Qt::AlignTop);
  stack->addLayout(mainRow);

  SurfacePanel *comparison = glassPanel(new ChartComparisonPanel(coordinator_.chartStore, content));
  comparison->setParent(content);
  comparison->setObjectName(QStringLiteral("chart_comparison_panel"));
  stack->addWidget(comparison);
  stack->addWidget(new ChartStudyLibraryView(coordinator_.chartStore, coordinator_, true, content));
  rsiPanel_ = new ChartIndicatorPanel(QStringLiteral("RSI"), AppPalette::ember, content);
  rsiPanel_->setObjectName(QStringLiteral("chart_rsi_panel"));
  stack->addWidget(rsiPanel_);
  macdPanel_ = new ChartIndicatorPanel(QStringLiteral("MACD"), AppPalette::ocean, content);
  macdPanel_->setObjectName(QStringLiteral("chart_macd_panel"));
  stack->addWidget(macdPanel_);
  // Takes up the spare height in a tall window, so that the sections stay together at the top.
  stack->addStretch(1);
  // The scroll area needs the content to have its layout before it is handed over, so this follows
  // the building of the stack.
  scroll->setWidget(content);

  // With this view as the context object, Qt drops both connections when the view is destroyed.
  connect(&coordinator_.chartStore, &ObservableStore::changed, this, [this] { refresh(); });
  connect(&coordinator_.researchStore, &ObservableStore::changed, this, [this] { refresh(); });
  refresh();
}

ChartView::~ChartView() { stopLifecycle(); }

// A timer source given in the coordinator's dependencies wins, so whoever supplies one drives the
// replay tick. Otherwise one is made on first use and kept, so later calls return the same object.
TimerSource &ChartView::timers() {
  if (const auto &shared = coordinator_.dependencies().timers)
    return *shared;
  // The coordinator keeps Qt's timers to itself; ours die with the screen, like its tick.
  if (!ownTimers_)
    ownTimers_ = std::make_unique<QtTimerSource>(*this);
  return *ownTimers_;
}

// Creates the column's widgets and stores them in the members that refresh() fills later. The
// order of the addWidget calls, not of creation, decides what stands above what: the evidence
// strip is made early but added below the canvas.
QWidget *ChartView::buildChartColumn() {
  auto *column = new QWidget(this);
  auto *stack = viewColumn(column, 14);
  // The status line sits beside the title and the evidence strip under the canvas with the other
  // readouts: above the chart there is only what draws on it.
  auto *titleRow = new QHBoxLayout;
  titleRow->setSpacing(12);
  columnTitle_ = new StageSectionTitle(QStringLiteral("Decision Canvas"), QString(), column);
  titleRow->addWidget(columnTitle_, 0, Qt::AlignVCenter);
  columnStatus_ = makeLabel(QString(), AppType::caption(), AppPalette::ocean, column);
  columnStatus_->setObjectName(QStringLiteral("chart_data_status"));
  columnStatus_->setWordWrap(true);
  columnStatus_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The status wraps in what the title leaves; the title keeps its one line.
  columnStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The size hint is ignored above, so this is what keeps the status from being squeezed to
  // nothing beside a wide title.
  columnStatus_->setMinimumWidth(120);
  titleRow->addWidget(columnStatus_, 1, Qt::AlignVCenter);
  stack->addLayout(titleRow);
  handOver_ = makeLabel(QString(), AppType::caption(), AppPalette::ember, column);
  handOver_->setObjectName(QStringLiteral("chart_ticker_handover"));
  // The line contains a watchlist name, so it is shown as typed; markup in the name would
  // otherwise be read as rich text.
  handOver_->setTextFormat(Qt::PlainText);
  handOver_->setWordWrap(true);
  handOver_->hide();
  stack->addWidget(handOver_);
  evidence_ = new ChartEvidenceStrip(column);

  // The toolbar gets callbacks instead of copies: each call reads or writes the store or the view
  // state as it is at that moment.
  ChartDrawingBindings bindings;
  // In replay the toolbar lists and edits only what the cut leaves; the hidden drawings are kept.
  bindings.drawings = [this] { return coordinator_.chartStore.displayedDrawings(); };
  // The toolbar hands back only the drawings it was shown. Those hidden by the replay cut are
  // rejoined from the store's full list; writing the bare list would delete them.
  bindings.setDrawings = [this](std::vector<ChartDrawing> drawings) {
    ChartStore &chart = coordinator_.chartStore;
    chart.interactiveDrawings.set(chart.replayCut().withHidden(chart.interactiveDrawings(), std::move(drawings)));
  };
  bindings.tool = [this] { return state_.drawingTool; };
  bindings.setTool = [this](std::optional<ChartDrawingKind> tool) { state_.drawingTool = tool; };
  bindings.draft = [this] { return state_.drawingDraft; };
  bindings.setDraft = [this](std::optional<ChartAnchor> draft) { state_.drawingDraft = std::move(draft); };
  // The dependencies must hold a wall clock by now, as it is dereferenced here.
  toolbar_ = new ChartDrawingToolbar(std::move(bindings), *coordinator_.dependencies().wallClock, column);
  toolbar_->setObjectName(QStringLiteral("chart_drawing_toolbar"));
  stack->addWidget(toolbar_);

  drawingsNote_ = makeLabel(QStringLiteral("Interactive drawings are preserved; switch to Interactive to display and edit them."),
                            AppType::caption(), QColor(255, 149, 0), column);
  drawingsNote_->setObjectName(QStringLiteral("chart_drawings_note"));
  stack->addWidget(drawingsNote_);

  // An empty layout that holds the place between the drawings note and the canvas, so a banner
  // added later lands directly over the chart.
  notCurrentSlot_ = viewColumn(nullptr, 0);
  stack->addLayout(notCurrentSlot_);
  canvas_ = new ChartCanvas(coordinator_, state_, parts_.webRenderer, [this] { stateChanged(); }, column,
                            parts_.webRefusal);
  stack->addWidget(canvas_);
  stack->addWidget(evidence_);

  // Groups the bar readout, badges and legend so that they disappear together when there is no bar
  // to describe.
  readoutGroup_ = new QWidget(column);
  auto *readouts = viewColumn(readoutGroup_, 14);
  readout_ = new ChartBarReadout(readoutGroup_);
  readouts->addWidget(readout_);
  badges_ = new ChartTagRow(TagStyle::outline, 8, readoutGroup_);
  badges_->setObjectName(QStringLiteral("chart_badges"));
  readouts->addWidget(badges_);
  legend_ = new ChartIndicatorLegend(readoutGroup_);
  readouts->addWidget(legend_);
  stack->addWidget(readoutGroup_);
  recommendations_ = new ChartTagRow(TagStyle::solid, 10, column);
  recommendations_->setObjectName(QStringLiteral("chart_recommendation_strip"));
  stack->addWidget(recommendations_);
  return column;
}

void ChartView::setViewState(ChartViewState state) {
  state_ = std::move(state);
  stateChanged();
}

// refresh() updates the toolbar only when the list of drawings differs, so a new tool or draft
// alone would not show there; hence the explicit call first.
void ChartView::stateChanged() {
  toolbar_->refresh();
  refresh();
}

// Can be called at any time after construction. Texts are compared before they are set, so the
// frequent calls from store changes and replay steps do not lay out unchanged labels again.
void ChartView::refresh() {
  ChartStore &chart = coordinator_.chartStore;
  const ResearchStore &research = coordinator_.researchStore;
  // Switching back to the interactive renderer drops the earlier error, which gives the web chart
  // another try. It has to happen before the canvas refreshes below. On the first call no renderer
  // has been recorded yet, so nothing is cleared.
  if (shownRenderer_ && *shownRenderer_ != chart.chartRenderer() && chart.chartRenderer() == ChartRenderer::interactive)
    state_.interactiveChartError.reset();
  shownRenderer_ = chart.chartRenderer();
  // This is the renderer chosen in the store. A fallback to native drawing after a web error does
  // not make it true.
  const bool native = chart.chartRenderer() == ChartRenderer::native;

  hero_->refresh();
  strip_->refresh();
  const QString subtitle = viewText(chart.selectedChartTicker()) + QStringLiteral(" \u00B7 observed window");
  if (columnTitle_->subtitleLabel()->text() != subtitle) {
    columnTitle_->subtitleLabel()->setText(subtitle);
    // One line beside the status while it is an ordinary ticker's; a very long one may still wrap.
    const int natural = QFontMetrics(columnTitle_->subtitleLabel()->font()).horizontalAdvance(subtitle) + 2;
    // A subtitle 250 pixels wide reserves 252 and stays on one line; one of 400 reserves only 320,
    // which leaves room for the status.
    columnTitle_->setMinimumWidth(std::min(natural, kTitleLineLimit));
  }
  const auto &handOver = chart.tickerHandOver();
  // The notice ends by itself as soon as another ticker is selected, because the ticker it names
  // is then no longer the one shown.
  const bool handedOver = handOver && handOver->shown == chart.selectedChartTicker();
  const QString handOverText = handedOver ? viewText(handOver->left + " left " + handOver->watchlistName + "; showing " +
                                                     handOver->shown)
                                          : QString();
  if (handOver_->text() != handOverText)
    handOver_->setText(handOverText);
  handOver_->setVisible(handedOver);
  const DiagnosticStatus dataStatus = chart.displayedChartDataStatus();
  const QString status = viewText(dataStatus.message);
  if (columnStatus_->text() != status)
    columnStatus_->setText(status);
  styleLabel(columnStatus_, AppType::caption(), bannerTint(dataStatus.severity));

  const std::vector<MarketCandle> shown = chart.displayedChartCandles();
  evidence_->show(chartEvidenceTiles(shown));
  // The last list given to the toolbar is remembered, so store changes that leave the drawings
  // alone do not refresh it.
  if (std::vector<ChartDrawing> drawings = chart.displayedDrawings(); drawings != toolbarDrawings_) {
    toolbarDrawings_ = std::move(drawings);
    toolbar_->refresh();
  }
  // Reads the remembered list, so it must come after the update above.
  drawingsNote_->setVisible(native && !toolbarDrawings_.empty());
  refreshNotCurrent();
  canvas_->refresh();

  // The last bar is read below, which needs at least one candle.
  readoutGroup_->setVisible(!shown.empty());
  if (!shown.empty()) {
    readout_->show(shown.back());
    badges_->show(chartBadges(chart));
  }
  legend_->show(lv::indicatorLegend(chart.selectedChartIndicators()));

  recommendations_->setVisible(chart.showRecommendationMarkers());
  if (chart.showRecommendationMarkers()) {
    auto tags = recommendationContextTags(chart.selectedChartTicker(), chart.benchmarkOverlay(), research.recommendations());
    // The benchmark tag is always there, so a single tag means that no recommendation matched the
    // ticker.
    const QString note = tags.size() == 1
                             ? QStringLiteral("No recommendation markers for ") + viewText(chart.selectedChartTicker())
                             : QString();
    recommendations_->show(std::move(tags), note);
  }

  tools_->refresh();
  rsiPanel_->setVisible(native && chart.selectedChartIndicators().contains(ChartIndicator::rsi));
  // Asks whether the panel would show if this view did. isVisible() would be false during the
  // constructor's refresh and leave the panel unfilled. A hidden panel skips reading its points.
  if (rsiPanel_->isVisibleTo(this))
    rsiPanel_->setValues(indicatorValues(chart.displayedRSIPoints()));
  macdPanel_->setVisible(native && chart.selectedChartIndicators().contains(ChartIndicator::macd));
  if (macdPanel_->isVisibleTo(this))
    macdPanel_->setValues(indicatorValues(chart.displayedMACDPoints()));
}

// Replaces the banner only when its content differs, so an unchanged warning keeps its widget
// through repeated refreshes.
void ChartView::refreshNotCurrent() {
  const std::optional<ChartEmptyContent> content = chartNotCurrentContent(coordinator_.chartStore);
  if (content == notCurrentContent_)
    return;
  notCurrentContent_ = content;
  // Deleting the widget also takes it out of the slot's layout; with no banner yet the pointer is
  // null and nothing happens.
  delete notCurrent_;
  notCurrent_ = nullptr;
  if (!content)
    return;
  notCurrent_ = new DegradedBanner(content->title, content->message, content->severity, QStringLiteral("Retry"),
                                   [this] {
                                     // The retry belongs to the coordinator's tasks and is given
                                     // the coordinator, not this view or the banner, either of
                                     // which may be gone before it ends.
                                     coordinator_.tasks().spawn(
                                         refreshChartData(coordinator_, ChartRefreshReason::userRequested));
                                   },
                                   columnStatus_->parentWidget());
  notCurrent_->setObjectName(QStringLiteral("chart_not_current"));
  notCurrentSlot_->addWidget(notCurrent_);
}

void ChartView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, such as restoring a minimised window, and are
  // no new appearance. The flag prevents a second load and a second chain of ticks.
  if (event->spontaneous() || appeared_)
    return;
  appeared_ = true;
  appearTask_ = coordinator_.tasks().spawn(refreshChartData(coordinator_, ChartRefreshReason::appeared));
  // The first show schedules with generation 1, hiding moves the counter to 2 and the next show
  // uses 3, so a tick still waiting with 1 does nothing.
  scheduleReplayTick(++tickGeneration_);
}

void ChartView::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  // Minimising the window leaves the replay running.
  if (event->spontaneous())
    return;
  stopLifecycle();
}

// The appearing load is left to finish: it fills the shared chart store, which the desk shows too, and
// a return to the screen meanwhile joins it instead of asking the provider again.
void ChartView::stopLifecycle() {
  // Lets the next show start a load and a tick again.
  appeared_ = false;
  ++tickGeneration_;
}

// Each timer fires once and schedules its successor with the same generation, so one chain runs
// per appearance.
void ChartView::scheduleReplayTick(std::uint64_t generation) {
  // A shared timer source can outlive the view, so the callback checks this guarded pointer before
  // it touches any member.
  QPointer<ChartView> self(this);
  timers().schedule(kReplayTick, [self, generation] {
    if (!self || self->tickGeneration_ != generation)
      return;
    // If this step leads to the screen being hidden, the tick scheduled next carries an old
    // generation and ends the chain when it fires.
    self->coordinator_.chartStore.advanceReplayTick();
    self->scheduleReplayTick(generation);
  });
}

} // namespace lv
