// One chart pane of a market workspace: ticker, interval, drawing style, comparison, studies, drawings.
#pragma once

#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartPresentation.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartStudyConfig.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

// JSON: the field names as keys; "presentation" is left out when absent and reads as absent when
// missing or null; the other seven keys are required. Decoding takes no defaults and does not
// validate (that is the workspace's validate()).
struct MarketPaneConfiguration {
  std::string id; // unique within its workspace; also the source of the pane's sync events
  std::string ticker;
  std::string interval;
  std::optional<ChartPresentation> presentation; // absent draws candles
  ChartScale scale = ChartScale::linear;
  std::string benchmark;
  std::vector<ChartStudyConfig> studies;
  std::vector<ChartDrawing> drawings;

  // A new pane: a fresh upper-case UUID, "AAPL", "1d", linear, benchmark "SPY", nothing else.
  static MarketPaneConfiguration makeNew();

  bool operator==(const MarketPaneConfiguration &) const = default;
};

Json toJson(const MarketPaneConfiguration &value);
void fromJson(const JsonReader &reader, MarketPaneConfiguration &out);

} // namespace lv
