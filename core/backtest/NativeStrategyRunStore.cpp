// Reading and writing the strategy run archive whole.
#include "core/backtest/NativeStrategyRunStore.hpp"

#include "core/foundation/FileStamp.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <system_error>

namespace lv {

NativeStrategyRunStore::NativeStrategyRunStore(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)) {}

std::filesystem::path NativeStrategyRunStore::fileLocked() {
  if (!folder_)
    folder_ = applicationSupportDirectory();
  return *folder_ / kNativeStrategyRunsFileName;
}

std::filesystem::path NativeStrategyRunStore::fileURL() {
  std::lock_guard lock(mutex_);
  return fileLocked();
}

std::vector<BacktestSummary> NativeStrategyRunStore::loadLocked() {
  read_ = witnessFile(fileLocked());
  const auto text = readFileIfExists(fileLocked(), archiveFileByteLimit());
  confirmWitnessAfterRead(read_, fileLocked());
  if (!text)
    return {};
  return decodeJsonText<std::vector<BacktestSummary>>(*text);
}

// The lock is held across each whole operation: the archive is one file read and written whole,
// and two saves that interleaved would lose one of the runs.
BacktestSummary NativeStrategyRunStore::run(const std::string &id) {
  std::lock_guard lock(mutex_);
  for (auto &summary : loadLocked()) {
    if (summary.runID && *summary.runID == id)
      return std::move(summary);
  }
  throw NativeStrategyError::invalid("backtest run " + id + " was not found in native storage");
}

void NativeStrategyRunStore::save(const BacktestSummary &summary) {
  std::lock_guard lock(mutex_);
  std::vector<BacktestSummary> summaries = loadLocked();
  summaries.insert(summaries.begin(), summary);
  const std::string bytes = encodeJsonText(summaries);
  const std::filesystem::path file = fileLocked();
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    throw FileError("Could not create the folder " + file.parent_path().string() + ".", file.parent_path());
  // Another writer changed the file after this save read it: theirs stays, and is read next.
  if (!fileStillWitnessed(read_, file))
    throw changedByAnotherWriter(file);
  writeFileAtomically(file, bytes, archiveFileByteLimit());
  read_ = witnessFile(file);
}

std::vector<BacktestSummary> NativeStrategyRunStore::runs() {
  std::lock_guard lock(mutex_);
  return loadLocked();
}

} // namespace lv
