// The study library's preview of one entry: engine result to plain data, mark lists and painting.
#include "app/chartworkspace/ChartStudyPreview.hpp"

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/charts/ChartStudyEngine.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <QFontMetricsF>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace lv {

namespace {

// Turns one study configuration and its candles into a preview and shows it as widgets.
// studyPreview runs the engine and returns plain data, StudyPreviewView::setPreview takes that
// data, and the view either hands it to the items it already has or builds new ones. The two chart
// widgets keep only their data and paint from it: both frame the plot with the margins below,
// gather a finite value range in a Span, map it through a ChartProxy and draw axes, marks and
// titles in that order.
constexpr int kLineChartHeight = 140;
constexpr int kVolumeChartHeight = 220;
// plotFrameIn takes these four margins off the widget's rectangle. A line chart 140 high keeps 140
// - 6 - 30 = 104 for the plot, and the volume chart 220 - 6 - 30 = 184.
constexpr double kLeading = 52;
constexpr double kBottom = 30; // tick labels and the axis title
constexpr double kTop = 6;
constexpr double kTrailing = 8;

// A running value range. It starts inverted, lower at +infinity and upper at -infinity, so the
// first finite value sets both ends and empty() stays true until one has arrived.
struct Span {
  double lower = std::numeric_limits<double>::infinity();
  double upper = -std::numeric_limits<double>::infinity();

  void include(double value) {
    // A single infinite value would stretch the range until nothing else could be placed on it, so
    // NaN and infinities are left out.
    if (!std::isfinite(value))
      return;
    lower = std::min(lower, value);
    upper = std::max(upper, value);
  }
  bool empty() const { return lower > upper; }
  // A little room above and below, and one unit around a flat series.
  Span padded() const {
    // A range of 10 to 20 gets 0.6 on each side and becomes 9.4 to 20.6. A flat 200 becomes 198 to
    // 202, and a flat 0 falls back to the 0.5 minimum, -0.5 to 0.5, so the axis never has zero
    // height. Call it only on a range that is not empty.
    const double pad = upper > lower ? (upper - lower) * 0.06 : std::max(std::abs(upper) * 0.01, 0.5);
    return {lower - pad, upper + pad};
  }
};

// The result can have a negative width or height when the widget is smaller than the margins,
// which is why both paint events check the plot's size before they draw.
QRectF plotFrameIn(const QRect &rect) {
  return QRectF(rect.left() + kLeading, rect.top() + kTop, rect.width() - kLeading - kTrailing,
                rect.height() - kTop - kBottom);
}

std::vector<ChartAxisTick> labelledValueTicks(double lower, double upper, int count) {
  std::vector<ChartAxisTick> ticks = ChartAxis::valueTicks(lower, upper, count);
  ChartAxis::labelValueTicks(ticks);
  return ticks;
}

// The x title under the tick labels; the y title level at the plot's top left, since rotated text
// is drawn glyph by glyph as paths and costs more than the whole line.
void paintAxisTitles(QPainter &painter, const QRectF &plot, const QString &xTitle, const QString &yTitle) {
  // Font and pen are changed below; the save and restore pair keeps them from leaking into
  // whatever the caller paints next.
  painter.save();
  const QFont font = systemFont(10, QFont::Medium);
  painter.setFont(font);
  painter.setPen(AppPalette::mutedText);
  const QFontMetricsF metrics(font);
  // Starting 16 under the plot puts the title in the kBottom strip, outside the plot itself.
  painter.drawText(QRectF(plot.left(), plot.bottom() + 16, plot.width(), metrics.height()), Qt::AlignCenter, xTitle);
  // A study title can be longer than a narrow chart, so it is cut with an ellipsis to the plot
  // width less 4 on each side.
  const QString elided = metrics.elidedText(yTitle, Qt::ElideRight, plot.width() - 8);
  painter.drawText(QRectF(plot.left() + 4, plot.top(), plot.width() - 8, metrics.height()), Qt::AlignLeft | Qt::AlignTop, elided);
  painter.restore();
}

} // namespace

// On failure the preview carries the error and nothing else. Otherwise notes and volume bins are
// filled before the renderer is looked at, so an overlay study under the interactive renderer
// still shows those two and loses only its lines.
StudyPreview studyPreview(const ChartStudyConfig &study, std::span<const MarketCandle> candles,
                          std::span<const MarketCandle> benchmark, ChartRenderer renderer) {
  StudyPreview preview;
  ChartStudyResult result;
  try {
    result = ChartStudyEngine::calculate(study, candles, benchmark);
  } catch (const std::exception &failure) {
    preview.error = failure.what();
    return preview;
  }
  preview.notes = std::move(result.notes);
  preview.volumeBins = std::move(result.volumeBins);
  // The web chart draws overlay studies over its own prices, so the preview leaves them out there.
  if (renderer == ChartRenderer::interactive && isOverlay(study.kind))
    return preview;
  preview.lines = std::move(result.series);
  return preview;
}

// The colour is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QColor &studyPreviewTint() {
  static const QColor purple(175, 82, 222);
  return purple;
}

