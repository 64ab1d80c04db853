// Reading the main chart's studies, indicators and drawings at start and writing them back when they change.
#include "app/core/ChartAnnotationMemory.hpp"

#include "app/core/ChartStore.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <exception>
#include <optional>
#include <string>

namespace lv {

namespace {

const Logger &memoryLog() {
  static const Logger log("ChartAnnotationMemory");
  return log;
}

// The list under `key`; nothing when it is absent or no longer decodes (the latter is logged).
template <class T> std::optional<std::vector<T>> storedList(const UserDefaults &defaults, std::string_view key) {
  const auto text = defaults.textValue(key);
  if (!text)
    return std::nullopt;
  try {
    return decodeJsonText<std::vector<T>>(*text);
  } catch (const std::exception &error) {
    memoryLog().error(std::string(kDiagnosticPrefix) + " Unable to restore " + std::string(key) + ": " +
                      escapeForLog(error.what()));
    return std::nullopt;
  }
}

} // namespace

ChartAnnotationMemory::ChartAnnotationMemory(ChartStore &chart, UserDefaults &defaults, QObject *parent)
    : QObject(parent), chart_(chart), defaults_(defaults), writtenIndicators_(chart.selectedChartIndicators()) {
  restore();
  connect(&chart_, &ObservableStore::changed, this, [this] { remember(); });
}

void ChartAnnotationMemory::restore() {
  if (auto studies = storedList<ChartStudyConfig>(defaults_, kChartStudiesDefaultsKey)) {
    writtenStudies_ = *studies;
    chart_.selectedStudies.set(std::move(*studies));
  }
  if (auto drawings = storedList<ChartDrawing>(defaults_, kChartDrawingsDefaultsKey)) {
    writtenDrawings_ = *drawings;
    chart_.interactiveDrawings.set(std::move(*drawings));
  }
  if (auto indicators = storedList<ChartIndicator>(defaults_, kChartIndicatorsDefaultsKey)) {
    writtenIndicators_ = std::set<ChartIndicator>(indicators->begin(), indicators->end());
    chart_.selectedChartIndicators.set(writtenIndicators_);
  }
}

void ChartAnnotationMemory::remember() {
  const bool studiesChanged = chart_.selectedStudies() != writtenStudies_;
  const bool drawingsChanged = chart_.interactiveDrawings() != writtenDrawings_;
  const bool indicatorsChanged = chart_.selectedChartIndicators() != writtenIndicators_;
  if (!studiesChanged && !drawingsChanged && !indicatorsChanged)
    return;
  try {
    std::vector<std::pair<std::string, DefaultsValue>> values;
    if (studiesChanged)
      values.emplace_back(std::string(kChartStudiesDefaultsKey), encodeJsonText(chart_.selectedStudies()));
    if (drawingsChanged)
      values.emplace_back(std::string(kChartDrawingsDefaultsKey), encodeJsonText(chart_.interactiveDrawings()));
    if (indicatorsChanged) {
      const std::set<ChartIndicator> &chosen = chart_.selectedChartIndicators();
      values.emplace_back(std::string(kChartIndicatorsDefaultsKey),
                          encodeJsonText(std::vector<ChartIndicator>(chosen.begin(), chosen.end())));
    }
    defaults_.setValues(std::move(values));
  } catch (const std::exception &error) {
    memoryLog().error(std::string(kDiagnosticPrefix) + " Unable to keep the chart's studies, indicators and drawings: " +
                      escapeForLog(error.what()));
    return;
  }
  writtenStudies_ = chart_.selectedStudies();
  writtenDrawings_ = chart_.interactiveDrawings();
  writtenIndicators_ = chart_.selectedChartIndicators();
}

} // namespace lv
