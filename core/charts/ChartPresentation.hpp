// How a chart draws its price series: candles, bars, a line, an area or a baseline.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <span>
#include <string_view>

namespace lv {

// JSON is the raw value; any other text fails. The native renderer always draws candles.
enum class ChartPresentation { candles, bars, line, area, baseline };

inline constexpr EnumCase<ChartPresentation> kChartPresentationCases[] = {
    {ChartPresentation::candles, "candles"}, {ChartPresentation::bars, "bars"}, {ChartPresentation::line, "line"},
    {ChartPresentation::area, "area"},       {ChartPresentation::baseline, "baseline"},
};
inline EnumCases<ChartPresentation> enumCases(ChartPresentation) { return kChartPresentationCases; }

// "Candles", "Bars", "Line", "Area", "Baseline".
std::string_view title(ChartPresentation presentation);
std::span<const ChartPresentation> allChartPresentations();

} // namespace lv
