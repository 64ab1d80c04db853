// Where cards, drops, drags and wires sit on the strategy canvas, in canvas points.
#pragma once

#include "core/strategy/StrategyGraph.hpp"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

namespace lv {

inline constexpr qreal kStrategyCardWidth = 150;
inline constexpr qreal kStrategyCardAnchorY = 28; // card centre and wire ends sit this far below the top

// The new node's top-left corner for a drop at `point`: kept 20 from the top-left edges and
// 170 / 70 from the right / bottom.
StrategyPoint strategyDropPosition(QPointF point, QSizeF canvas);
// The node's top-left corner while its card's centre follows the pointer at `point`.
StrategyPoint strategyDragPosition(QPointF point, QSizeF canvas);

QPointF strategyCardCentre(const StrategyNode &node);
QPointF strategyWireStart(const StrategyNode &source);
QPointF strategyWireEnd(const StrategyNode &target);
// One cubic curve; its control points sit at least 60 to the right of `from` and left of `to`.
QPainterPath strategyWirePath(QPointF from, QPointF to);

} // namespace lv
