// Paints mark lists and axes of the chart layer with QPainter, through a chart proxy.
#pragma once

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartMark.hpp"

#include <QLineF>
#include <QPolygonF>
#include <QVector>

#include <span>

class QPainter;

namespace lv {

class ChartProxy;

struct ChartMarkPainter {
  // Marks in list order, clipped to the plot frame (labels excepted). Consecutive line points of one
  // layer and series form one polyline, area slices one band. Bars are `barWidth` points wide. A
  // line point with a symbol and a label is annotated above the symbol; a value the axis cannot place
  // (at or below zero on a log axis) is left out.
  static void paintMarks(QPainter &painter, const ChartProxy &proxy, std::span<const ChartMark> marks,
                         double barWidth);
  // Grid lines and ticks in the grid colour; value labels on the leading side, date labels below.
  static void paintAxes(QPainter &painter, const ChartProxy &proxy, std::span<const ChartAxisTick> valueTicks,
                        std::span<const ChartAxisTick> dateTicks);
  // The polyline's segments (repeated points dropped), or with a dash pattern (lengths in the
  // polyline's units, alternately drawn and skipped, starting drawn) the pieces of them its dashes
  // cover, the pattern running on across joins. Nothing for fewer than two distinct points.
  static QVector<QLineF> lineSegments(const QPolygonF &polyline, const QVector<qreal> &pattern);
};

} // namespace lv
