// Saved selection runs: one write-once canonical file per run, verified by recomputation on every read.
#pragma once

#include "core/selection/SelectionRecords.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lv {

class SelectionRunStore {
public:
  // $XDG_DATA_HOME/Lumbrevault/selection-runs
  static std::filesystem::path defaultDirectory();

  explicit SelectionRunStore(std::filesystem::path directory = defaultDirectory());

  SelectionRunStore(const SelectionRunStore &) = delete;
  SelectionRunStore &operator=(const SelectionRunStore &) = delete;

  // Every "*.json" entry of the folder (case-sensitive; hidden ones too), decoded and verified,
  // newest createdAt first, equal ones by id. Nothing when the folder does not exist. The first
  // failure ends the load: FileError for an unreadable or undecodable file (its message names the
  // file), SelectionError corrupt for a run that fails verification.
  std::vector<SelectionRun> load() const;

  // Verifies the run, then places "<id>.json" without ever replacing anything there, then reads it
  // back. Throws the verification error, SelectionError invalid "Run ID must be a UUID.",
  // SelectionError immutable when the name is taken (also when another store took it meanwhile),
  // FileError when the folder or file cannot be written, and SelectionError corrupt
  // "write readback differs" (the file stays).
  void save(const SelectionRun &run) const;

  // The run as a Markdown report, lines joined by "\n" with none after the last.
  static std::string markdown(const SelectionRun &run);

  const std::filesystem::path &directory() const { return directory_; }

private:
  // Hashes, versions and a re-run of the engine against the stored ranks, impacts and status.
  // Throws SelectionError corrupt, or what the engine or the encoder throws.
  static void verify(const SelectionRun &run);

  std::filesystem::path directory_;
  mutable std::mutex mutex_;   // one load or save at a time on this store
};

} // namespace lv
