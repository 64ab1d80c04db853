// The strategy run archive, read one summary at a time and written by putting the new summary in
// front of the stored bytes.
#include "core/backtest/NativeStrategyRunStore.hpp"

#include "core/foundation/FileChunks.hpp"
#include "core/foundation/FileStamp.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonArrayFile.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <array>
#include <string_view>
#include <system_error>

namespace lv {

namespace {

// What a list row never shows: the bulk of every summary.
constexpr std::array<std::string_view, 8> kDetailMembers = {
    "points", "contributions", "agentContributions", "tradeLog", "rollingSharpe", "metrics", "walkForwardValidation",
    "frozenMarketSnapshot"};

// Both the index build and the full decode pass this path to the reader, so a record at position 3
// is "[3]" in either.
std::string elementPath(std::size_t position) { return "[" + std::to_string(position) + "]"; }

} // namespace

// Clears the same eight members that kDetailMembers cuts from stored text. Keep the two lists in
// step, or a header made at save time will differ from the one read back after the index is
// rebuilt.
BacktestSummary backtestHeaderOf(const BacktestSummary &summary) {
  BacktestSummary header = summary;
  header.points.clear();
  header.contributions.clear();
  header.agentContributions.clear();
  header.tradeLog.clear();
  header.rollingSharpe.clear();
  header.metrics.reset();
  header.walkForwardValidation.reset();
  header.frozenMarketSnapshot.reset();
  return header;
}

NativeStrategyRunStore::NativeStrategyRunStore(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)) {}

NativeStrategyRunStore::~NativeStrategyRunStore() = default;

// Call with mutex_ held, because the first call may fill in folder_.
std::filesystem::path NativeStrategyRunStore::fileLocked() {
  if (!folder_)
    folder_ = applicationSupportDirectory();
  return *folder_ / kNativeStrategyRunsFileName;
}

std::filesystem::path NativeStrategyRunStore::fileURL() {
  std::lock_guard lock(mutex_);
  return fileLocked();
}

// Returns a handle on the file that index_ describes, or nullopt when there is no file. On a
// normal return index_ is set either way, with no entries for a missing file.
std::optional<ReadOnlyFile> NativeStrategyRunStore::openIndexedLocked() {
  const std::filesystem::path file = fileLocked();
  if (index_ && witnessVouchesForFile(index_->witness, file)) {
    std::optional<ReadOnlyFile> opened = ReadOnlyFile::openIfExists(file, archiveFileByteLimit());
    const std::optional<FileStamp> stamp = opened ? opened->stamp() : std::nullopt;
    // The file can be replaced between the witness check and the open, and the stored offsets fit
    // only the bytes they were taken from. For a file still missing, both stamps are nullopt and
    // the empty index is reused.
    if (stamp == index_->witness.stamp)
      return opened;
  }
  // Dropped before reading, so an exception below leaves no index rather than a stale one.
  index_.reset();
  FileWitness witness = witnessFile(file);
  std::optional<ReadOnlyFile> opened = ReadOnlyFile::openIfExists(file, archiveFileByteLimit());
  Index index;
  if (opened) {
    const auto onElement = [&index](std::size_t position, const JsonFileValue &value) {
      JsonRecordCut cut = cutJsonRecord(value, kDetailMembers, "runID");
      Entry entry{std::move(cut.id), value.offset, value.offset + value.text.size(), std::nullopt, nullptr};
      // A record that does not decode keeps its place and its error instead of failing the whole
      // index. Other runs can still be found by id, and a save can still go in front of it.
      try {
        entry.header = JsonReader(parseJson(cut.text), elementPath(position)).as<BacktestSummary>();
      } catch (const std::exception &) {
        entry.headerError = std::current_exception();
      }
      index.entries.push_back(std::move(entry));
    };
    index.size = walkJsonArrayFile(*opened, "", onElement).size;
  }
  confirmWitnessAfterRead(witness, file);
  // The entries describe the file opened; a witness of any other keeps a later write from passing.
  const std::optional<FileStamp> stamp = opened ? opened->stamp() : std::nullopt;
  if (stamp != witness.stamp)
    witness = FileWitness{stamp, false};
  index.witness = witness;
  index_ = std::move(index);
  return opened;
}

// Offsets come from index_, so `file` must be the handle that openIndexedLocked just returned.
BacktestSummary NativeStrategyRunStore::decodeLocked(const ReadOnlyFile &file, std::size_t position) {
  const Entry &entry = index_->entries.at(position);
  const std::string text = file.read(entry.begin, entry.end - entry.begin);
  return JsonReader(parseJson(text), elementPath(position)).as<BacktestSummary>();
}

