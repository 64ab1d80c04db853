// A free-form chart annotation (trend line, ray, Fibonacci range, zone, note, measurement), its JSON
// form, its validation and the filter that picks what a chart draws.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// JSON: "date" and "price", both required.
struct ChartAnchor {
  std::string date; // "yyyy-MM-dd" or an ISO 8601 date-time
  double price = 0;

  bool operator==(const ChartAnchor &) const = default;
};

enum class ChartDrawingKind { trendline, ray, fibonacci, rectangle, text, measure };
enum class ChartDrawingPurpose { observation, support, resistance, target, invalidation, event };
enum class ChartDrawingSyncScope { chart, symbol, workspace };

inline constexpr EnumCase<ChartDrawingKind> kChartDrawingKindCases[] = {
    {ChartDrawingKind::trendline, "trendline"}, {ChartDrawingKind::ray, "ray"},
    {ChartDrawingKind::fibonacci, "fibonacci"}, {ChartDrawingKind::rectangle, "rectangle"},
    {ChartDrawingKind::text, "text"},           {ChartDrawingKind::measure, "measure"},
};
inline EnumCases<ChartDrawingKind> enumCases(ChartDrawingKind) { return kChartDrawingKindCases; }

inline constexpr EnumCase<ChartDrawingPurpose> kChartDrawingPurposeCases[] = {
    {ChartDrawingPurpose::observation, "observation"}, {ChartDrawingPurpose::support, "support"},
    {ChartDrawingPurpose::resistance, "resistance"},   {ChartDrawingPurpose::target, "target"},
    {ChartDrawingPurpose::invalidation, "invalidation"}, {ChartDrawingPurpose::event, "event"},
};
inline EnumCases<ChartDrawingPurpose> enumCases(ChartDrawingPurpose) { return kChartDrawingPurposeCases; }

inline constexpr EnumCase<ChartDrawingSyncScope> kChartDrawingSyncScopeCases[] = {
    {ChartDrawingSyncScope::chart, "chart"},
    {ChartDrawingSyncScope::symbol, "symbol"},
    {ChartDrawingSyncScope::workspace, "workspace"},
};
inline EnumCases<ChartDrawingSyncScope> enumCases(ChartDrawingSyncScope) { return kChartDrawingSyncScopeCases; }

// Every case in declaration order.
std::span<const ChartDrawingKind> allChartDrawingKinds();
std::span<const ChartDrawingPurpose> allChartDrawingPurposes();
std::span<const ChartDrawingSyncScope> allChartDrawingSyncScopes();

// "Trend", "Ray", "Fib", "Zone", "Note", "Measure".
std::string_view title(ChartDrawingKind kind);
std::string_view systemImage(ChartDrawingKind kind);
// The tool button's tooltip ("Connect two price anchors", …).
std::string_view helpText(ChartDrawingKind kind);
std::string_view title(ChartDrawingPurpose purpose);
std::string_view systemImage(ChartDrawingPurpose purpose);
// "This chart", "This symbol", "Workspace".
std::string_view title(ChartDrawingSyncScope scope);

// Z-indexes a valid drawing may hold.
inline constexpr int kChartDrawingMinZIndex = -10000;
inline constexpr int kChartDrawingMaxZIndex = 10000;
// Grapheme limit of a valid label.
inline constexpr std::size_t kChartDrawingLabelLimit = 120;
// What validate() throws, inside NativeStrategyError::invalid.
inline constexpr std::string_view kInvalidChartDrawingMessage = "Invalid drawing anchors or style.";

// JSON: every key is the field name; the seven optionals are left out when absent and read as absent
// when missing or null. Decoding does not validate.
struct ChartDrawing {
  std::string id; // drawings the program makes carry an upper-case UUID
  ChartDrawingKind kind = ChartDrawingKind::trendline;
  ChartAnchor start;
  ChartAnchor end; // a note's end equals its start
  std::string label;
  std::optional<ChartDrawingPurpose> purpose; // absent reads as observation
  std::string color;                          // "#" and six hex digits
  int width = 2;
  bool locked = false;
  std::optional<std::string> symbol; // absent: shown on every symbol's chart
  std::optional<int> pane;
  std::optional<bool> isVisible;                 // absent counts as visible
  std::optional<ChartDrawingSyncScope> syncScope; // absent counts as chart
  std::optional<int> zIndex;                     // absent counts as 0
  std::optional<std::string> createdAt;          // ISO 8601 in UTC

  // The trimmed label, or the kind's title when that is empty.
  std::string displayName() const;
  // Whole calendar days between the anchors in the process time zone; absent when either date does
  // not read. Never negative.
  std::optional<int> durationDays() const;
  // A note: "<purpose> at $<price>"; otherwise "<±p>% · <±> $<d> · <n>d" (or "duration unavailable").
  std::string evidenceSummary() const;
  // Throws NativeStrategyError::invalid(kInvalidChartDrawingMessage) when a date does not read, a
  // price is not finite and positive, or the colour, width, symbol, pane, z-index or label is out of
  // bounds. Nothing else is checked.
  void validate() const;

  bool shown() const { return isVisible.value_or(true); }
  int stackIndex() const { return zIndex.value_or(0); }

  // The drawings whose two anchors read and fall on or before the cursor, in input order; nothing
  // when the cursor is absent or does not read.
  static std::vector<ChartDrawing> visible(std::span<const ChartDrawing> drawings,
                                           const std::optional<std::string> &cursor);
  // The visible drawings of the symbol (or of none), cut at the cursor when one is given, sorted
  // stably by z-index then id: the painting order, lowest first.
  static std::vector<ChartDrawing> renderable(std::span<const ChartDrawing> drawings, std::string_view symbol,
                                              const std::optional<std::string> &cursor = std::nullopt);

  bool operator==(const ChartDrawing &) const = default;
};

Json toJson(const ChartAnchor &value);
void fromJson(const JsonReader &reader, ChartAnchor &out);
Json toJson(const ChartDrawing &value);
void fromJson(const JsonReader &reader, ChartDrawing &out);

} // namespace lv
