// How a chart draws its price series: candles, bars, a line, an area or a baseline.
#include "core/charts/ChartPresentation.hpp"

namespace lv {

namespace {

constexpr ChartPresentation kAllChartPresentations[] = {ChartPresentation::candles, ChartPresentation::bars,
                                                        ChartPresentation::line, ChartPresentation::area,
                                                        ChartPresentation::baseline};

} // namespace

std::string_view title(ChartPresentation presentation) {
  switch (presentation) {
  case ChartPresentation::candles:
    return "Candles";
  case ChartPresentation::bars:
    return "Bars";
  case ChartPresentation::line:
    return "Line";
  case ChartPresentation::area:
    return "Area";
  case ChartPresentation::baseline:
    return "Baseline";
  }
  return {};
}

std::span<const ChartPresentation> allChartPresentations() { return kAllChartPresentations; }

} // namespace lv
