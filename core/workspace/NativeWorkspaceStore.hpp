// The workspace file ("workspace.json"): watchlists, strategy presets and the two selections.
#pragma once

#include "core/foundation/Clock.hpp"
#include "core/foundation/FileStamp.hpp"
#include "core/workspace/WorkspaceError.hpp"
#include "core/workspace/WorkspaceSnapshot.hpp"
#include "core/workspace/WorkspaceStore.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// Every operation is one whole read, change and atomic rewrite of the file, held under the file's
// process-wide mutex: separate stores on one file (the coordinator's, the local API's) never lose each
// other's changes; of two overlapping changes the later one is applied on top of the earlier.
// Operations may run on any thread. No snapshot is kept between operations.
class NativeWorkspaceStore final : public WorkspaceStore {
public:
  using Snapshot = WorkspaceSnapshot;

  static constexpr std::int64_t kSchemaVersion = 2;

  // Absent locations mean "workspace.json" in the application support folder and
  // ~/.quillmerek/quillmerek.sqlite3.
  explicit NativeWorkspaceStore(std::optional<std::filesystem::path> fileURL = std::nullopt,
                                std::optional<std::filesystem::path> legacyDatabaseURL = std::nullopt,
                                const WallClock &clock = systemWallClock());

  const std::filesystem::path &fileURL() const { return fileURL_; }
  const std::filesystem::path &legacyDatabaseURL() const { return legacyDatabaseURL_; }

  // The schema-2 default: "Core Watchlist" (AAPL, MSFT, NVDA) with id "watchlist-default", selected.
  static Snapshot defaultSnapshot(Date now);

  // Reads the file. A missing file is created from the legacy database when one exists, else from the
  // default; a version-1 file is upgraded and rewritten; a version-2 file is returned as read.
  // Throws FileError, JsonSyntaxError or JsonDecodeError for an unreadable or malformed file and
  // WorkspaceError::unsupportedSchema for another version; the file is then left untouched.
  Snapshot load() override;

  // Adds a watchlist at the front. Throws WorkspaceError::invalidWatchlist for a blank name, no
  // tickers or a ticker that is not a valid symbol; nothing is written then.
  Watchlist createWatchlist(std::string_view name, const std::vector<std::string> &tickers) override;
  // Renames and re-lists one watchlist in place. Throws watchlistNotFound before checking the input.
  Watchlist updateWatchlist(std::string_view id, std::string_view name,
                            const std::vector<std::string> &tickers) override;
  // Removes the watchlist; a selection that pointed there moves to the first remaining list.
  void deleteWatchlist(std::string_view id) override;
  // Replaces both selections. Only the watchlist id is checked (watchlistNotFound).
  void updateSelections(std::optional<std::string> watchlistID, std::optional<std::string> strategyID) override;
  // Adds a preset at the front and selects it; the script and description are kept as given.
  // Throws invalidWatchlist("strategy name and script are required") when either is blank.
  StrategyPreset saveStrategy(std::string_view name, std::string_view script, std::string_view description) override;

  // The failed legacy import, once: the first call after an import failed returns its description,
  // later calls nothing. A failed import is not retried by this store; the workspace goes on without it.
  std::optional<std::string> takeLegacyImportFailure() override;

private:
  Snapshot loadLocked();
  std::optional<Snapshot> importLegacyIfPresent();
  void recordImportFailure(const std::string &failure);
  // Writes a snapshot holding imported entries; one that cannot be encoded ends the import (reported
  // once) and gives false, so the caller writes what it had and start-up never fails on every start.
  bool writeImported(const Snapshot &snapshot);
  void write(const Snapshot &snapshot) const;
  std::string timestamp() const;

  std::filesystem::path fileURL_;
  std::filesystem::path legacyDatabaseURL_;
  const WallClock &clock_;
  std::shared_ptr<std::mutex> fileMutex_;
  mutable FileWitness read_; // the file as the running operation read it, under fileMutex_

  std::mutex importMutex_;
  bool legacyImportFailed_ = false;
  std::optional<std::string> unreportedImportFailure_;
};

} // namespace lv
