// The one rule a bar replay applies to everything a chart shows: nothing dated after the last bar shown.
#pragma once

#include "core/charts/ChartDrawing.hpp"
#include "core/charts/ChartLevelOrigin.hpp"
#include "core/charts/ChartTrendLine.hpp"
#include "core/charts/FibonacciRetracement.hpp"
#include "core/foundation/Dates.hpp"
#include "core/marketdata/MarketRecords.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct ChartReplayState;

// Live, a cut keeps everything. In replay it keeps what is dated at or before the last shown bar;
// a date that does not read (or a last bar whose date does not) is treated as later. Objects that
// carry no date at all (a typed price level, a range measured before dates were kept) stay.
class ChartReplayCut {
public:
  // Live outside replay; in replay at the last displayed candle (nothing dated shows without one).
  static ChartReplayCut of(const ChartReplayState &state, std::span<const MarketCandle> candles);

  bool isLive() const { return live_; }
  // The last shown bar's date text; absent while live or without a bar.
  const std::optional<std::string> &through() const { return through_; }
  bool shows(std::string_view date) const;

  std::vector<MarketCandle> candles(std::span<const MarketCandle> candles) const;
  // A level read from a bar (an origin within 0.0001 of its price) shows once that bar does.
  std::vector<double> levels(std::span<const double> levels, std::span<const ChartLevelOrigin> origins) const;
  // A line shows once both its ends do: a line cut short would still tell its later end by its slope.
  std::vector<ChartTrendLine> trendLines(std::span<const ChartTrendLine> lines) const;
  std::vector<FibonacciRetracement> retracements(std::span<const FibonacciRetracement> retracements) const;
  // The drawings the user can see and edit, in stored order; both anchors must show.
  std::vector<ChartDrawing> drawings(std::span<const ChartDrawing> drawings) const;
  // `edited` (an edit of drawings(all)) with the drawings the cut hides put back after it.
  std::vector<ChartDrawing> withHidden(std::span<const ChartDrawing> all, std::vector<ChartDrawing> edited) const;

private:
  bool live_ = true;
  std::optional<std::string> through_;
  std::optional<Date> limit_;
};

} // namespace lv
