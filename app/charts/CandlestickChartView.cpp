// The native price renderer: one symbol's candles on our own chart layer, with its warnings and notes.
#include "app/charts/CandlestickChartView.hpp"

#include "app/charts/CandlestickChartCanvas.hpp"
#include "app/charts/CandlestickChartHover.hpp"
#include "app/charts/CandlestickChartPainter.hpp"
#include "app/charts/ChartExports.hpp"
#include "app/charts/ChartRangeSelector.hpp"
#include "app/charts/ChartTooltipView.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/KitTimer.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <cmath>

namespace lv {

namespace {

// Builds the chart widget and keeps it in step with its model. Setters and selector signals change
// the model and then call refresh(), which copies the model's state into the selector, the warning
// and note lines, the scroll bar and the canvas. Scrolling takes a shorter path in both
// directions: the bar writes the model's scroll position, and a scroll on the canvas moves the
// bar. Hover changes touch only the tooltip card, which floats over the chart area outside the
// layouts. Candles are prepared on the first showing, and until then a progress page stands in
// place of the canvas.
constexpr int kScrollBarHeight = 6;
// The scroll bar counts in minutes, so decades of history fit its integer range.
constexpr double kScrollBarUnitSeconds = 60;

QString viewText(const std::string &text) { return QString::fromStdString(text); }

} // namespace

// Whether a host scale was given is fixed here for the widget's lifetime, and it decides later
// whether chooseScale() emits and setHostScale() acts. The timer has to be set before the body
// runs, because the hover object takes it by reference.
CandlestickChartView::CandlestickChartView(const WallClock &clock, std::optional<ChartScale> hostScale, QWidget *parent,
                                           KitTimer *timer)
    : QWidget(parent), model_(clock, hostScale.value_or(ChartScale::linear)), hasHostScale_(hostScale.has_value()),
      timer_(timer ? timer : &systemKitTimer()) {
  // Seeding the inputs matters beyond the model's starting scale: setInputs() copies
  // equatableScale back out of the model's inputs when there is a host scale, so it needs a value
  // to carry over.
  if (hostScale) {
    CandlestickChartInputs inputs;
    inputs.equatableScale = hostScale;
    model_.setInputs(std::move(inputs));
  }
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(12);
  rebuildSelector();

  chartArea_ = new QWidget(this);
  chartArea_->setObjectName(QStringLiteral("native_chart_preparing"));
  chartArea_->setAccessibleName(QStringLiteral("Preparing chart"));
  areaLayers_ = new QStackedLayout(chartArea_);
  areaLayers_->setContentsMargins(0, 0, 0, 0);

  preparing_ = new QWidget(chartArea_);
  auto *preparingColumn = new QVBoxLayout(preparing_);
  preparingColumn->addStretch(1);
  auto *spinner = new QProgressBar(preparing_);
  // An empty range of 0 to 0 puts a QProgressBar into its busy state, since no percentage is known
  // while preparing.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setMaximumHeight(4);
  spinner->setAccessibleName(QStringLiteral("Preparing chart"));
  preparingColumn->addWidget(spinner);
  preparingColumn->addWidget(makeLabel(QStringLiteral("Preparing chart"), systemFont(11, QFont::Normal),
                                       AppPalette::mutedText, preparing_),
                             0, Qt::AlignHCenter);
  preparingColumn->addStretch(1);
  areaLayers_->addWidget(preparing_);

  canvasPage_ = new QWidget(chartArea_);
  auto *canvasColumn = new QVBoxLayout(canvasPage_);
  canvasColumn->setContentsMargins(0, 0, 0, 0);
  canvasColumn->setSpacing(2);
  canvas_ = new CandlestickChartCanvas(model_, canvasPage_);
  canvasColumn->addWidget(canvas_, 1);
  hover_ = new CandlestickChartHover(model_, *timer_, this);
  canvas_->setHover(hover_);
  connect(hover_, &CandlestickChartHover::changed, this, &CandlestickChartView::refreshTooltip);
  scrollBar_ = new QScrollBar(Qt::Horizontal, canvasPage_);
  scrollBar_->setObjectName(QStringLiteral("native_chart_scroll"));
  scrollBar_->setFixedHeight(kScrollBarHeight);
  canvasColumn->addWidget(scrollBar_);
  areaLayers_->addWidget(canvasPage_);
  stack_->addWidget(chartArea_);

  // The index ties each line to the warnings array in refresh(): 0 for the scale, 1 for the chart
  // data, 2 for the indicators. Reordering one side without the other would put texts on the wrong
  // lines.
  for (int i = 0; i < 3; ++i) {
    warningLines_[i] = new QWidget(this);
    auto *row = new QHBoxLayout(warningLines_[i]);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *icon = new QLabel(warningLines_[i]);
    icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 11, AppPalette::ember,
                                 SymbolWeight::regular, devicePixelRatioF()));
    row->addWidget(icon);
    warningTexts_[i] = makeLabel({}, systemFont(11, QFont::Normal), AppPalette::ember, warningLines_[i]);
    warningTexts_[i]->setWordWrap(true);
    row->addWidget(warningTexts_[i], 1);
    warningLines_[i]->hide();
    stack_->addWidget(warningLines_[i]);
  }
  for (auto &note : noteTexts_) {
    note = makeLabel({}, systemFont(11, QFont::Normal), AppPalette::mutedText, this);
    note->setWordWrap(true);
    note->hide();
    stack_->addWidget(note);
  }
  exportNote_ = makeLabel({}, systemFont(11, QFont::Normal), AppPalette::mutedText, this);
  exportNote_->setObjectName(QStringLiteral("chart_export_message"));
  exportNote_->hide();
  stack_->addWidget(exportNote_);
  exportFade_ = new WidgetFade(*exportNote_, kDefaultAnimationMs);

  connect(canvas_, &CandlestickChartCanvas::scrolled, this, &CandlestickChartView::refreshScrollBar);
  // The model's scroll position is the right-hand end of the window while the bar counts from its
  // left edge, so the window's width is added. With a visible width of 86400 s, a value of 30
  // gives the first candle's time + 86400 + 1800 s, and 0 puts the left edge on the first candle.
  // Values set by refreshScrollBar() are ignored, as they came from the model.
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (syncingScrollBar_ || model_.cachedParsed().empty())
      return;
    const double first = unixSeconds(model_.cachedParsed().front().date);
    model_.setScrollPosition(
        dateFromUnixSeconds(first + model_.visibleDomainSeconds() + value * kScrollBarUnitSeconds));
    canvas_->update();
  });
  // Comes last because refresh() writes to every widget created above.
  refresh();
}

