// What the study engine gives back: dated points, named series, volume bins and notes.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <string>
#include <vector>

namespace lv {

// JSON: "date" and "value". The date text is the candle's, unchanged.
struct ChartStudyPoint {
  std::string date;
  double value = 0;

  bool operator==(const ChartStudyPoint &) const = default;
};

// One line of a study; points in candle order, possibly skipping bars. JSON: the field names.
struct ChartStudySeries {
  std::string id; // unique within one result
  std::string title;
  bool overlay = false; // over the prices, else in a pane of its own
  std::vector<ChartStudyPoint> points;
};

// One horizontal bin of a volume profile: the centre of its price range and the volume given to it.
struct ChartVolumeBin {
  double price = 0;
  double volume = 0;
};

// All three lists empty is what a disabled study gives.
struct ChartStudyResult {
  std::vector<ChartStudySeries> series;
  std::vector<ChartVolumeBin> volumeBins;
  std::vector<std::string> notes;
};

Json toJson(const ChartStudyPoint &value);
void fromJson(const JsonReader &reader, ChartStudyPoint &out);
Json toJson(const ChartStudySeries &value);
void fromJson(const JsonReader &reader, ChartStudySeries &out);

} // namespace lv
