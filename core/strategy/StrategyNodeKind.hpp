// The kinds of strategy graph nodes: their labels, input slots and drag-and-drop form.
#pragma once

#include "core/foundation/EnumText.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv {

enum class StrategyNodeKind {
  confidence,
  priceChange24h,
  volatility30d,
  scoreDelta,
  quantity,
  add,
  subtract,
  multiply,
  divide,
  greaterThan,
  lessThan,
  ternary,
  clamp,
  mean,
  abs,
  min,
  max,
  constant,
  score,
};

EnumCases<StrategyNodeKind> enumCases(StrategyNodeKind);

// Every kind in table order.
std::span<const StrategyNodeKind> allStrategyNodeKinds();
// The palette label and default title; for signals, the script's input name.
std::string_view displayName(StrategyNodeKind kind);
// The input names a node of this kind accepts, in order (none for signals and constants).
std::span<const std::string_view> inputSlots(StrategyNodeKind kind);
// The card's category label: "signal", "operator", "function", "constant" or "output".
std::string_view categoryLabel(StrategyNodeKind kind);

// The drag-and-drop type of a node kind; its payload is the kind's JSON text ("\"add\"").
inline constexpr std::string_view kStrategyNodeKindDragType = "com.quillmerek.strategy-node-kind";
std::string strategyNodeKindDragPayload(StrategyNodeKind kind);
// Nothing when the payload is not exactly one kind's JSON text.
std::optional<StrategyNodeKind> strategyNodeKindFromDragPayload(std::string_view payload);

} // namespace lv
