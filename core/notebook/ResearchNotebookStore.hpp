// The one owner of "research-notebook.json": theses, factor protocols and trials, observations.
#pragma once

#include "core/foundation/FileStamp.hpp"

#include "core/foundation/LoadedFile.hpp"
#include "core/notebook/ResearchNotebookRecords.hpp"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class WallClock;

// Keeps no copy of the notebook: every operation reads the file again, and every change builds
// the whole document, writes it atomically and reads it back for a byte comparison (the commit).
// One mutex spans each load-change-commit of this instance, so the process shares one instance
// (shared()). Other processes are not locked out.
//
// Errors: SelectionError as each operation says, and, passed through unchanged, FileError for a
// file or folder that cannot be read, written or created, JsonSyntaxError / JsonDecodeError for a
// document that does not decode, JsonEncodeError for a number the file cannot hold. A file that
// cannot be read, decoded or accepted is never replaced, so every operation fails until it is
// repaired or removed. Nothing is written unless an operation says so.
class ResearchNotebookStore {
public:
  using Archive = ResearchNotebookArchive;

  // Reads and creates nothing. The clock stamps trials; it must outlive the store.
  explicit ResearchNotebookStore(std::filesystem::path url, const WallClock &clock);
  explicit ResearchNotebookStore(std::filesystem::path url);

  // The process's instance at defaultLocation().
  static ResearchNotebookStore &shared();
  // "research-notebook.json" in the application's data folder.
  static std::filesystem::path defaultLocation();

  const std::filesystem::path &url() const { return url_; }

  // Version 1 with four empty lists when nothing exists at the path (nothing is created).
  // Throws SelectionError corrupt "unsupported notebook schema" for any other version.
  Archive load() const;
  // load() together with the bytes it decoded (none when nothing exists at the path), for a reader
  // that wants the records as they are stored.
  struct StoredArchive {
    Archive archive;
    std::optional<LoadedFile> file;
  };
  StoredArchive loadStored() const;

  // Refuses a question that is blank once trimmed, or an empty universe, with SelectionError
  // invalid "Provide a research question and universe." before reading. A thesis with a stored
  // id replaces it in place; a new one goes first. The question is stored untrimmed.
  void saveThesis(const ResearchThesis &thesis);

  // Refuses an entry price that is not a finite number above zero with SelectionError invalid
  // "An observed positive entry price is required." before reading; appends otherwise, duplicates included.
  void addObservation(const PaperObservation &observation);

  // Checks the protocol before reading (SelectionError invalid "Invalid frozen experiment
  // protocol."), refuses a stored id with SelectionError immutable, appends otherwise.
  void registerProtocol(const FactorResearchProtocol &protocol);

  // Runs and stores one trial of a registered protocol on one split. Throws SelectionError invalid
  // for an unknown protocol, a used-up budget, an unknown split name or an opened test split, and
  // stores nothing then; rows the data checks refuse are stored as a "FAIL" trial and returned.
  FactorResearchTrial evaluate(const std::string &protocolID, const std::vector<FactorEvaluationRow> &rows,
                               const std::string &split);

private:
  // `fileSize`, when given, receives the size of the file read (0 when there is none).
  Archive loadHeld(std::size_t *fileSize = nullptr) const;
  StoredArchive loadStoredHeld() const;
  // `capacity`: what to reserve for the written bytes (the size last read, say). `userEntry`: the
  // user's theses and protocols are held to their share of the cap, so the observations and trials
  // the program measures still find room in a notebook the user filled.
  void commit(const Archive &archive, std::size_t capacity = 0, bool userEntry = false) const;

  std::filesystem::path url_;
  const WallClock *clock_;
  mutable std::mutex mutex_;
  mutable FileWitness read_; // the file as the running operation read it, under mutex_
};

} // namespace lv
