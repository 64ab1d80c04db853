// The archive of completed strategy runs, kept newest first in "native-strategy-runs.json".
#pragma once

#include "core/foundation/FileStamp.hpp"

#include "core/backtest/BacktestSummary.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class ReadOnlyFile;

inline constexpr const char *kNativeStrategyRunsFileName = "native-strategy-runs.json";

// A summary as a list of runs shows it: its own figures, texts and tickers, with every series, list
// and nested report (points, contributions, trade log, rolling Sharpe, metrics, walk-forward report,
// frozen prices) left empty.
BacktestSummary backtestHeaderOf(const BacktestSummary &summary);

// Operations on one instance run one at a time. A file that is not JSON, or not an array, fails
// every operation with its JsonSyntaxError, JsonDecodeError or FileError, and is never overwritten.
// The store reads the file one summary at a time and keeps only where each one lies and its header;
// while the file's witness vouches for it, the next operation reads nothing more than it needs.
class NativeStrategyRunStore {
public:
  // The file lives in `folder`, by default the application-support folder (resolved on first use,
  // so creating a store touches nothing).
  explicit NativeStrategyRunStore(std::optional<std::filesystem::path> folder = std::nullopt);
  ~NativeStrategyRunStore();

  // The newest summary whose runID equals id, decoding that one alone; NativeStrategyError invalid
  // when none does.
  BacktestSummary run(const std::string &id);
  // Stores the summary as the newest entry, keeping any earlier one with the same runID. The stored
  // summaries are copied through as they are in the file, never decoded.
  void save(const BacktestSummary &summary);
  // Every stored summary, newest first; empty when there is no file.
  std::vector<BacktestSummary> runs();
  // backtestHeaderOf every stored summary, newest first, without decoding what it leaves empty.
  // Throws the decoding error of the first summary whose header cannot be read.
  std::vector<BacktestSummary> headers();

  std::filesystem::path fileURL();

private:
  struct Entry {
    std::optional<std::string> runID;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::optional<BacktestSummary> header;
    std::exception_ptr headerError;
  };
  struct Index {
    FileWitness witness; // the file the entries describe
    std::uint64_t size = 0;
    std::vector<Entry> entries; // newest first
  };

  // The file opened, with index_ describing that very file; nothing when there is none.
  std::optional<ReadOnlyFile> openIndexedLocked();
  BacktestSummary decodeLocked(const ReadOnlyFile &file, std::size_t position);
  // The one place the archive is written.
  void commitLocked(const std::string &summaryText, const BacktestSummary &summary, const ReadOnlyFile *kept);
  std::filesystem::path fileLocked();

  std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  std::optional<Index> index_; // under mutex_
};

} // namespace lv
