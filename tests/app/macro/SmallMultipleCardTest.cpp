// Small-multiple cards: face, marks and the hover shared by synthetic pointer events.
#include "app/charts/DataColor.hpp"
#include "app/macro/ChartGroupProxy.hpp"
#include "app/macro/MacroSeriesChart.hpp"
#include "app/macro/SmallMultipleCard.hpp"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace lv {
namespace {

// Drives small-multiple cards and the spline helper through real widgets and small hand-made
// series. cardSeries wraps date and value pairs into a series, the card turns that into labels, a
// chart and a readout, and moveTo and leave send synthetic events straight to a card's chart.
// Cards built on one ChartGroupProxy share its hover date, so the proxy is declared before the
// cards and outlives them. Colours and marks are read from palettes and mark lists, not from
// pixels.
MacroSeries cardSeries(std::vector<MacroSeriesPoint> points) {
  MacroSeries series;
  series.seriesId = "FEDFUNDS";
  series.observations = std::move(points);
  return series;
}

// Delivers the move synchronously through sendEvent, so the hover can be checked on the next line.
// Only x varies; it is in the chart widget's own coordinates, axis margin included.
void moveTo(QWidget *chart, double x) {
  QMouseEvent move(QEvent::MouseMove, QPointF(x, 40), chart->mapToGlobal(QPointF(x, 40)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(chart, &move);
}

void leave(QWidget *chart) {
  QEvent leaveEvent(QEvent::Leave);
  QApplication::sendEvent(chart, &leaveEvent);
}

TEST(SmallMultipleCard, FaceOfEmptyOneAndManyPoints) {
  ChartGroupProxy proxy;
  SmallMultipleCard empty("Fed Funds Rate", "%", std::nullopt, Qt::red, proxy);
  EXPECT_EQ(empty.valueLabel()->text(), "—");
  EXPECT_TRUE(empty.deltaLabel()->isHidden());
  EXPECT_EQ(empty.accessibilitySummary(), "Fed Funds Rate: no data");

  SmallMultipleCard one("CPI index", "", cardSeries({{"2024-01-01", 310.0}}), Qt::green, proxy);
  EXPECT_EQ(one.valueLabel()->text(), "310.00");
  // A single observation still gets a delta: zero change, shown in the neutral colour.
  EXPECT_EQ(one.deltaLabel()->text(), QString::fromUtf8("↗ +0.0%"));
  EXPECT_EQ(one.deltaLabel()->palette().color(QPalette::WindowText), DataColor::neutral());
  EXPECT_TRUE(one.chart()->isHidden()) << "one point draws \"No data\"";

  SmallMultipleCard fall("Unemployment", "%", cardSeries({{"2024-01-01", 4.0}, {"2024-02-01", 3.0}}), Qt::blue, proxy);
  EXPECT_EQ(fall.deltaLabel()->palette().color(QPalette::WindowText), DataColor::negative());
  EXPECT_FALSE(fall.chart()->isHidden());
}

TEST(SmallMultipleCard, MarksHoldLineAreaAndCrosshair) {
  const std::vector<MacroObs> obs = parseMacroObservations(cardSeries({{"2024-01-01", 1.0}, {"2024-02-01", 2.0}}));
  const std::vector<ChartMark> plain = smallMultipleMarks(obs, std::nullopt, Qt::red);
  // The indexes below rely on this order: the line first, the area from 2, and a hover's two extra
  // marks behind them at 4 and 5.
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0].kind, ChartMarkKind::line);
  EXPECT_EQ(plain[0].lineWidth, 1.8);
  EXPECT_EQ(plain[2].kind, ChartMarkKind::area);
  const std::vector<ChartMark> hovered = smallMultipleMarks(obs, obs[1], Qt::red);
  ASSERT_EQ(hovered.size(), 6u);
  EXPECT_EQ(hovered[4].series, "Crosshair");
  EXPECT_EQ(hovered[4].dash, (QVector<qreal>{3, 3}));
  EXPECT_EQ(hovered[5].symbolSize, 40);
}

// Two cards of one group: hovering one marks each card's own nearest point; leaving clears both.
TEST(SmallMultipleCard, HoverIsSharedAcrossTheGroup) {
  ChartGroupProxy proxy;
  auto first = std::make_unique<SmallMultipleCard>(
      "Fed Funds Rate", "%", cardSeries({{"2024-01-01", 1.0}, {"2024-01-11", 2.0}, {"2024-01-21", 3.0}}), Qt::red, proxy);
  auto second = std::make_unique<SmallMultipleCard>(
      "Unemployment", "%", cardSeries({{"2024-01-01", 5.0}, {"2024-01-20", 6.0}}), Qt::blue, proxy);
  first->resize(332, 160);
  second->resize(332, 160);
  first->show();
  second->show();
  QWidget *chart = first->chart();
  ASSERT_GT(chart->width(), 100);
  const double left = 32;
  // The plot starts 32 pixels in and ends 4 short of the right edge, so left + width * f stands at
  // fraction f of the date range.
  const double width = chart->width() - 32 - 4;

  moveTo(chart, 10);   // the axis margin: nothing changes
  EXPECT_FALSE(proxy.hoverDate());

  moveTo(chart, left + 1);
  ASSERT_TRUE(first->hoverPoint());
  EXPECT_EQ(first->hoverPoint()->value, 1.0);
  EXPECT_EQ(second->hoverPoint()->value, 5.0);

  // Halfway between the first two dates (day 5 of 20): the tie goes to the earlier observation.
  moveTo(chart, left + width * 0.25);
  ASSERT_TRUE(proxy.hoverDate());
  EXPECT_EQ(first->hoverPoint()->value, 1.0);
  // 26% of 20 days is day 5.2, just past the midpoint between the observations at days 0 and 10,
  // so the second one wins.
  moveTo(chart, left + width * 0.26);
  EXPECT_EQ(first->hoverPoint()->value, 2.0);

  // Day 19.6 of 20: nearest to the first card's point at day 20 and, in the second card, to its
  // point at day 19.
  moveTo(chart, left + width * 0.98);
  EXPECT_EQ(first->hoverPoint()->value, 3.0);
  EXPECT_EQ(second->hoverPoint()->value, 6.0);
  EXPECT_EQ(first->readout()->text(), QString::fromUtf8("3.00% · 2024-01"));

  moveTo(chart, 5);   // back in the margin: the marks stay
  EXPECT_EQ(first->hoverPoint()->value, 3.0);

  leave(chart);
  EXPECT_FALSE(first->hoverPoint());
  EXPECT_FALSE(second->hoverPoint());
  EXPECT_TRUE(first->readout()->isHidden());
}

} // namespace
} // namespace lv

