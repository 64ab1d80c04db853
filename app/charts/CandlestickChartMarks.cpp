// The candle chart's marks, built from its prepared model by pure functions: candles with volume, the
// relative baseline, averages, the band, levels, trend lines and the comparison overlay.
#include "app/charts/CandlestickChartMarks.hpp"

#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/charts/CandlestickChartModel.hpp"
#include "core/foundation/Fmt.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// A colour's own opacity times `opacity`, as a faded colour token.
QColor markFaded(const QColor &color, double opacity) {
  QColor faded = color;
  faded.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return faded;
}

QString markText(const std::string &text) { return QString::fromStdString(text); }

double markSeconds(Date date) { return unixSeconds(date); }

// Both ends count as inside, and no window admits every date. The candle loop uses this to drop
// the extra neighbours that markPointSpan adds.
bool insideMarkWindow(const std::optional<ChartTimeWindow> &window, Date date) {
  if (!window)
    return true;
  const double seconds = markSeconds(date);
  return seconds >= window->start && seconds <= window->end;
}

// The index range of date-ordered points to draw: those inside the window and one neighbour each side.
template <class Point>
std::pair<std::size_t, std::size_t> markPointSpan(const std::vector<Point> &points,
                                                  const std::optional<ChartTimeWindow> &window) {
  if (!window)
    return {0, points.size()};
  // Both searches need the points in ascending date order. The first finds the earliest point at
  // or after the start, the second the earliest point strictly after the end, so a point exactly
  // on either end counts as inside.
  const auto first = std::lower_bound(points.begin(), points.end(), window->start,
                                      [](const Point &point, double start) { return markSeconds(point.date) < start; });
  const auto last = std::upper_bound(points.begin(), points.end(), window->end,
                                     [](double end, const Point &point) { return end < markSeconds(point.date); });
  std::size_t begin = static_cast<std::size_t>(first - points.begin());
  std::size_t stop = static_cast<std::size_t>(last - points.begin());
  // Widens the range by one point each side, stopping at the ends of the vector. For points at 10,
  // 20, 30, 40 and 50 and a window of 25 to 35, the range [2, 3) becomes [1, 4), which keeps 20,
  // 30 and 40.
  if (begin > 0)
    --begin;
  if (stop < points.size())
    ++stop;
  return {begin, stop};
}

// Sets no x, since the rule belongs to no single date. The value goes into both yLow and yHigh, so
// code that scans marks for their y range can read either.
ChartMark horizontalRuleMark(ChartMarkLayer layer, QString id, double y, QString name, QColor color, double width,
                             QVector<qreal> dash) {
  ChartMark mark;
  mark.layer = layer;
  mark.kind = ChartMarkKind::horizontalRule;
  mark.id = std::move(id);
  mark.yLow = y;
  mark.yHigh = y;
  mark.yLowName = std::move(name);
  mark.color = std::move(color);
  mark.lineWidth = width;
  mark.dash = std::move(dash);
  return mark;
}

// What sets one moving average apart from another. `indicator` decides whether the line is built
// at all, and `name` becomes both the series and the value name of its points.
struct AverageLineStyle {
  ChartMarkLayer layer;
  ChartIndicator indicator;
  const char *name;
  QColor color;
  double width;
  QVector<qreal> dash;
};

void appendAverageLine(std::vector<ChartMark> &marks, const CandlestickChartModel &model,
                       const std::vector<ChartValuePoint> &points, const AverageLineStyle &style,
                       const std::optional<ChartTimeWindow> &window) {
  // The cached points may be there while the indicator is switched off, so the user's selection is
  // what decides.
  if (!model.inputs().indicators.contains(style.indicator))
    return;
  const QString name = QString::fromLatin1(style.name);
  const auto [begin, end] = markPointSpan(points, window);
  for (std::size_t i = begin; i < end; ++i) {
    const auto value = model.plotted(points[i].value);
    // A point with no value under the current scale is left out, while its neighbours stay in the
    // same series.
    if (!value)
      continue;
    ChartMark mark;
    mark.layer = style.layer;
    mark.kind = ChartMarkKind::line;
    mark.id = QString::number(points[i].id);
    mark.series = name;
    mark.x = markSeconds(points[i].date);
    mark.yLow = *value;
    mark.yHigh = *value;
    mark.xName = QStringLiteral("Date");
    mark.yHighName = name;
    mark.color = style.color;
    mark.lineWidth = style.width;
    mark.dash = style.dash;
    marks.push_back(std::move(mark));
  }
}

