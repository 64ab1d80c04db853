// Which renderer draws a chart: the web page or the native candle view.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace lv {

// Kept only as its raw value in the "chart.renderer" preference.
enum class ChartRenderer { interactive, native };

inline constexpr EnumCase<ChartRenderer> kChartRendererCases[] = {
    {ChartRenderer::interactive, "interactive"},
    {ChartRenderer::native, "native"},
};
inline EnumCases<ChartRenderer> enumCases(ChartRenderer) { return kChartRendererCases; }

// "Interactive", "Native".
std::string_view title(ChartRenderer renderer);
std::span<const ChartRenderer> allChartRenderers();

// The renderer a stored preference names: "native" alone gives native; nothing, the older
// "tradingView", "interactive" and every other text (other letter cases included) give interactive.
ChartRenderer chartRendererFromPreference(const std::optional<std::string_view> &stored);

} // namespace lv
