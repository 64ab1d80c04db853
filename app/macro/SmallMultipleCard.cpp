// One small-multiple card: title, latest value, change over the period and a compact chart sharing the group's hover.
#include "app/macro/SmallMultipleCard.hpp"

#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/macro/ChartGroupProxy.hpp"
#include "core/foundation/Fmt.hpp"

#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace lv {

namespace {

// Room on the leading side for the value labels.
constexpr double kCardAxisMargin = 32;

// Both the marks and the chart's x domain go through this conversion, so positions and range share
// one unit, Unix seconds. The pointer handler goes the opposite way with dateFromUnixSeconds.
double cardSeconds(Date date) { return unixSeconds(date); }

} // namespace

// Emits the line marks first, then the area marks, then the hover pair. The chart calls it twice:
// with the observations and no hover for the cached layer, and with an empty list plus the hover
// for the overlay.
std::vector<ChartMark> smallMultipleMarks(const std::vector<MacroObs> &chartObs, const std::optional<MacroObs> &hover,
                                          const QColor &tint) {
  std::vector<ChartMark> marks;
  // One line and one area mark per observation, plus the rule and point of a hover: 300
  // observations need at most 602 slots.
  marks.reserve(chartObs.size() * 2 + 2);
  QColor area = tint;
  area.setAlphaF(0.22f);
  for (const MacroObs &obs : chartObs) {
    ChartMark line;
    line.kind = ChartMarkKind::line;
    line.series = QStringLiteral("Value");
    line.x = cardSeconds(obs.date);
    line.yLow = line.yHigh = obs.value;
    line.xName = QStringLiteral("Date");
    line.yHighName = QStringLiteral("Value");
    line.color = tint;
    line.lineWidth = 1.8;
    line.roundCaps = true;
    marks.push_back(line);
  }
  // The area's lower edge is the smallest value in the list, not zero. The empty case needs its
  // own branch, because min_element would return end() and reading a value from it is undefined;
  // the hover-only call takes that branch.
  const double floor = chartObs.empty() ? 0
                                        : std::min_element(chartObs.begin(), chartObs.end(), [](const MacroObs &a, const MacroObs &b) {
                                            return a.value < b.value;
                                          })->value;
  for (const MacroObs &obs : chartObs) {
    ChartMark slice;
    slice.kind = ChartMarkKind::area;
    slice.series = QStringLiteral("Value");
    slice.x = cardSeconds(obs.date);
    slice.yLow = floor;
    slice.yHigh = obs.value;
    slice.color = area;
    marks.push_back(slice);
  }
  if (hover) {
    ChartMark rule;
    rule.kind = ChartMarkKind::rule;
    rule.series = QStringLiteral("Crosshair");
    rule.x = cardSeconds(hover->date);
    // A quarter of the largest double on either side reaches past the plotted values, yet the span
    // between the ends stays finite at half the maximum. Using the full limits would make that
    // subtraction overflow to infinity.
    rule.yLow = -std::numeric_limits<double>::max() / 4;
    rule.yHigh = std::numeric_limits<double>::max() / 4;
    rule.color = DataColor::crosshair();
    rule.lineWidth = 1;
    rule.dash = {3, 3};
    marks.push_back(rule);
    ChartMark point;
    point.kind = ChartMarkKind::line;
    point.series = QStringLiteral("HoverPoint");
    point.x = cardSeconds(hover->date);
    point.yLow = point.yHigh = hover->value;
    point.color = tint;
    point.symbolSize = 40;
    point.symbolColor = tint;
    marks.push_back(point);
  }
  return marks;
}

// The compact chart: paints the stored lists and turns pointer moves into the group's hover date.
class SmallMultipleChart final : public QWidget {
public:
  // The chart holds no data of its own and reads the card's lists through this reference. Mouse
  // tracking is needed so that moves arrive with no button pressed. The height equals that of the
  // "No data" label, so swapping the two does not resize the card.
  explicit SmallMultipleChart(SmallMultipleCard &card) : QWidget(&card), card_(card) {
    setMouseTracking(true);
    setFixedHeight(80);
  }

