// New panes and the JSON form of a workspace pane.
#include "core/workspace/MarketPaneConfiguration.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"

#include <utility>

namespace lv {

MarketPaneConfiguration MarketPaneConfiguration::makeNew() {
  MarketPaneConfiguration pane;
  pane.id = uuidUpper();
  pane.ticker = "AAPL";
  pane.interval = "1d";
  pane.benchmark = "SPY";
  return pane;
}

Json toJson(const MarketPaneConfiguration &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("ticker", value.ticker)
      .field("interval", value.interval)
      .field("presentation", value.presentation)
      .field("scale", value.scale)
      .field("benchmark", value.benchmark)
      .field("studies", value.studies)
      .field("drawings", value.drawings)
      .done();
}

void fromJson(const JsonReader &reader, MarketPaneConfiguration &out) {
  MarketPaneConfiguration pane;
  pane.id = reader.required<std::string>("id");
  pane.ticker = reader.required<std::string>("ticker");
  pane.interval = reader.required<std::string>("interval");
  pane.presentation = reader.optional<ChartPresentation>("presentation");
  pane.scale = reader.required<ChartScale>("scale");
  pane.benchmark = reader.required<std::string>("benchmark");
  pane.studies = reader.required<std::vector<ChartStudyConfig>>("studies");
  pane.drawings = reader.required<std::vector<ChartDrawing>>("drawings");
  out = std::move(pane);
}

} // namespace lv