// With a host scale, the caller's equatableScale is replaced before the comparison, so a
// difference in that field alone neither counts as a change nor overrides the host. Equal inputs
// return early and cause no refresh.
void CandlestickChartView::setInputs(CandlestickChartInputs inputs) {
  if (hasHostScale_)
    inputs.equatableScale = model_.inputs().equatableScale;
  if (inputs == model_.inputs())
    return;
  model_.setInputs(std::move(inputs));
  refresh();
}

void CandlestickChartView::setRange(ChartTimeRange range) {
  if (model_.setRange(range))
    refresh();
}

// The signal goes out before the scale is applied here. A host that answers at once through
// setHostScale() has then already applied it, and the second applyScale() merely refreshes again.
// Choosing the scale already selected emits nothing.
void CandlestickChartView::chooseScale(ChartScale scale) {
  if (hasHostScale_) {
    // The link writes through to the host, which publishes the value back.
    if (scale != model_.selectedScale())
      emit hostScaleChosen(scale);
    applyScale(scale);
    return;
  }
  applyScale(scale);
}

void CandlestickChartView::setHostScale(ChartScale scale) {
  if (!hasHostScale_)
    return;
  applyScale(scale);
}

// The second test runs after the model was updated, so choosing the current scale also refreshes,
// which sets the selector back to the model's scale. The refresh is skipped only when the model
// reports no change and still holds another scale.
void CandlestickChartView::applyScale(ChartScale scale) {
  if (model_.setSelectedScale(scale) || scale == model_.selectedScale())
    refresh();
}

// Showing can happen many times, so the prepared cache acts as the latch. If appear() leaves no
// cache behind, the next showing tries again.
void CandlestickChartView::prepareIfNeeded() {
  if (model_.hasPreparedCache())
    return;
  model_.appear();
  refresh();
}