void appendBollingerBand(std::vector<ChartMark> &marks, const CandlestickChartModel &model,
                         const std::optional<ChartTimeWindow> &window) {
  // Checked before the cached band is read, as for the averages.
  if (!model.inputs().indicators.contains(ChartIndicator::bollinger))
    return;
  const auto &points = model.cachedBollinger();
  const auto [begin, end] = markPointSpan(points, window);
  for (std::size_t i = begin; i < end; ++i) {
    const auto upper = model.plotted(points[i].upper);
    const auto lower = model.plotted(points[i].lower);
    // The area needs both edges, so a point with only one plottable edge is skipped whole.
    if (!upper || !lower)
      continue;
    ChartMark mark;
    mark.layer = ChartMarkLayer::bollinger;
    mark.kind = ChartMarkKind::area;
    mark.id = QString::number(points[i].id);
    mark.series = QStringLiteral("Bollinger");
    mark.x = markSeconds(points[i].date);
    // Ordered after scaling, so yLow is not above yHigh whichever edge comes out larger.
    mark.yLow = std::min(*upper, *lower);
    mark.yHigh = std::max(*upper, *lower);
    mark.xName = QStringLiteral("Date");
    mark.yLowName = QStringLiteral("Lower");
    mark.yHighName = QStringLiteral("Upper");
    mark.color = markFaded(DataColor::baseline(), 0.08);
    marks.push_back(std::move(mark));
  }
}

// Takes no window, because a horizontal level belongs to no date. Each level is converted to the
// current scale, and the converted value serves for both the position and the label.
void appendLevelMarks(std::vector<ChartMark> &marks, const CandlestickChartModel &model) {
  const ChartScale scale = model.effectiveScale();
  // Worked out once from the input candles, so that all labels of a price scale show the same
  // number of decimals.
  const int decimals = CandlestickChartSeries::priceDecimals(model.inputs().candles);
  for (const double level : model.visibleSupportLevels()) {
    const auto value = model.plotted(level);
    if (!value)
      continue;
    // Seventeen significant digits identify a double exactly, so two different levels get
    // different ids even when their labels round to the same text.
    ChartMark mark = horizontalRuleMark(ChartMarkLayer::supportLevels, QString::number(level, 'g', 17), *value,
                                        QStringLiteral("Support"), markFaded(DataColor::tertiary(), 0.55), 1, {5, 5});
    mark.label = ChartMarkLabel{formatLevelValue(*value, scale, decimals), ChartMarkLabelPosition::topTrailing,
                                ChartMarkLabelStyle::support, AppPalette::mutedText};
    marks.push_back(std::move(mark));
  }
  for (const auto &level : model.visibleFibLevels()) {
    const auto value = model.plotted(level.price);
    if (!value)
      continue;
    ChartMark mark = horizontalRuleMark(ChartMarkLayer::fibonacciLevels, markText(level.id), *value,
                                        QStringLiteral("Fibonacci"), markFaded(AppPalette::ember, 0.36), 1, {2, 4});
    // Joins the level's own label and its scaled value with a space, so the text follows the scale
    // while the id does not.
    mark.label = ChartMarkLabel{markText(level.label) + QLatin1Char(' ') + formatLevelValue(*value, scale, decimals),
                                ChartMarkLabelPosition::trailing, ChartMarkLabelStyle::fibonacci,
                                markFaded(AppPalette::ember, 0.88)};
    marks.push_back(std::move(mark));
  }
}

// Adds the points of each visible line without clipping them to the time window. Points of one
// line share the line's id as their series and keep their own ids, which holds separate trend
// lines apart.
void appendTrendLines(std::vector<ChartMark> &marks, const CandlestickChartModel &model) {
  for (const auto &line : model.visibleTrendLines()) {
    for (const auto &point : line.points) {
      const auto value = model.plotted(point.value);
      if (!value)
        continue;
      ChartMark mark;
      mark.layer = ChartMarkLayer::trendLines;
      mark.kind = ChartMarkKind::line;
      mark.id = markText(point.id);
      mark.series = markText(line.id);
      mark.x = markSeconds(point.date);
      mark.yLow = *value;
      mark.yHigh = *value;
      mark.xName = QStringLiteral("Date");
      mark.yHighName = QStringLiteral("Trendline");
      mark.color = markFaded(AppPalette::ocean, 0.82);
      mark.lineWidth = 1.8;
      mark.dash = {8, 4};
      mark.roundCaps = true;
      mark.symbolSize = 5;
      mark.symbolColor = AppPalette::ocean;
      marks.push_back(std::move(mark));
    }
  }
}

