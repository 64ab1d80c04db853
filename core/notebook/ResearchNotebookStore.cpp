// The one owner of "research-notebook.json": load, the checked changes and the verified commit.
#include "core/notebook/ResearchNotebookStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/LoadedFile.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "core/notebook/FactorTrialScoring.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace lv {

namespace fs = std::filesystem;

namespace {

constexpr const char *kNotebookFileName = "research-notebook.json";

bool isFrozenProtocol(const FactorResearchProtocol &protocol) {
  const bool datesAscend = protocol.trainEnd < protocol.validationEnd && protocol.validationEnd < protocol.testEnd;
  const bool datesParse = SelectionDates::parse(protocol.trainEnd) && SelectionDates::parse(protocol.validationEnd) &&
                          SelectionDates::parse(protocol.testEnd);
  const bool budgetInRange =
      protocol.maxTrials >= kFactorMinimumTrials && protocol.maxTrials <= kFactorMaximumTrials;
  const bool minimumInRange = std::isfinite(protocol.minimumRankIC) && std::fabs(protocol.minimumRankIC) <= 1.0;
  return datesAscend && datesParse && budgetInRange && minimumInRange && !protocol.universe.empty() &&
         !protocol.hypothesis.empty() && !protocol.dataSource.empty();
}

} // namespace

ResearchNotebookStore::ResearchNotebookStore(fs::path url, const WallClock &clock)
    : url_(std::move(url)), clock_(&clock) {}

ResearchNotebookStore::ResearchNotebookStore(fs::path url) : ResearchNotebookStore(std::move(url), systemWallClock()) {}

ResearchNotebookStore &ResearchNotebookStore::shared() {
  static ResearchNotebookStore store(defaultLocation());
  return store;
}

fs::path ResearchNotebookStore::defaultLocation() { return applicationSupportDirectory() / kNotebookFileName; }

ResearchNotebookStore::Archive ResearchNotebookStore::load() const {
  std::lock_guard lock(mutex_);
  return loadHeld();
}

ResearchNotebookStore::StoredArchive ResearchNotebookStore::loadStored() const {
  std::lock_guard lock(mutex_);
  return loadStoredHeld();
}

ResearchNotebookStore::Archive ResearchNotebookStore::loadHeld() const { return loadStoredHeld().archive; }

ResearchNotebookStore::StoredArchive ResearchNotebookStore::loadStoredHeld() const {
  // A link whose target is gone throws here, so it is never replaced by an empty notebook.
  StoredArchive stored{Archive{}, LoadedFile::openIfExists(url_)};
  if (!stored.file)
    return stored;
  stored.archive = decodeJsonText<Archive>(stored.file->text());
  if (stored.archive.version != kResearchNotebookVersion)
    throw SelectionError::corrupt("unsupported notebook schema");
  return stored;
}

void ResearchNotebookStore::commit(const Archive &archive) const {
  const fs::path folder = url_.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
      throw FileError("Could not create the folder " + folder.string() + ": " + error.message() + ".", folder);
  }
  Json document = toJson(archive);
  document["version"] = kResearchNotebookVersion;
  const std::string bytes = SelectionHash::data(document);
  writeFileAtomically(url_, bytes);
  if (LoadedFile::open(url_).text() != bytes)
    throw SelectionError::corrupt("notebook readback");
}

void ResearchNotebookStore::saveThesis(const ResearchThesis &thesis) {
  if (trimmed(thesis.question).empty() || thesis.universe.empty())
    throw SelectionError::invalid("Provide a research question and universe.");
  std::lock_guard lock(mutex_);
  Archive archive = loadHeld();
  const auto stored = std::find_if(archive.theses.begin(), archive.theses.end(),
                                   [&](const ResearchThesis &candidate) { return candidate.id == thesis.id; });
  if (stored != archive.theses.end())
    *stored = thesis;
  else
    archive.theses.insert(archive.theses.begin(), thesis);
  commit(archive);
}

void ResearchNotebookStore::addObservation(const PaperObservation &observation) {
  if (!(std::isfinite(observation.entryPrice) && observation.entryPrice > 0))
    throw SelectionError::invalid("An observed positive entry price is required.");
  std::lock_guard lock(mutex_);
  Archive archive = loadHeld();
  archive.observations.push_back(observation);
  commit(archive);
}

void ResearchNotebookStore::registerProtocol(const FactorResearchProtocol &protocol) {
  if (!isFrozenProtocol(protocol))
    throw SelectionError::invalid("Invalid frozen experiment protocol.");
  std::lock_guard lock(mutex_);
  Archive archive = loadHeld();
  const bool taken = std::any_of(archive.protocols.begin(), archive.protocols.end(),
                                 [&](const FactorResearchProtocol &stored) { return stored.id == protocol.id; });
  if (taken)
    throw SelectionError::immutable(protocol.id);
  archive.protocols.push_back(protocol);
  commit(archive);
}

FactorResearchTrial ResearchNotebookStore::evaluate(const std::string &protocolID,
                                                    const std::vector<FactorEvaluationRow> &rows,
                                                    const std::string &split) {
  std::lock_guard lock(mutex_);
  Archive archive = loadHeld();
  const auto protocol = std::find_if(archive.protocols.begin(), archive.protocols.end(),
                                     [&](const FactorResearchProtocol &stored) { return stored.id == protocolID; });
  if (protocol == archive.protocols.end())
    throw SelectionError::invalid("Register a protocol before evaluation.");
  std::int64_t earlierTrials = 0;
  bool testOpened = false;
  for (const FactorResearchTrial &trial : archive.trials) {
    if (trial.protocolID != protocolID)
      continue;
    ++earlierTrials;
    testOpened = testOpened || trial.split == "test";
  }
  if (earlierTrials >= protocol->maxTrials)
    throw SelectionError::invalid("Frozen trial budget reached; register a new protocol explicitly.");
  if (!FactorTrialScoring::bounds(*protocol, split))
    throw SelectionError::invalid("Unknown chronological split.");
  if (testOpened)
    throw SelectionError::invalid(
        "The held-out test was opened. Further tuning requires a new protocol and held-out dates.");

  FactorTrialOutcome outcome = FactorTrialScoring::score(*protocol, rows, split);
  FactorResearchTrial trial;
  trial.id = uuidUpper();
  trial.protocolID = protocolID;
  trial.createdAt = formatIso8601(clock_->now());
  trial.dataHash = FactorTrialScoring::dataHash(rows);
  trial.split = split;
  trial.rowCount = static_cast<std::int64_t>(rows.size());
  trial.rankIC = outcome.rankIC;
  trial.status = std::move(outcome.status);
  trial.detail = std::move(outcome.detail);
  archive.trials.push_back(trial);
  commit(archive);
  return trial;
}

} // namespace lv
