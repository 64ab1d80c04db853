// Keeps what a user adds to the main chart across sessions in the standard defaults: studies,
// indicator toggles, drawings, price levels, trend lines and Fibonacci retracements.
#pragma once

#include "app/core/Published.hpp"

#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class ChartStore;
class UserDefaults;

inline constexpr std::string_view kChartStudiesDefaultsKey = "chart.studies";
inline constexpr std::string_view kChartDrawingsDefaultsKey = "chart.drawings";
inline constexpr std::string_view kChartIndicatorsDefaultsKey = "chart.indicators";
inline constexpr std::string_view kChartSupportLevelsDefaultsKey = "chart.supportLevels";
inline constexpr std::string_view kChartSupportLevelOriginsDefaultsKey = "chart.supportLevelOrigins";
inline constexpr std::string_view kChartTrendLinesDefaultsKey = "chart.trendLines";
inline constexpr std::string_view kChartRetracementsDefaultsKey = "chart.fibonacciRetracements";

// Made beside the main window's chart store (never a workspace pane's, whose panes keep their own).
// On construction it puts what the defaults hold into the store; a value that no longer decodes is
// logged and left out. After that every change of any kept list, whichever control made it, is
// written here once; a write that fails is logged and the lists stay as they are in memory. A change
// the settings cannot hold is not kept in them (the other settings still save): `refused` is told the
// sentence, once for each refused change, on the thread that made it.
class ChartAnnotationMemory final : public QObject {
  Q_OBJECT

public:
  ChartAnnotationMemory(ChartStore &chart, UserDefaults &defaults, QObject *parent = nullptr,
                        std::function<void(const std::string &)> refused = {});

private:
  // One kept list: whether it differs from what was written, its stored text, and the two steps
  // that take a stored text into the store and mark the current value as written.
  struct Kept {
    std::string_view key;
    std::function<bool()> changed;
    std::function<std::string()> encoded;
    std::function<void(const std::string &)> restore; // throws when the text does not decode
    std::function<void()> markWritten;
  };
  // `Stored` is the list form written under `key`; the field's own value is made from it and back.
  template <class Stored, class T> void keep(Published<T> &field, std::string_view key);
  void restore();
  void remember();

  UserDefaults &defaults_;
  std::function<void(const std::string &)> refused_;
  std::vector<Kept> kept_;
};

} // namespace lv