void appendComparisonOverlay(std::vector<ChartMark> &marks, const CandlestickChartModel &model,
                             const std::optional<ChartTimeWindow> &window) {
  const auto series = model.comparisonOverlaySeries();
  const ChartScale scale = model.effectiveScale();
  // The overlay's values are relative to a base of 100, so they have no place on a linear or log
  // price axis.
  if (!series || !usesRelativeBaseline(scale))
    return;
  const QString symbol = markText(series->symbol);
  const auto [begin, end] = markPointSpan(series->points, window);
  for (std::size_t i = begin; i < end; ++i) {
    const auto &point = series->points[i];
    // These values do not go through model.plotted(), so NaN and infinity have to be filtered
    // here.
    if (!std::isfinite(point.value))
      continue;
    // The points are already indexed to 100: 104.2 is drawn at 4.2 under percent, on the axis
    // whose base is 0, and stays 104.2 under indexed.
    const double value = scale == ChartScale::percent ? point.value - 100 : point.value;
    ChartMark mark;
    mark.layer = ChartMarkLayer::comparison;
    mark.kind = ChartMarkKind::line;
    // The id is the point's time in seconds with three decimals, so points less than a millisecond
    // apart could share one.
    mark.id = QString::number(markSeconds(point.date), 'f', 3);
    mark.series = symbol; // the "Comparison" series, valued by the symbol
    mark.x = markSeconds(point.date);
    mark.yLow = value;
    mark.yHigh = value;
    mark.xName = QStringLiteral("Date");
    mark.yHighName = symbol;
    mark.color = DataColor::baseline();
    mark.lineWidth = 2;
    mark.dash = {6, 4};
    mark.roundCaps = true;
    marks.push_back(std::move(mark));
  }
}

} // namespace

// Builds the wick first and uses it as the template for the other marks, which therefore share its
// id, date and layer. Prices are scaled together by displayValues, so a candle is built from a
// full set of four or not at all.
std::vector<ChartMark> candleMarks(const CandlestickChartModel &model, const ParsedChartCandle &entry) {
  const auto values = model.displayValues(entry.candle);
  if (!values)
    return {};
  // Colour by the prices, not the plotted values; a comparison with a NaN is false, so it falls.
  const bool rising = entry.candle.close >= entry.candle.open;
  const QColor &color = rising ? DataColor::positive() : DataColor::negative();
  const QString id = markText(entry.candle.date);
  const double x = markSeconds(entry.date);

  std::vector<ChartMark> marks;
  ChartMark wick;
  wick.layer = ChartMarkLayer::candles;
  wick.kind = ChartMarkKind::rule;
  wick.id = id;
  wick.x = x;
  wick.yLow = values->low;
  wick.yHigh = values->high;
  wick.xName = QStringLiteral("Date");
  wick.yLowName = QStringLiteral("Low");
  wick.yHighName = QStringLiteral("High");
  wick.color = markFaded(color, 0.7);
  wick.lineWidth = 1;
  // Pushed as a copy, because the wick is still needed as a template below.
  marks.push_back(wick);

  // Starts from the wick, so the fields that differ must be overwritten, including the line width,
  // which goes to 0.
  ChartMark body = wick;
  body.kind = ChartMarkKind::rectangle;
  // The body spans open and close in either order: an open of 12 and a close of 10 give 10 to 12.
  body.yLow = std::min(values->open, values->close);
  body.yHigh = std::max(values->open, values->close);
  body.yLowName = QStringLiteral("Open");
  body.yHighName = QStringLiteral("Close");
  body.color = color;
  body.lineWidth = 0;
  body.fixedWidth = 7;
  marks.push_back(body);

  // The volume bar shares the value axis with the prices, so its range is derived from the largest
  // volume and the displayed bounds. Without a range only the bar is dropped; the wick and body
  // stay.
  if (const auto volume = CandlestickChartSeries::volumeOverlayRange(entry.candle.volume, model.cachedMaxVolume(),
                                                                     model.cachedDisplayedBounds())) {
    // Copied from the wick rather than the body, so the body's fixed width of 7 is not carried
    // over.
    ChartMark bar = wick;
    bar.kind = ChartMarkKind::bar;
    bar.yLow = volume->lower;
    bar.yHigh = volume->upper;
    bar.yLowName = QStringLiteral("Volume Baseline");
    bar.yHighName = QStringLiteral("Volume");
    bar.color = markFaded(color, 0.24);
    bar.lineWidth = 0;
    marks.push_back(bar);
  }
  return marks;
}

