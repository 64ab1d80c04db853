// The price axis scales a chart offers, with their titles and the two lists the renderers choose from.
#include "core/charts/ChartScale.hpp"

namespace lv {

namespace {

constexpr ChartScale kAllChartScales[] = {ChartScale::linear, ChartScale::log, ChartScale::percent, ChartScale::indexed};
constexpr ChartScale kPerformanceChartScales[] = {ChartScale::linear, ChartScale::log};

} // namespace

std::string_view title(ChartScale scale) {
  switch (scale) {
  case ChartScale::linear:
    return "Linear";
  case ChartScale::log:
    return "Log";
  case ChartScale::percent:
    return "Percent";
  case ChartScale::indexed:
    return "Indexed";
  }
  return {};
}

bool usesRelativeBaseline(ChartScale scale) {
  switch (scale) {
  case ChartScale::linear:
  case ChartScale::log:
    return false;
  case ChartScale::percent:
  case ChartScale::indexed:
    return true;
  }
  return false;
}

std::span<const ChartScale> allChartScales() { return kAllChartScales; }
std::span<const ChartScale> priceScales() { return kAllChartScales; }
std::span<const ChartScale> performanceScales() { return kPerformanceChartScales; }

} // namespace lv
