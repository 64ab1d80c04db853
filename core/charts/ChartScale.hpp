// The price axis scales a chart offers, with their titles and the two lists the renderers choose from.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <span>
#include <string_view>

namespace lv {

// JSON is the raw value; any other text, a title such as "Linear" included, fails to decode.
enum class ChartScale { linear, log, percent, indexed };

inline constexpr EnumCase<ChartScale> kChartScaleCases[] = {
    {ChartScale::linear, "linear"},
    {ChartScale::log, "log"},
    {ChartScale::percent, "percent"},
    {ChartScale::indexed, "indexed"},
};
inline EnumCases<ChartScale> enumCases(ChartScale) { return kChartScaleCases; }

std::string_view title(ChartScale scale);
// True for percent and indexed, which read each price against a baseline price above zero.
bool usesRelativeBaseline(ChartScale scale);

// Every scale in declared order.
std::span<const ChartScale> allChartScales();
// What a price chart offers: linear, log, percent, indexed.
std::span<const ChartScale> priceScales();
// What a performance chart offers: linear, log.
std::span<const ChartScale> performanceScales();

} // namespace lv
