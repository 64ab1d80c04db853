// Axis marks of the chart layer: values at round steps and dates at calendar steps, for a desired count.
#include "app/charts/ChartAxis.hpp"

#include "core/foundation/Fmt.hpp"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Picks round spacings for chart axes and lists the ticks that fall inside a span. Value ticks are
// whole multiples of a step of 1, 2, 5 or 10 times a power of ten, rounded from the span divided
// by the desired count; a rough step of 7.3 becomes 10. Date ticks take the first entry of a step
// table that fits the count, find the first calendar boundary in UTC and walk on from there. Value
// labels are added in a separate call, while date ticks are labelled as they are made.
double roundAxisStep(double rough) {
  const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  const double normalized = rough / magnitude;
  if (normalized < 1.5)
    return magnitude;
  if (normalized < 3)
    return 2 * magnitude;
  if (normalized < 7)
    return 5 * magnitude;
  return 10 * magnitude;
}

enum class AxisDateUnit { hour, day, month, year };

// A candidate date spacing. Ticks advance by unit and count on the calendar; approximateSeconds is
// an average length that serves only to estimate how many ticks fit.
struct AxisDateStep {
  AxisDateUnit unit;
  int count;
  double approximateSeconds;
};

constexpr double kAxisHour = 3'600;
constexpr double kAxisDay = 86'400;
// Must stay in ascending order, because dateTicks() takes the first entry that fits and falls back
// to the last one.
constexpr AxisDateStep kAxisDateSteps[] = {
    {AxisDateUnit::hour, 1, kAxisHour},         {AxisDateUnit::hour, 2, 2 * kAxisHour},
    {AxisDateUnit::hour, 6, 6 * kAxisHour},     {AxisDateUnit::hour, 12, 12 * kAxisHour},
    {AxisDateUnit::day, 1, kAxisDay},           {AxisDateUnit::day, 2, 2 * kAxisDay},
    {AxisDateUnit::day, 7, 7 * kAxisDay},       {AxisDateUnit::day, 14, 14 * kAxisDay},
    {AxisDateUnit::month, 1, 30.44 * kAxisDay}, {AxisDateUnit::month, 3, 91.3 * kAxisDay},
    {AxisDateUnit::month, 6, 182.6 * kAxisDay}, {AxisDateUnit::year, 1, 365.25 * kAxisDay},
    {AxisDateUnit::year, 2, 730.5 * kAxisDay},  {AxisDateUnit::year, 5, 1826.25 * kAxisDay},
    {AxisDateUnit::year, 10, 3652.5 * kAxisDay}, {AxisDateUnit::year, 25, 9131.25 * kAxisDay},
};

// The first step boundary at or after `start`.
QDateTime firstAxisDate(const QDateTime &start, const AxisDateStep &step) {
  const QDate day = start.date();
  switch (step.unit) {
  case AxisDateUnit::hour: {
    // Rounds down to a multiple of the step: 15:20 with 6 hours gives 12:00, which lies before the
    // start, so the result is 18:00. One addition is enough, as the rounded hour is less than a
    // step behind.
    const int hour = (start.time().hour() / step.count) * step.count;
    QDateTime candidate(day, QTime(hour, 0), Qt::UTC);
    return candidate < start ? candidate.addSecs(static_cast<qint64>(step.count) * 3600) : candidate;
  }
  case AxisDateUnit::day: {
    QDateTime candidate(day, QTime(0, 0), Qt::UTC);
    // A Thursday is day 4, so 1 - 4 goes back three days to Monday. Fortnights count from the
    // Monday of the starting week, not from a fixed calendar origin.
    if (step.count == 7 || step.count == 14) // weeks begin on Monday
      candidate = candidate.addDays(1 - day.dayOfWeek());
    while (candidate < start)
      candidate = candidate.addDays(step.count);
    return candidate;
  }
  case AxisDateUnit::month: {
    // August with a step of 3 gives ((8 - 1) / 3) * 3 + 1 = 7, so a start of 15 August begins at
    // July and moves on to October. The counts in the table divide 12, which keeps the marks on
    // the same months every year.
    const int month = ((day.month() - 1) / step.count) * step.count + 1;
    QDateTime candidate(QDate(day.year(), month, 1), QTime(0, 0), Qt::UTC);
    while (candidate < start)
      candidate = candidate.addMonths(step.count);
    return candidate;
  }
  case AxisDateUnit::year: {
    const int year = (day.year() / step.count) * step.count;
    QDateTime candidate(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
    while (candidate < start)
      candidate = candidate.addYears(step.count);
    return candidate;
  }
  }
  return start;
}

// Month and year steps start from the first of a month, so adding months never has to shorten the
// day to fit.
QDateTime nextAxisDate(const QDateTime &date, const AxisDateStep &step) {
  switch (step.unit) {
  case AxisDateUnit::hour:
    return date.addSecs(static_cast<qint64>(step.count) * 3600);
  case AxisDateUnit::day:
    return date.addDays(step.count);
  case AxisDateUnit::month:
    return date.addMonths(step.count);
  case AxisDateUnit::year:
    return date.addYears(step.count);
  }
  return date;
}

QString axisDateLabel(const QDateTime &date, const AxisDateStep &step) {
  const QLocale locale;
  // Month names go through the shared formatter, in the order the reader's language puts them.
  const auto seconds = static_cast<double>(date.toSecsSinceEpoch());
  switch (step.unit) {
  case AxisDateUnit::hour:
    return locale.toString(date, QStringLiteral("HH:mm"));
  case AxisDateUnit::day:
    return QString::fromStdString(Fmt::skeletonDate(seconds, "MMMd"));
  case AxisDateUnit::month:
    return QString::fromStdString(Fmt::skeletonDate(seconds, "yMMM"));
  case AxisDateUnit::year:
    return locale.toString(date, QStringLiteral("yyyy"));
  }
  return {};
}

} // namespace

