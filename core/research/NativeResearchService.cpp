// The research service's archive of finished runs and its one-time legacy migration.
#include "core/research/NativeResearchService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FileChunks.hpp"
#include "core/foundation/FileStamp.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonArrayFile.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/research/NativeLegacyResearchImporter.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <string_view>

namespace lv {

namespace {

const Logger &logger() {
  static const Logger instance("NativeResearchService");
  return instance;
}

std::filesystem::path defaultLegacyDatabase() { return homeDirectory() / ".quillmerek" / "quillmerek.sqlite3"; }

ResearchResponse responseOf(const RunDetail &detail) {
  ResearchResponse response;
  response.runID = detail.runID;
  response.createdAt = detail.createdAt;
  response.recommendations = detail.recommendations;
  response.notes = detail.notes;
  response.llmProvider = detail.llmProvider;
  response.llmModel = detail.llmModel;
  response.portfolioSnapshot = detail.portfolioSnapshot;
  response.backtest = detail.backtest;
  response.alerts = detail.alerts;
  response.frozenMarketSnapshot = detail.frozenMarketSnapshot;
  return response;
}

} // namespace

struct NativeResearchService::ArchiveIndex {
  struct Entry {
    std::optional<std::string> runID;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::optional<RunSummary> summary;
    std::exception_ptr error; // the run's decoding failure, in place of its summary
  };
  FileWitness witness; // the file the entries describe
  JsonArrayFileLayout layout;
  std::vector<Entry> entries; // oldest first
};

NativeResearchService::NativeResearchService(HttpClient &session, const WallClock &clock, const UserDefaults *defaults,
                                             std::optional<std::filesystem::path> folder,
                                             std::optional<std::filesystem::path> legacyDatabase,
                                             ResearchServiceSettings settings)
    : session_(session), clock_(clock), defaults_(defaults), folder_(std::move(folder)),
      legacyDatabase_(legacyDatabase ? std::move(*legacyDatabase) : defaultLegacyDatabase()),
      settings_(std::move(settings)) {}

NativeResearchService &NativeResearchService::shared() {
  static const std::shared_ptr<HttpClient> http = defaultHttpClient();
  static const std::shared_ptr<UserDefaults> defaults = UserDefaults::suite();
  static NativeResearchService instance(*http, systemWallClock(), defaults.get());
  return instance;
}

std::filesystem::path NativeResearchService::archiveFile() const {
  return (folder_ ? *folder_ : applicationSupportDirectory()) / kResearchArchiveFileName;
}

namespace {

// The frozen prices are the bulk of every run, and a list entry never needs them.
constexpr std::array<std::string_view, 1> kBulkMembers = {"response.frozenMarketSnapshot"};

std::string runPath(std::size_t position) { return "runs[" + std::to_string(position) + "]"; }

} // namespace

NativeResearchService::~NativeResearchService() = default;

std::optional<ReadOnlyFile> NativeResearchService::openArchiveLocked() const {
  const std::filesystem::path file = archiveFile();
  if (archiveIndex_ && witnessVouchesForFile(archiveIndex_->witness, file)) {
    std::optional<ReadOnlyFile> opened = ReadOnlyFile::openIfExists(file, archiveFileByteLimit());
    const std::optional<FileStamp> stamp = opened ? opened->stamp() : std::nullopt;
    if (stamp == archiveIndex_->witness.stamp)
      return opened;
  }
  archiveIndex_.reset();
  FileWitness witness = witnessFile(file);
  std::optional<ReadOnlyFile> opened = ReadOnlyFile::openIfExists(file, archiveFileByteLimit());
  auto index = std::make_unique<ArchiveIndex>();
  if (opened) {
    Json outline = Json::object();
    const auto onRun = [&index](std::size_t position, const JsonFileValue &value) {
      JsonRecordCut cut = cutJsonRecord(value, kBulkMembers, "response.runID");
      ArchiveIndex::Entry entry{std::move(cut.id), value.offset, value.offset + value.text.size(), std::nullopt, nullptr};
      try {
        entry.summary = makeRunSummary(JsonReader(parseJson(cut.text), runPath(position)).as<StoredResearchRun>());
      } catch (const std::exception &) {
        entry.error = std::current_exception();
      }
      index->entries.push_back(std::move(entry));
    };
    // The other members are small in any file of this form; a "runs" that is no list lands here too.
    const auto onMember = [&outline](std::string_view key, const JsonFileValue &value) {
      if (key == "version" || key == "runs")
        outline[std::string(key)] = parseJson(value.text);
    };
    index->layout = walkJsonArrayFile(*opened, "runs", onRun, onMember);
    if (index->layout.found)
      outline["runs"] = Json::array();
    const JsonReader reader(outline);
    // The version is checked before the runs, so a newer file is refused as such, not as malformed.
    const auto version = reader.required<std::int64_t>("version");
    if (version != 1)
      throw NativeResearchError::unavailable("Unsupported research archive version " + std::to_string(version));
    reader.member("runs").elements();
  }
  confirmWitnessAfterRead(witness, file);
  // The entries describe the file opened; a witness of any other keeps a later write from passing.
  const std::optional<FileStamp> stamp = opened ? opened->stamp() : std::nullopt;
  if (stamp != witness.stamp)
    witness = FileWitness{stamp, false};
  index->witness = witness;
  archiveIndex_ = std::move(index);
  return opened;
}

std::set<std::string> NativeResearchService::archivedIdsLocked() const {
  std::set<std::string> ids;
  for (const ArchiveIndex::Entry &entry : archiveIndex_->entries) {
    if (entry.error)
      std::rethrow_exception(entry.error);
    ids.insert(entry.summary->runID);
  }
  return ids;
}

void NativeResearchService::writeArchive(const std::vector<StoredResearchRun> &added, const ReadOnlyFile *kept,
                                         bool imported) const {
  const std::filesystem::path file = archiveFile();
  std::vector<std::string> texts;
  texts.reserve(added.size());
  for (const StoredResearchRun &run : added)
    texts.push_back(writeJsonCompact(toJson(run)));
  std::string whole;
  FilePieces pieces;
  const JsonArrayFileLayout layout = archiveIndex_->layout;
  if (kept) {
    // The stored runs' bytes stay as they are; the new ones go in before the list's closing bracket.
    pieces.push_back(FileRange{kept->descriptor(), 0, layout.close});
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0 || layout.elements > 0)
        pieces.push_back(std::string_view(","));
      pieces.push_back(std::string_view(texts[i]));
    }
    pieces.push_back(FileRange{kept->descriptor(), layout.close, layout.size - layout.close});
  } else {
    Json runs = Json::array();
    for (const StoredResearchRun &run : added)
      runs.push_back(toJson(run));
    whole = writeJsonCompact(Json{{"version", 1}, {"runs", std::move(runs)}});
    pieces.push_back(std::string_view(whole));
  }
  std::uint64_t size = 0;
  for (const FilePiece &piece : pieces)
    size += std::holds_alternative<std::string_view>(piece) ? std::get<std::string_view>(piece).size()
                                                           : std::get<FileRange>(piece).length;
  std::filesystem::create_directories(file.parent_path());
  if (imported)
    refuseUserGrowthPastShare(file, size, archiveFileByteLimit());
  else
    refuseGrowthPastCap(file, size, archiveFileByteLimit(),
                        FileFill{"research runs", size,
                                 "Move " + file.filename().string() +
                                     " out of the Lumbrevault data folder to keep it and start an empty run archive.",
                                 std::nullopt});
  // Another writer changed the file after this operation read it (theirs stays), or the write failed:
  // the next operation reads the file again.
  try {
    writeWitnessedFile(file, archiveIndex_->witness, pieces, archiveFileByteLimit());
  } catch (const FileError &) {
    archiveIndex_.reset();
    throw;
  }
  if (!kept) {
    // A new file: small unless a first import filled it, and read again when next needed.
    archiveIndex_.reset();
    return;
  }
  ArchiveIndex &index = *archiveIndex_;
  std::uint64_t at = layout.close;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0 || layout.elements > 0)
      ++at;
    const StoredResearchRun &run = added[i];
    index.entries.push_back({run.response.runID, at, at + texts[i].size(), makeRunSummary(run), nullptr});
    at += texts[i].size();
  }
  index.layout.elements += texts.size();
  index.layout.close = at;
  index.layout.size = size;
}

