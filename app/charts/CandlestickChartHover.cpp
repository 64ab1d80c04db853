// The candle chart's hover layer: snapping the pointer to a prepared candle through a 33 ms throttle
// with a trailing update, the crosshair lines, and the tooltip's place and texts.
#include "app/charts/CandlestickChartHover.hpp"

#include "app/charts/ChartProxy.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitTimer.hpp"
#include "core/charts/CandlestickChartModel.hpp"
#include "core/foundation/Fmt.hpp"

#include <chrono>
#include <cmath>

namespace lv {

namespace {

// Turns pointer positions into a crosshair on a candle, and computes the lines and tooltip
// contents shown for it. A move looks up the nearest candle, then applies it at once or hands it
// to the timer; leaving clears it. Both routes end in one private setter that stores the crosshair
// and emits the change signal. The time of the last update and a generation counter are the shared
// throttle state, and a scheduled callback that carries an old generation does nothing. The
// lookup, placement and text helpers are static and touch none of that state.
constexpr std::chrono::duration<double> kHoverThrottle{0.033};
constexpr std::chrono::duration<double> kHoverTrailing{0.034};
constexpr double kTooltipGap = 14;
constexpr double kTooltipCardWidth = 200;
constexpr double kTooltipMinimumX = 8;

QString hoverFixedText(double value, int decimals) { return QString::fromStdString(Fmt::decimal(value, decimals)); }

QString hoverText(const std::string &text) { return QString::fromStdString(text); }

// NaN fails both comparisons and so gets the neutral colour, as zero does.
const QColor &signedColor(double value) {
  if (value > 0)
    return DataColor::positive();
  if (value < 0)
    return DataColor::negative();
  return DataColor::neutral();
}

} // namespace

CandlestickChartHover::CandlestickChartHover(const CandlestickChartModel &model, KitTimer &timer, QObject *parent)
    : QObject(parent), model_(model), timer_(timer) {}

std::optional<std::size_t> CandlestickChartHover::nearestCandleIndex(const std::vector<ParsedChartCandle> &parsed,
                                                                     double seconds) {
  // Must come before the search: with no candles, size() - 1 would wrap round to a huge unsigned
  // index.
  if (parsed.empty())
    return std::nullopt;
  std::size_t lo = 0;
  std::size_t hi = parsed.size() - 1;
  // Finds the first candle at or after `seconds`, or the last candle when all are earlier. This
  // relies on `parsed` being in ascending date order.
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (unixSeconds(parsed[mid].date) < seconds)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The nearest candle is either this one or the one before it. With candles at 100 and 200, a
  // pointer at 150 stops on index 1, ties at 50 and returns 0; at 151 the distances are 51 and 49,
  // so it returns 1.
  if (lo > 0) {
    const double before = std::abs(seconds - unixSeconds(parsed[lo - 1].date));
    const double after = std::abs(seconds - unixSeconds(parsed[lo].date));
    if (before <= after)
      return lo - 1;
  }
  return lo;
}

void CandlestickChartHover::updateCrosshair(QPointF location, const ChartProxy &proxy) {
  const QRectF plot = proxy.plotFrame();
  if (plot.width() <= 0)
    return;
  const double x = location.x() - plot.left();
  // Returns before the generation is bumped, so a trailing update already waiting still runs.
  if (x < 0 || x > plot.width())
    return;
  const auto &parsed = model_.cachedParsed();
  // The proxy takes the location in widget coordinates; the plot-relative `x` above serves only
  // the bounds test.
  const auto index = nearestCandleIndex(parsed, proxy.secondsAt(location.x()));
  std::optional<ChartCrosshair> candidate;
  // With no candles the candidate stays empty and goes through the same throttle, which then
  // clears the crosshair.
  if (index) {
    const auto &entry = parsed[*index];
    candidate = ChartCrosshair{entry.candle, entry.date, proxy.xPosition(unixSeconds(entry.date))};
  }
  const SteadyTime now = timer_.steadyNow();
  // Bumped for immediate updates too, so a callback scheduled by an earlier move cannot overwrite
  // this newer position.
  ++trailingGeneration_;
  // Before the first update the elapsed time counts as a billion seconds, so the first move is
  // applied at once.
  const auto elapsed = lastHoverUpdate_ ? std::chrono::duration<double>(now - *lastHoverUpdate_)
                                        : std::chrono::duration<double>(1e9);
  if (elapsed > kHoverThrottle) {
    lastHoverUpdate_ = now;
    apply(std::move(candidate));
    return;
  }
  // Rounded up so the wait never ends short of the 34 ms mark: 10.4 ms after the last update, the
  // 23.6 ms left become 24.
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(kHoverTrailing - elapsed);
  const std::uint64_t generation = trailingGeneration_;
  timer_.schedule(*this, delay, [this, generation, candidate = std::move(candidate)] {
    if (generation != trailingGeneration_)
      return; // a newer move or the pointer leaving took its place
    // Records when the callback ran, not when it was scheduled, so the next throttle interval
    // starts from the real update.
    lastHoverUpdate_ = timer_.steadyNow();
    apply(candidate);
  });
}

// The generation is bumped so that a waiting callback cannot bring the crosshair back. The last
// update time is kept, so a pointer that returns within 33 ms is still throttled.
void CandlestickChartHover::leave() {
  ++trailingGeneration_;
  apply(std::nullopt);
}

// A candidate equal to the current crosshair emits nothing. The new value is stored before the
// signal, so a slot that reads crosshair() sees it.
void CandlestickChartHover::apply(std::optional<ChartCrosshair> candidate) {
  if (candidate == crosshair_)
    return;
  crosshair_ = std::move(candidate);
  emit changed();
}

double CandlestickChartHover::tooltipXOffset(double plotX, double areaWidth) {
  // The left limit wins over the right one. In an area 600 wide, a crosshair at 100 gives 114 and
  // one at 500 gives 400, not 514; in an area 150 wide the result is 8.
  return std::min(std::max(plotX + kTooltipGap, kTooltipMinimumX), std::max(areaWidth - kTooltipCardWidth, kTooltipMinimumX));
}

std::vector<std::pair<QLineF, bool>> CandlestickChartHover::crosshairLines(const CandlestickChartModel &model,
                                                                          const ChartCrosshair &crosshair,
                                                                          const ChartProxy &proxy) {
  // The flag paired with each line is true for the vertical one and false for the horizontal one.
  std::vector<std::pair<QLineF, bool>> lines;
  const QRectF plot = proxy.plotFrame();
  // Recomputed from the date, so the line stays on its candle while the chart scrolls.
  const double x = proxy.xPosition(unixSeconds(crosshair.date));
  if (x >= plot.left() && x <= plot.right())
    lines.push_back({QLineF(x, plot.top(), x, plot.bottom()), true});
  // The close goes through the model's scale before it is placed, and the line is left out when
  // either step yields no value.
  if (const auto value = model.plotted(crosshair.candle.close))
    if (const auto y = proxy.yPosition(*value); y && *y >= plot.top() && *y <= plot.bottom())
      lines.push_back({QLineF(plot.left(), *y, plot.right(), *y), false});
  return lines;
}

// A daily bar is its day, written as the reader's locale writes a date.
QString CandlestickChartHover::tooltipTitle(Date date) { return hoverText(Fmt::shortDate(formatDayGMT(date))); }

std::optional<QString> CandlestickChartHover::tooltipSubtitle(const CandlestickChartModel &model) {
  if (!model.inputs().symbol)
    return std::nullopt;
  const auto scale = title(model.effectiveScale());
  return hoverText(*model.inputs().symbol) + QStringLiteral(" \u2014 daily \u00b7 ") +
         QString::fromLatin1(scale.data(), static_cast<qsizetype>(scale.size()));
}

std::vector<ChartTooltipRow> CandlestickChartHover::tooltipRows(const CandlestickChartModel &model,
                                                                const MarketCandle &candle) {
  // An unchanged close counts as up.
  const bool up = candle.close >= candle.open;
  const QString arrow = up ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right");
  std::vector<ChartTooltipRow> rows;
  rows.emplace_back(QStringLiteral("Open"), hoverText(Fmt::currency(candle.open, 2)), AppPalette::ice);
  rows.emplace_back(QStringLiteral("High"), hoverText(Fmt::currency(candle.high, 2)), DataColor::positive());
  rows.emplace_back(QStringLiteral("Low"), hoverText(Fmt::currency(candle.low, 2)), DataColor::negative());
  rows.emplace_back(QStringLiteral("Close"), hoverText(Fmt::currency(candle.close, 2)),
                    up ? DataColor::positive() : DataColor::negative(), arrow);
  const ChartScale scale = model.effectiveScale();
  if (const auto value = model.plotted(candle.close)) {
    if (scale == ChartScale::percent)
      rows.emplace_back(QStringLiteral("From base"), hoverText(Fmt::signedPercent(*value, 2)), signedColor(*value));
    // Indexed values are coloured by their distance from 100: 103.5 is coloured as +3.5 and 98 as
    // -2.
    if (scale == ChartScale::indexed)
      rows.emplace_back(QStringLiteral("Indexed"), hoverText(Fmt::decimal(*value, 2)), signedColor(*value - 100));
  }
  // An open that is not above zero reports a change of 0 instead of dividing by it. Open 50 and
  // close 51 give 2 percent.
  const double change = candle.open > 0 ? (candle.close - candle.open) / candle.open * 100 : 0;
  rows.emplace_back(QStringLiteral("Change"), hoverText(Fmt::signedPercent(change, 2)), signedColor(change),
                    change >= 0 ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right"));
  rows.emplace_back(QStringLiteral("Volume"), formatVolume(candle.volume), DataColor::neutral());
  return rows;
}

// The unit is chosen from the raw count: 1,234,567 gives "1.23M", 45,600 gives "45.6K" and 999
// stays "999".
QString CandlestickChartHover::formatVolume(std::int64_t volume) {
  if (volume >= 1'000'000)
    return hoverFixedText(static_cast<double>(volume) / 1'000'000, 2) + QLatin1Char('M');
  if (volume >= 1'000)
    return hoverFixedText(static_cast<double>(volume) / 1'000, 1) + QLatin1Char('K');
  return QString::number(volume);
}

} // namespace lv
