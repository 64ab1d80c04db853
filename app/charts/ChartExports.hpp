// The charts' clipboard exports: any widget as a PNG picture, and the candle chart's picture and CSV.
#pragma once

#include <QString>
#include <QWidget>

namespace lv {

class CandlestickChartModel;

// Renders the widget at its size into an image of `displayScale` pixels per point, encodes it as PNG
// and puts it on the system clipboard as "image/png"; true when the clipboard reads it back.
bool copyChartAsPNG(QWidget &view, qreal displayScale);

// "date,open,high,low,close,volume", then one line per loaded candle (never the aggregated ones),
// prices in the shortest round-trip text; lines joined by a line feed, none after the last.
QString candlestickCsv(const CandlestickChartModel &model);
// The candle lines of candlestickCsv.
qsizetype candlestickCsvRows(const CandlestickChartModel &model);

// The candle chart as exported: its canvas 1100 points wide and `height` tall, inset 16 on every
// side on the deep background.
class CandlestickChartPicture : public QWidget {
public:
  CandlestickChartPicture(const CandlestickChartModel &model, double height, QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  const CandlestickChartModel &model_;
};

} // namespace lv
