// The backtest panel: header, metric tiles, range and scale selector, the three charts with their
// shared hover, the contribution charts, the frozen validation and the two clipboard copies.
#pragma once

#include "app/backtest/BacktestChartCaches.hpp"
#include "app/backtest/BacktestChartTexts.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartTimeRange.hpp"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lv {

class BacktestChartCanvas;
class BacktestExportToast;
class BacktestHoverThrottle;
class ChartRangeSelector;
class KitTimer;

// The desk, the journal and the detail screen each keep one panel and hand it new inputs with
// setInputs(); equal inputs change nothing, so range, scale, caches, hover and the outcome line
// survive the caller's refresh. The ytd window, the hover pacing and the outcome line's 2.5 s run
// on `timer`.
class BacktestChartView : public QWidget {
  Q_OBJECT

public:
  BacktestChartView(BacktestSummary summary, std::optional<BacktestSummary> comparison, KitTimer &timer,
                    QWidget *parent = nullptr);
  explicit BacktestChartView(BacktestSummary summary, std::optional<BacktestSummary> comparison = std::nullopt,
                             QWidget *parent = nullptr);
  ~BacktestChartView() override;

  // True when both inputs equal the held ones (two absent comparisons are equal).
  bool hasInputs(const BacktestSummary &summary, const std::optional<BacktestSummary> &comparison) const;
  // Equal inputs: nothing. Otherwise the header, tiles and lower sections follow the new summary;
  // the caches are rebuilt only when the summary's or the comparison's points changed.
  void setInputs(BacktestSummary summary, std::optional<BacktestSummary> comparison);

  const BacktestSummary &summary() const { return summary_; }
  const std::optional<BacktestSummary> &comparison() const { return comparison_; }
  ChartTimeRange range() const { return range_; }
  ChartScale scale() const { return scale_; }
  // What the selector does: a new range rebuilds the caches, a new scale redraws the performance chart.
  void setRange(ChartTimeRange range);
  void setScale(ChartScale scale);

  const BacktestChartCaches &caches() const { return caches_; }
  const std::optional<QString> &hoverDate() const { return hoverDate_; }
  const std::optional<QString> &exportOutcome() const;
  // How often the caches were rebuilt since the panel was made.
  int cacheBuildCount() const { return cacheBuilds_; }

  // The selector's two export actions.
  void copyPNG();
  void copyCSV();

  // The pointer at `position` (canvas coordinates) over a chart, and the pointer leaving it.
  void hoverAt(BacktestChartKind kind, QPointF position);
  void leaveHover();

  BacktestChartCanvas *chartCanvas(BacktestChartKind kind) const;
  ChartRangeSelector *rangeSelector() const { return selector_; }

signals:
  void hoverDateChanged();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void recomputeCaches();
  void refreshCharts();
  void refreshPerformanceMarks();
  void refreshTooltips();
  void rebuildSummarySections();
  void writeHoverDate(const std::optional<QString> &date);

  KitTimer &timer_;
  std::unique_ptr<WallClock> clock_;
  BacktestSummary summary_;
  std::optional<BacktestSummary> comparison_;
  std::optional<QString> hoverDate_;
  ChartTimeRange range_ = ChartTimeRange::all;
  ChartScale scale_ = ChartScale::linear;
  BacktestChartCaches caches_;
  int cacheBuilds_ = 0;
  std::unique_ptr<BacktestHoverThrottle> throttle_;
  std::unique_ptr<BacktestExportToast> toast_;

  QVBoxLayout *column_ = nullptr;
  QWidget *topSection_ = nullptr;
  ChartRangeSelector *selector_ = nullptr;
  QWidget *noPointsBanner_ = nullptr;
  QWidget *chartsSection_ = nullptr;
  QLabel *hiddenMarkersLine_ = nullptr;
  BacktestChartCanvas *canvases_[3] = {};
  QWidget *tooltips_[3] = {};
  QWidget *lowerSection_ = nullptr;
  QLabel *outcomeLine_ = nullptr;
};

} // namespace lv
