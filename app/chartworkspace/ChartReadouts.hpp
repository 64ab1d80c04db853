// The chart column's readouts: the evidence strip, the bar readout, the badge row with the
// indicator legend, and the recommendation context strip. Each rebuilds only what changed.
#pragma once

#include "app/chartworkspace/ChartViewValues.hpp"
#include "app/kit/InsightTag.hpp"

#include <QWidget>

#include <array>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace lv {

class InsightTag;
class LabeledMetric;
class WrappingRowLayout;

// Seven tiles of the displayed window; hidden (taking no space) without metrics.
class ChartEvidenceStrip : public QWidget {
  Q_OBJECT
public:
  explicit ChartEvidenceStrip(QWidget *parent = nullptr);
  void show(std::vector<ChartEvidenceTile> tiles);
  const std::vector<ChartEvidenceTile> &tiles() const { return tiles_; }
  // The value label of each tile, in order.
  const std::vector<QLabel *> &valueLabels() const { return values_; }

private:
  QHBoxLayout *row_;
  std::vector<ChartEvidenceTile> tiles_;
  std::vector<QWidget *> cells_;
  std::vector<QLabel *> values_;
};

// Open, High, Low, Close and Volume of the last displayed candle.
class ChartBarReadout : public QWidget {
  Q_OBJECT
public:
  explicit ChartBarReadout(QWidget *parent = nullptr);
  void show(const MarketCandle &candle);
  const std::array<LabeledMetric *, 5> &metrics() const { return metrics_; }

private:
  std::array<LabeledMetric *, 5> metrics_{};
};

// A row of tags (badges or recommendation tags), with an optional trailing note.
class ChartTagRow : public QWidget {
  Q_OBJECT
public:
  ChartTagRow(TagStyle style, int spacing, QWidget *parent = nullptr);
  // Nothing is rebuilt for the same tags and note.
  void show(std::vector<ChartTagSpec> tags, const QString &note = {});
  const std::vector<InsightTag *> &tags() const { return tagWidgets_; }
  QLabel *note() const { return note_; }

private:
  TagStyle style_;
  WrappingRowLayout *row_;
  std::vector<ChartTagSpec> specs_;
  std::vector<InsightTag *> tagWidgets_;
  QLabel *note_;
  bool built_ = false;
};

// One monospaced text per selected indicator; no swatch, not a control.
class ChartIndicatorLegend : public QWidget {
  Q_OBJECT
public:
  explicit ChartIndicatorLegend(QWidget *parent = nullptr);
  void show(const QStringList &texts);
  QStringList texts() const { return texts_; }

private:
  QHBoxLayout *row_;
  QStringList texts_;
  std::vector<QLabel *> labels_;
  bool built_ = false;
};

} // namespace lv