// One mark is filled with the fields shared by the whole series and then reused as a template: the
// loop changes only id and position, and push_back stores a copy. Slots count points rather than
// days, so a gap between dates takes no room on the x axis.
std::vector<ChartMark> studyLineMarks(const ChartStudySeries &series) {
  std::vector<ChartMark> marks;
  marks.reserve(series.points.size());
  ChartMark mark;
  mark.kind = ChartMarkKind::line;
  mark.series = QString::fromStdString(series.id);
  mark.xName = QStringLiteral("Date");
  mark.yHighName = QString::fromStdString(series.title);
  mark.color = studyPreviewTint();
  mark.lineWidth = 1;
  for (std::size_t index = 0; index < series.points.size(); ++index) {
    const ChartStudyPoint &point = series.points[index];
    mark.id = QString::fromStdString(point.date);
    mark.x = static_cast<double>(index);
    mark.yLow = point.value;
    mark.yHigh = point.value;
    marks.push_back(mark);
  }
  return marks;
}

std::vector<StudyVolumeBar> studyVolumeBars(const std::vector<ChartVolumeBin> &bins) {
  std::vector<StudyVolumeBar> bars;
  bars.reserve(bins.size());
  for (const ChartVolumeBin &bin : bins)
    bars.push_back({bin.price, bin.volume, studyPreviewTint()});
  return bars;
}

StudyLineChart::StudyLineChart(ChartStudySeries series, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("study_line_chart"));
  setFixedHeight(kLineChartHeight);
  setSeries(std::move(series));
}

void StudyLineChart::setSeries(ChartStudySeries series) {
  series_ = std::move(series);
  marks_.reset();
  const QString title = QString::fromStdString(series_.title);
  // The name doubles as the y title in paintEvent. It is set only on a real change, which spares
  // accessibility clients a notification on each refresh.
  if (accessibleName() != title)
    setAccessibleName(title);
  update();
}

const std::vector<ChartMark> &StudyLineChart::marks() const {
  // The cache is mutable so that a const caller can fill it. The returned reference holds until
  // the next setSeries, which resets the cache.
  if (!marks_)
    marks_ = studyLineMarks(series_);
  return *marks_;
}

void StudyLineChart::paintEvent(QPaintEvent *) {
  const QRectF plot = plotFrameIn(rect());
  const std::vector<ChartMark> &points = marks();
  Span values;
  for (const ChartMark &mark : points)
    values.include(mark.yHigh);
  // The range is empty when there are no points or none has a finite value. Leaving here keeps the
  // infinite bounds of an empty Span out of padded() and the proxy.
  if (values.empty() || plot.width() <= 1 || plot.height() <= 1)
    return;
  const Span shown = values.padded();
  const double slotCount = static_cast<double>(points.size());
  // Each point owns a slot one unit wide, centred on its index: three points span -0.5 to 2.5. A
  // lone point still gets a range of width one.
  const ChartProxy proxy(plot, -0.5, slotCount - 0.5, shown.lower, shown.upper, false);
  std::vector<ChartAxisTick> dateTicks;
  // Gives about four or five date labels: 250 points make a step of 62 and ticks at 0, 62, 124,
  // 186 and 248. With fewer than four points the division gives 0, and the minimum of 1 keeps the
  // loop moving.
  const std::size_t step = std::max<std::size_t>(1, points.size() / 4);
  for (std::size_t index = 0; index < points.size(); index += step)
    dateTicks.push_back({static_cast<double>(index), points[index].id.left(10)});
  QPainter painter(this);
  ChartMarkPainter::paintAxes(painter, proxy, labelledValueTicks(shown.lower, shown.upper, 4), dateTicks);
  ChartMarkPainter::paintMarks(painter, proxy, points, 0);
  paintAxisTitles(painter, plot, QStringLiteral("Date"), accessibleName());
}

StudyVolumeChart::StudyVolumeChart(const std::vector<ChartVolumeBin> &bins, QWidget *parent)
    : QWidget(parent), bars_(studyVolumeBars(bins)) {
  setObjectName(QStringLiteral("study_volume_chart"));
  setAccessibleName(QStringLiteral("Volume estimate"));
  setFixedHeight(kVolumeChartHeight);
}

void StudyVolumeChart::setBins(const std::vector<ChartVolumeBin> &bins) {
  bars_ = studyVolumeBars(bins);
  update();
}