  // Maps dates and values to pixels, or gives nothing when there is no line to draw or no room
  // beside the axis margin. The domain runs from the first to the last date, so chartObs_ has to
  // be in date order, and from the lowest to the highest value. A 300 pixel wide chart gets a plot
  // starting at x 32 and 264 wide.
  std::optional<ChartProxy> proxy() const {
    const std::vector<MacroObs> &obs = card_.chartObs_;
    if (card_.parsedObs_.size() < 2 || obs.empty() || width() <= kCardAxisMargin)
      return std::nullopt;
    const auto [low, high] = std::minmax_element(obs.begin(), obs.end(),
                                                 [](const MacroObs &a, const MacroObs &b) { return a.value < b.value; });
    const QRectF frame(kCardAxisMargin, 4, width() - kCardAxisMargin - 4, height() - 8);
    return ChartProxy(frame, cardSeconds(obs.front().date), cardSeconds(obs.back().date), low->value, high->value, false);
  }

public:
  // The line and area change only with the series and the size; a hover repaints the crosshair over them.
  void invalidateLayer() { layer_ = QPixmap(); }

protected:
  void paintEvent(QPaintEvent *) override {
    const std::optional<ChartProxy> chartProxy = proxy();
    if (!chartProxy)
      return;
    const qreal ratio = devicePixelRatioF();
    // The layer is stored in device pixels: a 300 by 80 chart at ratio 2 needs 600 by 160. A
    // resize, a move to a screen with another ratio, or invalidateLayer() therefore forces a
    // redraw, while a hover change reuses the pixmap.
    if (layer_.isNull() || layer_.size() != size() * ratio || layer_.devicePixelRatio() != ratio) {
      layer_ = QPixmap(size() * ratio);
      layer_.setDevicePixelRatio(ratio);
      layer_.fill(Qt::transparent);
      QPainter layerPainter(&layer_);
      layerPainter.setRenderHint(QPainter::Antialiasing);
      std::vector<ChartMark> marks = smallMultipleMarks(card_.chartObs_, std::nullopt, card_.tint_);
      // The area fades from the tint at 0.22 to nothing at the bottom, under the line.
      QPolygonF band;
      for (const ChartMark &mark : marks)
        if (mark.kind == ChartMarkKind::area)
          band << QPointF(chartProxy->xPosition(*mark.x), *chartProxy->yPosition(mark.yHigh));
      if (band.size() > 1) {
        const QRectF frame = chartProxy->plotFrame();
        // Closes the outline along the bottom of the plot, last x first and then the first x, so
        // that the edges do not cross.
        band << QPointF(band.back().x(), frame.bottom()) << QPointF(band.front().x(), frame.bottom());
        QLinearGradient fade(0, frame.top(), 0, frame.bottom());
        fade.setColorAt(0, withOpacity(card_.tint_, 0.22));
        fade.setColorAt(1, withOpacity(card_.tint_, 0));
        layerPainter.setPen(Qt::NoPen);
        layerPainter.setBrush(fade);
        layerPainter.drawPolygon(band);
      }
      // The gradient polygon already stands for the area, so its marks are dropped before
      // painting; otherwise the flat fill would go over the fade.
      std::erase_if(marks, [](const ChartMark &mark) { return mark.kind == ChartMarkKind::area; });
      ChartMarkPainter::paintMarks(layerPainter, *chartProxy, marks, 1);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, layer_);
    // The hover comes from the full series, so it can be an observation that the thinned line
    // leaves out.
    if (const std::optional<MacroObs> hover = card_.hoverPoint()) {
      painter.setRenderHint(QPainter::Antialiasing);
      const std::vector<ChartMark> marks = smallMultipleMarks({}, hover, card_.tint_);
      ChartMarkPainter::paintMarks(painter, *chartProxy, marks, 1);
    }
  }

  void mouseMoveEvent(QMouseEvent *event) override {
    const std::optional<ChartProxy> chartProxy = proxy();
    if (!chartProxy || !card_.proxy_)
      return;
    // The offset only serves the range check; secondsAt gets the widget coordinate. Over the axis
    // margin the handler returns without clearing, so the last hover date stays until the pointer
    // leaves the chart.
    const double x = event->position().x() - chartProxy->plotFrame().left();
    if (x < 0 || x > chartProxy->plotFrame().width())
      return;
    card_.proxy_->setHover(dateFromUnixSeconds(chartProxy->secondsAt(event->position().x())));
  }

  // Clears the date for the whole group, so the other cards drop their crosshairs too.
  void leaveEvent(QEvent *) override {
    if (card_.proxy_)
      card_.proxy_->setHover(std::nullopt);
  }

private:
  SmallMultipleCard &card_;
  QPixmap layer_;
};

