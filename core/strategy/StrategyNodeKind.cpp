// The node-kind table of strategy graphs.
#include "core/strategy/StrategyNodeKind.hpp"

#include "core/foundation/JsonKit.hpp"

#include <array>

namespace lv {
namespace {

constexpr std::string_view kBinarySlots[] = {"lhs", "rhs"};
constexpr std::string_view kTernarySlots[] = {"if", "then", "else"};
constexpr std::string_view kClampSlots[] = {"value", "min", "max"};
constexpr std::string_view kPairSlots[] = {"a", "b"};
constexpr std::string_view kValueSlot[] = {"value"};

struct KindRow {
  StrategyNodeKind kind;
  std::string_view raw;
  std::string_view displayName;
  std::span<const std::string_view> slots;
  std::string_view category;
};

constexpr std::span<const std::string_view> kNone{};

constexpr std::array<KindRow, 19> kKinds{{
    {StrategyNodeKind::confidence, "confidence", "confidence", kNone, "signal"},
    {StrategyNodeKind::priceChange24h, "priceChange24h", "price_change_24h", kNone, "signal"},
    {StrategyNodeKind::volatility30d, "volatility30d", "volatility_30d", kNone, "signal"},
    {StrategyNodeKind::scoreDelta, "scoreDelta", "score_delta", kNone, "signal"},
    {StrategyNodeKind::quantity, "quantity", "quantity", kNone, "signal"},
    {StrategyNodeKind::add, "add", "+", kBinarySlots, "operator"},
    {StrategyNodeKind::subtract, "subtract", "-", kBinarySlots, "operator"},
    {StrategyNodeKind::multiply, "multiply", "*", kBinarySlots, "operator"},
    {StrategyNodeKind::divide, "divide", "/", kBinarySlots, "operator"},
    {StrategyNodeKind::greaterThan, "greaterThan", ">", kBinarySlots, "operator"},
    {StrategyNodeKind::lessThan, "lessThan", "<", kBinarySlots, "operator"},
    {StrategyNodeKind::ternary, "ternary", "ternary", kTernarySlots, "operator"},
    {StrategyNodeKind::clamp, "clamp", "clamp", kClampSlots, "function"},
    {StrategyNodeKind::mean, "mean", "mean", kPairSlots, "function"},
    {StrategyNodeKind::abs, "abs", "abs", kValueSlot, "function"},
    {StrategyNodeKind::min, "min", "min", kPairSlots, "function"},
    {StrategyNodeKind::max, "max", "max", kPairSlots, "function"},
    {StrategyNodeKind::constant, "constant", "constant", kNone, "constant"},
    {StrategyNodeKind::score, "score", "score", kValueSlot, "output"},
}};

constexpr auto kKindCases = [] {
  std::array<EnumCase<StrategyNodeKind>, kKinds.size()> cases{};
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    cases[i] = {kKinds[i].kind, kKinds[i].raw};
  return cases;
}();

constexpr auto kAllKinds = [] {
  std::array<StrategyNodeKind, kKinds.size()> kinds{};
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    kinds[i] = kKinds[i].kind;
  return kinds;
}();

const KindRow &row(StrategyNodeKind kind) {
  for (const auto &entry : kKinds)
    if (entry.kind == kind)
      return entry;
  return kKinds.back();
}

} // namespace

EnumCases<StrategyNodeKind> enumCases(StrategyNodeKind) { return kKindCases; }

std::span<const StrategyNodeKind> allStrategyNodeKinds() { return kAllKinds; }

std::string_view displayName(StrategyNodeKind kind) { return row(kind).displayName; }

std::span<const std::string_view> inputSlots(StrategyNodeKind kind) { return row(kind).slots; }

std::string_view categoryLabel(StrategyNodeKind kind) { return row(kind).category; }

std::string strategyNodeKindDragPayload(StrategyNodeKind kind) { return encodeJsonText(kind); }

std::optional<StrategyNodeKind> strategyNodeKindFromDragPayload(std::string_view payload) {
  try {
    return decodeJsonText<StrategyNodeKind>(payload);
  } catch (const JsonDecodeError &) {
    return std::nullopt;
  } catch (const JsonSyntaxError &) {
    return std::nullopt;
  }
}

} // namespace lv
