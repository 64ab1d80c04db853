// The workspace file ("workspace.json"): watchlists, strategy presets and the two selections.
#include "core/workspace/NativeWorkspaceStore.hpp"

#include "core/foundation/FileStamp.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Text.hpp"
#include "core/workspace/FileMutexRegistry.hpp"
#include "core/workspace/LegacyWorkspaceImport.hpp"
#include "core/workspace/TickerSymbol.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

namespace lv {

namespace fs = std::filesystem;

namespace {

const Logger &logger() {
  static const Logger instance("NativeWorkspaceStore");
  return instance;
}

fs::path defaultFileURL() { return applicationSupportDirectory() / "workspace.json"; }

fs::path defaultLegacyDatabaseURL() { return homeDirectory() / ".quillmerek" / "quillmerek.sqlite3"; }

bool legacyDatabaseExists(const fs::path &path) {
  std::error_code error;
  return fs::exists(path, error);
}

struct NormalizedWatchlist {
  std::string name;
  std::vector<std::string> tickers;
};

// Trimmed name; tickers trimmed, upper-cased, blanks and repeats dropped in first-seen order. A ticker
// that is not a symbol is refused here, before it can reach the file, the chart or a request URL.
NormalizedWatchlist normalize(std::string_view name, const std::vector<std::string> &tickers) {
  NormalizedWatchlist result{trimmed(name), {}};
  if (result.name.empty())
    throw WorkspaceError::invalidWatchlist("a name is required");
  std::unordered_set<std::string> seen;
  for (const auto &raw : tickers) {
    std::string ticker = upperCased(trimmed(raw));
    if (ticker.empty())
      continue;
    if (!isValidTickerSymbol(ticker))
      throw WorkspaceError::invalidWatchlist(
          "\"" + ticker +
          "\" is not a ticker symbol (use up to 16 letters, digits and the marks . ^ = -, such as AAPL or BRK.B)");
    if (seen.insert(ticker).second)
      result.tickers.push_back(std::move(ticker));
  }
  if (result.tickers.empty())
    throw WorkspaceError::invalidWatchlist("at least one ticker is required");
  return result;
}

bool containsWatchlist(const std::vector<Watchlist> &lists, std::string_view id) {
  return std::ranges::any_of(lists, [&](const Watchlist &list) { return list.id == id; });
}

} // namespace

NativeWorkspaceStore::NativeWorkspaceStore(std::optional<fs::path> fileURL, std::optional<fs::path> legacyDatabaseURL,
                                           const WallClock &clock)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL()),
      legacyDatabaseURL_(legacyDatabaseURL ? std::move(*legacyDatabaseURL) : defaultLegacyDatabaseURL()),
      clock_(clock), fileMutex_(processMutexForFile(fileURL_)) {}

NativeWorkspaceStore::Snapshot NativeWorkspaceStore::defaultSnapshot(Date now) {
  const std::string stamp = formatIso8601(now);
  Snapshot snapshot;
  snapshot.schemaVersion = kSchemaVersion;
  snapshot.watchlists.push_back(Watchlist{"watchlist-default", "Core Watchlist", {"AAPL", "MSFT", "NVDA"}, stamp, stamp});
  snapshot.selectedWatchlistID = "watchlist-default";
  return snapshot;
}

std::string NativeWorkspaceStore::timestamp() const { return formatIso8601(clock_.now()); }

void NativeWorkspaceStore::write(const Snapshot &snapshot) const {
  const std::string bytes = encodeJsonPrettyText(snapshot);
  // Another writer changed the file after this operation read it: theirs stays, and is read next.
  try {
    writeWitnessedFile(fileURL_, read_, FileChunks{bytes}, smallFileByteLimit());
  } catch (const FileLimitError &error) {
    const bool watchlistsFill = encodeJsonText(snapshot.watchlists).size() >= encodeJsonText(snapshot.strategies).size();
    throw WorkspaceError::full(error.limit, watchlistsFill ? WorkspaceError::Filler::watchlists
                                                           : WorkspaceError::Filler::strategyPresets);
  }
}

bool NativeWorkspaceStore::writeImported(const Snapshot &snapshot) {
  try {
    write(snapshot);
    return true;
  } catch (const JsonEncodeError &error) {
    recordImportFailure(error.what());
    return false;
  } catch (const WorkspaceError &error) { // more than the file may hold; the database stays as it is
    recordImportFailure(error.what());
    return false;
  }
}

std::optional<NativeWorkspaceStore::Snapshot> NativeWorkspaceStore::importLegacyIfPresent() {
  {
    const std::lock_guard lock(importMutex_);
    if (legacyImportFailed_)
      return std::nullopt;
  }
  if (!legacyDatabaseExists(legacyDatabaseURL_))
    return std::nullopt;
  std::string failure;
  try {
    return importLegacyWorkspace(legacyDatabaseURL_);
  } catch (const WorkspaceError &error) {
    failure = error.what();
  } catch (const JsonDecodeError &error) {
    failure = error.what();
  } catch (const JsonSyntaxError &error) {
    failure = error.what();
  }
  recordImportFailure(failure);
  return std::nullopt;
}

