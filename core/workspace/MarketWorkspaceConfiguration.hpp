// A market workspace: a named grid of one, four or six chart panes, its sync switches and link group.
#pragma once

#include "core/charts/ChartDrawing.hpp"
#include "core/foundation/JsonFwd.hpp"
#include "core/workspace/MarketPaneConfiguration.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// What validate() throws, inside NativeStrategyError::invalid.
inline constexpr std::string_view kInvalidWorkspaceGridMessage = "Invalid workspace schema or pane grid.";
inline constexpr std::string_view kInvalidPaneMessage = "Invalid ticker, interval or study count.";
inline constexpr std::size_t kWorkspaceLinkGroupLimit = 32; // graphemes
inline constexpr std::size_t kPaneStudyLimit = 50;

// JSON: the field names as keys, all required but "linkGroup", which is left out when absent and
// reads as absent when missing or null. Decoding takes no defaults and does not validate.
struct MarketWorkspaceConfiguration {
  std::string id; // unique within the archive
  std::int64_t version = 1;
  std::string name;
  std::int64_t columns = 1;
  std::vector<MarketPaneConfiguration> panes; // grid order, row by row
  bool syncTicker = false;
  bool syncInterval = true;
  bool syncTime = false;
  bool syncCrosshair = true;
  std::optional<std::string> linkGroup; // compared trimmed and upper-cased by the window

  // A new workspace: fresh UUIDs, "Market workspace", one column, one new pane, ticker and time
  // unsynced, interval and crosshair synced, no link group.
  static MarketWorkspaceConfiguration makeNew();

  // Throws NativeStrategyError::invalid with the first broken rule: version, columns, pane count,
  // empty name, link group over 32 graphemes or repeated pane ids (kInvalidWorkspaceGridMessage);
  // then pane by pane: its ticker as stored, interval and study count (kInvalidPaneMessage), then
  // its studies' and drawings' own validation errors unchanged. Changes nothing.
  void validate() const;

  // Brings the other panes in line after the drawings of pane `from` went from `previous` to
  // `updated` (already stored in that pane) according to each drawing's sync scope: chart-scoped
  // drawings stay in the source pane with its ticker, symbol-scoped ones go to every pane showing
  // their symbol, workspace-scoped ones to every pane without a symbol; removed shared drawings are
  // removed from the other panes. An unknown `from` changes nothing. Running it again on its own
  // result changes nothing.
  void synchronizeDrawings(std::string_view from, std::span<const ChartDrawing> previous,
                           std::span<const ChartDrawing> updated);

  bool operator==(const MarketWorkspaceConfiguration &) const = default;
};

Json toJson(const MarketWorkspaceConfiguration &value);
void fromJson(const JsonReader &reader, MarketWorkspaceConfiguration &out);

} // namespace lv
