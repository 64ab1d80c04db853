// Paints mark lists and axes of the chart layer with QPainter, through a chart proxy.
#pragma once

#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartMark.hpp"

#include <QLineF>
#include <QRectF>
#include <QPolygonF>
#include <QVector>

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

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
  // Where the labels of horizontal rules are drawn, each with its mark's index: at the plot's trailing
  // edge, beside (or just above) their line, and never over one another; a column of labels taller
  // than room below its lines is moved up from the plot's bottom.
  static std::vector<std::pair<std::size_t, QRectF>> ruleLabelBoxes(const ChartProxy &proxy,
                                                                   std::span<const ChartMark> marks);
  // Grid lines and ticks in the grid colour; value labels on the leading side, date labels below.
  static void paintAxes(QPainter &painter, const ChartProxy &proxy, std::span<const ChartAxisTick> valueTicks,
                        std::span<const ChartAxisTick> dateTicks);
  // The polyline's segments (repeated points dropped), or with a dash pattern (lengths in the
  // polyline's units, alternately drawn and skipped, starting drawn) the pieces of them its dashes
  // cover, the pattern running on across joins. Nothing for fewer than two distinct points.
  static QVector<QLineF> lineSegments(const QPolygonF &polyline, const QVector<qreal> &pattern);
};

} // namespace lv
