// The selection run store: verification, the write-once placement, the verified load and the Markdown report.
#include "core/selection/SelectionRunStore.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/selection/SelectionEngine.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lv {
namespace fs = std::filesystem;
namespace {

// The instant 0001-01-01T00:00:00Z, the engine's time for a run whose createdAt does not parse.
constexpr double kRunStoreDistantPastSeconds = -62135596800.0;

void fsyncRunFolder(const fs::path &folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

FileError runFileError(const std::string &what, const fs::path &path, int error) {
  return FileError("Could not write " + path.filename().string() + ": " + what + std::strerror(error) + ".", path);
}

// Writes the bytes beside `target` and moves them into place only while nothing is there, so two
// stores saving one id never replace each other's file. False when the name is taken.
bool placeRunFileOnce(const fs::path &target, const std::string &bytes) {
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    throw runFileError("", target, errno);
  const fs::path temporary(pattern);
  // Held until the move: the start-up sweep of stale temporaries leaves a live writer's file alone.
  ::flock(fd, LOCK_EX);
  std::size_t written = 0;
  bool ok = true;
  while (ok && written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n >= 0;
    if (ok)
      written += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  int placed = ok ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) : -1;
  if (ok && placed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace move: a hard link never replaces either.
    placed = ::link(temporary.c_str(), target.c_str());
  }
  const int error = errno;
  ::close(fd);
  std::error_code ignored;
  fs::remove(temporary, ignored);
  if (placed != 0) {
    if (ok && error == EEXIST)
      return false;
    throw runFileError("", target, error);
  }
  fsyncRunFolder(target.parent_path());
  return true;
}

SelectionRun decodeRunFile(const std::string &bytes, const fs::path &path) {
  try {
    return decodeJsonText<SelectionRun>(bytes);
  } catch (const JsonDecodeError &error) {
    throw FileError("Selection run file " + path.filename().string() + " could not be decoded: " + error.what() + ".",
                    path);
  } catch (const JsonSyntaxError &error) {
    throw FileError("Selection run file " + path.filename().string() + " could not be decoded: " + error.what(), path);
  }
}

std::string runNumber(double value) { return shortestDoubleText(value); }

std::string orUnknown(const std::optional<std::string> &text) { return text ? *text : std::string("unknown"); }

std::string joinedFactIDs(const std::vector<std::string> &ids) {
  std::string joined;
  for (std::size_t i = 0; i < ids.size(); ++i)
    joined += (i == 0 ? "" : ", ") + ids[i];
  return joined;
}

void appendSnapshotBlock(std::vector<std::string> &lines, const SelectionRun &run, const SelectionSnapshot &snapshot) {
  lines.emplace_back();
  lines.push_back("## " + snapshot.ticker + " \u2014 " + snapshot.companyName);
  lines.push_back("CIK: " + orUnknown(snapshot.cik) + " \u00b7 currency: " + orUnknown(snapshot.currency) +
                  " \u00b7 venue: " + orUnknown(snapshot.exchange));
  const auto rank = std::find_if(run.ranks.begin(), run.ranks.end(),
                                 [&](const SelectionRank &entry) { return entry.ticker == snapshot.ticker; });
  if (rank != run.ranks.end())
    lines.push_back("Base rank: " + std::to_string(rank->rank) + " \u00b7 score: " + runNumber(rank->score));
  for (const std::string &exclusion : snapshot.exclusions)
    lines.push_back("Excluded: " + exclusion);
  for (const std::string &warning : snapshot.warnings)
    lines.push_back(warning);
  if (snapshot.providerError)
    lines.push_back("Provider failure: " + *snapshot.providerError);
  for (const SelectionFactorValue &value : snapshot.factors)
    lines.push_back("- Calculated " + std::string(factorLabel(value.factor)) + ": " + runNumber(value.rawValue) +
                    "; score contribution " + runNumber(value.normalizedValue * value.weight) + "; rule " +
                    value.formula + "; facts " + joinedFactIDs(value.factIDs));
  for (const SelectionImpact &impact : run.impacts)
    if (impact.ticker == snapshot.ticker)
      lines.push_back("- Hypothesis " + impact.scenarioID + ", intensity " + runNumber(impact.intensity) +
                      ": score delta " + runNumber(impact.delta) + " points");
  for (const SelectionFact &fact : snapshot.facts)
    lines.push_back("- Observed [" + fact.conceptName + "](" + fact.sourceURL + "): " + runNumber(fact.value) + " " +
                    fact.unit + ", period " + fact.periodEnd + ", published " + fact.publishedAt + ", retrieved " +
                    fact.retrievedAt + ", id " + fact.id);
}

} // namespace

fs::path SelectionRunStore::defaultDirectory() { return applicationSupportDirectory() / "selection-runs"; }

SelectionRunStore::SelectionRunStore(fs::path directory) : directory_(std::move(directory)) {}

void SelectionRunStore::verify(const SelectionRun &run) {
  if (run.schemaVersion != kSelectionSchemaVersion || run.engineVersion != kSelectionEngineVersion ||
      run.requestHash != SelectionHash::digest(encodeJson(run.request)) ||
      run.snapshotHash != SelectionHash::digest(encodeJson(run.snapshots)) ||
      run.resultHash != SelectionHash::digest(encodeJson(run.impacts)))
    throw SelectionError::corrupt(run.id);
  const Date now = SelectionDates::parse(run.createdAt).value_or(dateFromUnixSeconds(kRunStoreDistantPastSeconds));
  const SelectionRun again = SelectionEngine::run(run.request, run.snapshots, run.id, now, run.status == "cancelled");
  if (again.ranks != run.ranks || again.impacts != run.impacts || again.status != run.status)
    throw SelectionError::corrupt("rank/impact/state mismatch for " + run.id);
}

void SelectionRunStore::save(const SelectionRun &run) const {
  const std::lock_guard lock(mutex_);
  verify(run);
  if (!isUuidText(run.id))
    throw SelectionError::invalid("Run ID must be a UUID.");
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error)
    throw FileError("Could not create " + directory_.string() + ": " + error.message() + ".", directory_);
  const fs::path target = directory_ / (run.id + ".json");
  if (fs::symlink_status(target, error).type() != fs::file_type::not_found)
    throw SelectionError::immutable(run.id);
  const std::string bytes = SelectionHash::data(encodeJson(run));
  if (bytes.size() > archiveFileByteLimit())
    throw FileLimitError(target, bytes.size(), archiveFileByteLimit());
  if (!placeRunFileOnce(target, bytes))
    throw SelectionError::immutable(run.id);
  if (decodeRunFile(readFile(target, archiveFileByteLimit()), target) != run)
    throw SelectionError::corrupt("write readback differs");
}

