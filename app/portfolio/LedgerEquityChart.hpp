// The equity-against-benchmark chart of the ledger panel: its points, marks and painting.
#pragma once

#include "app/charts/ChartCategoryScale.hpp"
#include "app/charts/ChartMark.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace lv {

struct PaperEquityObservation;

// One chart point: a category x ("Observed"), a return in percent ("Return %") and its series.
struct LedgerChartPoint {
  std::string observed;
  double returnPercent = 0;
  std::string series;

  bool operator==(const LedgerChartPoint &) const = default;
};

inline constexpr const char *kPaperEquitySeries = "Paper equity";

// The first observation with a positive benchmark price of exactly `benchmark`, else the first
// observation; nothing for an empty list.
std::optional<std::size_t> ledgerBaselineIndex(const std::vector<PaperEquityObservation> &observations,
                                               const std::string &benchmark);
// At most two points per observation, paper equity first: paper equity from the baseline's
// observedAt on (baseline equity above zero), the benchmark's whatever its date (baseline price
// above zero).
std::vector<LedgerChartPoint> ledgerChartPoints(const std::vector<PaperEquityObservation> &observations,
                                                const std::string &benchmark);

// The points as line marks, each series one polyline in point order, x the category slot of the
// point's observedAt in `scale` (filled here).
std::vector<ChartMark> ledgerChartMarks(const std::vector<LedgerChartPoint> &points, ChartCategoryScale &scale);

// Paints the marks of `points` with axes, gridlines and a legend of the series into `frame`.
void paintLedgerChart(QPainter &painter, const QRectF &frame, const std::vector<LedgerChartPoint> &points);

class LedgerEquityChart final : public QWidget {
  Q_OBJECT
public:
  explicit LedgerEquityChart(QWidget *parent = nullptr);
  void setPoints(std::vector<LedgerChartPoint> points);
  const std::vector<LedgerChartPoint> &points() const { return points_; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::vector<LedgerChartPoint> points_;
};

} // namespace lv
