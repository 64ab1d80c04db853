// One small-multiple card: title, latest value, change over the period and a compact chart sharing the group's hover.
#pragma once

#include "app/charts/ChartMark.hpp"
#include "app/macro/SmallMultipleModel.hpp"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace lv {

class ChartGroupProxy;
class ChartProxy;

// The line and area points of `chartObs`, then the crosshair rule and point at `hover`.
std::vector<ChartMark> smallMultipleMarks(const std::vector<MacroObs> &chartObs, const std::optional<MacroObs> &hover,
                                          const QColor &tint);

class SmallMultipleChart;

class SmallMultipleCard final : public QWidget {
  Q_OBJECT
public:
  SmallMultipleCard(const QString &title, const QString &unit, std::optional<MacroSeries> series, const QColor &tint,
                    ChartGroupProxy &hoverProxy, QWidget *parent = nullptr);

  // Parses and thins again; drawing only reads the stored lists.
  void setSeries(std::optional<MacroSeries> series);

  const std::vector<MacroObs> &parsedObs() const { return parsedObs_; }
  const std::vector<MacroObs> &chartObs() const { return chartObs_; }
  std::optional<MacroObs> hoverPoint() const;
  QString accessibilitySummary() const;
  QWidget *chart() const;
  QLabel *valueLabel() const { return value_; }
  QLabel *deltaLabel() const { return delta_; }
  QLabel *readout() const { return readout_; }

private:
  friend class SmallMultipleChart;
  void reparse();
  void refreshFace();

  QString title_;
  std::string unit_;
  std::optional<MacroSeries> series_;
  QColor tint_;
  QPointer<ChartGroupProxy> proxy_;
  std::vector<MacroObs> parsedObs_;
  std::vector<MacroObs> chartObs_;
  QLabel *value_ = nullptr;
  QLabel *delta_ = nullptr;
  QLabel *noData_ = nullptr;
  QLabel *readout_ = nullptr;
  SmallMultipleChart *chart_ = nullptr;
};

} // namespace lv