std::vector<SelectionRun> SelectionRunStore::load() const {
  const std::lock_guard lock(mutex_);
  std::error_code error;
  if (fs::symlink_status(directory_, error).type() == fs::file_type::not_found)
    return {};
  fs::directory_iterator entries(directory_, error);
  if (error)
    throw FileError("Could not list " + directory_.string() + ": " + error.message() + ".", directory_);
  std::vector<SelectionRun> runs;
  for (const fs::directory_entry &entry : entries) {
    const fs::path &path = entry.path();
    if (path.extension() != ".json")
      continue;
    SelectionRun run = decodeRunFile(readFile(path, archiveFileByteLimit()), path);
    verify(run);
    runs.push_back(std::move(run));
  }
  std::stable_sort(runs.begin(), runs.end(), [](const SelectionRun &a, const SelectionRun &b) {
    if (a.createdAt != b.createdAt)
      return a.createdAt > b.createdAt;
    return a.id < b.id;
  });
  return runs;
}

std::string SelectionRunStore::markdown(const SelectionRun &run) {
  std::vector<std::string> lines = {
      "# Selection Lab \u2014 " + run.request.question,
      "",
      "Run: " + run.id,
      "State: " + run.status,
      "Cutoff: " + run.request.asOf + " \u00b7 horizon: " + std::to_string(run.request.horizonMonths) +
          " months \u00b7 benchmark: " + run.request.benchmark,
      "Engine: " + run.engineVersion,
      "Request SHA-256: " + run.requestHash,
      "Snapshot SHA-256: " + run.snapshotHash,
      "Result SHA-256: " + run.resultHash,
      "",
  };
  for (const std::string &warning : run.warnings)
    lines.push_back("- " + warning);
  for (const SelectionSnapshot &snapshot : run.snapshots)
    appendSnapshotBlock(lines, run, snapshot);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

} // namespace lv
