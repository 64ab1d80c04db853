// The saved market workspaces: "market-workspaces.json", a canonical JSON array of workspace records.
#pragma once

#include "core/foundation/FileStamp.hpp"

#include "core/workspace/MarketWorkspaceConfiguration.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// Every call reads the file again; a file that still holds the bytes this archive last read or wrote
// is not decoded a second time. Each load and each whole read-change-write of a save holds the file's
// process-wide mutex, so archives on one file (two windows' saves) never lose each other's workspace.
// Calls block on file I/O: run them off the GUI thread. Other processes are not locked out.
//
// Errors, passed through unchanged: FileError for a file or folder that cannot be read, created or
// written; JsonSyntaxError / JsonDecodeError for a file that does not decode; the validation error of
// the first invalid record (NativeStrategyError, drawing or study errors); JsonEncodeError for a
// number the file cannot hold. A file that cannot be read, decoded or validated is never rewritten.
class MarketWorkspaceArchive {
public:
  // Creates nothing. Throws std::filesystem::filesystem_error when the path cannot be resolved.
  explicit MarketWorkspaceArchive(std::filesystem::path url);

  // The process's archive on "market-workspaces.json" in the application support folder.
  static MarketWorkspaceArchive &shared();
  static std::filesystem::path defaultURL();

  const std::filesystem::path &url() const { return url_; }

  // The saved workspaces in file order; empty (and nothing created) when there is no file. Throws
  // as above, and NativeStrategyError::invalid("Duplicate workspace IDs.") when two share an id.
  std::vector<MarketWorkspaceConfiguration> load() const;

  // Validates the workspace, then replaces the record with its id in place or appends it, writes the
  // whole list atomically in canonical bytes and reads the file back. A read-back that differs throws
  // SelectionError::corrupt("workspace readback"), with the new file already in place.
  void save(const MarketWorkspaceConfiguration &workspace) const;

private:
  // The file's bytes as last read or written by this archive, with their decoded, validated list and
  // each element's canonical text one level deep (filled by the first save). A file that still holds
  // these bytes is neither decoded nor validated again. Guarded by the file's mutex.
  struct Snapshot {
    std::string bytes;
    std::vector<MarketWorkspaceConfiguration> workspaces;
    std::vector<std::string> elementBytes;
  };

  // Brings snapshot_ in line with the file: absent when there is no file; throws as load().
  void refreshLocked() const;

  std::filesystem::path url_;
  std::shared_ptr<std::mutex> fileMutex_;
  mutable std::optional<Snapshot> snapshot_;
  mutable FileWitness read_; // the file as the running operation read it, under the file's mutex
};

inline constexpr std::string_view kDuplicateWorkspaceIDsMessage = "Duplicate workspace IDs.";

} // namespace lv
