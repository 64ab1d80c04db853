// Paints one backtest chart's marks on category slots, its value axis and the hover rule.
#include "app/backtest/BacktestChartCanvas.hpp"

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartExports.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/foundation/Fmt.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lv {

namespace {

// Turns a list of marks into a painted widget, and stacks three such widgets for the PNG export.
// setMarks derives the value span and both axes' ticks and drops the kept picture; painting then
// reads that state through plotFrame and proxy. The hover rule is drawn over the picture at paint
// time, so moving it leaves the picture valid. Anything else that alters marks or axes must reset
// picture_, because paintEvent itself notices only a new size or pixel ratio.
constexpr double kCanvasLeadingAxis = 64;
constexpr double kCanvasBottomAxis = 18;
constexpr int kPictureChartWidth = 1'100;
constexpr int kPictureChartInset = 24;
constexpr int kPictureChartSpacing = 16;
constexpr int kCanvasDateTickCount = 5;

// About `desired` slots spread evenly from the first, each labelled with its short date.
std::vector<ChartAxisTick> categoryDateTicks(const ChartCategoryScale &scale, int desired) {
  std::vector<ChartAxisTick> ticks;
  const int count = scale.size();
  if (count == 0)
    return ticks;
  // Rounding the division up keeps the ticks at or below `desired`: 100 slots give step 20 and 5
  // ticks, 7 slots give step 2 and 4 ticks. Up to `desired` slots the step is 1.
  const int step = std::max(1, (count + desired - 1) / desired);
  for (int slot = 0; slot < count; slot += step)
    ticks.push_back({static_cast<double>(slot),
                     QString::fromStdString(Fmt::shortDate(scale.categories()[slot].toStdString()))});
  return ticks;
}

} // namespace

BacktestChartCanvas::BacktestChartCanvas(int height, int valueTickCount, ValueLabel valueLabel, QWidget *parent)
    : QWidget(parent), valueTickCount_(valueTickCount), valueLabel_(std::move(valueLabel)) {
  setFixedHeight(height);
}

void BacktestChartCanvas::setMarks(BacktestChartMarks marks) {
  marks_ = std::move(marks);
  // The value span is worked out here, once per new marks, not while painting.
  double lower = std::numeric_limits<double>::infinity();
  double upper = -lower;
  for (const auto &mark : marks_.marks)
    for (const double value : {mark.yLow, mark.yHigh}) {
      // A value that cannot be placed must not stretch the span: NaN, infinity, and on a
      // logarithmic axis zero or below.
      if (!std::isfinite(value) || (marks_.logarithmic && value <= 0))
        continue;
      lower = std::min(lower, value);
      upper = std::max(upper, value);
    }
  // Still infinite means no value was usable; a span of 0 to 1, or 1 to 2 when logarithmic, keeps
  // the axis defined.
  if (!std::isfinite(lower)) {
    lower = marks_.logarithmic ? 1 : 0;
    upper = lower + 1;
  }
  const double pad = (upper - lower) * 0.05;
  // A linear span grows by 5% at each end, so 100 to 200 becomes 95 to 205. Dividing the
  // logarithmic one by 1.02 instead keeps its lower end above zero.
  yLower_ = marks_.logarithmic ? lower / 1.02 : lower - pad;
  yUpper_ = marks_.logarithmic ? upper * 1.02 : upper + pad;
  valueTicks_ = ChartAxis::valueTicks(yLower_, yUpper_, valueTickCount_);
  for (auto &tick : valueTicks_)
    tick.label = valueLabel_ ? valueLabel_(tick.value) : QString();
  dateTicks_ = categoryDateTicks(marks_.xSlots, kCanvasDateTickCount);
  picture_ = QPixmap();
  update();
}

void BacktestChartCanvas::setHoverDate(std::optional<QString> date) {
  if (date == hoverDate_)
    return;
  hoverDate_ = std::move(date);
  update();
}

void BacktestChartCanvas::setAxesHidden(bool hidden) {
  axesHidden_ = hidden;
  picture_ = QPixmap();
  update();
}

std::optional<QRectF> BacktestChartCanvas::plotFrame() const {
  if (marks_.xSlots.size() == 0)
    return std::nullopt;
  if (axesHidden_)
    return QRectF(rect());
  // A widget of 400 by 200 leaves a plot of 332 by 178 at (64, 4); the clamps stop a tiny widget
  // from giving a negative size.
  return QRectF(kCanvasLeadingAxis, 4, std::max(0.0, width() - kCanvasLeadingAxis - 4),
                std::max(0.0, height() - 4 - kCanvasBottomAxis));
}

ChartProxy BacktestChartCanvas::proxy() const {
  const QRectF frame = plotFrame().value_or(QRectF());
  // The x range reaches half a slot past the first and last index, so marks there keep their full
  // width: 4 slots span -0.5 to 3.5.
  return ChartProxy(frame, -0.5, marks_.xSlots.size() - 0.5, yLower_, yUpper_, marks_.logarithmic);
}

void BacktestChartCanvas::paintMarksAndAxes(QPainter &painter, const QRectF &frame) const {
  const ChartProxy chartProxy = proxy();
  if (!axesHidden_)
    ChartMarkPainter::paintAxes(painter, chartProxy, valueTicks_, dateTicks_);
  // Marks get 70% of a slot but at least 1: on a width of 332, 100 slots give about 2.3, while 400
  // slots give 0.58, raised to 1.
  const double slotWidth = frame.width() / std::max(1, marks_.xSlots.size());
  ChartMarkPainter::paintMarks(painter, chartProxy, marks_.marks, std::max(1.0, slotWidth * 0.7));
}

void BacktestChartCanvas::paintEvent(QPaintEvent *) {
  const auto frame = plotFrame();
  if (!frame)
    return;
  QPainter painter(this);
  if (!keepsPicture_) {
    paintMarksAndAxes(painter, *frame);
  } else {
    // The marks change far less often than the hover rule: a hover step only blits them.
    const qreal ratio = devicePixelRatioF();
    if (picture_.isNull() || picture_.size() != size() * ratio || picture_.devicePixelRatio() != ratio) {
      // Sized in device pixels, 450 by 195 for a 300 by 130 widget at ratio 1.5. Setting the ratio
      // before the painter opens lets the drawing code keep using widget coordinates.
      picture_ = QPixmap(size() * ratio);
      picture_.setDevicePixelRatio(ratio);
      // A new pixmap starts with undefined content, and clear pixels let the widget's background
      // show between the marks.
      picture_.fill(Qt::transparent);
      QPainter onPicture(&picture_);
      paintMarksAndAxes(onPicture, *frame);
    }
    painter.drawPixmap(0, 0, picture_);
  }
  if (!hoverDate_)
    return;
  const auto x = marks_.xSlots.position(*hoverDate_, frame->width());
  // A hover date without a slot in this chart draws no rule.
  if (!x)
    return;
  QPen rule(DataColor::crosshair(), 1);
  rule.setDashPattern({4, 4});
  painter.setPen(rule);
  const double x0 = frame->left() + *x;
  painter.drawLine(QPointF(x0, frame->top()), QPointF(x0, frame->bottom()));
}

void BacktestChartCanvas::setKeepsPicture(bool keeps) {
  keepsPicture_ = keeps;
  picture_ = QPixmap();
}

BacktestChartCanvas *makeBacktestChartCanvas(BacktestChartKind kind, QWidget *parent) {
  switch (kind) {
  case BacktestChartKind::performance:
    return new BacktestChartCanvas(
        200, 5, [](double value) { return QString::fromStdString(Fmt::currency(value, 0)); }, parent);
  case BacktestChartKind::drawdown:
  case BacktestChartKind::volatility:
    return new BacktestChartCanvas(
        130, 4, [](double value) { return QString::fromStdString(Fmt::percentValue(value, 1)); }, parent);
  }
  return nullptr;
}

BacktestChartsPicture::BacktestChartsPicture(BacktestChartMarks performance, BacktestChartMarks drawdown,
                                             BacktestChartMarks volatility, QWidget *parent)
    : QWidget(parent) {
  // The paint event fills the whole picture, so rendering it skips the window background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPictureChartInset, kPictureChartInset, kPictureChartInset, kPictureChartInset);
  layout->setSpacing(kPictureChartSpacing);
  // Pointers to the constructor's own parameters let each list be moved into its canvas. The
  // heights repeat those in makeBacktestChartCanvas and must stay equal to them, or the total
  // below no longer fits.
  const struct {
    BacktestChartMarks *marks;
    BacktestChartKind kind;
    int height;
  } charts[] = {{&performance, BacktestChartKind::performance, 200},
                {&drawdown, BacktestChartKind::drawdown, 130},
                {&volatility, BacktestChartKind::volatility, 130}};
  // Two insets and two gaps make 80 and the charts add 460, so the widget ends up 1,148 by 540.
  int total = 2 * kPictureChartInset + 2 * kPictureChartSpacing;
  for (const auto &chart : charts) {
    auto *canvas = makeBacktestChartCanvas(chart.kind, this);
    canvas->setKeepsPicture(false);
    canvas->setFixedWidth(kPictureChartWidth);
    canvas->setMarks(std::move(*chart.marks));
    layout->addWidget(canvas);
    total += chart.height;
  }
  setFixedSize(kPictureChartWidth + 2 * kPictureChartInset, total);
}

void BacktestChartsPicture::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), AppPalette::deep);
}

QString copyBacktestChartsPNG(const BacktestChartCaches &caches, ChartScale scale) {
  BacktestChartsPicture picture(performanceChartMarks(caches, scale), drawdownChartMarks(caches),
                                volatilityChartMarks(caches));
  return copyChartAsPNG(picture, 2) ? QStringLiteral("Backtest charts copied as PNG")
                                    : QStringLiteral("Could not copy chart");
}

} // namespace lv
