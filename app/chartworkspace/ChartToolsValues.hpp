// The texts and small rules of the Charts screen's tools column, its rows and its lower panels,
// apart from the widgets so that they read without a window.
#pragma once

#include "core/charts/ChartReplayTrade.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <QColor>
#include <QString>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class ChartStore;
struct ChartLayout;
struct ChartTrendLine;
struct FibonacciRetracement;
enum class ChartIndicator;

// The typed level, trimmed and read whole without the locale; "inf" and "nan" read as non-finite
// values for the store to refuse. Nothing for a decimal comma, grouping, a currency sign or no text.
std::optional<double> priceLevelFromText(std::string_view text);

// "above" when the level lies over the last close (the level itself without candles), else
// "below"; a close that is not a number gives "below".
std::string levelAlertCondition(double level, std::span<const MarketCandle> displayed);
// Two decimals in the process locale: the row's shown price.
QString levelText(double level);
// "%.2f" with a full stop whatever the locale: the tail of the row's identifiers.
QString levelIdentifierText(double level);
// The level as the alert draft's price: "%.2f" when that reads back as the level, else the
// shortest text that does, so that a sub-dollar level is never rounded to another price.
std::string alertDraftLevelText(double level);

// "<start date> <start price> → <end date> <end price>".
QString trendLineSubtitle(const ChartTrendLine &line);
// "<low>–<high>".
QString retracementSubtitle(const FibonacciRetracement &retracement);
// "<t> trend · <f> fib".
QString drawingToolsSubtitle(std::size_t trendLines, std::size_t retracements);
// The same line counted from every drawing the chart holds: the quick trend lines and retracements
// of the tools column and the toolbar's drawings of those two kinds (what the objects list shows),
// in replay only those the cut leaves.
QString drawingToolsSubtitle(const ChartStore &chart);
// "Added <n> chart level", with "s" unless n is 1.
std::string addedLevelsMessage(std::size_t count);

QColor indicatorChipTint(ChartIndicator indicator);
// "<ticker> · <interval> · <scale label> · <n> studies", n the layout's indicators.
QString layoutRowSubtitle(const ChartLayout &layout);

// "<title> indicator — no data", or "<title> indicator: <n> data points, latest value <v>."
QString indicatorPanelAccessibleLabel(const QString &title, std::span<const std::pair<QString, double>> values);

// The replay speeds the menu offers, in order.
inline constexpr int kReplayMenuSpeeds[] = {1, 2, 5, 10};
// A slider position as a bar index: the nearest whole index, halves away from zero.
int replayIndexForSlider(double position);
// "Long" or "Short".
std::string replaySideTitle(ChartReplayTrade::Side side);
// "Long 10.00 AAPL".
QString replayTradeHeadline(const ChartReplayTrade &trade);
// "<short date> @ <entry price>".
QString replayTradeEntryLine(const ChartReplayTrade &trade);
// A closed trade's result, or the open trade's `unrealized`.
double replayTradeResult(const ChartReplayTrade &trade, double unrealized);
// "+" for 0 or more, "—" when not finite.
QString signedResultText(double value);

} // namespace lv
