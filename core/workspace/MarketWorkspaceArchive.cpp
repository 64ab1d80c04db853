// Reading, validating and rewriting the market workspace archive file.
#include "core/workspace/MarketWorkspaceArchive.hpp"

#include "core/foundation/FileStamp.hpp"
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

namespace {

// A record's canonical text as an element of the canonical array.
std::string canonicalArrayElement(const MarketWorkspaceConfiguration &workspace) {
  return canonicalNested(SelectionHash::data(encodeJson(workspace)), 1);
}

// The canonical array of the elements (never empty here): the bytes SelectionHash::data gives for
// the whole list.
std::string canonicalArrayOf(const std::vector<std::string> &elements) {
  std::size_t size = 4;
  for (const auto &element : elements)
    size += element.size() + 4;
  std::string bytes;
  bytes.reserve(size);
  bytes += '[';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    bytes += i == 0 ? "\n  " : ",\n  ";
    bytes += elements[i];
  }
  bytes += "\n]";
  return bytes;
}

} // namespace

MarketWorkspaceArchive::MarketWorkspaceArchive(fs::path url)
    : url_(std::move(url)), fileMutex_(processMutexForFile(url_)) {}

fs::path MarketWorkspaceArchive::defaultURL() { return applicationSupportDirectory() / "market-workspaces.json"; }

MarketWorkspaceArchive &MarketWorkspaceArchive::shared() {
  static MarketWorkspaceArchive archive(defaultURL());
  return archive;
}

std::vector<MarketWorkspaceConfiguration> MarketWorkspaceArchive::load() const {
  const std::lock_guard lock(*fileMutex_);
  refreshLocked();
  if (!snapshot_)
    return {};
  return snapshot_->workspaces;
}

void MarketWorkspaceArchive::refreshLocked() const {
  read_ = witnessFile(url_);
  std::optional<std::string> bytes = readFileIfExists(url_, archiveFileByteLimit());
  confirmWitnessAfterRead(read_, url_);
  if (!bytes) {
    snapshot_.reset();
    return;
  }
  if (snapshot_ && snapshot_->bytes == *bytes)
    return;
  snapshot_.reset();
  auto workspaces = decodeJsonText<std::vector<MarketWorkspaceConfiguration>>(*bytes);
  for (const auto &workspace : workspaces)
    workspace.validate();
  std::set<std::string_view> ids;
  for (const auto &workspace : workspaces)
    if (!ids.insert(workspace.id).second)
      throw NativeStrategyError::invalid(std::string(kDuplicateWorkspaceIDsMessage));
  snapshot_ = Snapshot{.bytes = std::move(*bytes), .workspaces = std::move(workspaces), .elementBytes = {}};
}

void MarketWorkspaceArchive::save(const MarketWorkspaceConfiguration &workspace) const {
  workspace.validate();
  const std::lock_guard lock(*fileMutex_);
  refreshLocked();
  std::vector<MarketWorkspaceConfiguration> workspaces;
  std::vector<std::string> elements;
  if (snapshot_) {
    workspaces = std::move(snapshot_->workspaces);
    elements = std::move(snapshot_->elementBytes);
  }
  // From here on snapshot_ no longer describes the file until the write is proven.
  snapshot_.reset();
  if (elements.size() != workspaces.size()) {
    elements.clear();
    elements.reserve(workspaces.size() + 1);
    for (const auto &stored : workspaces)
      elements.push_back(canonicalArrayElement(stored));
  }
  const auto existing = std::find_if(workspaces.begin(), workspaces.end(),
                                     [&](const auto &stored) { return stored.id == workspace.id; });
  const auto position = static_cast<std::size_t>(existing - workspaces.begin());
  if (existing != workspaces.end()) {
    *existing = workspace;
    elements[position] = canonicalArrayElement(workspace);
  } else {
    workspaces.push_back(workspace);
    elements.push_back(canonicalArrayElement(workspace));
  }

  std::string bytes = canonicalArrayOf(elements);
  refuseGrowthPastCap(url_, bytes.size(), archiveFileByteLimit(),
                      FileFill{"", 0, "Delete a market workspace you no longer use.", std::nullopt});
  // Another writer changed the file after this save read it: theirs stays, and is read next. The
  // write creates the missing folders (FileError when it cannot).
  try {
    writeWitnessedFile(url_, read_, FileChunks{bytes}, archiveFileByteLimit(), true);
  } catch (const FileReadBackError &) {
    throw SelectionError::corrupt("workspace readback");
  }
  snapshot_ = Snapshot{.bytes = std::move(bytes), .workspaces = std::move(workspaces), .elementBytes = std::move(elements)};
}

} // namespace lv
