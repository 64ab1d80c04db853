// Defaults, validation and JSON form of a market workspace.
#include "core/workspace/MarketWorkspaceConfiguration.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/workspace/TickerSymbol.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace lv {

namespace {

bool workspaceGridIsValid(const MarketWorkspaceConfiguration &workspace) {
  if (workspace.version != 1)
    return false;
  if (workspace.columns < 1 || workspace.columns > 3)
    return false;
  const std::size_t count = workspace.panes.size();
  if (count != 1 && count != 4 && count != 6)
    return false;
  if (workspace.name.empty())
    return false;
  if (workspace.linkGroup && !fitsGraphemeLimit(*workspace.linkGroup, kWorkspaceLinkGroupLimit))
    return false;
  std::set<std::string_view> paneIDs;
  for (const auto &pane : workspace.panes)
    if (!paneIDs.insert(pane.id).second)
      return false;
  return true;
}

bool paneIntervalIsKnown(std::string_view interval) {
  return interval == "5m" || interval == "1h" || interval == "1d" || interval == "1wk";
}

} // namespace

MarketWorkspaceConfiguration MarketWorkspaceConfiguration::makeNew() {
  MarketWorkspaceConfiguration workspace;
  workspace.id = uuidUpper();
  workspace.name = "Market workspace";
  workspace.panes.push_back(MarketPaneConfiguration::makeNew());
  return workspace;
}

void MarketWorkspaceConfiguration::validate() const {
  if (!workspaceGridIsValid(*this))
    throw NativeStrategyError::invalid(std::string(kInvalidWorkspaceGridMessage));
  for (const auto &pane : panes) {
    // The ticker is tested as stored: a file holding "aapl" or " AAPL" is invalid.
    if (!isValidTickerSymbol(pane.ticker) || !paneIntervalIsKnown(pane.interval) ||
        pane.studies.size() > kPaneStudyLimit)
      throw NativeStrategyError::invalid(std::string(kInvalidPaneMessage));
    for (const auto &study : pane.studies)
      study.validate();
    for (const auto &drawing : pane.drawings)
      drawing.validate();
  }
}

Json toJson(const MarketWorkspaceConfiguration &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("version", value.version)
      .field("name", value.name)
      .field("columns", value.columns)
      .field("panes", value.panes)
      .field("syncTicker", value.syncTicker)
      .field("syncInterval", value.syncInterval)
      .field("syncTime", value.syncTime)
      .field("syncCrosshair", value.syncCrosshair)
      .field("linkGroup", value.linkGroup)
      .done();
}

void fromJson(const JsonReader &reader, MarketWorkspaceConfiguration &out) {
  MarketWorkspaceConfiguration workspace;
  workspace.id = reader.required<std::string>("id");
  workspace.version = reader.required<std::int64_t>("version");
  workspace.name = reader.required<std::string>("name");
  workspace.columns = reader.required<std::int64_t>("columns");
  workspace.panes = reader.required<std::vector<MarketPaneConfiguration>>("panes");
  workspace.syncTicker = reader.required<bool>("syncTicker");
  workspace.syncInterval = reader.required<bool>("syncInterval");
  workspace.syncTime = reader.required<bool>("syncTime");
  workspace.syncCrosshair = reader.required<bool>("syncCrosshair");
  workspace.linkGroup = reader.optional<std::string>("linkGroup");
  out = std::move(workspace);
}

} // namespace lv
