// Chart layouts: the JSON form, the legacy rebuild and the stored list in user defaults.
#include "core/charts/ChartLayout.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <stdexcept>
#include <utility>

namespace lv {

namespace {

// Converts chart layouts to and from JSON and keeps them in user defaults under a records key, a
// names key and a backup key. Reading a single layout and reading the stored list share the same
// field decoding but differ on invalid drawings: the first rejects the layout, the second drops
// the drawing and notes it. Loading prefers the records and falls back to the names, which is why
// saving writes both together. Failures and fallbacks are logged through one shared logger.
const Logger &chartLayoutLogger() {
  static const Logger instance("ChartStore");
  return instance;
}

// Shared by loading and saving, so that all their lines carry the same prefix and go out at error
// level.
void logChartLayoutLine(std::string_view text) {
  chartLayoutLogger().error(std::string(kDiagnosticPrefix) + " " + std::string(text));
}

// Every field but the drawings, which the two callers treat apart.
ChartLayout decodeChartLayoutFields(const JsonReader &reader) {
  ChartLayout layout;
  layout.name = reader.required<std::string>("name");
  layout.ticker = reader.required<std::string>("ticker");
  layout.interval = reader.required<std::string>("interval");
  layout.presentation = reader.optional<ChartPresentation>("presentation").value_or(ChartPresentation::candles);
  layout.scale = reader.optional<ChartScale>("scale").value_or(ChartScale::linear);
  layout.indicators = reader.required<std::vector<ChartIndicator>>("indicators");
  layout.studies = reader.optional<std::vector<ChartStudyConfig>>("studies").value_or(std::vector<ChartStudyConfig>{});
  layout.supportLevels = reader.required<std::vector<double>>("supportLevels");
  layout.benchmarkOverlay = reader.required<std::string>("benchmarkOverlay");
  layout.showRecommendationMarkers = reader.required<bool>("showRecommendationMarkers");
  layout.trendLines = reader.optional<std::vector<ChartTrendLine>>("trendLines").value_or(std::vector<ChartTrendLine>{});
  layout.fibonacciRetracements = reader.optional<std::vector<FibonacciRetracement>>("fibonacciRetracements")
                                     .value_or(std::vector<FibonacciRetracement>{});
  layout.migratedFromLegacyNameOnly = reader.optional<bool>("migratedFromLegacyNameOnly").value_or(false);
  return layout;
}

// Only decodes; each caller validates the drawings itself. An error raised while decoding is not
// caught by the list decoder's per-drawing handler, so it ends the whole list.
std::vector<ChartDrawing> decodeLayoutDrawings(const JsonReader &reader) {
  return reader.optional<std::vector<ChartDrawing>>("drawings").value_or(std::vector<ChartDrawing>{});
}

} // namespace

// Fields not set here keep their member defaults, which is where the candle presentation, the
// linear scale and the empty lists come from.
ChartLayout ChartLayout::legacyDefault(std::string name) {
  ChartLayout layout;
  layout.name = std::move(name);
  layout.ticker = "AAPL";
  layout.interval = "1d";
  layout.indicators = {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200};
  layout.benchmarkOverlay = "SPY";
  layout.showRecommendationMarkers = true;
  layout.migratedFromLegacyNameOnly = true;
  return layout;
}

Json toJson(const ChartLayout &value) {
  return JsonObjectWriter()
      .field("name", value.name)
      .field("ticker", value.ticker)
      .field("interval", value.interval)
      .field("presentation", value.presentation)
      .field("scale", value.scale)
      .field("indicators", value.indicators)
      .field("studies", value.studies)
      .field("drawings", value.drawings)
      .field("supportLevels", value.supportLevels)
      .field("benchmarkOverlay", value.benchmarkOverlay)
      .field("showRecommendationMarkers", value.showRecommendationMarkers)
      .field("trendLines", value.trendLines)
      .field("fibonacciRetracements", value.fibonacciRetracements)
      .field("migratedFromLegacyNameOnly", value.migratedFromLegacyNameOnly)
      .done();
}

void fromJson(const JsonReader &reader, ChartLayout &out) {
  // Decoded into a local and moved out last, so a missing field or an invalid drawing leaves the
  // caller's layout untouched.
  ChartLayout layout = decodeChartLayoutFields(reader);
  layout.drawings = decodeLayoutDrawings(reader);
  for (const ChartDrawing &drawing : layout.drawings)
    drawing.validate();
  out = std::move(layout);
}

ChartLayoutListDecoding decodeChartLayoutList(std::string_view bytes) {
  const Json document = parseJson(bytes);
  ChartLayoutListDecoding decoded;
  for (const JsonReader &element : JsonReader(document).elements()) {
    ChartLayout layout = decodeChartLayoutFields(element);
    // The decoded drawings are a temporary that lives for the whole loop, so the valid ones can be
    // moved out of it.
    for (ChartDrawing &drawing : decodeLayoutDrawings(element)) {
      // One handler per drawing: if the second of three is invalid, the layout keeps the first and
      // third in their order and one line is recorded. Only validation errors are handled;
      // anything else leaves the function.
      try {
        drawing.validate();
        layout.drawings.push_back(std::move(drawing));
      } catch (const NativeStrategyError &error) {
        decoded.leftOutDrawings.push_back("ChartLayout \"" + escapeForLog(layout.name) + "\" left out drawing " +
                                          escapeForLog(drawing.id) + ": " + error.what());
      }
    }
    decoded.layouts.push_back(std::move(layout));
  }
  return decoded;
}

std::vector<ChartLayout> loadChartLayouts(UserDefaults &defaults) {
  if (const auto records = defaults.bytesValue(kChartLayoutRecordsKey)) {
    // Stays empty only when decoding failed. A stored empty array decodes to a list without
    // layouts and is returned as such, so the names are not used to bring back layouts the user
    // deleted.
    std::optional<ChartLayoutListDecoding> decoded;
    try {
      decoded = decodeChartLayoutList(*records);
    } catch (const std::runtime_error &error) {
      logChartLayoutLine("ChartLayout decode failed (chart layouts may need migration): " + std::string(error.what()));
    }
    // The backup is taken outside the decode's catch: only a decode failure may drop the layouts.
    if (!decoded || !decoded->leftOutDrawings.empty())
      defaults.set(kChartLayoutBackupKey, DefaultsBytes{*records});
    if (decoded) {
      for (const std::string &line : decoded->leftOutDrawings)
        logChartLayoutLine(line);
      // Moved explicitly, because returning a member of a local would otherwise copy every layout.
      return std::move(decoded->layouts);
    }
  }
  // Reached when there are no records or they could not be decoded. Without names either, as on a
  // first start, the result is empty and nothing more is logged.
  const auto names = defaults.textListValue(kChartLayoutNamesKey).value_or(std::vector<std::string>{});
  if (names.empty())
    return {};
  logChartLayoutLine("Rebuilding " + std::to_string(names.size()) +
                     " chart layout(s) from legacy name-only storage \u2014 all settings reset to defaults");
  // Only the name survives this path: two stored names give two layouts that differ in nothing
  // else, in the stored order.
  std::vector<ChartLayout> layouts;
  layouts.reserve(names.size());
  for (const std::string &name : names)
    layouts.push_back(ChartLayout::legacyDefault(name));
  return layouts;
}

std::optional<std::string> persistChartLayouts(UserDefaults &defaults, std::span<const ChartLayout> layouts) {
  std::string records;
  try {
    // Encoding finishes before the defaults are touched, so a failure here leaves the previously
    // stored records and names in place. The span is copied into a vector for the encoder.
    records = writeJsonCompact(encodeJson(std::vector<ChartLayout>(layouts.begin(), layouts.end())));
  } catch (const JsonEncodeError &error) {
    logChartLayoutLine("Unable to persist chart layouts: " + std::string(error.what()));
    return std::string(error.what());
  }
  // One name per layout in the same order, duplicates included, so that the fallback in
  // loadChartLayouts can rebuild the same list.
  std::vector<std::string> names;
  names.reserve(layouts.size());
  for (const ChartLayout &layout : layouts)
    names.push_back(layout.name);
  // Past the settings cap the layouts are not kept in what is written, and the other settings still save.
  if (auto refused = defaults.setValues({{std::string(kChartLayoutRecordsKey), DefaultsBytes{std::move(records)}},
                                         {std::string(kChartLayoutNamesKey), std::move(names)}})) {
    logChartLayoutLine("Unable to persist chart layouts: " + *refused);
    // Returns before the flush, so a refusal is reported with its own text and no disk wait.
    return refused;
  }
  // A save is one click, not a keystroke: waiting for the disk lets the toast tell the truth, also
  // when the settings file was unreadable at start and is never written.
  if (auto failure = defaults.flush()) {
    // The layouts stay in memory; the caller tells the user they were not kept.
    logChartLayoutLine("Unable to persist chart layouts: " + *failure);
    return failure;
  }
  // No text means success: the values were accepted and the flush reported no failure.
  return std::nullopt;
}

} // namespace lv