// A database that cannot be imported now will not import on the next try either: go on without it
// (the file written next ends the attempts) and say so once, instead of failing every operation.
void NativeWorkspaceStore::recordImportFailure(const std::string &failure) {
  logger().error(std::string(kDiagnosticPrefix) + " legacy workspace import skipped: " + escapeForLog(failure));
  const std::lock_guard lock(importMutex_);
  legacyImportFailed_ = true;
  unreportedImportFailure_ = "The legacy workspace could not be imported: " + failure;
}

std::optional<std::string> NativeWorkspaceStore::takeLegacyImportFailure() {
  const std::lock_guard lock(importMutex_);
  return std::exchange(unreportedImportFailure_, std::nullopt);
}

NativeWorkspaceStore::Snapshot NativeWorkspaceStore::loadLocked() {
  read_ = witnessFile(fileURL_);
  const auto text = readFileIfExists(fileURL_, smallFileByteLimit());
  confirmWitnessAfterRead(read_, fileURL_);
  if (text) {
    Snapshot snapshot = decodeJsonText<Snapshot>(*text);
    if (snapshot.schemaVersion == kSchemaVersion)
      return snapshot;
    if (snapshot.schemaVersion != 1)
      throw WorkspaceError::unsupportedSchema(snapshot.schemaVersion);
    snapshot.schemaVersion = kSchemaVersion;
    if (auto imported = importLegacyIfPresent()) {
      Snapshot merged = snapshot;
      for (auto &list : imported->watchlists)
        if (!containsWatchlist(merged.watchlists, list.id))
          merged.watchlists.push_back(std::move(list));
      merged.strategies = std::move(imported->strategies);
      if (!merged.selectedStrategyID)
        merged.selectedStrategyID = std::move(imported->selectedStrategyID);
      if (writeImported(merged))
        return merged;
    }
    write(snapshot);
    return snapshot;
  }
  if (auto imported = importLegacyIfPresent(); imported && writeImported(*imported))
    return std::move(*imported);
  Snapshot snapshot = defaultSnapshot(clock_.now());
  write(snapshot);
  return snapshot;
}

NativeWorkspaceStore::Snapshot NativeWorkspaceStore::load() {
  const std::lock_guard lock(*fileMutex_);
  return loadLocked();
}

Watchlist NativeWorkspaceStore::createWatchlist(std::string_view name, const std::vector<std::string> &tickers) {
  const std::lock_guard lock(*fileMutex_);
  Snapshot snapshot = loadLocked();
  auto normalized = normalize(name, tickers);
  const std::string stamp = timestamp();
  Watchlist list{prefixedId("watchlist-"), std::move(normalized.name), std::move(normalized.tickers), stamp, stamp};
  snapshot.watchlists.insert(snapshot.watchlists.begin(), list);
  write(snapshot);
  return list;
}

Watchlist NativeWorkspaceStore::updateWatchlist(std::string_view id, std::string_view name,
                                                const std::vector<std::string> &tickers) {
  const std::lock_guard lock(*fileMutex_);
  Snapshot snapshot = loadLocked();
  const auto found = std::ranges::find(snapshot.watchlists, id, &Watchlist::id);
  if (found == snapshot.watchlists.end())
    throw WorkspaceError::watchlistNotFound(std::string(id));
  auto normalized = normalize(name, tickers);
  found->name = std::move(normalized.name);
  found->tickers = std::move(normalized.tickers);
  found->updatedAt = timestamp();
  const Watchlist updated = *found;
  write(snapshot);
  return updated;
}

void NativeWorkspaceStore::deleteWatchlist(std::string_view id) {
  const std::lock_guard lock(*fileMutex_);
  Snapshot snapshot = loadLocked();
  if (!containsWatchlist(snapshot.watchlists, id))
    throw WorkspaceError::watchlistNotFound(std::string(id));
  std::erase_if(snapshot.watchlists, [&](const Watchlist &list) { return list.id == id; });
  if (snapshot.selectedWatchlistID == id)
    snapshot.selectedWatchlistID =
        snapshot.watchlists.empty() ? std::nullopt : std::optional<std::string>(snapshot.watchlists.front().id);
  write(snapshot);
}

void NativeWorkspaceStore::updateSelections(std::optional<std::string> watchlistID,
                                            std::optional<std::string> strategyID) {
  const std::lock_guard lock(*fileMutex_);
  Snapshot snapshot = loadLocked();
  if (watchlistID && !containsWatchlist(snapshot.watchlists, *watchlistID))
    throw WorkspaceError::watchlistNotFound(*watchlistID);
  snapshot.selectedWatchlistID = std::move(watchlistID);
  snapshot.selectedStrategyID = std::move(strategyID);
  write(snapshot);
}

StrategyPreset NativeWorkspaceStore::saveStrategy(std::string_view name, std::string_view script,
                                                  std::string_view description) {
  const std::lock_guard lock(*fileMutex_);
  Snapshot snapshot = loadLocked();
  std::string trimmedName = trimmed(name);
  if (trimmedName.empty() || trimmed(script).empty())
    throw WorkspaceError::invalidWatchlist("strategy name and script are required");
  const std::string stamp = timestamp();
  StrategyPreset preset{prefixedId("strategy-"), std::move(trimmedName), std::string(script), std::string(description),
                        stamp, stamp};
  snapshot.strategies.insert(snapshot.strategies.begin(), preset);
  snapshot.selectedStrategyID = preset.id;
  write(snapshot);
  return preset;
}

} // namespace lv
