// The charts' clipboard exports: any widget as a PNG picture, and the candle chart's picture and CSV.
#include "app/charts/ChartExports.hpp"

#include "app/charts/CandlestickChartPainter.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/charts/CandlestickChartModel.hpp"
#include "core/foundation/NumberText.hpp"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include <cmath>

namespace lv {

namespace {

// Turns chart content into clipboard pictures and CSV text. copyChartAsPNG renders a widget into
// an image, encodes it and hands it to the clipboard, while the CSV functions only build text and
// count rows, both from the same candle list so that they agree. CandlestickChartPicture is a
// fixed-size widget that paints a model through CandlestickChartPainter, so it can be passed to
// copyChartAsPNG like any other widget.
constexpr int kPictureInset = 16;
constexpr int kPictureCanvasWidth = 1100;

// Prefers the full list and falls back to cachedParsed only when that one is empty.
const std::vector<ParsedChartCandle> &exportedCandles(const CandlestickChartModel &model) {
  return model.cachedParsedAll().empty() ? model.cachedParsed() : model.cachedParsedAll();
}

QString exportNumber(double value) { return QString::fromStdString(shortestDoubleText(value)); }

} // namespace

bool copyChartAsPNG(QWidget &view, qreal displayScale) {
  const QSize size = view.size();
  if (size.isEmpty() || displayScale <= 0)
    return false;
  // Rounded per side: 301 points at scale 1.5 give 452 pixels. A side that rounds to 0 yields a
  // null image, caught below.
  QImage image(QSize(static_cast<int>(std::lround(size.width() * displayScale)),
                     static_cast<int>(std::lround(size.height() * displayScale))),
               QImage::Format_ARGB32_Premultiplied);
  if (image.isNull())
    return false;
  // Must precede render: with the ratio set the widget paints in points and fills the whole image,
  // not just its top-left part.
  image.setDevicePixelRatio(displayScale);
  // A new QImage holds uninitialised memory, which would show wherever the widget paints nothing.
  image.fill(Qt::transparent);
  view.render(&image);
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
    return false;
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard)
    return false;
  clipboard->clear();
  auto *data = new QMimeData;
  data->setData(QStringLiteral("image/png"), png);
  // The clipboard takes ownership of data, so it is not deleted here.
  clipboard->setMimeData(data);
  const QMimeData *shown = clipboard->mimeData();
  return shown && shown->data(QStringLiteral("image/png")) == png;
}

QString candlestickCsv(const CandlestickChartModel &model) {
  QStringList lines{QStringLiteral("date,open,high,low,close,volume")};
  for (const auto &entry : exportedCandles(model)) {
    const MarketCandle &candle = entry.candle;
    lines << QString::fromStdString(candle.date) + QLatin1Char(',') + exportNumber(candle.open) + QLatin1Char(',') +
                 exportNumber(candle.high) + QLatin1Char(',') + exportNumber(candle.low) + QLatin1Char(',') +
                 exportNumber(candle.close) + QLatin1Char(',') + QString::number(candle.volume);
  }
  // With no candles the result is the header line alone.
  return lines.join(QLatin1Char('\n'));
}

qsizetype candlestickCsvRows(const CandlestickChartModel &model) {
  return static_cast<qsizetype>(exportedCandles(model).size());
}

CandlestickChartPicture::CandlestickChartPicture(const CandlestickChartModel &model, double height, QWidget *parent)
    : QWidget(parent), model_(model) {
  // A height of 400.6 gives a widget 1132 by 433: 1100 + 32 and 401 + 32.
  setFixedSize(kPictureCanvasWidth + 2 * kPictureInset, static_cast<int>(std::lround(height)) + 2 * kPictureInset);
}

void CandlestickChartPicture::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), AppPalette::deep);
  const QRectF canvas(kPictureInset, kPictureInset, width() - 2 * kPictureInset, height() - 2 * kPictureInset);
  CandlestickChartPainter::paint(painter, CandlestickChartPainter::layout(model_, canvas));
}

} // namespace lv
