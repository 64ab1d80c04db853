// A market workspace pane: its record's editor, its own chart data and replay, its chart surface.
#include "app/marketworkspace/MarketWorkspacePane.hpp"

#include "app/charts/ChartDrawingToolbar.hpp"
#include "app/core/ChartStore.hpp"
#include "app/core/TimerSource.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "core/charts/ChartStudyEngine.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/FailureText.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/Text.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace lv {

namespace {

// Runs one chart pane around a record held behind a binding, keeping controls, candle loads,
// replay and chart in step with it. Control changes go through edit(), which writes the record and
// calls observe(); that compares it with the last seen copy, reloads on a new ticker or interval,
// renders and then reports. Loads run off the GUI thread and return as queued calls, where a
// generation number and a cancel token drop stale answers. Store changes also end in render(),
// which recomputes studies first because drawings, replay strip and chart read the candles cached
// there.
constexpr std::chrono::milliseconds kReplayTick{1000};
// Passed to both candle requests, so the pane's ticker and its benchmark ask for the same span at
// each interval.
constexpr std::int64_t kPaneHistoryDays = 365;

// The picker's index is used directly as an index here, so both must keep the same order.
const char *const kIntervals[] = {"5m", "1h", "1d", "1wk"};

struct PresentationChoice {
  ChartPresentation presentation;
  const char *title;
};
// Picker index equals row index: a choice is read by index, while render() searches the rows by
// value to select one.
const PresentationChoice kPresentations[] = {{ChartPresentation::candles, "Candles"},
                                             {ChartPresentation::bars, "Bars"},
                                             {ChartPresentation::line, "Line"},
                                             {ChartPresentation::area, "Area"},
                                             {ChartPresentation::baseline, "Baseline"}};

struct ScaleChoice {
  ChartScale scale;
  const char *title;
};
const ScaleChoice kScales[] = {{ChartScale::linear, "Linear"},
                               {ChartScale::log, "Log"},
                               {ChartScale::percent, "Percent"},
                               {ChartScale::indexed, "Indexed"}};

QString paneText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel *plainLabel(const QString &name, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A fixed-width picker of `titles` added to `row`; `chosen` gets the index of each choice made.
template <typename Chosen>
QComboBox *addPanePicker(QLayout *row, const char *objectName, const char *accessibleName, int width,
                         const QStringList &titles, Chosen chosen) {
  auto *picker = new QComboBox(row->parentWidget());
  picker->setObjectName(QString::fromLatin1(objectName));
  picker->setAccessibleName(QString::fromLatin1(accessibleName));
  picker->setFixedWidth(width);
  picker->addItems(titles);
  // The picker is its own context object, so the connection ends with it. Index -1 means no
  // selection and is dropped, which lets the callbacks index their tables without a check.
  QObject::connect(picker, &QComboBox::currentIndexChanged, picker, [chosen](int index) {
    if (index >= 0)
      chosen(index);
  });
  row->addWidget(picker);
  return picker;
}

QPushButton *paneButton(const QString &title, const QString &name, QWidget *parent) {
  auto *button = new QPushButton(mnemonicSafe(title), parent);
  button->setObjectName(name);
  return button;
}

std::vector<ChartStudyConfig> enabledStudies(const std::vector<ChartStudyConfig> &studies) {
  std::vector<ChartStudyConfig> enabled;
  std::copy_if(studies.begin(), studies.end(), std::back_inserter(enabled),
               [](const ChartStudyConfig &study) { return study.enabled; });
  return enabled;
}

} // namespace

// The widgets and the chart must all exist before the first render(), which writes to them. No
// candles are requested here; that waits for the first showEvent().
MarketWorkspacePane::MarketWorkspacePane(MarketPaneBinding binding, MarketPaneCallbacks callbacks,
                                         const MarketWorkspaceServices &services, QWidget *parent)
    : QWidget(parent), binding_(std::move(binding)), callbacks_(std::move(callbacks)), services_(services),
      store_(std::make_unique<ChartStore>(*services_.paneSession)), seen_(binding_.get()) {
  setObjectName(QStringLiteral("market_pane"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#market_pane { background: rgba(0, 0, 0, 51); border-radius: 8px; }"));
  // Shared ownership, because each fetch job copies this pointer and may still be running when the
  // pane is gone.
  if (services_.settings)
    market_ = std::make_shared<NativeMarketDataService>(*services_.http, *services_.wallClock, *services_.steadyClock,
                                                        *services_.settings);
  else
    market_ = std::make_shared<NativeMarketDataService>(*services_.http, *services_.wallClock, *services_.steadyClock);

  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(8, 8, 8, 8);
  stack->setSpacing(6);
  stack->addWidget(buildHeader());

  drawingsToggle_ = new QToolButton(this);
  drawingsToggle_->setObjectName(QStringLiteral("pane_drawings_toggle"));
  drawingsToggle_->setText(QStringLiteral("Drawings"));
  drawingsToggle_->setCheckable(true);
  drawingsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  drawingsToggle_->setArrowType(Qt::RightArrow);
  drawingsToggle_->setAutoRaise(true);
  stack->addWidget(drawingsToggle_);
  // The toolbar works through these functions: drawings live in the pane's record, while the tool
  // and the half-made draft live in the pane, where chartClicked() reads and changes the same
  // values.
  ChartDrawingBindings bindings;
  bindings.drawings = [this] { return binding_.get().drawings; };
  bindings.setDrawings = [this](std::vector<ChartDrawing> drawings) {
    edit([&](MarketPaneConfiguration &pane) { pane.drawings = std::move(drawings); }, PaneDrawingChange::user);
  };
  bindings.tool = [this] { return drawingTool_; };
  bindings.setTool = [this](std::optional<ChartDrawingKind> tool) { drawingTool_ = tool; };
  bindings.draft = [this] { return drawingDraft_; };
  bindings.setDraft = [this](std::optional<ChartAnchor> draft) { drawingDraft_ = std::move(draft); };
  toolbar_ = new ChartDrawingToolbar(std::move(bindings), *services_.wallClock, this);
  toolbar_->setObjectName(QStringLiteral("pane_drawing_toolbar"));
  toolbar_->setVisible(false);
  stack->addWidget(toolbar_);
  connect(drawingsToggle_, &QToolButton::toggled, this, [this](bool open) {
    drawingsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    toolbar_->setVisible(open);
  });

  errorLine_ = plainLabel(QStringLiteral("pane_error"), this);
  errorLine_->setWordWrap(true);
  errorLine_->setStyleSheet(QStringLiteral("color: #ff453a; font-size: 11px;"));
  errorLine_->setVisible(false);
  stack->addWidget(errorLine_);
  stack->addWidget(buildReplayStrip());
  studyLines_ = new QVBoxLayout();
  studyLines_->setSpacing(2);
  stack->addLayout(studyLines_);
  statusLine_ = plainLabel(QStringLiteral("pane_status"), this);
  statusLine_->setStyleSheet(QStringLiteral("color: palette(placeholder-text); font-size: 10px;"));
  stack->addWidget(statusLine_);

  MarketPaneChartCallbacks chartCallbacks;
  chartCallbacks.onChartClick = [this](const ChartAnchor &anchor) { chartClicked(anchor); };
  chartCallbacks.onDrawingEdit = [this](const ChartDrawing &drawing) { drawingEdited(drawing); };
  // The event is rebuilt under this pane's id. render() compares that source later, so a pane does
  // not feed its own event back to its chart.
  chartCallbacks.onSync = [this](const ChartSyncEvent &reported) {
    if (callbacks_.onEvent)
      callbacks_.onEvent(ChartSyncEvent::make(binding_.get().id, reported.from, reported.to, reported.crosshair));
  };
  // An empty report leaves the error line as it is, since that line also carries load and drawing
  // failures.
  chartCallbacks.onLoadError = [this](const std::optional<QString> &failure) {
    if (failure)
      setError(failure->toStdString());
  };
  chartCallbacks.onFollowingLive = [this](bool following) { following_ = following; };
  // One branch returns by value, so the conditional yields a temporary; the const reference keeps
  // it alive to the end of the constructor. A factory given in the services takes precedence over
  // the web chart.
  const MarketPaneChartFactory &factory = services_.chart ? services_.chart : webMarketPaneChartFactory();
  chart_ = factory(std::move(chartCallbacks), this);
  chart_->widget()->setMinimumHeight(120);
  stack->addWidget(chart_->widget(), 1);

  // Connected after the chart is made, because render() hands it new inputs on each store change.
  connect(store_.get(), &ObservableStore::changed, this, [this] { render(); });
  setDense(false);
  render();
}

// Raising the tick generation makes a pending replay tick return without acting, and cancelling
// the token tells a running fetch its answer is no longer wanted.
MarketWorkspacePane::~MarketWorkspacePane() {
  ++tickGeneration_;
  cancelLoad();
  // The chart widget outlives the members it reports into; it must report nothing more.
  if (QWidget *chart = chart_->widget()) // gone already when the application's end took the web views
    QObject::disconnect(chart, nullptr, nullptr, nullptr);
}

QWidget *MarketWorkspacePane::buildHeader() {
  auto *header = new QWidget(this);
  // Three panes share a row of the smallest window: the controls wrap rather than widen the pane.
  auto *row = new WrappingRowLayout(6, 6, header);
  row->setContentsMargins(0, 0, 0, 0);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  header->setSizePolicy(policy);

  tickerField_ = new QLineEdit(header);
  tickerField_->setObjectName(QStringLiteral("pane_ticker"));
  tickerField_->setPlaceholderText(QStringLiteral("Ticker"));
  tickerField_->setFixedWidth(70);
  connect(tickerField_, &QLineEdit::returnPressed, this, [this] { submitTicker(); });
  row->addWidget(tickerField_);

  QStringList intervals;
  for (const char *interval : kIntervals)
    intervals.push_back(QString::fromLatin1(interval));
  intervalPicker_ = addPanePicker(row, "pane_interval", "Interval", 60, intervals, [this](int index) {
    const std::string interval = kIntervals[index];
    edit([&](MarketPaneConfiguration &pane) { pane.interval = interval; }, PaneDrawingChange::user);
  });

  QStringList presentations;
  for (const PresentationChoice &choice : kPresentations)
    presentations.push_back(QString::fromLatin1(choice.title));
  // Type and scale changes take the same path as the interval, but observe() sees no new ticker or
  // interval and just renders, without a fetch.
  presentationPicker_ = addPanePicker(row, "pane_presentation", "Type", 86, presentations, [this](int index) {
    edit([&](MarketPaneConfiguration &pane) { pane.presentation = kPresentations[index].presentation; },
         PaneDrawingChange::user);
  });

  QStringList scales;
  for (const ScaleChoice &choice : kScales)
    scales.push_back(QString::fromLatin1(choice.title));
  scalePicker_ = addPanePicker(row, "pane_scale", "Scale", 80, scales, [this](int index) {
    edit([&](MarketPaneConfiguration &pane) { pane.scale = kScales[index].scale; }, PaneDrawingChange::user);
  });

  studiesButton_ = paneButton(QStringLiteral("Studies"), QStringLiteral("pane_studies"), header);
  studiesButton_->setEnabled(static_cast<bool>(services_.studyLibrary));
  connect(studiesButton_, &QPushButton::clicked, this, [this] { openStudies(); });
  row->addWidget(studiesButton_);

  presentButton_ = paneButton(QStringLiteral("\u21A6"), QStringLiteral("pane_present"), header);
  presentButton_->setToolTip(QStringLiteral("Return to present"));
  // A growing number instead of a flag: a second press still makes the inputs differ from the last
  // ones, so the chart can tell a new request from an old one.
  connect(presentButton_, &QPushButton::clicked, this, [this] {
    ++present_;
    render();
  });
  row->addWidget(presentButton_);
  return header;
}

// The play, step and slider controls act on the store alone, and the strip follows when the
// store's change runs render(). The Live button also renders itself, since the return-to-present
// count is a member of the pane and not of the store.
QWidget *MarketWorkspacePane::buildReplayStrip() {
  replayStrip_ = new QWidget(this);
  replayStrip_->setObjectName(QStringLiteral("pane_replay_strip"));
  auto *row = new QHBoxLayout(replayStrip_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  playButton_ = paneButton(QStringLiteral("Replay"), QStringLiteral("pane_replay_play"), replayStrip_);
  connect(playButton_, &QPushButton::clicked, this, [this] { store_->toggleReplayPlayback(); });
  row->addWidget(playButton_);
  stepButton_ = paneButton(QStringLiteral("Step"), QStringLiteral("pane_replay_step"), replayStrip_);
  connect(stepButton_, &QPushButton::clicked, this, [this] { store_->stepReplayForward(); });
  row->addWidget(stepButton_);
  replaySlider_ = new QSlider(Qt::Horizontal, replayStrip_);
  replaySlider_->setObjectName(QStringLiteral("pane_replay_slider"));
  replaySlider_->setSingleStep(1);
  // This signal also fires for values set in code, which is why renderReplayStrip() blocks it
  // while it moves the slider.
  connect(replaySlider_, &QSlider::valueChanged, this, [this](int value) { store_->seekReplay(value); });
  row->addWidget(replaySlider_, 1);
  replayDate_ = plainLabel(QStringLiteral("pane_replay_date"), replayStrip_);
  replayDate_->setStyleSheet(QStringLiteral("font-size: 10px;"));
  row->addWidget(replayDate_);
  liveButton_ = paneButton(QStringLiteral("Live"), QStringLiteral("pane_replay_live"), replayStrip_);
  connect(liveButton_, &QPushButton::clicked, this, [this] {
    store_->returnReplayToLive();
    ++present_;
    render();
  });
  row->addWidget(liveButton_);
  return replayStrip_;
}

// The change is applied to a copy and written back in one go, so the binding never holds a
// half-made edit. observe() then reads the record again instead of trusting the copy.
void MarketWorkspacePane::edit(const std::function<void(MarketPaneConfiguration &)> &change, PaneDrawingChange origin) {
  MarketPaneConfiguration pane = binding_.get();
  change(pane);
  binding_.set(std::move(pane));
  observe(origin);
}

// For a record that was changed outside edit(). The origin travels with a drawings change, so the
// receiver can tell it from one the user made in this pane.
void MarketWorkspacePane::configurationChanged() { observe(PaneDrawingChange::window); }

// Finds what changed by comparing the record with seen_, so the comparisons must come before seen_
// is replaced. Going from 1h to 1d sets both flags; a new ticker alone sets just the reload.
void MarketWorkspacePane::observe(PaneDrawingChange origin) {
  MarketPaneConfiguration current = binding_.get();
  const bool reload = current.ticker != seen_.ticker || current.interval != seen_.interval;
  const bool intervalChanged = current.interval != seen_.interval;
  std::optional<std::vector<ChartDrawing>> previousDrawings;
  // Moving out of seen_ is fine here because the next statement overwrites it. The old list is
  // kept for the report at the end.
  if (current.drawings != seen_.drawings)
    previousDrawings = std::move(seen_.drawings);
  seen_ = current;
  if (previousDrawings)
    toolbar_->refresh();
  // A hidden pane just notes the change; showEvent() loads whatever the record holds when the pane
  // appears.
  if (reload && appeared_)
    load();
  render();
  // Reports last: the window may write the record again from them, which observes afresh.
  if (intervalChanged && callbacks_.onInterval)
    callbacks_.onInterval(current.interval);
  if (previousDrawings && callbacks_.onDrawingsChange)
    callbacks_.onDrawingsChange(*previousDrawings, current.drawings, origin);
}

// Typed "abc" is stored as "ABC". The record is written before the symbol is reported, and
// submitting the same ticker again starts no load but is still reported.
void MarketWorkspacePane::submitTicker() {
  const std::string ticker = upperCased(tickerField_->text().toStdString());
  edit([&](MarketPaneConfiguration &pane) { pane.ticker = ticker; }, PaneDrawingChange::user);
  if (callbacks_.onSymbol)
    callbacks_.onSymbol(ticker);
}

// A click without a chosen tool does nothing. Otherwise the toolbar's click logic works on copies
// of the record, tool and draft, and whatever it left in them is written back even when it throws.
void MarketWorkspacePane::chartClicked(const ChartAnchor &anchor) {
  if (!drawingTool_)
    return;
  MarketPaneConfiguration copy = binding_.get();
  std::optional<ChartDrawingKind> tool = drawingTool_;
  std::optional<ChartAnchor> draft = drawingDraft_;
  std::optional<std::string> failure;
  try {
    ChartDrawingToolbar::click(anchor, tool, draft, copy.drawings, copy.ticker, *services_.wallClock);
  } catch (const std::exception &error) {
    failure = error.what();
  }
  // Tool and draft are stored before the edit, because observe() may refresh the toolbar, which
  // reads them through its bindings.
  drawingTool_ = tool;
  drawingDraft_ = draft;
  edit([&](MarketPaneConfiguration &pane) { pane = std::move(copy); }, PaneDrawingChange::user);
  // Needed as well as the refresh in observe(), which happens just when the drawings differ: a
  // click that changed the tool or draft alone would leave the toolbar stale.
  toolbar_->refresh();
  if (failure)
    setError(std::move(failure));
}

// Takes over a drawing that was changed on the chart. An invalid one is refused with its error
// shown; one whose id is unknown or whose stored copy is locked is dropped without a message.
void MarketWorkspacePane::drawingEdited(const ChartDrawing &drawing) {
  try {
    drawing.validate();
  } catch (const std::exception &error) {
    setError(std::string(error.what()));
    return;
  }
  const std::vector<ChartDrawing> drawings = binding_.get().drawings;
  const auto target = std::find_if(drawings.begin(), drawings.end(),
                                   [&](const ChartDrawing &held) { return held.id == drawing.id && !held.locked; });
  if (target == drawings.end())
    return;
  // The position is carried over, not the iterator: edit() works on its own copy of the record,
  // where an iterator into this list would mean nothing.
  const auto position = target - drawings.begin();
  edit([&](MarketPaneConfiguration &pane) { pane.drawings[static_cast<std::size_t>(position)] = drawing; },
       PaneDrawingChange::user);
}

void MarketWorkspacePane::openStudies() {
  if (!services_.studyLibrary)
    return;
  // The library edits the store's selection, so that must first hold this pane's studies;
  // otherwise closing the sheet would write an unrelated selection into the record.
  store_->selectedStudies.set(binding_.get().studies);
  auto *sheet = new QDialog(this);
  sheet->setObjectName(QStringLiteral("pane_study_sheet"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setFixedSize(900, 650);
  auto *column = new QVBoxLayout(sheet);
  column->addWidget(services_.studyLibrary(*store_, sheet));
  // However the sheet closes, the library's selection becomes the pane's studies.
  connect(sheet, &QDialog::finished, this, [this] {
    const std::vector<ChartStudyConfig> chosen = store_->selectedStudies();
    edit([&](MarketPaneConfiguration &pane) { pane.studies = chosen; }, PaneDrawingChange::user);
  });
  // open() returns at once, so the result is picked up in the finished handler above and not after
  // this call.
  sheet->open();
}

// The text is kept as well as shown, because render() compares it with the load status to avoid
// showing the same failure twice.
void MarketWorkspacePane::setError(std::optional<std::string> error) {
  error_ = std::move(error);
  errorLine_->setVisible(error_.has_value());
  errorLine_->setText(error_ ? paneText(*error_) : QString());
}

void MarketWorkspacePane::setEvent(const std::optional<ChartSyncEvent> &event) {
  event_ = event;
  render();
}

void MarketWorkspacePane::setDense(bool dense) {
  dense_ = dense;
  // Dense: one line; otherwise up to two.
  statusLine_->setWordWrap(!dense);
  // With a line spacing of 14 this allows 16 pixels when dense and 30 otherwise; the extra 2 are
  // slack.
  statusLine_->setMaximumHeight(statusLine_->fontMetrics().lineSpacing() * (dense ? 1 : 2) + 2);
}

// A layout whose height does not depend on its width answers -1, and then its plain minimum height
// is used.
int MarketWorkspacePane::leastHeight(int width) const {
  const int least = layout()->totalMinimumHeightForWidth(width);
  return least >= 0 ? least : layout()->totalMinimumSize().height();
}

// ---- loading ----

void MarketWorkspacePane::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, such as a restored window, and must not fetch
  // the candles again.
  if (event->spontaneous() || appeared_)
    return;
  appeared_ = true;
  load();
  // A new generation ends a tick chain left from an earlier showing, so two chains never advance
  // the replay together.
  scheduleReplayTick(++tickGeneration_);
}

void MarketWorkspacePane::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  if (event->spontaneous())
    return;
  // Clearing this makes the next showing load again. The tick chain and the running load are
  // stopped with it.
  appeared_ = false;
  ++tickGeneration_;
  cancelLoad();
}

// The cancelled token stays in place, so isCurrent() keeps refusing late answers until load()
// makes a new one.
void MarketWorkspacePane::cancelLoad() {
  if (loadToken_)
    loadToken_->cancel();
}

// Both tests are needed: the number refuses the answers of an earlier load, and the token refuses
// those of the latest load when the pane was hidden and no newer load has begun.
bool MarketWorkspacePane::isCurrent(std::uint64_t generation) const {
  return generation == generation_ && loadToken_ && !loadToken_->isCancelled();
}

// Starts over for the record's ticker and interval. The new generation and token must be set
// before fetch(), which copies the token into its job.
void MarketWorkspacePane::load() {
  cancelLoad();
  const std::uint64_t generation = ++generation_;
  loadToken_ = std::make_shared<CancelToken>();
  const MarketPaneConfiguration pane = binding_.get();
  tickerField_->setText(paneText(pane.ticker));
  store_->selectedChartTicker.set(pane.ticker);
  store_->selectedChartInterval.set(pane.interval);
  store_->beginChartLoad(true);
  fetch(pane.ticker, pane.interval,
        [this, generation](std::optional<MarketCandlesResponse> response, std::optional<std::string> failure) {
          if (!isCurrent(generation))
            return;
          if (failure) {
            // The load is over: its loading line must not stand under the failure.
            const std::string text = *failure;
            // Comes before the status is set: that change runs render(), which hides the status
            // line if the error already holds the same text.
            setError(std::move(failure));
            store_->chartDataStatus.set({DiagnosticSeverity::error, text});
            return;
          }
          // Without a failure the response is set, as fetch() delivers one or the other. The
          // benchmark follows only now, under the same generation, so a newer load stops both
          // halves.
          store_->applyChartResponse(*response);
          requestBenchmark(generation);
        });
}

void MarketWorkspacePane::requestBenchmark(std::uint64_t generation) {
  const MarketPaneConfiguration pane = binding_.get();
  fetch(pane.benchmark, pane.interval,
        [this, generation, benchmark = pane.benchmark](std::optional<MarketCandlesResponse> response,
                                                       std::optional<std::string> failure) {
          if (!isCurrent(generation))
            return;
          if (failure) {
            // The pane's own candles loaded: the failure is the comparison's, and says so.
            setError("Compare " + benchmark + " unavailable: " + *failure);
            return;
          }
          store_->comparisonCandles.set(std::move(response->candles));
          // Cleared when both requests have succeeded, so an older error stays visible while a new
          // load is still running.
          setError(std::nullopt);
        });
}

// Runs one candle request off the GUI thread and calls deliver on the GUI thread, with either a
// response or a failure text. If the pane is gone by then, deliver is not called.
void MarketWorkspacePane::fetch(
    std::string ticker, std::string interval,
    std::function<void(std::optional<MarketCandlesResponse>, std::optional<std::string>)> deliver) {
  QPointer<MarketWorkspacePane> self(this);
  // The job holds what it uses, so a pane closed meanwhile frees nothing under it.
  runOffGuiThread(services_, [self, deliver = std::move(deliver), market = market_, http = services_.http,
                              wall = services_.wallClock, steady = services_.steadyClock, token = loadToken_,
                              ticker = std::move(ticker), interval = std::move(interval)] {
    std::optional<MarketCandlesResponse> response;
    std::optional<std::string> failure;
    try {
      response = market->candles(ticker, interval, kPaneHistoryDays, token.get());
    } catch (...) {
      // Everything thrown becomes a text here, so nothing escapes the job. If a cancelled request
      // ends this way, the callers' isCurrent() check drops it.
      failure = failureText(std::current_exception());
    }
    // Posted to the application object because the pane may be gone. The pointer to the pane is
    // tested in the queued call, on the thread where the pane is destroyed, so it cannot vanish
    // between test and use.
    QMetaObject::invokeMethod(
        qApp,
        [self, deliver, response = std::move(response), failure = std::move(failure)]() mutable {
          if (self)
            deliver(std::move(response), std::move(failure));
        },
        Qt::QueuedConnection);
  });
}

// The pane's own timer source is made on first use, and just when the services bring none.
TimerSource &MarketWorkspacePane::timers() {
  if (services_.timers)
    return *services_.timers;
  if (!ownTimers_)
    ownTimers_ = std::make_unique<QtTimerSource>(*this);
  return *ownTimers_;
}

// Each tick schedules the next, playing or not, until the generation moves on. Shown, hidden and
// shown again gives 1, 2, 3: a tick still carrying 1 finds 3 and stops.
void MarketWorkspacePane::scheduleReplayTick(std::uint64_t generation) {
  QPointer<MarketWorkspacePane> self(this);
  timers().schedule(kReplayTick, [self, generation] {
    if (!self || self->tickGeneration_ != generation)
      return;
    self->store_->advanceReplayTick();
    self->scheduleReplayTick(generation);
  });
}

// ---- rendering ----

void MarketWorkspacePane::recomputeStudies() {
  std::vector<ChartStudyConfig> studies = enabledStudies(seen_.studies);
  std::vector<MarketCandle> candles = store_->displayedChartCandles();
  std::vector<MarketCandle> comparison = store_->displayedComparisonCandles();
  // render() runs on many changes that leave these inputs alone, so equal inputs keep the earlier
  // series and messages. The cached candles also serve the drawings, the replay date and the
  // chart.
  if (studies == studiesInput_ && candles == candlesInput_ && comparison == comparisonInput_)
    return;
  studiesInput_ = std::move(studies);
  candlesInput_ = std::move(candles);
  comparisonInput_ = std::move(comparison);
  series_.clear();
  studyMessages_.clear();
  for (const ChartStudyConfig &study : studiesInput_) {
    // Caught per study: one that fails leaves a message under its title, and the others are still
    // calculated.
    try {
      ChartStudyResult result = ChartStudyEngine::calculate(study, candlesInput_, comparisonInput_);
      series_.insert(series_.end(), std::make_move_iterator(result.series.begin()),
                     std::make_move_iterator(result.series.end()));
      studyMessages_.insert(studyMessages_.end(), result.notes.begin(), result.notes.end());
    } catch (const std::exception &error) {
      studyMessages_.push_back(std::string(title(study.kind)) + ": " + error.what());
    }
  }
  // takeAt() hands over the layout item but not its widget, so both must be deleted or the old
  // labels would stay on the pane.
  while (QLayoutItem *item = studyLines_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const std::string &message : studyMessages_) {
    QLabel *line = plainLabel(QStringLiteral("pane_study_message"), this);
    line->setStyleSheet(QStringLiteral("color: #ff9f0a; font-size: 10px;"));
    line->setText(paneText(message));
    studyLines_->addWidget(line);
  }
}

void MarketWorkspacePane::recomputeDrawings() {
  // No cursor means live. In replay it is the last shown candle's date, or an empty string when
  // there is none, which keeps replay without candles distinct from live. The candles come from
  // recomputeStudies(), which must have run first.
  std::optional<std::string> cursor;
  if (store_->replayModeEnabled()) {
    const std::vector<MarketCandle> &shown = candlesInput_;
    cursor = shown.empty() ? std::string() : shown.back().date;
  }
  if (cursor == drawingsCursor_ && seen_.drawings == drawingsInput_ && seen_.ticker == drawingsTicker_)
    return;
  drawingsCursor_ = cursor;
  drawingsInput_ = seen_.drawings;
  drawingsTicker_ = seen_.ticker;
  visibleDrawings_ = ChartDrawing::renderable(drawingsInput_, drawingsTicker_, drawingsCursor_);
}

void MarketWorkspacePane::renderReplayStrip() {
  // Counts the full loaded list and not the part shown in replay, so the slider's range does not
  // shrink with the cursor.
  const int count = static_cast<int>(store_->chartCandles().size());
  replayStrip_->setVisible(count >= 2);
  playButton_->setText(store_->replayIsPlaying() ? QStringLiteral("Pause") : QStringLiteral("Replay"));
  const bool replaying = store_->replayModeEnabled();
  replaySlider_->setVisible(replaying);
  replayDate_->setVisible(replaying);
  liveButton_->setVisible(replaying);
  {
    // Without the blocker, setting the value would call seekReplay() and so change the store from
    // inside a render. 120 candles give the range 0 to 119, and none give 0 to 0.
    const QSignalBlocker quiet(replaySlider_);
    replaySlider_->setRange(0, std::max(0, count - 1));
    replaySlider_->setValue(store_->replayCursorIndex());
  }
  // The cursor's date as every other date reads, not the provider's stamp (a full ISO time for daily bars).
  replayDate_->setText(candlesInput_.empty() ? QString() : paneText(Fmt::shortDate(candlesInput_.back().date)));
}

// Brings the whole pane in line with seen_ and the store. The pickers are set with their signals
// blocked, since a reported index would come back through edit() as if the user had chosen it.
void MarketWorkspacePane::render() {
  {
    const QSignalBlocker quietInterval(intervalPicker_);
    // An interval missing from the list gives index -1: the picker goes blank while the record
    // keeps its value.
    intervalPicker_->setCurrentIndex(intervalPicker_->findText(paneText(seen_.interval)));
    const QSignalBlocker quietPresentation(presentationPicker_);
    // A record without a presentation is shown as candles, without writing that choice into the
    // record.
    const ChartPresentation presentation = seen_.presentation.value_or(ChartPresentation::candles);
    for (int i = 0; i < static_cast<int>(std::size(kPresentations)); ++i)
      if (kPresentations[i].presentation == presentation)
        presentationPicker_->setCurrentIndex(i);
    const QSignalBlocker quietScale(scalePicker_);
    for (int i = 0; i < static_cast<int>(std::size(kScales)); ++i)
      if (kScales[i].scale == seen_.scale)
        scalePicker_->setCurrentIndex(i);
  }
  recomputeStudies();
  recomputeDrawings();
  renderReplayStrip();
  // In replay the load's line counts the candles the pane draws.
  const DiagnosticStatus shown = store_->displayedChartDataStatus();
  const QString status = paneText(shown.message);
  if (statusLine_->text() != status)
    statusLine_->setText(status);
  // A failed load's status is its error, already on the error line.
  statusLine_->setVisible(!(error_ && shown.severity == DiagnosticSeverity::error && shown.message == *error_));

  InteractiveChartInputs inputs;
  inputs.symbol = seen_.ticker;
  inputs.interval = seen_.interval;
  inputs.candles = candlesInput_;
  inputs.comparisonSymbol = seen_.benchmark;
  inputs.comparisonCandles = comparisonInput_;
  inputs.presentation = seen_.presentation.value_or(ChartPresentation::candles);
  inputs.scale = seen_.scale;
  inputs.showRecommendationMarkers = false;
  inputs.scrollToPresentRequest = present_;
  inputs.studies = series_;
  inputs.drawings = visibleDrawings_;
  // An event that came from this pane is left out, or the chart would be told to follow its own
  // range and crosshair.
  if (event_ && event_->source != seen_.id)
    inputs.syncEvent = event_;
  // The complete inputs are passed each time, and the surface has to work out what changed.
  chart_->setInputs(inputs);
}

} // namespace lv
