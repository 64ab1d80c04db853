// Axis marks of the chart layer: values at round steps and dates at calendar steps, for a desired count.
#pragma once

#include <QString>

#include <vector>

namespace lv {

struct ChartAxisTick {
  double value = 0; // a plotted value, or Unix seconds on the time axis
  QString label;    // the date label; value labels are formatted by the chart that draws them

  bool operator==(const ChartAxisTick &) const = default;
};

struct ChartAxis {
  // Multiples of 1, 2 or 5 × 10ⁿ inside [lower, upper], the step chosen so about `desiredCount`
  // ticks fit; nothing for an empty or non-finite span.
  static std::vector<ChartAxisTick> valueTicks(double lower, double upper, int desiredCount = 6);
  enum class TickUnit { number, percent };
  // Labels value ticks through Fmt with the fraction digits their spacing needs (a step of 0.25
  // shows two); percent ticks, already in percent, in the locale's percent style.
  static void labelValueTicks(std::vector<ChartAxisTick> &ticks, TickUnit unit = TickUnit::number);
  // Hours, days, weeks, months or years (UTC), at most about `desiredCount` of them inside
  // [startSeconds, endSeconds], each labelled in the current locale for its step ("14:00", "Mar 4",
  // "Mar 2024", "2024"). With `wholeDays` no step is shorter than a day: daily bars have no time of
  // day to mark, however short the span.
  static std::vector<ChartAxisTick> dateTicks(double startSeconds, double endSeconds, int desiredCount = 6,
                                              bool wholeDays = false);
};

} // namespace lv