namespace lv {
namespace {

TEST(MacroSeriesChart, SplinePassesThroughEveryPoint) {
  const std::vector<QPointF> points = {{0, 10}, {10, 0}, {20, 0}, {30, 25}, {31, 25}};
  const QPainterPath path = catmullRomPath(points, 0.5);
  // One move plus three elements for each cubic segment; five points make four segments, 13
  // elements in all.
  ASSERT_EQ(path.elementCount(), 1 + 3 * 4);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Two control points precede each end point, so point i is element 3 * i: points[2] is element
    // 6.
    const QPainterPath::Element end = path.elementAt(static_cast<int>(i == 0 ? 0 : 3 * i));
    EXPECT_EQ(QPointF(end.x, end.y), points[i]) << i;
  }
  // Centripetal: repeated neighbours give finite control points.
  const QPainterPath repeated = catmullRomPath({{0, 0}, {0, 0}, {5, 5}}, 0.5);
  // The two equal points are at distance zero, and dividing by it would leave NaN or infinity in
  // the control points.
  for (int i = 0; i < repeated.elementCount(); ++i)
    EXPECT_TRUE(std::isfinite(repeated.elementAt(i).x) && std::isfinite(repeated.elementAt(i).y));
  EXPECT_TRUE(catmullRomPath({}, 0.5).isEmpty());
}

} // namespace
} // namespace lv
