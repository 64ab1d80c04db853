// The Charts screen's comparison panel: the charted ticker and the benchmark, each indexed to 100 at
// its own first point, or the comparison status when they cannot be drawn.
#pragma once

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartMark.hpp"

#include <QWidget>

#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace lv {

class ChartStore;
class InsightTag;
class PremiumStatusBanner;
class StageSectionTitle;
struct ComparisonSeries;

// In drawing order: the dashed base rule at 100 ("Base"), the primary points as one line named after
// its symbol, then the benchmark points as a second, dashed line. x is Unix seconds ("Date"). The two
// series are neither aligned nor trimmed to each other.
std::vector<ChartMark> comparisonChartMarks(const ComparisonSeries &primary, const ComparisonSeries &benchmark);

// The automatic domains over all marks: x from the first to the last date, y over every value and the rule.
struct ComparisonChartDomain {
  double xStart = 0;
  double xEnd = 1;
  double yLower = 99;
  double yUpper = 101;
};
ComparisonChartDomain comparisonChartDomain(const std::vector<ChartMark> &marks);
// About five round values inside the span, each labelled "%.0f".
std::vector<ChartAxisTick> comparisonValueTicks(double lower, double upper);

// The 150-point chart itself; one accessible element named after both symbols.
class ComparisonChartCanvas final : public QWidget {
  Q_OBJECT
public:
  explicit ComparisonChartCanvas(QWidget *parent = nullptr);
  void setMarks(std::vector<ChartMark> marks, const QString &accessibleText);
  const std::vector<ChartMark> &marks() const { return marks_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::vector<ChartMark> marks_;
};

// Reads the store on its changed(); holds no state beyond what it shows.
class ChartComparisonPanel final : public QWidget {
  Q_OBJECT
public:
  explicit ChartComparisonPanel(ChartStore &store, QWidget *parent = nullptr);

  void refresh();

  StageSectionTitle *title() const { return title_; }
  ComparisonChartCanvas *chart() const { return chart_; }
  QWidget *legend() const { return legend_; }
  InsightTag *primaryTag() const { return primaryTag_; }
  InsightTag *benchmarkTag() const { return benchmarkTag_; }
  QLabel *statusLabel() const { return status_; }
  // Null while the chart shows.
  PremiumStatusBanner *banner() const { return banner_; }

private:
  ChartStore &store_;
  QVBoxLayout *stack_ = nullptr;
  StageSectionTitle *title_ = nullptr;
  ComparisonChartCanvas *chart_ = nullptr;
  QWidget *legend_ = nullptr;
  InsightTag *primaryTag_ = nullptr;
  InsightTag *benchmarkTag_ = nullptr;
  QLabel *status_ = nullptr;
  PremiumStatusBanner *banner_ = nullptr;
};

} // namespace lv