void CandlestickChartView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  prepareIfNeeded();
}

// Safe to repeat: everything shown is derived again from the model and lastExportToast_, with no
// record of what changed.
void CandlestickChartView::refresh() {
  const bool prepared = model_.hasPreparedCache();
  chartArea_->setFixedHeight(static_cast<int>(std::lround(model_.inputs().height)));
  areaLayers_->setCurrentWidget(prepared ? canvasPage_ : preparing_);
  chartArea_->setObjectName(prepared ? QStringLiteral("native_candlestick_chart")
                                     : QStringLiteral("native_chart_preparing"));
  chartArea_->setAccessibleName(prepared ? viewText(model_.accessibilitySummary()) : QStringLiteral("Preparing chart"));

  const std::optional<std::string> warnings[3] = {model_.scaleWarning(), model_.chartDataWarning(),
                                                  model_.indicatorWarning()};
  // Nothing is shown before preparation, even if the model already has a warning. A hidden line
  // also loses its text, so no old message stays behind in it.
  for (int i = 0; i < 3; ++i) {
    const bool shown = prepared && warnings[i].has_value();
    warningTexts_[i]->setText(shown ? viewText(*warnings[i]) : QString());
    warningLines_[i]->setVisible(shown);
  }
  const std::optional<std::string> notes[2] = {model_.rangeAvailabilityNote(), model_.downsampleNote()};
  for (int i = 0; i < 2; ++i) {
    const bool shown = prepared && notes[i].has_value();
    noteTexts_[i]->setText(shown ? viewText(*notes[i]) : QString());
    noteTexts_[i]->setVisible(shown);
  }
  // The message keeps its text while it fades out.
  if (lastExportToast_) {
    exportNote_->setText(*lastExportToast_);
    exportFade_->fadeIn();
  } else {
    exportFade_->fadeOut();
  }
  // The selector takes its scale options only when constructed, so a changed list needs a new one.
  // This has to precede the three setters below, or they would update the selector about to be
  // deleted.
  if (selectorScales_ != model_.inputs().scaleOptions)
    rebuildSelector();
  selector_->setAvailable(model_.availableRanges());
  selector_->setRange(model_.range());
  selector_->setScale(model_.selectedScale());
  refreshScrollBar();
  canvas_->forgetFrame();
  canvas_->update();
  emit refreshed();
}

// On the first call selector_ is null and the delete does nothing. Inserting at index 0 keeps the
// selector above the chart however often it is rebuilt. The signals must be connected anew each
// time, since the old connections go with the old object.
void CandlestickChartView::rebuildSelector() {
  delete selector_;
  selectorScales_ = model_.inputs().scaleOptions;
  selector_ = new ChartRangeSelector(model_.availableRanges(), model_.range(), model_.selectedScale(), selectorScales_,
                                     true, true, this);
  connect(selector_, &ChartRangeSelector::rangeChosen, this, &CandlestickChartView::setRange);
  connect(selector_, &ChartRangeSelector::scaleChosen, this, &CandlestickChartView::chooseScale);
  connect(selector_, &ChartRangeSelector::copyPNGRequested, this, &CandlestickChartView::exportPNG);
  connect(selector_, &ChartRangeSelector::copyCSVRequested, this, &CandlestickChartView::exportCSV);
  stack_->insertWidget(0, selector_);
}

void CandlestickChartView::exportPNG() {
  CandlestickChartPicture picture(model_, model_.inputs().height);
  showExportToast(copyChartAsPNG(picture, 2) ? QStringLiteral("Chart copied as PNG")
                                             : QStringLiteral("Could not copy chart"));
}

// QClipboard::setText() reports no result, so success is judged by reading the text back. Clearing
// first keeps an identical text from an earlier copy from passing as a new success.
void CandlestickChartView::exportCSV() {
  const QString csv = candlestickCsv(model_);
  QClipboard *clipboard = QGuiApplication::clipboard();
  bool copied = false;
  if (clipboard) {
    clipboard->clear();
    clipboard->setText(csv);
    copied = clipboard->text() == csv;
  }
  showExportToast(copied ? QStringLiteral("Data copied as CSV (%1 rows)").arg(candlestickCsvRows(model_))
                         : QStringLiteral("Could not copy data"));
}

