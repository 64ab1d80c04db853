// Lays out and paints one frame of the candle chart canvas: the visible window, the proxy, axes and marks.
#pragma once

#include "app/charts/CandlestickChartMarks.hpp"
#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartProxy.hpp"
#include "core/charts/CandlestickChartSeries.hpp"

#include <QRectF>

#include <vector>

class QPainter;

namespace lv {

class CandlestickChartModel;

// Everything one paint needs, computed without pixels.
struct CandlestickChartFrame {
  ChartTimeWindow window;
  std::vector<ChartMark> marks;
  std::vector<ChartAxisTick> valueTicks;
  std::vector<ChartAxisTick> dateTicks;
  ChartProxy proxy;
  double barWidth = 1;

  bool operator==(const CandlestickChartFrame &) const = default;
};

struct CandlestickChartPainter {
  // The window `visibleDomainSeconds` wide ending at the scroll position, held inside the data: it
  // ends no later than the last prepared candle and starts no earlier than the first while the data
  // is longer than the window.
  static ChartTimeWindow visibleWindow(const CandlestickChartModel &model);
  // The y domain: the model's log or linear domain, else one around the drawn values, 0 to 1 with none.
  static ChartValueDomain yDomain(const CandlestickChartModel &model, const std::vector<ChartMark> &marks);
  static CandlestickChartFrame layout(const CandlestickChartModel &model, const QRectF &area);
  static void paint(QPainter &painter, const CandlestickChartFrame &frame);
};

} // namespace lv
