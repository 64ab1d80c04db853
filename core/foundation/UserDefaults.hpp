// Typed key-value settings kept as one JSON file per suite (or in memory for tests).
#pragma once

#include "core/foundation/FileStamp.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace lv {

struct DefaultsBytes {
  std::string bytes;
  bool operator==(const DefaultsBytes &) const = default;
};

// The kinds a value keeps; reading a key as another kind gives nothing.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, DefaultsBytes>;

// Reads see a change at once; the file is written behind the caller by one writer thread that copies the
// values only when it starts a write, so a burst of changes costs one whole, atomic write and the last
// value wins. A file another writer changed since it was read or written is read again before the next
// write: its keys are taken but for those changed here since, so neither side's change is lost.
class UserDefaults {
public:
  // In memory only.
  UserDefaults();
  // Backed by a file; a missing or undecodable file starts empty (an undecodable one is kept aside, never
  // overwritten, and takeLoadFailure names where). A write that would pass the settings cap is not made:
  // the file stays the last one that reads back, and flush says why. A file that cannot be read at all (permission denied) is left as it is: the values live
  // in memory only, nothing is ever written over it, and takeLoadFailure says so once.
  explicit UserDefaults(std::filesystem::path file);
  // Writes what is still pending before it goes.
  ~UserDefaults();
  UserDefaults(const UserDefaults &) = delete;
  UserDefaults &operator=(const UserDefaults &) = delete;
  // The standard suite, or a named one ("market-pane-session"), in the config folder.
  static std::shared_ptr<UserDefaults> suite(std::string_view name = {});
  // The file of the suite (the standard one when `name` is empty) inside the config folder `folder`.
  static std::filesystem::path suiteFile(const std::filesystem::path &folder, std::string_view name = {});

  std::optional<DefaultsValue> value(std::string_view key) const;
  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::int64_t> integerValue(std::string_view key) const;
  std::optional<double> doubleValue(std::string_view key) const;   // integers do not count as doubles
  std::optional<std::string> textValue(std::string_view key) const;
  std::optional<std::vector<std::string>> textListValue(std::string_view key) const;
  std::optional<std::string> bytesValue(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Never throws for the disk: a failed write is logged and the value stays in memory (see flush).
  // A change that would take the file past the settings cap is not made (the key keeps what it held,
  // and the other settings still save): the sentence that says so is returned, nothing otherwise.
  std::optional<std::string> set(std::string_view key, DefaultsValue value);
  // Stores every pair with one write of the file; a key given twice keeps its last value. A non-finite
  // double anywhere in the batch throws JsonEncodeError before anything changes. Past the cap, none of
  // the pairs is kept and the sentence is returned, as for set().
  std::optional<std::string> setValues(std::vector<std::pair<std::string, DefaultsValue>> values);
  void remove(std::string_view key);
  std::vector<std::string> keys() const;
  // The sentence that says the file could not be read (and nothing will be saved, or where it was kept
  // and that the defaults stand in), once; else nothing.
  std::optional<std::string> takeLoadFailure();
  // Called, on the writer's thread, each time a file another writer left that does not read was kept
  // aside during the session, so takeLoadFailure has its sentence. Set it before the first change.
  void setLoadFailureListener(std::function<void()> listener);
  // Waits until every change made before the call is on disk. Returns why it is not (the last write
  // failed, or the file is one that is never written over); nothing when it is, or for memory only.
  std::optional<std::string> flush();
  // Flushes every suite that suite() handed out; for the end of the process.
  static void flushSuites();

private:
  using Values = std::map<std::string, DefaultsValue, std::less<>>;
  using EntrySizes = std::map<std::string, std::size_t, std::less<>>;
  // With mutex_ held: the refusal when the file would pass its cap with these entries' sizes in place
  // of the ones they replace.
  std::optional<std::string> refusalPastCapLocked(std::span<const std::pair<std::string_view, std::size_t>> changed) const;
  // On the writer thread: the file's keys when another writer changed it since it was read or written.
  std::optional<Values> readOtherWritersChange();
  // With mutex_ held: their keys, but for those changed here and not yet written.
  void adoptLocked(Values theirs);
  void load();
  // At start-up, or during a session when another writer left a file that does not read.
  void keepAside(const std::string &reason, bool duringSession);
  void keptAsideDuringSession(const std::string &reason);
  void persist(std::unique_lock<std::mutex> &stateLock);
  void writeBehind();

  mutable std::mutex mutex_;
  std::condition_variable pendingChanged_;
  std::condition_variable written_;
  // Changes made, changes the writer has taken up, changes on disk (or failed for good).
  std::uint64_t generation_ = 0;
  std::uint64_t startedGeneration_ = 0;
  std::uint64_t writtenGeneration_ = 0;
  std::optional<std::string> writeFailure_;
  bool stopping_ = false;
  std::optional<std::filesystem::path> file_;
  Values values_;
  EntrySizes entryBytes_;                       // each value's share of the file's bytes
  std::map<std::string, std::uint64_t, std::less<>> unwritten_; // keys changed here, by the generation
  FileWitness witness_;                         // the file as last read or written; the writer thread's
  bool writesRefused_ = false;
  std::optional<std::string> refusal_;
  std::optional<std::string> loadFailure_;
  std::function<void()> loadFailureListener_;
  std::thread writer_; // last: started on the first change, joined by the destructor
};

} // namespace lv