// Fills one list layer by layer, so the order of the calls below is the drawing order: moving a
// call changes what covers what. The optional layers check for themselves whether they are wanted.
std::vector<ChartMark> candlestickChartMarks(const CandlestickChartModel &model, std::optional<ChartTimeWindow> window) {
  std::vector<ChartMark> marks;
  const auto &parsed = model.cachedParsed();
  const auto [candleBegin, candleEnd] = markPointSpan(parsed, window);
  // Room for up to three marks per candle plus some for the other layers. It only saves
  // reallocations; the vector can still grow past it.
  marks.reserve((candleEnd - candleBegin) * 3 + 64);
  for (std::size_t i = candleBegin; i < candleEnd; ++i) {
    // The span includes one neighbour on each side for the sake of lines. A candle stands alone,
    // so those outside the window are dropped again.
    if (!insideMarkWindow(window, parsed[i].date))
      continue;
    for (auto &mark : candleMarks(model, parsed[i]))
      marks.push_back(std::move(mark));
  }

  const ChartScale scale = model.effectiveScale();
  // The base lies at 0 under percent and at 100 under indexed; price scales have no such line.
  if (usesRelativeBaseline(scale))
    marks.push_back(horizontalRuleMark(ChartMarkLayer::relativeBaseline, QStringLiteral("Relative Base"),
                                       scale == ChartScale::percent ? 0 : 100, QStringLiteral("Relative Base"),
                                       DataColor::gridline(), 1, {4, 4}));

  appendAverageLine(marks, model, model.cachedSMA20(),
                    {ChartMarkLayer::sma20, ChartIndicator::sma20, "SMA 20", DataColor::accent(), 1.8, {}}, window);
  appendAverageLine(marks, model, model.cachedSMA50(),
                    {ChartMarkLayer::sma50, ChartIndicator::sma50, "SMA 50", DataColor::baseline(), 1.6, {6, 3}},
                    window);
  appendAverageLine(marks, model, model.cachedSMA200(),
                    {ChartMarkLayer::sma200, ChartIndicator::sma200, "SMA 200", DataColor::neutral(), 1.4, {2, 5}},
                    window);
  appendAverageLine(marks, model, model.cachedEMA20(),
                    {ChartMarkLayer::ema20, ChartIndicator::ema20, "EMA 20", DataColor::tertiary(), 1.3, {}}, window);
  appendBollingerBand(marks, model, window);
  appendLevelMarks(marks, model);
  appendTrendLines(marks, model);
  appendComparisonOverlay(marks, model, window);
  return marks;
}

QString formatAxisValue(double value, ChartScale effectiveScale) {
  switch (effectiveScale) {
  case ChartScale::linear:
  case ChartScale::log:
    return QString::fromStdString(Fmt::currency(value, value < 10 ? 2 : 0));
  case ChartScale::percent:
    return QString::fromStdString(Fmt::percentValue(value, std::abs(value) < 10 ? 2 : 1));
  case ChartScale::indexed:
    return QString::fromStdString(Fmt::decimal(value, std::abs(value) < 10 ? 2 : 1));
  }
  // Reached only by a value outside the enumeration, and gives an empty text.
  return {};
}

// Unlike the axis text, the number of decimals does not depend on the size of the value: prices
// use `priceDecimals`, and the relative scales use two.
QString formatLevelValue(double value, ChartScale effectiveScale, int priceDecimals) {
  switch (effectiveScale) {
  case ChartScale::linear:
  case ChartScale::log:
    return QString::fromStdString(Fmt::currency(value, priceDecimals));
  case ChartScale::percent:
    return QString::fromStdString(Fmt::percentValue(value, 2));
  case ChartScale::indexed:
    return QString::fromStdString(Fmt::decimal(value, 2));
  }
  return {};
}

} // namespace lv