void StudyVolumeChart::paintEvent(QPaintEvent *) {
  const QRectF plot = plotFrameIn(rect());
  Span prices;
  Span volumes;
  // Bars grow from zero, so zero belongs to the range even when no volume is finite.
  volumes.include(0);
  for (const StudyVolumeBar &bar : bars_) {
    prices.include(bar.price);
    volumes.include(bar.volume);
  }
  if (prices.empty() || plot.width() <= 1 || plot.height() <= 1)
    return;
  // Bins are evenly spaced: each bar is as tall as its share of the price span allows.
  const double binStep = bars_.size() > 1 ? (prices.upper - prices.lower) / static_cast<double>(bars_.size() - 1) : 1;
  // Half a step beyond the outer prices leaves room for the first and last bars: prices 10, 11 and
  // 12 give a step of 1 and an axis from 9.5 to 12.5.
  const Span shownPrices{prices.lower - binStep / 2, prices.upper + binStep / 2};
  // Leaves 4% free past the longest bar. If no volume is above zero the axis runs to 1, since a
  // range from 0 to 0 could not be mapped.
  const double volumeUpper = volumes.upper > 0 ? volumes.upper * 1.04 : 1;
  const ChartProxy proxy(plot, 0, volumeUpper, shownPrices.lower, shownPrices.upper, false);
  std::vector<ChartAxisTick> volumeTicks = labelledValueTicks(0, volumeUpper, 4);
  QPainter painter(this);
  ChartMarkPainter::paintAxes(painter, proxy, labelledValueTicks(shownPrices.lower, shownPrices.upper, 5), volumeTicks);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setClipRect(plot);
  // A bar fills 80% of its share of the height: five bars in a plot 184 high are 184 / 5 * 0.8 =
  // 29.44 tall. With very many bins the height stops at 1 so that bars stay visible.
  const double barHeight = std::max(1.0, plot.height() / std::max<double>(1, static_cast<double>(bars_.size())) * 0.8);
  for (const StudyVolumeBar &bar : bars_) {
    const auto y = proxy.yPosition(bar.price);
    if (!y || !std::isfinite(bar.volume))
      continue;
    const double left = proxy.xPosition(0);
    const double right = proxy.xPosition(bar.volume);
    painter.setBrush(bar.color);
    // QRectF wants its top left corner first; min and max keep that order even if a volume lies
    // left of zero.
    painter.drawRect(QRectF(QPointF(std::min(left, right), *y - barHeight / 2), QPointF(std::max(left, right), *y + barHeight / 2)));
  }
  // The x title is drawn below the plot, so the clip has to go before the titles are painted.
  painter.setClipping(false);
  paintAxisTitles(painter, plot, QStringLiteral("Volume estimate"), QStringLiteral("Price"));
}

namespace {

const QColor kNoteOrange(255, 149, 0);

QLabel *previewLabel(const std::string &value, const QColor &color, const char *name, QWidget *parent) {
  auto *label = new QLabel(QString::fromStdString(value), parent);
  // Engine messages are shown literally; by default QLabel would treat text that looks like markup
  // as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(AppType::caption());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

} // namespace

StudyPreviewView::StudyPreviewView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("study_preview"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(6);
}

// Compares the shape of the new preview with the items that exist. Equal shapes let the loops
// below index both sides together, and keeping the widgets avoids building them again on each
// refresh.
void StudyPreviewView::setPreview(StudyPreview preview) {
  const bool sameShape = (error_ != nullptr) == preview.error.has_value() && notes_.size() == preview.notes.size() &&
                         (volume_ != nullptr) == !preview.volumeBins.empty() && lines_.size() == preview.lines.size();
  if (!sameShape) {
    rebuild(std::move(preview));
    return;
  }
  if (error_) {
    error_->setText(QString::fromStdString(*preview.error));
    // With an error, rebuild creates the label alone, so there is nothing else to update.
    return;
  }
  for (std::size_t index = 0; index < notes_.size(); ++index) {
    const QString note = QString::fromStdString(preview.notes[index]);
    if (notes_[index]->text() != note)
      notes_[index]->setText(note);
  }
  if (volume_)
    volume_->setBins(preview.volumeBins);
  for (std::size_t index = 0; index < lines_.size(); ++index)
    lines_[index]->setSeries(std::move(preview.lines[index]));
}

void StudyPreviewView::rebuild(StudyPreview preview) {
  // Children are deleted at once, which also takes them out of the layout. The member pointers
  // dangle until they are cleared just below, so nothing may use them in between, and a child's
  // own event handler must not lead here.
  for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    delete child;
  error_ = nullptr;
  notes_.clear();
  volume_ = nullptr;
  lines_.clear();
  // The constructor installed a QVBoxLayout, so the static cast holds as long as that layout is
  // not replaced by another kind.
  auto *stack = static_cast<QVBoxLayout *>(layout());
  if (preview.error) {
    error_ = previewLabel(*preview.error, AppPalette::danger, "study_preview_error", this);
    stack->addWidget(error_);
    return;
  }
  for (const std::string &note : preview.notes) {
    notes_.push_back(previewLabel(note, kNoteOrange, "study_note", this));
    stack->addWidget(notes_.back());
  }
  if (!preview.volumeBins.empty()) {
    volume_ = new StudyVolumeChart(preview.volumeBins, this);
    stack->addWidget(volume_);
  }
  for (ChartStudySeries &series : preview.lines) {
    lines_.push_back(new StudyLineChart(std::move(series), this));
    stack->addWidget(lines_.back());
  }
}

} // namespace lv
