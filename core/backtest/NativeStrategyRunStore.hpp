// The archive of completed strategy runs, kept newest first in "native-strategy-runs.json".
#pragma once

#include "core/foundation/FileStamp.hpp"

#include "core/backtest/BacktestSummary.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv {

inline constexpr const char *kNativeStrategyRunsFileName = "native-strategy-runs.json";

// Operations on one instance run one at a time. A file that cannot be read or decoded fails
// every operation with its FileError or JsonDecodeError, and is never overwritten.
class NativeStrategyRunStore {
public:
  // The file lives in `folder`, by default the application-support folder (resolved on first use,
  // so creating a store touches nothing).
  explicit NativeStrategyRunStore(std::optional<std::filesystem::path> folder = std::nullopt);

  // The newest summary whose runID equals id; NativeStrategyError invalid when none does.
  BacktestSummary run(const std::string &id);
  // Stores the summary as the newest entry, keeping any earlier one with the same runID.
  void save(const BacktestSummary &summary);
  // Every stored summary, newest first; empty when there is no file.
  std::vector<BacktestSummary> runs();

  std::filesystem::path fileURL();

private:
  std::vector<BacktestSummary> loadLocked();
  std::filesystem::path fileLocked();

  std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  FileWitness read_; // the file as the running operation read it, under mutex_
};

} // namespace lv