void NativeResearchService::appendLocked(const StoredResearchRun &run) {
  const std::optional<ReadOnlyFile> kept = openArchiveLocked();
  writeArchive({run}, kept ? &*kept : nullptr);
}

void NativeResearchService::importLocked(const std::vector<RunDetail> &details) {
  const std::optional<ReadOnlyFile> kept = openArchiveLocked();
  std::set<std::string> ids = archivedIdsLocked();
  std::vector<StoredResearchRun> added;
  for (const RunDetail &detail : details) {
    if (!ids.insert(detail.runID).second)
      continue;
    added.push_back(StoredResearchRun{detail.request, responseOf(detail)});
  }
  writeArchive(added, kept ? &*kept : nullptr, true);
}

void NativeResearchService::migrateLegacyIfNeededLocked() {
  if (legacyImportChecked_)
    return;
  openArchiveLocked();
  const std::set<std::string> ids = archivedIdsLocked();
  LegacyResearchImport imported = NativeLegacyResearchImporter::load(legacyDatabase_, ids);
  for (const std::string &repaired : imported.repairedRows)
    logger().error(std::string(kDiagnosticPrefix) + " " + escapeForLog(repaired));
  if (!imported.runs.empty()) {
    // Runs that cannot be written now cannot be written on the next start either: go on without
    // them rather than fail every read of the history.
    try {
      importLocked(imported.runs);
    } catch (const JsonEncodeError &error) {
      imported.skippedRows.push_back(std::string("Legacy research runs could not be imported: ") + error.what());
    }
  }
  for (const std::string &skipped : imported.skippedRows)
    logger().error(std::string(kDiagnosticPrefix) + " " + escapeForLog(skipped));
  skippedLegacyRows_ = std::move(imported.skippedRows);
  legacyImportChecked_ = true;
}

