// A named snapshot of a chart's settings, its JSON form and its storage in user defaults.
#pragma once

#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartIndicator.hpp"
#include "core/charts/ChartPresentation.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartStudyConfig.hpp"
#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/FibonacciRetracement.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class UserDefaults;

inline constexpr std::string_view kChartLayoutRecordsKey = "chart.savedLayoutRecords";
inline constexpr std::string_view kChartLayoutNamesKey = "chart.savedLayouts";
inline constexpr std::string_view kChartLayoutBackupKey = "chart.savedLayoutRecords.decodeFailureBackup";

// JSON: the field names; encoding writes all fourteen keys. Decoding requires name, ticker, interval,
// indicators, supportLevels, benchmarkOverlay and showRecommendationMarkers; the others fall back to
// their defaults when missing or null.
struct ChartLayout {
  std::string name; // the identity
  std::string ticker;
  std::string interval;
  ChartPresentation presentation = ChartPresentation::candles;
  ChartScale scale = ChartScale::linear;
  std::vector<ChartIndicator> indicators; // in the order saved or decoded
  std::vector<ChartStudyConfig> studies;
  std::vector<ChartDrawing> drawings;
  std::vector<double> supportLevels;
  std::string benchmarkOverlay;
  bool showRecommendationMarkers = true;
  std::vector<ChartTrendLine> trendLines;
  std::vector<FibonacciRetracement> fibonacciRetracements;
  bool migratedFromLegacyNameOnly = false; // true only for layouts rebuilt from a bare name

  // What a bare stored name is rebuilt as: AAPL, 1d, candles, linear, the three moving averages,
  // comparison SPY, markers on, nothing else.
  static ChartLayout legacyDefault(std::string name);

  bool operator==(const ChartLayout &) const = default;
};

Json toJson(const ChartLayout &value);
// Validates every drawing and throws the first drawing's validation error.
void fromJson(const JsonReader &reader, ChartLayout &out);

// The stored list as read back: the layouts, and one line per drawing that failed validation and
// was left out of its layout.
struct ChartLayoutListDecoding {
  std::vector<ChartLayout> layouts;
  std::vector<std::string> leftOutDrawings;
};

// Decodes the stored JSON array. Throws JsonSyntaxError or JsonDecodeError; a drawing that fails
// validation only leaves that drawing out.
ChartLayoutListDecoding decodeChartLayoutList(std::string_view bytes);

// The layouts of the defaults: the stored records, or else one legacy default per stored name. An
// undecodable record list, or one that lost a drawing, is copied to the backup key; the records key
// itself is never changed here. Logs what it falls back on.
std::vector<ChartLayout> loadChartLayouts(UserDefaults &defaults);
// Writes the records and the names in one write and waits for it. On an encoding failure writes nothing;
// on a failed or refused file write the values stay in memory. Either way logs it and returns the text.
std::optional<std::string> persistChartLayouts(UserDefaults &defaults, std::span<const ChartLayout> layouts);

} // namespace lv
