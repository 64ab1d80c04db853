// The candle chart's marks, built from its prepared model by pure functions: candles with volume, the
// relative baseline, averages, the band, levels, trend lines and the comparison overlay.
#pragma once

#include "app/charts/ChartMark.hpp"
#include "core/charts/ChartScale.hpp"

#include <optional>
#include <vector>

namespace lv {

class CandlestickChartModel;
struct ParsedChartCandle;

// A span of the time axis in Unix seconds, both ends included.
struct ChartTimeWindow {
  double start = 0;
  double end = 0;

  bool operator==(const ChartTimeWindow &) const = default;
};

// Every layer in drawing order. With a window only the candles inside it are built, and each line or
// band keeps its points inside it plus one neighbour on either side, so it runs on past the plot edge.
std::vector<ChartMark> candlestickChartMarks(const CandlestickChartModel &model,
                                             std::optional<ChartTimeWindow> window = std::nullopt);
// Wick, body and volume bar of one prepared candle; nothing when a price has no plotted value.
std::vector<ChartMark> candleMarks(const CandlestickChartModel &model, const ParsedChartCandle &entry);

// The y axis text under a scale: currency under linear and log ("$8.25", "$413"), "2.50%" under
// percent, "105.5" under indexed; "—" for a value that is not finite.
QString formatAxisValue(double value, ChartScale effectiveScale);
// A level's label text: a price at the instrument's `priceDecimals` ("$175.06"), "2.50%" under percent,
// "105.50" under indexed; "—" for a value that is not finite.
QString formatLevelValue(double value, ChartScale effectiveScale, int priceDecimals);

} // namespace lv
