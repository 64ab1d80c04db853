// The native price renderer: one symbol's candles on our own chart layer, with its warnings and notes.
#pragma once

#include "core/charts/CandlestickChartModel.hpp"

#include <QWidget>

#include <optional>

class QLabel;
class QScrollBar;
class QStackedLayout;
class QVBoxLayout;

namespace lv {

class CandlestickChartCanvas;
class CandlestickChartHover;
class ChartRangeSelector;
class ChartTooltipView;
class WidgetFade;
class KitTimer;
class WallClock;

// Prepares on its first showing and again whenever its candles or range change; the scale and the
// drawings re-bound only the displayed prices. With a host scale, choosing a scale writes it to the
// host (hostScaleChosen) and the host's published scale comes back through setHostScale.
class CandlestickChartView : public QWidget {
  Q_OBJECT

public:
  // The hover throttle runs on `timer` (the system one when none is given).
  explicit CandlestickChartView(const WallClock &clock, std::optional<ChartScale> hostScale = std::nullopt,
                                QWidget *parent = nullptr, KitTimer *timer = nullptr);

  const CandlestickChartModel &model() const { return model_; }
  CandlestickChartCanvas *canvas() const { return canvas_; }
  QWidget *chartArea() const { return chartArea_; }
  bool hasHostScale() const { return hasHostScale_; }
  CandlestickChartHover *hover() const { return hover_; }
  // Null while no candle is hovered.
  ChartTooltipView *tooltip() const { return tooltip_; }

  void setInputs(CandlestickChartInputs inputs);
  void setRange(ChartTimeRange range);
  // The user's choice of scale.
  void chooseScale(ChartScale scale);
  // The host's published scale; equal to the current one, nothing is prepared.
  void setHostScale(ChartScale scale);
  // The first preparation, as a showing does it; later calls change nothing.
  void prepareIfNeeded();

  ChartRangeSelector *rangeSelector() const { return selector_; }
  // The picture of the canvas on the clipboard as PNG, then "Chart copied as PNG" or "Could not copy chart".
  void exportPNG();
  // Every loaded candle on the clipboard as CSV, then "Data copied as CSV (n rows)" or "Could not copy data".
  void exportCSV();
  // Shown under the chart until 2.5 s later; each message clears whatever shows when its time is up.
  void showExportToast(const QString &message);
  const std::optional<QString> &lastExportToast() const { return lastExportToast_; }

signals:
  void hostScaleChosen(ChartScale scale);
  // After every change of what is shown.
  void refreshed();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void refresh();
  void refreshScrollBar();
  void applyScale(ChartScale scale);
  void refreshTooltip();
  void rebuildSelector();

  CandlestickChartModel model_;
  bool hasHostScale_;
  QVBoxLayout *stack_ = nullptr;
  QWidget *chartArea_ = nullptr;
  QStackedLayout *areaLayers_ = nullptr;
  QWidget *preparing_ = nullptr;
  QWidget *canvasPage_ = nullptr;
  CandlestickChartCanvas *canvas_ = nullptr;
  CandlestickChartHover *hover_ = nullptr;
  ChartTooltipView *tooltip_ = nullptr;
  QScrollBar *scrollBar_ = nullptr;
  QWidget *warningLines_[3] = {};
  QLabel *warningTexts_[3] = {};
  QLabel *noteTexts_[2] = {};
  QLabel *exportNote_ = nullptr;
  WidgetFade *exportFade_ = nullptr;
  ChartRangeSelector *selector_ = nullptr;
  std::vector<ChartScale> selectorScales_;
  KitTimer *timer_ = nullptr;
  std::optional<QString> lastExportToast_;
  bool syncingScrollBar_ = false;
};

} // namespace lv
