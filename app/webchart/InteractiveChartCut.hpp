// What the web chart's page is sent when its inputs change: nothing, the cut (the bars and points a
// replay step appends to the series it already holds) or the whole payload.
#pragma once

#include "app/webchart/InteractiveChartPayload.hpp"

#include <optional>
#include <string>

namespace lv {

enum class InteractiveChartChange {
  none, // the payload would be the same
  cut,  // every series of `next` continues the one shown, and apart from the series only the live quote differs
  full,
};

// How the page gets from the inputs it shows to `next`. A series that lost, changed or reordered a
// point, a study added, removed or renamed, and any other input of the payload that differs (drawings,
// levels, scale, presentation, indicators, symbol, the recommendation marker) need the full payload.
InteractiveChartChange interactiveChartChange(const InteractiveChartInputs &shown, const InteractiveChartInputs &next);

// The cut object: for the candles, the comparison candles, RSI, MACD and each study, the count the page
// holds ("from") and the points after it ("added"); and what follows from the new series: the live
// quote, the visible start date and the two baselines, each left out when absent. Only meaningful when
// the change is `cut`. Throws JsonEncodeError on a number that is not finite in it.
Json interactiveChartCut(const InteractiveChartInputs &shown, const InteractiveChartInputs &next);
// The cut's compact JSON text in standard base64; nothing when it cannot be encoded.
std::optional<std::string> encodedInteractiveChartCut(const InteractiveChartInputs &shown,
                                                      const InteractiveChartInputs &next);

// What the page is sent for `next`: the change and its encoded text (empty for none).
struct InteractiveChartMessage {
  InteractiveChartChange change = InteractiveChartChange::full;
  std::string encoded;
};
// The message from what the page holds (null: nothing yet, or nothing known) to `next`; nothing when it
// cannot be encoded. A cut that cannot be encoded means the whole payload cannot be either.
std::optional<InteractiveChartMessage> interactiveChartMessage(const InteractiveChartInputs *shown,
                                                               const InteractiveChartInputs &next);

} // namespace lv
