// The study library's preview of one entry: the computed result as notes, a volume-at-price chart
// and line charts, built as plain data and mark lists, then painted.
#pragma once

#include "app/charts/ChartMark.hpp"
#include "core/charts/ChartRenderer.hpp"
#include "core/charts/ChartStudyConfig.hpp"
#include "core/charts/ChartStudyResult.hpp"

#include <QWidget>

class QLabel;

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lv {

struct MarketCandle;

// What a row shows under its first line: the error alone, or the notes, the bins and the lines.
struct StudyPreview {
  std::optional<std::string> error;
  std::vector<std::string> notes;
  std::vector<ChartVolumeBin> volumeBins;
  std::vector<ChartStudySeries> lines; // the series drawn: none of an overlay kind under the web renderer
};

// Runs the engine once; its failure becomes `error`. Never throws.
StudyPreview studyPreview(const ChartStudyConfig &study, std::span<const MarketCandle> candles,
                          std::span<const MarketCandle> benchmark, ChartRenderer renderer);

const QColor &studyPreviewTint(); // the purple of every preview mark

// One purple polyline through the points in order: x the point's slot, id its date text ("Date"),
// y its value, named after the series title.
std::vector<ChartMark> studyLineMarks(const ChartStudySeries &series);

// One bar per bin, from zero to its volume ("Volume estimate") at its price ("Price").
struct StudyVolumeBar {
  double price = 0;
  double volume = 0;
  QColor color;

  bool operator==(const StudyVolumeBar &) const = default;
};
std::vector<StudyVolumeBar> studyVolumeBars(const std::vector<ChartVolumeBin> &bins);

// A 140-point line chart; its accessible name is the series title. The marks are built from the
// series when first needed after it changed (a paint, or marks()), so a refresh only hands data over.
class StudyLineChart final : public QWidget {
  Q_OBJECT
public:
  StudyLineChart(ChartStudySeries series, QWidget *parent = nullptr);
  void setSeries(ChartStudySeries series);
  const ChartStudySeries &series() const { return series_; }
  const std::vector<ChartMark> &marks() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  ChartStudySeries series_;
  mutable std::optional<std::vector<ChartMark>> marks_;
};

// A 220-point horizontal bar chart of the volume bins.
class StudyVolumeChart final : public QWidget {
  Q_OBJECT
public:
  explicit StudyVolumeChart(const std::vector<ChartVolumeBin> &bins, QWidget *parent = nullptr);
  void setBins(const std::vector<ChartVolumeBin> &bins);
  const std::vector<StudyVolumeBar> &bars() const { return bars_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::vector<StudyVolumeBar> bars_;
};

// The items a preview adds to its row. A new preview of the same shape (error or not, as many notes
// and lines, bins or none) updates the items in place; another shape rebuilds them.
class StudyPreviewView final : public QWidget {
  Q_OBJECT
public:
  explicit StudyPreviewView(QWidget *parent = nullptr);
  void setPreview(StudyPreview preview);

private:
  void rebuild(StudyPreview preview);

  QLabel *error_ = nullptr;
  std::vector<QLabel *> notes_;
  StudyVolumeChart *volume_ = nullptr;
  std::vector<StudyLineChart *> lines_;
};

} // namespace lv
