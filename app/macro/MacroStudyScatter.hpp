// The study's scatter: one point per paired month, macro change across, asset return in percent up.
#pragma once

#include "app/charts/ChartMark.hpp"
#include "core/macro/MacroAssetCorrelation.hpp"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

namespace lv {

class ChartProxy;

// One point mark per pair, identified by its month: x the macro change, y the asset return × 100.
std::vector<ChartMark> macroStudyScatterMarks(const std::vector<MacroAssetPair> &pairs);
// The plot frame inside `bounds` and the pairs' ranges, each padded by a twentieth of its span.
ChartProxy macroStudyScatterProxy(const std::vector<MacroAssetPair> &pairs, QRectF bounds);

class MacroStudyScatter final : public QWidget {
public:
  explicit MacroStudyScatter(QWidget *parent = nullptr);

  void setStudy(const std::vector<MacroAssetPair> &pairs, const QString &unit);
  const std::vector<ChartMark> &marks() const { return marks_; }
  QString xLabel() const { return xLabel_; }
  static QString yLabel();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::vector<MacroAssetPair> pairs_;
  std::vector<ChartMark> marks_;
  QString xLabel_;
};

} // namespace lv
