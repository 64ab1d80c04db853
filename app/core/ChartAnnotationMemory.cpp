// Reading what a user added to the main chart at start and writing it back when it changes.
#include "app/core/ChartAnnotationMemory.hpp"

#include "app/core/ChartStore.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace lv {

namespace {

// Reduces each kept list to a key and four closures around one baseline, the value last read or
// written, so that restoring and remembering need not know the element types. Restoring runs once,
// in the constructor, before the store's change signal is connected. After that, each signal
// compares the lists with their baselines and sends those that differ to the defaults in one call.
// The closures refer to the store's fields, so the store must be alive whenever they run.
const Logger &memoryLog() {
  static const Logger log("ChartAnnotationMemory");
  return log;
}

} // namespace

// The closures share the baseline through the pointer, so a restore or a mark is seen by the next
// comparison. `Stored` is a vector even for the indicator set; building the set from it drops
// repeats.
template <class Stored, class T> void ChartAnnotationMemory::keep(Published<T> &field, std::string_view key) {
  // What was last written (or read); a list that never decoded counts as the store's first value,
  // so that an unrelated change writes nothing over the stored text.
  auto written = std::make_shared<T>(field());
  kept_.push_back(Kept{
      key,
      [&field, written] { return field() != *written; },
      [&field] { return encodeJsonText(Stored(field().begin(), field().end())); },
      [&field, written](const std::string &text) {
        // Decoding comes first: when it throws, neither the baseline nor the field has been
        // touched.
        const auto stored = decodeJsonText<Stored>(text);
        *written = T(stored.begin(), stored.end());
        field.set(*written);
      },
      [&field, written] { *written = field(); },
  });
}

ChartAnnotationMemory::ChartAnnotationMemory(ChartStore &chart, UserDefaults &defaults, QObject *parent,
                                             std::function<void(const std::string &)> refused)
    : QObject(parent), defaults_(defaults), refused_(std::move(refused)) {
  keep<std::vector<ChartStudyConfig>>(chart.selectedStudies, kChartStudiesDefaultsKey);
  keep<std::vector<ChartDrawing>>(chart.interactiveDrawings, kChartDrawingsDefaultsKey);
  keep<std::vector<ChartIndicator>>(chart.selectedChartIndicators, kChartIndicatorsDefaultsKey);
  keep<std::vector<double>>(chart.chartSupportLevels, kChartSupportLevelsDefaultsKey);
  keep<std::vector<ChartLevelOrigin>>(chart.chartSupportLevelOrigins, kChartSupportLevelOriginsDefaultsKey);
  keep<std::vector<ChartTrendLine>>(chart.chartTrendLines, kChartTrendLinesDefaultsKey);
  keep<std::vector<FibonacciRetracement>>(chart.chartFibonacciRetracements, kChartRetracementsDefaultsKey);
  restore();
  // Connected only after the restore, so that putting the stored lists into the store does not set
  // off a write.
  connect(&chart, &ObservableStore::changed, this, [this] { remember(); });
}

void ChartAnnotationMemory::restore() {
  for (const Kept &kept : kept_) {
    const auto text = defaults_.textValue(kept.key);
    if (!text)
      continue;
    // Caught per list, so one text that does not decode leaves the remaining lists to be restored.
    try {
      kept.restore(*text);
    } catch (const std::exception &error) {
      memoryLog().error(std::string(kDiagnosticPrefix) + " Unable to restore " + std::string(kept.key) + ": " +
                        escapeForLog(error.what()));
    }
  }
}

void ChartAnnotationMemory::remember() {
  std::vector<const Kept *> changed;
  for (const Kept &kept : kept_)
    if (kept.changed())
      changed.push_back(&kept);
  if (changed.empty())
    return;
  try {
    std::vector<std::pair<std::string, DefaultsValue>> values;
    for (const Kept *kept : changed)
      values.emplace_back(std::string(kept->key), kept->encoded());
    if (const auto refusal = defaults_.setValues(std::move(values))) {
      memoryLog().error(std::string(kDiagnosticPrefix) + " Unable to keep what was added to the chart: " +
                        escapeForLog(*refusal));
      // Marked as written all the same: the next change is tried on its own, not refused for this one.
      for (const Kept *kept : changed)
        kept->markWritten();
      if (refused_)
        refused_("What was added to the chart is kept for this session only: " + *refusal);
      return;
    }
  } catch (const std::exception &error) {
    memoryLog().error(std::string(kDiagnosticPrefix) + " Unable to keep what was added to the chart: " +
                      escapeForLog(error.what()));
    // Unlike a refusal, an exception leaves the baselines alone, so these lists still differ and
    // are tried again at the next change signal.
    return;
  }
  for (const Kept *kept : changed)
    kept->markWritten();
}

} // namespace lv
