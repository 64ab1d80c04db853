// Clamping and wire curves of the strategy canvas.
#include "app/strategy/StrategyCanvasGeometry.hpp"

#include <algorithm>

namespace lv {

namespace {

// Converts pointer positions into a node's stored top-left corner, and that corner back into the
// card centre and wire ends, with one clamp shared by drops and drags.
StrategyPoint clampedTopLeft(qreal x, qreal y, QSizeF canvas) {
  // The lower bound is applied last, so it wins on a canvas too small for both: at width 180, x =
  // 100 becomes 10 and then 20.
  return {std::max(std::min(x, canvas.width() - 170), 20.0), std::max(std::min(y, canvas.height() - 70), 20.0)};
}

} // namespace

StrategyPoint strategyDropPosition(QPointF point, QSizeF canvas) { return clampedTopLeft(point.x(), point.y(), canvas); }

StrategyPoint strategyDragPosition(QPointF point, QSizeF canvas) {
  return clampedTopLeft(point.x() - kStrategyCardWidth / 2, point.y() - kStrategyCardAnchorY, canvas);
}

QPointF strategyCardCentre(const StrategyNode &node) {
  return {node.position.x + kStrategyCardWidth / 2, node.position.y + kStrategyCardAnchorY};
}

QPointF strategyWireStart(const StrategyNode &source) {
  return {source.position.x + kStrategyCardWidth, source.position.y + kStrategyCardAnchorY};
}

QPointF strategyWireEnd(const StrategyNode &target) {
  return {target.position.x, target.position.y + kStrategyCardAnchorY};
}

QPainterPath strategyWirePath(QPointF from, QPointF to) {
  // Half the horizontal gap, but at least 60, so a wire to a target on the left still leaves
  // rightwards and arrives from the left. From x = 100 to x = 140 the half is 20, so the bend is
  // 60 and the control points lie at 160 and 80.
  const qreal bend = std::max((to.x() - from.x()) / 2, 60.0);
  QPainterPath path(from);
  path.cubicTo(QPointF(from.x() + bend, from.y()), QPointF(to.x() - bend, to.y()), to);
  return path;
}

} // namespace lv
