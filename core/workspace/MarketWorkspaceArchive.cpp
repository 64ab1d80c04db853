// Reading, validating and rewriting the market workspace archive file.
#include "core/workspace/MarketWorkspaceArchive.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "core/workspace/FileMutexRegistry.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace lv {

namespace fs = std::filesystem;

MarketWorkspaceArchive::MarketWorkspaceArchive(fs::path url)
    : url_(std::move(url)), fileMutex_(processMutexForFile(url_)) {}

fs::path MarketWorkspaceArchive::defaultURL() { return applicationSupportDirectory() / "market-workspaces.json"; }

MarketWorkspaceArchive &MarketWorkspaceArchive::shared() {
  static MarketWorkspaceArchive archive(defaultURL());
  return archive;
}

std::vector<MarketWorkspaceConfiguration> MarketWorkspaceArchive::load() const {
  const std::lock_guard lock(*fileMutex_);
  return loadLocked();
}

std::vector<MarketWorkspaceConfiguration> MarketWorkspaceArchive::loadLocked() const {
  const std::optional<std::string> bytes = readFileIfExists(url_);
  if (!bytes)
    return {};
  auto workspaces = decodeJsonText<std::vector<MarketWorkspaceConfiguration>>(*bytes);
  for (const auto &workspace : workspaces)
    workspace.validate();
  std::set<std::string_view> ids;
  for (const auto &workspace : workspaces)
    if (!ids.insert(workspace.id).second)
      throw NativeStrategyError::invalid(std::string(kDuplicateWorkspaceIDsMessage));
  return workspaces;
}

void MarketWorkspaceArchive::save(const MarketWorkspaceConfiguration &workspace) const {
  workspace.validate();
  const std::lock_guard lock(*fileMutex_);
  std::vector<MarketWorkspaceConfiguration> workspaces = loadLocked();
  const auto existing = std::find_if(workspaces.begin(), workspaces.end(),
                                     [&](const auto &stored) { return stored.id == workspace.id; });
  if (existing != workspaces.end())
    *existing = workspace;
  else
    workspaces.push_back(workspace);

  const std::string bytes = SelectionHash::data(encodeJson(workspaces));
  // writeFileAtomically creates the missing folders (FileError when it cannot).
  writeFileAtomically(url_, bytes);
  if (readFileIfExists(url_) != bytes)
    throw SelectionError::corrupt("workspace readback");
}

} // namespace lv