std::vector<RunSummary> NativeResearchService::summariesLocked() const {
  openArchiveLocked();
  std::vector<RunSummary> summaries;
  summaries.reserve(archiveIndex_->entries.size());
  for (const ArchiveIndex::Entry &entry : archiveIndex_->entries) {
    if (entry.error)
      std::rethrow_exception(entry.error);
    summaries.push_back(*entry.summary);
  }
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const RunSummary &a, const RunSummary &b) { return a.createdAt > b.createdAt; });
  return summaries;
}

std::vector<RunSummary> NativeResearchService::runs() {
  std::lock_guard guard(archiveMutex_);
  migrateLegacyIfNeededLocked();
  return summariesLocked();
}

std::vector<RunSummary> NativeResearchService::nativeRuns() {
  std::lock_guard guard(archiveMutex_);
  return summariesLocked();
}

RunDetail NativeResearchService::detail(const std::string &runID) {
  std::lock_guard guard(archiveMutex_);
  // Only the run asked for is decoded whole.
  const auto find = [&]() -> std::optional<RunDetail> {
    const std::optional<ReadOnlyFile> file = openArchiveLocked();
    const std::vector<ArchiveIndex::Entry> &entries = archiveIndex_->entries;
    for (std::size_t position = 0; file && position < entries.size(); ++position) {
      if (entries[position].runID != runID)
        continue;
      const std::string text = file->read(entries[position].begin, entries[position].end - entries[position].begin);
      return makeRunDetail(JsonReader(parseJson(text), runPath(position)).as<StoredResearchRun>());
    }
    return std::nullopt;
  };
  if (auto found = find())
    return std::move(*found);
  migrateLegacyIfNeededLocked();
  if (auto found = find())
    return std::move(*found);
  throw NativeResearchError::missingRun(runID);
}

void NativeResearchService::importRuns(const std::vector<RunDetail> &details) {
  std::lock_guard guard(archiveMutex_);
  importLocked(details);
}

std::vector<std::string> NativeResearchService::skippedLegacyRows() const {
  std::lock_guard guard(archiveMutex_);
  return skippedLegacyRows_;
}

} // namespace lv
