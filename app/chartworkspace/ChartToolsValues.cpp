// The texts and small rules of the Charts screen's tools column, its rows and its lower panels.
#include "app/chartworkspace/ChartToolsValues.hpp"

#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartIndicator.hpp"
#include "core/charts/ChartLayout.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/FibonacciRetracement.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Turns chart values into the texts the tools column and its related rows and panels show, and
// holds a few small decisions such as alert direction, chip colour and which trade result counts.
// The functions keep no state: each works from its arguments, and the drawing count also reads the
// chart store passed to it. Numbers and dates are formatted as std::string and become QString at
// the end.
QString toolsText(const std::string &text) { return QString::fromStdString(text); }

} // namespace

// Surrounding spaces are dropped before parsing. An empty result is what makes addLevelFromDraft()
// ask for a valid price.
std::optional<double> priceLevelFromText(std::string_view text) { return parseDecimalOrNonFinite(trimmed(text)); }

std::string levelAlertCondition(double level, std::span<const MarketCandle> displayed) {
  // With no candles the level is compared with itself, which gives "below". Otherwise a level of
  // 180 over a last close of 175 gives "above".
  const double last = displayed.empty() ? level : displayed.back().close;
  // A NaN close compares false, so it gives "below" like an equal one.
  return level > last ? "above" : "below";
}

QString levelText(double level) { return toolsText(Fmt::decimal(level, 2)); }

QString levelIdentifierText(double level) { return toolsText(fixedPointText(level, 2)); }

std::string alertDraftLevelText(double level) {
  std::string text = fixedPointText(level, 2);
  // Two decimals are used only if they read back as the very same number. 180.5 survives as
  // 180.50, while 0.12345 would come back as 0.12, so the longer text is used and the alert keeps
  // the exact level.
  if (parseDecimal(text) == level)
    return text;
  return shortestDoubleText(level);
}

QString trendLineSubtitle(const ChartTrendLine &line) {
  return toolsText(Fmt::shortDate(line.startDate) + " " + Fmt::currency(line.startPrice, 2) + " \u2192 " +
                   Fmt::shortDate(line.endDate) + " " + Fmt::currency(line.endPrice, 2));
}

QString retracementSubtitle(const FibonacciRetracement &retracement) {
  return toolsText(Fmt::currency(retracement.lowPrice, 2) + "\u2013" + Fmt::currency(retracement.highPrice, 2));
}

QString drawingToolsSubtitle(std::size_t trendLines, std::size_t retracements) {
  return QStringLiteral("%1 trend \u00B7 %2 fib").arg(trendLines).arg(retracements);
}

// Trend lines and retracements are kept apart from the general drawings, so each count adds both
// sources: one trend line and two drawings of the trendline kind show as 3 trend.
QString drawingToolsSubtitle(const ChartStore &chart) {
  const std::vector<ChartDrawing> drawings = chart.displayedDrawings();
  const auto ofKind = [&drawings](ChartDrawingKind kind) {
    return static_cast<std::size_t>(
        std::count_if(drawings.begin(), drawings.end(), [kind](const ChartDrawing &d) { return d.kind == kind; }));
  };
  return drawingToolsSubtitle(chart.displayedTrendLines().size() + ofKind(ChartDrawingKind::trendline),
                              chart.displayedFibonacciRetracements().size() + ofKind(ChartDrawingKind::fibonacci));
}

std::string addedLevelsMessage(std::size_t count) {
  return "Added " + std::to_string(count) + " chart level" + (count == 1 ? "" : "s");
}

QColor indicatorChipTint(ChartIndicator indicator) {
  // There is no default, so a compiler that checks enum switches can point out an indicator
  // without a case; until it gets one, the return after the switch colours it.
  switch (indicator) {
  case ChartIndicator::rsi:
  case ChartIndicator::macd:
    return AppPalette::ocean;
  case ChartIndicator::sma20:
  case ChartIndicator::sma50:
  case ChartIndicator::sma200:
  case ChartIndicator::ema20:
  case ChartIndicator::bollinger:
    return AppPalette::ember;
  }
  return AppPalette::ember;
}

QString layoutRowSubtitle(const ChartLayout &layout) {
  return toolsText(layout.ticker + " \u00B7 " + layout.interval + " \u00B7 " + std::string(title(layout.scale)) + " \u00B7 " +
                   std::to_string(layout.indicators.size()) + " studies");
}

QString indicatorPanelAccessibleLabel(const QString &title, std::span<const std::pair<QString, double>> values) {
  // Must come before the sentence below, which calls back() and needs at least one value.
  if (values.empty())
    return title + QStringLiteral(" indicator \u2014 no data");
  return QStringLiteral("%1 indicator: %2 data points, latest value %3.")
      .arg(title)
      .arg(values.size())
      .arg(toolsText(Fmt::decimal(values.back().second, 2)));
}

// Rounds to the nearest bar, with halves away from zero: 2.4 gives 2 and 2.5 gives 3. A plain cast
// would turn 2.9 into 2.
int replayIndexForSlider(double position) { return static_cast<int>(std::lround(position)); }

std::string replaySideTitle(ChartReplayTrade::Side side) {
  switch (side) {
  case ChartReplayTrade::Side::long_:
    return "Long";
  case ChartReplayTrade::Side::short_:
    return "Short";
  }
  return "Long";
}

QString replayTradeHeadline(const ChartReplayTrade &trade) {
  return toolsText(replaySideTitle(trade.side) + " " + Fmt::decimal(trade.quantity, 2) + " " + trade.ticker);
}

QString replayTradeEntryLine(const ChartReplayTrade &trade) {
  return toolsText(Fmt::shortDate(trade.entryDate) + " @ " + Fmt::currency(trade.entryPrice, 2));
}

// An open trade has no exit price, so the caller's unrealized figure is returned. For a closed
// trade that figure is ignored; the dereference relies on isClosed() being true only when
// exitPrice is set.
double replayTradeResult(const ChartReplayTrade &trade, double unrealized) {
  if (!trade.isClosed())
    return unrealized;
  return trade.profit(*trade.exitPrice);
}

QString signedResultText(double value) {
  // NaN and infinities have no meaningful sign or digits, so they show as a dash.
  if (!std::isfinite(value))
    return QStringLiteral("\u2014");
  return toolsText(Fmt::signedDecimal(value, 2));
}

} // namespace lv
