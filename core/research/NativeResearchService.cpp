// The research service's archive of finished runs and its one-time legacy migration.
#include "core/research/NativeResearchService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FileStamp.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/research/NativeLegacyResearchImporter.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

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

struct NativeResearchService::Archive {
  std::vector<StoredResearchRun> runs;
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

NativeResearchService::Archive NativeResearchService::readArchive() const {
  archiveRead_ = witnessFile(archiveFile());
  const auto text = readFileIfExists(archiveFile(), archiveFileByteLimit());
  confirmWitnessAfterRead(archiveRead_, archiveFile());
  if (!text)
    return {};
  const Json document = parseJson(*text);
  const JsonReader reader(document);
  // The version is checked before the runs, so a newer file is refused as such, not as malformed.
  const auto version = reader.required<std::int64_t>("version");
  if (version != 1)
    throw NativeResearchError::unavailable("Unsupported research archive version " + std::to_string(version));
  return Archive{reader.required<std::vector<StoredResearchRun>>("runs")};
}

void NativeResearchService::writeArchive(const Archive &archive, bool imported) const {
  const std::filesystem::path file = archiveFile();
  std::filesystem::create_directories(file.parent_path());
  Json runs = Json::array();
  for (const StoredResearchRun &run : archive.runs)
    runs.push_back(toJson(run));
  const std::string bytes = writeJsonCompact(Json{{"version", 1}, {"runs", std::move(runs)}});
  if (imported)
    refuseUserGrowthPastShare(file, bytes.size(), archiveFileByteLimit());
  // Another writer changed the file after this operation read it: theirs stays, and is read next.
  if (!fileStillWitnessed(archiveRead_, file))
    throw changedByAnotherWriter(file);
  writeFileAtomically(file, bytes, archiveFileByteLimit());
  archiveRead_ = witnessFile(file);
}

void NativeResearchService::appendLocked(const StoredResearchRun &run) {
  Archive archive = readArchive();
  archive.runs.push_back(run);
  writeArchive(archive);
}

void NativeResearchService::importLocked(const std::vector<RunDetail> &details) {
  Archive archive = readArchive();
  std::set<std::string> ids;
  for (const StoredResearchRun &run : archive.runs)
    ids.insert(run.response.runID);
  for (const RunDetail &detail : details) {
    if (!ids.insert(detail.runID).second)
      continue;
    archive.runs.push_back(StoredResearchRun{detail.request, responseOf(detail)});
  }
  writeArchive(archive, true);
}

void NativeResearchService::migrateLegacyIfNeededLocked() {
  if (legacyImportChecked_)
    return;
  std::set<std::string> ids;
  for (const StoredResearchRun &run : readArchive().runs)
    ids.insert(run.response.runID);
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
  std::vector<RunSummary> summaries;
  for (const StoredResearchRun &run : readArchive().runs)
    summaries.push_back(makeRunSummary(run));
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
  const auto find = [&]() -> std::optional<RunDetail> {
    for (const StoredResearchRun &run : readArchive().runs)
      if (run.response.runID == runID)
        return makeRunDetail(run);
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