// The text is stored before refresh(), which does the fading in. For messages at 0 s and 2 s, the
// first timer comes due at 2.5 s and clears the second message after half a second; the second
// timer then finds nothing left to clear.
void CandlestickChartView::showExportToast(const QString &message) {
  lastExportToast_ = message;
  refresh();
  // No earlier clearing is withdrawn: it removes whatever message shows when it comes due.
  timer_->schedule(*this, std::chrono::milliseconds(2500), [this] {
    lastExportToast_.reset();
    refresh();
  });
}

void CandlestickChartView::refreshTooltip() {
  // Outside the layout, over the top of the chart area, so it never moves anything.
  const auto &crosshair = hover_->crosshair();
  // tooltip_ is emptied before the fade starts, so a hover during the fade builds a fresh card and
  // leaves the departing one alone. The deletion is deferred because the fade is a child of the
  // card, and deleting the card inside the callback would destroy the fade while it is still
  // running.
  if (!crosshair) {
    if (ChartTooltipView *leaving = std::exchange(tooltip_, nullptr)) {
      // No longer the chart's card while it fades; it goes once it is gone from the screen.
      WidgetFade *fade = leaving->findChild<WidgetFade *>(QString(), Qt::FindDirectChildrenOnly);
      fade->fadeOut([leaving] { leaving->deleteLater(); });
    }
    return;
  }
  // A card that follows the pointer is replaced; the new one carries on the fade where it stood.
  qreal shown = 0;
  // The opacity has to be read before the old card is deleted. If the pointer moves on when the
  // card has reached 0.4, its replacement starts at 0.4 instead of flashing from 0.
  if (tooltip_)
    shown = tooltip_->findChild<WidgetFade *>(QString(), Qt::FindDirectChildrenOnly)->opacity();
  delete tooltip_;
  tooltip_ = new ChartTooltipView(CandlestickChartHover::tooltipTitle(crosshair->date),
                                  CandlestickChartHover::tooltipSubtitle(model_),
                                  CandlestickChartHover::tooltipRows(model_, crosshair->candle), chartArea_);
  // No layout manages the card, so it must be given its size and position by hand, then raised
  // above the canvas page, its sibling.
  tooltip_->adjustSize();
  tooltip_->move(static_cast<int>(std::lround(CandlestickChartHover::tooltipXOffset(crosshair->plotX, chartArea_->width()))),
                 8);
  tooltip_->raise();
  (new WidgetFade(*tooltip_, kDefaultAnimationMs))->fadeInFrom(shown);
}

// The bar's range is the part of the data that does not fit the window, in minutes. Ten days of
// candles with one day visible give (864000 - 86400) / 60 = 12960. Rounding up keeps a last
// partial minute reachable. Data no longer than the window gives 0 and hides the bar.
void CandlestickChartView::refreshScrollBar() {
  const auto &parsed = model_.cachedParsed();
  const double visible = model_.visibleDomainSeconds();
  const double span = parsed.empty() ? 0 : unixSeconds(parsed.back().date) - unixSeconds(parsed.front().date);
  const int maximum = span > visible ? static_cast<int>(std::ceil((span - visible) / kScrollBarUnitSeconds)) : 0;
  // setRange() and setValue() can both emit valueChanged. Without the flag, the slot would write
  // the position, rounded to whole minutes, back into the model.
  syncingScrollBar_ = true;
  scrollBar_->setRange(0, maximum);
  scrollBar_->setPageStep(std::max(1, static_cast<int>(visible / kScrollBarUnitSeconds)));
  if (!parsed.empty()) {
    // Undoes the sum in the valueChanged slot, starting from the window actually shown, which is
    // held inside the data. With data shorter than the window the offset is negative, and the
    // clamp turns it into 0.
    const double end = CandlestickChartPainter::visibleWindow(model_).end;
    const double offset = end - unixSeconds(parsed.front().date) - visible;
    scrollBar_->setValue(std::clamp(static_cast<int>(std::lround(offset / kScrollBarUnitSeconds)), 0, maximum));
  }
  scrollBar_->setVisible(maximum > 0);
  syncingScrollBar_ = false;
}

} // namespace lv
