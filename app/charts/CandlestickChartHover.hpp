// The candle chart's hover layer: snapping the pointer to a prepared candle through a 33 ms throttle
// with a trailing update, the crosshair lines, and the tooltip's place and texts.
#pragma once

#include "app/charts/ChartTooltipRow.hpp"
#include "core/charts/CandlestickChartSeries.hpp"
#include "core/foundation/Clock.hpp"

#include <QLineF>
#include <QObject>
#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

namespace lv {

class CandlestickChartModel;
class ChartProxy;
class KitTimer;

class CandlestickChartHover : public QObject {
  Q_OBJECT

public:
  CandlestickChartHover(const CandlestickChartModel &model, KitTimer &timer, QObject *parent = nullptr);

  const std::optional<ChartCrosshair> &crosshair() const { return crosshair_; }
  // A pointer move or press at a location in the plot's widget: outside the plot horizontally it
  // changes nothing; inside, the nearest prepared candle is applied at once when more than 33 ms
  // passed since the last update, else 34 ms after it.
  void updateCrosshair(QPointF location, const ChartProxy &proxy);
  // The pointer left: the pending update is dropped and the crosshair is cleared at once.
  void leave();

  // The candle nearest in time by binary search, the earlier one on a tie; nothing for no candles.
  static std::optional<std::size_t> nearestCandleIndex(const std::vector<ParsedChartCandle> &parsed, double seconds);
  // Where the 200-point card starts: 14 right of the crosshair, at least 8, and no further than W − 200.
  static double tooltipXOffset(double plotX, double areaWidth);
  // The vertical line at the candle's date and the horizontal one at its close, each when it falls
  // inside the plot.
  static std::vector<std::pair<QLineF, bool>> crosshairLines(const CandlestickChartModel &model,
                                                             const ChartCrosshair &crosshair, const ChartProxy &proxy);
  // "yyyy-MM-dd" of the day in UTC.
  static QString tooltipTitle(Date date);
  // "AAPL — daily · Log" when the chart has a symbol.
  static std::optional<QString> tooltipSubtitle(const CandlestickChartModel &model);
  static std::vector<ChartTooltipRow> tooltipRows(const CandlestickChartModel &model, const MarketCandle &candle);
  // "%.2fM" from a million, "%.1fK" from a thousand, else the integer; no locale.
  static QString formatVolume(std::int64_t volume);

signals:
  void changed();

private:
  void apply(std::optional<ChartCrosshair> candidate);

  const CandlestickChartModel &model_;
  KitTimer &timer_;
  std::optional<ChartCrosshair> crosshair_;
  std::optional<SteadyTime> lastHoverUpdate_; // none: the distant past
  std::uint64_t trailingGeneration_ = 0;      // bumped to drop a pending trailing update
};

} // namespace lv