SmallMultipleCard::SmallMultipleCard(const QString &title, const QString &unit, std::optional<MacroSeries> series,
                                     const QColor &tint, ChartGroupProxy &hoverProxy, QWidget *parent)
    : QWidget(parent), title_(title), unit_(unit.toStdString()), tint_(tint), proxy_(&hoverProxy) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);
  auto *heading = new QLabel(title.toUpper(), this);
  heading->setTextFormat(Qt::PlainText);
  column->addWidget(heading);
  auto *row = new QHBoxLayout;
  row->setSpacing(8);
  value_ = new QLabel(this);
  value_->setTextFormat(Qt::PlainText);
  delta_ = new QLabel(this);
  delta_->setTextFormat(Qt::PlainText);
  row->addWidget(value_);
  row->addWidget(delta_);
  row->addStretch(1);
  column->addLayout(row);
  noData_ = new QLabel(QStringLiteral("No data"), this);
  noData_->setAlignment(Qt::AlignCenter);
  noData_->setFixedHeight(80);
  column->addWidget(noData_);
  chart_ = new SmallMultipleChart(*this);
  column->addWidget(chart_);
  // A child of the chart, so it lies over the plot, is placed in chart coordinates and hides
  // together with it.
  readout_ = new QLabel(chart_);
  readout_->setTextFormat(Qt::PlainText);
  // Also runs on the card whose chart set the hover: the pointer handlers only change the shared
  // date, and each card redraws from this signal.
  connect(&hoverProxy, &ChartGroupProxy::hoverChanged, this, [this] {
    refreshFace();
    chart_->update();
  });
  // Must come last, since it writes to the labels and the chart created above.
  setSeries(std::move(series));
}

QWidget *SmallMultipleCard::chart() const { return chart_; }

// The order matters: reparse() fills the lists that refreshFace() and the next paint read.
void SmallMultipleCard::setSeries(std::optional<MacroSeries> series) {
  series_ = std::move(series);
  reparse();
  refreshFace();
  chart_->update();
}

// Keeps two lists: the full one feeds the value, change, hover and summary, the thinned one only
// the drawing. The cached layer shows the old line, so it has to go whenever they change.
void SmallMultipleCard::reparse() {
  parsedObs_ = parseMacroObservations(series_);
  chartObs_ = downsampleSmallMultiple(parsedObs_, 300, 600);
  chart_->invalidateLayer();
}

// The pointer to the group proxy turns null if the proxy is destroyed first; the lookup then runs
// without a date.
std::optional<MacroObs> SmallMultipleCard::hoverPoint() const {
  return nearestMacroObs(parsedObs_, proxy_ ? proxy_->hoverDate() : std::nullopt);
}

QString SmallMultipleCard::accessibilitySummary() const {
  return QString::fromStdString(smallMultipleSummary(title_.toStdString(), unit_, parsedObs_));
}

// Runs for new data and for each hover change, and derives everything from parsedObs_. With a
// single observation the value is shown, but "No data" takes the chart's place.
void SmallMultipleCard::refreshFace() {
  const bool hasValue = !parsedObs_.empty();
  value_->setText(hasValue ? QString::fromStdString(smallMultipleValueText(parsedObs_.back().value, unit_))
                           : QStringLiteral("—"));
  const std::optional<double> delta = smallMultipleDelta(parsedObs_);
  delta_->setVisible(delta.has_value());
  if (delta) {
    // Zero gets the neutral colour but still the upward arrow, as the arrow test below includes
    // it.
    const QColor color = *delta > 0 ? DataColor::positive() : *delta < 0 ? DataColor::negative() : DataColor::neutral();
    QPalette palette = delta_->palette();
    palette.setColor(QPalette::WindowText, color);
    delta_->setPalette(palette);
    delta_->setText(QString::fromUtf8(*delta >= 0 ? "↗ " : "↘ ") + QString::fromStdString(Fmt::signedPercent(*delta, 1)));
  }
  // The same minimum of two observations that proxy() asks for, so a visible chart has a line to
  // draw.
  const bool charted = parsedObs_.size() >= 2;
  noData_->setVisible(!charted);
  chart_->setVisible(charted);
  const std::optional<MacroObs> hover = hoverPoint();
  readout_->setVisible(hover.has_value());
  if (hover) {
    readout_->setText(QString::fromStdString(smallMultipleValueText(hover->value, unit_) + " · " +
                                             formatDayGMT(hover->date).substr(0, 7)));
    // The width must be current before the label is aligned to the right edge: a 110 wide label in
    // a 300 wide chart goes to x 190. A label wider than the chart starts at 0, keeping its
    // beginning visible.
    readout_->adjustSize();
    readout_->move(std::max(0, chart_->width() - readout_->width()), 0);
  }
  setAccessibleName(accessibilitySummary());
}

} // namespace lv
