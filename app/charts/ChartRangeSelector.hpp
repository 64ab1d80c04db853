// The strip above the candle chart: range pills with a sliding highlight, the scale toggle and the
// Export menu with its two copy actions.
#pragma once

#include "core/charts/ChartScale.hpp"
#include "core/charts/ChartTimeRange.hpp"

#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QToolButton;

namespace lv {

class ChartRangePills;
class SpringAnimator;

class ChartRangeSelector : public QWidget {
  Q_OBJECT

public:
  // Without a scale no toggle shows; without either copy action no Export menu shows.
  ChartRangeSelector(std::vector<ChartTimeRange> available, ChartTimeRange range, std::optional<ChartScale> scale,
                     std::vector<ChartScale> scaleOptions, bool offersPNG, bool offersCSV, QWidget *parent = nullptr);

  // What the bindings publish back: the ranges on offer, the selected range and scale.
  void setAvailable(std::vector<ChartTimeRange> available);
  void setRange(ChartTimeRange range);
  void setScale(ChartScale scale);

  ChartTimeRange range() const { return range_; }
  QToolButton *exportMenu() const { return exportMenu_; }
  // The highlight's place in the pill row, mid-slide while the spring runs.
  QRectF highlightRect() const;
  SpringAnimator &highlightSpring() const { return *spring_; }

signals:
  void rangeChosen(ChartTimeRange range);
  void scaleChosen(ChartScale scale);
  void copyPNGRequested();
  void copyCSVRequested();

private:
  void rebuildPills();
  void refreshScaleButtons();
  QRectF pillRect(ChartTimeRange range) const;

  std::vector<ChartTimeRange> available_;
  ChartTimeRange range_;
  std::optional<ChartScale> scale_;
  ChartRangePills *pills_ = nullptr;
  QWidget *scaleToggle_ = nullptr;
  QToolButton *exportMenu_ = nullptr;
  SpringAnimator *spring_ = nullptr;
  QRectF highlightFrom_;
  QRectF highlightTo_;
};

} // namespace lv
