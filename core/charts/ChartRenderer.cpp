// Which renderer draws a chart: the web page or the native candle view.
#include "core/charts/ChartRenderer.hpp"

namespace lv {

namespace {

constexpr ChartRenderer kAllChartRenderers[] = {ChartRenderer::interactive, ChartRenderer::native};

} // namespace

std::string_view title(ChartRenderer renderer) {
  switch (renderer) {
  case ChartRenderer::interactive:
    return "Interactive";
  case ChartRenderer::native:
    return "Native";
  }
  return {};
}

std::span<const ChartRenderer> allChartRenderers() { return kAllChartRenderers; }

ChartRenderer chartRendererFromPreference(const std::optional<std::string_view> &stored) {
  // "tradingView" is what older versions stored for the web renderer.
  if (!stored || *stored == "tradingView")
    return ChartRenderer::interactive;
  return fromRaw<ChartRenderer>(*stored).value_or(ChartRenderer::interactive);
}

} // namespace lv
