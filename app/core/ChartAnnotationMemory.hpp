// Keeps the main chart's studies, indicator toggles and drawings across sessions in the standard defaults.
#pragma once

#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartIndicator.hpp"
#include "core/charts/ChartStudyConfig.hpp"

#include <QObject>

#include <set>

#include <string_view>
#include <vector>

namespace lv {

class ChartStore;
class UserDefaults;

inline constexpr std::string_view kChartStudiesDefaultsKey = "chart.studies";
inline constexpr std::string_view kChartDrawingsDefaultsKey = "chart.drawings";
inline constexpr std::string_view kChartIndicatorsDefaultsKey = "chart.indicators";

// Made beside the main window's chart store (never a workspace pane's, whose panes keep their own).
// On construction it puts what the defaults hold into the store; a value that no longer decodes is
// logged and left out. After that every change of any of the three is written once; a write that fails is
// logged and the lists stay as they are in memory.
class ChartAnnotationMemory final : public QObject {
  Q_OBJECT

public:
  ChartAnnotationMemory(ChartStore &chart, UserDefaults &defaults, QObject *parent = nullptr);

private:
  void restore();
  void remember();

  ChartStore &chart_;
  UserDefaults &defaults_;
  std::vector<ChartStudyConfig> writtenStudies_;
  std::vector<ChartDrawing> writtenDrawings_;
  std::set<ChartIndicator> writtenIndicators_;
};

} // namespace lv