// From 3 to 47 with 6 desired, the rough step 7.33 becomes 10 and the ticks are 10, 20, 30 and 40.
// The count is a target, not a promise.
std::vector<ChartAxisTick> ChartAxis::valueTicks(double lower, double upper, int desiredCount) {
  std::vector<ChartAxisTick> ticks;
  if (!std::isfinite(lower) || !std::isfinite(upper) || !(upper > lower) || desiredCount < 1)
    return ticks;
  const double step = roundAxisStep((upper - lower) / desiredCount);
  if (!(step > 0))
    return ticks;
  // Each value is computed from its index, so rounding errors do not add up. The small tolerance
  // keeps a tick at the upper end: in doubles, 3 * 0.1 comes out just above 0.3.
  for (double index = std::ceil(lower / step); index * step <= upper + step * 1e-9; ++index) {
    const double value = index * step;
    // Also turns negative zero into plain 0, which std::ceil() yields for a lower bound slightly
    // below zero.
    ticks.push_back({std::abs(value) < step * 1e-9 ? 0 : value, {}});
  }
  return ticks;
}

void ChartAxis::labelValueTicks(std::vector<ChartAxisTick> &ticks, TickUnit unit) {
  // Steps are 1, 2 or 5 × 10ⁿ, so the step's own power of ten gives the digits; one tick alone
  // shows two, as a price would.
  int decimals = 2;
  // A step of 0.2 gives one digit, and 20 gives none after the clamp. The 1e-9 covers differences
  // such as 0.3 - 0.2, which falls just under 0.1 and would otherwise ask for two digits.
  if (const double step = ticks.size() >= 2 ? std::abs(ticks[1].value - ticks[0].value) : 0;
      step > 0 && std::isfinite(step))
    decimals = std::clamp(-static_cast<int>(std::floor(std::log10(step) + 1e-9)), 0, 10);
  for (ChartAxisTick &tick : ticks)
    tick.label = QString::fromStdString(unit == TickUnit::percent ? Fmt::percentValue(tick.value, decimals)
                                                                  : Fmt::decimal(tick.value, decimals));
}

std::vector<ChartAxisTick> ChartAxis::dateTicks(double startSeconds, double endSeconds, int desiredCount,
                                                bool wholeDays) {
  std::vector<ChartAxisTick> ticks;
  if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds) || !(endSeconds > startSeconds) || desiredCount < 1)
    return ticks;
  const double span = endSeconds - startSeconds;
  const AxisDateStep *chosen = &kAxisDateSteps[std::size(kAxisDateSteps) - 1];
  for (const auto &step : kAxisDateSteps) {
    if (wholeDays && step.unit == AxisDateUnit::hour)
      continue;
    // For 90 days and 6 ticks, 14-day steps would need 6.4 and are passed over, while months need
    // about 3 and are chosen. If even 25 years is too short, it is used anyway and the count is
    // exceeded.
    if (span / step.approximateSeconds <= desiredCount) {
      chosen = &step;
      break;
    }
  }
  // Rounding the start up and the end down to milliseconds keeps ticks inside the span. A short
  // span may contain no boundary and yield no ticks.
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::ceil(startSeconds * 1000)), Qt::UTC);
  const auto endMs = static_cast<qint64>(std::floor(endSeconds * 1000));
  for (QDateTime date = firstAxisDate(start, *chosen); date.toMSecsSinceEpoch() <= endMs;
       date = nextAxisDate(date, *chosen))
    ticks.push_back({static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0, axisDateLabel(date, *chosen)});
  return ticks;
}

} // namespace lv