// Needs index_ as openIndexedLocked left it, with `kept` the handle from that same call, or null
// when there was no file.
void NativeStrategyRunStore::commitLocked(const std::string &summaryText, const BacktestSummary &summary,
                                          const ReadOnlyFile *kept) {
  const std::filesystem::path file = fileLocked();
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    throw FileError("Could not create the folder " + file.parent_path().string() + ".", file.parent_path());
  std::vector<Entry> &entries = index_->entries;
  const bool keeps = kept && !entries.empty();
  // The array's own bytes are the encoder's ("[", summaries joined by ",", "]"): the stored ones follow
  // the new one from their first byte on, closing bracket and all.
  const std::uint64_t from = keeps ? entries.front().begin : 0;
  FilePieces pieces{std::string_view("["), std::string_view(summaryText)};
  if (keeps) {
    pieces.push_back(std::string_view(","));
    pieces.push_back(FileRange{kept->descriptor(), from, index_->size - from});
  } else {
    pieces.push_back(std::string_view("]"));
  }
  // The second 1 is the comma, or the closing bracket when nothing is kept. With "[AAAA,BBB]"
  // stored (10 bytes, from = 1) and a 5-byte summary, the size is 1 + 5 + 1 + 9 = 16.
  const std::uint64_t size = 1 + summaryText.size() + 1 + (keeps ? index_->size - from : 0);
  // Only finished backtests fill this file, so the stop says so and what frees room.
  refuseGrowthPastCap(file, size, archiveFileByteLimit(),
                      FileFill{"finished backtests", size,
                               "Move " + file.filename().string() +
                                   " out of the Lumbrevault data folder to keep it and start an empty journal of backtests.",
                               std::nullopt});
  try {
    writeWitnessedFile(file, index_->witness, pieces, archiveFileByteLimit());
  } catch (const FileError &) {
    // Another writer changed the file after this save read it (theirs stays), or the write failed:
    // the next operation reads the file again.
    index_.reset();
    throw;
  }

  const std::uint64_t head = 1 + summaryText.size() + 1;
  // Moves the old offsets to their new place without reading the file again. In the example above
  // head is 7, so AAAA goes from 1..5 to 7..11. Subtracting `from` first cannot wrap, since no
  // entry begins before the first one.
  for (Entry &entry : entries) {
    entry.begin = entry.begin - from + head;
    entry.end = entry.end - from + head;
  }
  entries.insert(entries.begin(), Entry{summary.runID, 1, 1 + summaryText.size(), backtestHeaderOf(summary), nullptr});
  index_->size = keeps ? head + (index_->size - from) : head;
}

// The first match in file order wins. Saves go in front, so when an id was saved twice this is the
// later save.
BacktestSummary NativeStrategyRunStore::run(const std::string &id) {
  std::lock_guard lock(mutex_);
  const std::optional<ReadOnlyFile> file = openIndexedLocked();
  if (file) {
    for (std::size_t position = 0; position < index_->entries.size(); ++position)
      if (index_->entries[position].runID == id)
        return decodeLocked(*file, position);
  }
  throw NativeStrategyError::invalid("backtest run " + id + " was not found in native storage");
}

// Encoding comes before any write, so a summary that fails to encode leaves the file as it was. An
// older record with the same runID is not replaced. `kept` must outlive the commit, which copies
// the old bytes through its descriptor.
void NativeStrategyRunStore::save(const BacktestSummary &summary) {
  std::lock_guard lock(mutex_);
  const std::optional<ReadOnlyFile> kept = openIndexedLocked();
  const std::string text = encodeJsonText(summary);
  commitLocked(text, summary, kept ? &*kept : nullptr);
}

// Decodes every record in full, so a single unreadable one makes the whole call throw.
std::vector<BacktestSummary> NativeStrategyRunStore::runs() {
  std::lock_guard lock(mutex_);
  const std::optional<ReadOnlyFile> file = openIndexedLocked();
  std::vector<BacktestSummary> summaries;
  if (!file)
    return summaries;
  summaries.reserve(index_->entries.size());
  for (std::size_t position = 0; position < index_->entries.size(); ++position)
    summaries.push_back(decodeLocked(*file, position));
  return summaries;
}

// Answers from the index alone, without decoding the records again; the returned handle is not
// needed.
std::vector<BacktestSummary> NativeStrategyRunStore::headers() {
  std::lock_guard lock(mutex_);
  openIndexedLocked();
  std::vector<BacktestSummary> headers;
  headers.reserve(index_->entries.size());
  for (const Entry &entry : index_->entries) {
    // An entry with an error has no header, so this check must come before the dereference below.
    if (entry.headerError)
      std::rethrow_exception(entry.headerError);
    headers.push_back(*entry.header);
  }
  return headers;
}

} // namespace lv
