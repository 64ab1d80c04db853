// The one owner of "research-notebook.json": load, the checked changes and the verified commit.
#include "core/notebook/ResearchNotebookStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FileStamp.hpp"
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
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace lv {

namespace fs = std::filesystem;

namespace {

// Keeps the research notebook in one JSON file and changes it through a few checked operations.
// Each change takes mutex_, decodes the current file, edits the archive in memory and passes it to
// commit, which writes the whole document back. Loading leaves a witness of the file in read_, and
// commit hands that witness to the write, so a commit has to follow a load under the same lock.
// The decoded archive is not kept between calls; the next operation starts again from the disk.
constexpr const char *kNotebookFileName = "research-notebook.json";

bool isFrozenProtocol(const FactorResearchProtocol &protocol) {
  // Both comparisons are strict, so two equal dates already fail.
  const bool datesAscend = protocol.trainEnd < protocol.validationEnd && protocol.validationEnd < protocol.testEnd;
  const bool datesParse = SelectionDates::parse(protocol.trainEnd) && SelectionDates::parse(protocol.validationEnd) &&
                          SelectionDates::parse(protocol.testEnd);
  const bool budgetInRange =
      protocol.maxTrials >= kFactorMinimumTrials && protocol.maxTrials <= kFactorMaximumTrials;
  // A correlation lies between -1 and 1, so a threshold outside that range could not be
  // meaningful; a negative one is accepted.
  const bool minimumInRange = std::isfinite(protocol.minimumRankIC) && std::fabs(protocol.minimumRankIC) <= 1.0;
  return datesAscend && datesParse && budgetInRange && minimumInRange && !protocol.universe.empty() &&
         !protocol.hypothesis.empty() && !protocol.dataSource.empty();
}

// The notebook's lists, in the order of the archive's fields.
constexpr std::array<std::string_view, 4> kListKeys = {"theses", "protocols", "trials", "observations"};

// The notebook decoded record by record as the parser reads it, each record's parsed value released
// at once: the parsed tree of a whole large notebook, and releasing it, cost about as much as the
// parse. Nothing unless every list holds objects only and no list is named twice; then, and on any
// failure, the caller decodes the whole document, which gives the same records or the exact error.
std::optional<ResearchNotebookArchive> decodeByRecord(std::string_view text) {
  ResearchNotebookArchive records;
  // An index equal to the number of lists means that the parser is not inside a known list, as
  // under "version".
  std::size_t current = kListKeys.size();
  std::array<bool, kListKeys.size()> seen{};
  bool plain = true;
  // Called by the parser for each event. Depth 1 keys are the members of the document itself, and
  // an object ending at depth 2 is one finished record of the current list.
  const auto keep = [&](int depth, Json::parse_event_t event, Json &parsed) {
    if (depth == 1 && event == Json::parse_event_t::key) {
      const auto &key = parsed.get_ref<const std::string &>();
      current = static_cast<std::size_t>(std::find(kListKeys.begin(), kListKeys.end(), key) - kListKeys.begin());
      if (current < kListKeys.size()) {
        // With a list named twice, records would gather the elements of both, while an ordinary
        // parse yields a single value for the key. Clearing plain sends such a document to the
        // full decode.
        plain = plain && !seen[current];
        seen[current] = true;
      }
      return true;
    }
    if (depth != 2 || event != Json::parse_event_t::object_end || current == kListKeys.size())
      return true;
    const JsonReader reader(parsed);
    switch (current) {
    case 0:
      records.theses.push_back(reader.as<ResearchThesis>());
      break;
    case 1:
      records.protocols.push_back(reader.as<FactorResearchProtocol>());
      break;
    case 2:
      records.trials.push_back(reader.as<FactorResearchTrial>());
      break;
    default:
      records.observations.push_back(reader.as<PaperObservation>());
      break;
    }
    // Returning false drops the record from the parsed tree. That frees its memory and leaves the
    // list empty, which the check after parsing depends on.
    return false;
  };
  try {
    const Json shell = parseJsonFiltered(text, keep);
    if (!plain || !shell.is_object())
      return std::nullopt;
    // Each list must have given up every element: anything left was no object.
    for (const std::string_view key : kListKeys) {
      const auto member = shell.find(key);
      if (member == shell.end() || !member->is_array() || !member->empty())
        return std::nullopt;
    }
    // The shell now holds empty lists, so this decode reads the version and applies the usual key
    // checks; the gathered records are moved in afterwards.
    ResearchNotebookArchive archive = JsonReader(shell).as<ResearchNotebookArchive>();
    archive.theses = std::move(records.theses);
    archive.protocols = std::move(records.protocols);
    archive.trials = std::move(records.trials);
    archive.observations = std::move(records.observations);
    return archive;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// A document refused by the fast path is parsed a second time from the start, so damaged files
// cost more to read but report the precise error.
ResearchNotebookArchive decodeNotebook(std::string_view text) {
  if (auto archive = decodeByRecord(text))
    return std::move(*archive);
  return decodeJsonText<ResearchNotebookArchive>(text);
}

} // namespace

// The clock is held by address and must outlive the store.
ResearchNotebookStore::ResearchNotebookStore(fs::path url, const WallClock &clock)
    : url_(std::move(url)), clock_(&clock) {}

ResearchNotebookStore::ResearchNotebookStore(fs::path url) : ResearchNotebookStore(std::move(url), systemWallClock()) {}

// The static is built on the first call, once even if several threads arrive together, and lives
// until the program ends.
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

// Expects mutex_ to be held, as the changing operations call it between taking the lock and
// committing. The optional fileSize receives the bytes of text read, or 0 without a file, and
// serves as the base for the output capacity.
ResearchNotebookStore::Archive ResearchNotebookStore::loadHeld(std::size_t *fileSize) const {
  StoredArchive stored = loadStoredHeld();
  if (fileSize)
    *fileSize = stored.file ? stored.file->text().size() : 0;
  return std::move(stored.archive);
}

ResearchNotebookStore::StoredArchive ResearchNotebookStore::loadStoredHeld() const {
  // A link whose target is gone throws here, so it is never replaced by an empty notebook.
  read_ = witnessFile(url_);
  StoredArchive stored{Archive{}, LoadedFile::openIfExists(url_, archiveFileByteLimit())};
  confirmWitnessAfterRead(read_, url_);
  // No file yet means an empty notebook: the default archive already carries the current version.
  if (!stored.file)
    return stored;
  stored.archive = decodeNotebook(stored.file->text());
  // Checked after decoding, since the decoder accepts any number. A document with version 2
  // decodes but is refused here, before an operation could rewrite it as version 1.
  if (stored.archive.version != kResearchNotebookVersion)
    throw SelectionError::corrupt("unsupported notebook schema");
  return stored;
}

// Requires mutex_ and the read_ left by the load that produced this archive. The capacity is an
// estimate of the output size, not a limit on it.
void ResearchNotebookStore::commit(const Archive &archive, std::size_t capacity, bool userEntry) const {
  const fs::path folder = url_.parent_path();
  // A bare file name has an empty parent path, and then there is no folder to create.
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
      throw FileError("Could not create the folder " + folder.string() + ": " + error.message() + ".", folder);
  }
  // The lists are written record by record, so the document never stands as one JSON tree.
  Archive listless;
  listless.version = archive.version;
  Json shell = toJson(listless);
  // The written version is the constant, whatever the archive carries.
  shell["version"] = kResearchNotebookVersion;
  // Each entry pairs a list key with its count and a function that converts one record on demand.
  // The functions refer to archive, so they are valid only during this call.
  const CanonicalList lists[] = {
      {kListKeys[0], archive.theses.size(), [&](std::size_t i) { return toJson(archive.theses[i]); }},
      {kListKeys[1], archive.protocols.size(), [&](std::size_t i) { return toJson(archive.protocols[i]); }},
      {kListKeys[2], archive.trials.size(), [&](std::size_t i) { return toJson(archive.trials[i]); }},
      {kListKeys[3], archive.observations.size(), [&](std::size_t i) { return toJson(archive.observations[i]); }},
  };
  // The full text is built before anything touches the disk, because the growth checks below need
  // its exact size.
  const std::string bytes = SelectionHash::dataWithLists(shell, lists, capacity);
  // About what the program's own records take: the follow-ups' observations and the trials' scores,
  // counted as their compact form and the layout around it.
  std::uintmax_t programs = 0;
  // Theses and protocols are left out, as they are the user's own entries. If observations and
  // trials come to 200,000 compact bytes, the fill states 300,000 after adding half for layout.
  for (const PaperObservation &observation : archive.observations)
    programs += writeJsonCompact(toJson(observation)).size();
  for (const FactorResearchTrial &trial : archive.trials)
    programs += writeJsonCompact(toJson(trial)).size();
  const FileFill fill{"run follow-up observations and trials", programs + programs / 2,
                      "Export the notebook, then move research-notebook.json aside to start an empty one."};
  // Set for theses and protocols; observations and trials use the default. Both checks come before
  // the write, so a refusal leaves the stored file as it was.
  if (userEntry)
    refuseUserGrowthPastShare(url_, bytes.size(), archiveFileByteLimit(), fill);
  else
    refuseProgramGrowthPastShare(url_, bytes.size(), archiveFileByteLimit(), fill);
  // Another writer changed the file after this operation read it: theirs stays, and is read next. The
  // bytes are read back from the written file itself, so a file put there after it never counts.
  try {
    writeWitnessedFile(url_, read_, FileChunks{bytes}, archiveFileByteLimit(), true);
  } catch (const FileReadBackError &) {
    // Only a failed read-back is reported as corruption; other write errors reach the caller
    // unchanged.
    throw SelectionError::corrupt("notebook readback");
  }
}

void ResearchNotebookStore::saveThesis(const ResearchThesis &thesis) {
  if (trimmed(thesis.question).empty() || thesis.universe.empty())
    throw SelectionError::invalid("Provide a research question and universe.");
  std::lock_guard lock(mutex_);
  std::size_t fileSize = 0;
  Archive archive = loadHeld(&fileSize);
  const auto stored = std::find_if(archive.theses.begin(), archive.theses.end(),
                                   [&](const ResearchThesis &candidate) { return candidate.id == thesis.id; });
  // A known id is replaced where it stands, so editing an old thesis does not move it to the
  // front. A new one goes first, which keeps the list newest first.
  if (stored != archive.theses.end())
    *stored = thesis;
  else
    archive.theses.insert(archive.theses.begin(), thesis);
  // Leaves a sixteenth of room for growth: a file of 1,600,000 bytes gives a capacity of
  // 1,700,000, and a new notebook starts from 0.
  commit(archive, fileSize + fileSize / 16, true);
}

void ResearchNotebookStore::addObservation(const PaperObservation &observation) {
  // Written as a negated condition so that NaN, infinity, zero and negative prices all fail,
  // before the lock is taken or the file read.
  if (!(std::isfinite(observation.entryPrice) && observation.entryPrice > 0))
    throw SelectionError::invalid("An observed positive entry price is required.");
  std::lock_guard lock(mutex_);
  std::size_t fileSize = 0;
  Archive archive = loadHeld(&fileSize);
  // Appending keeps the oldest first, in the order of the calls.
  archive.observations.push_back(observation);
  commit(archive, fileSize + fileSize / 16);
}

void ResearchNotebookStore::registerProtocol(const FactorResearchProtocol &protocol) {
  if (!isFrozenProtocol(protocol))
    throw SelectionError::invalid("Invalid frozen experiment protocol.");
  std::lock_guard lock(mutex_);
  std::size_t fileSize = 0;
  Archive archive = loadHeld(&fileSize);
  // Unlike a thesis, a protocol is never replaced. Its trials refer to it by id, and changing its
  // dates or budget would alter the terms they were run under.
  const bool taken = std::any_of(archive.protocols.begin(), archive.protocols.end(),
                                 [&](const FactorResearchProtocol &stored) { return stored.id == protocol.id; });
  if (taken)
    throw SelectionError::immutable(protocol.id);
  archive.protocols.push_back(protocol);
  commit(archive, fileSize + fileSize / 16, true);
}

FactorResearchTrial ResearchNotebookStore::evaluate(const std::string &protocolID,
                                                    const std::vector<FactorEvaluationRow> &rows,
                                                    const std::string &split) {
  // Held from reading the earlier trials to the commit, so two calls on this store cannot both
  // take the last place in the budget.
  std::lock_guard lock(mutex_);
  std::size_t fileSize = 0;
  Archive archive = loadHeld(&fileSize);
  const auto protocol = std::find_if(archive.protocols.begin(), archive.protocols.end(),
                                     [&](const FactorResearchProtocol &stored) { return stored.id == protocolID; });
  if (protocol == archive.protocols.end())
    throw SelectionError::invalid("Register a protocol before evaluation.");
  // Trials of this protocol count whatever their split or status. With maxTrials at 20, the
  // twentieth is accepted and the next call is refused.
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
  // One stored test trial closes the protocol for every split, training included, so results from
  // the held-out period cannot guide further attempts.
  if (testOpened)
    throw SelectionError::invalid(
        "The held-out test was opened. Further tuning requires a new protocol and held-out dates.");

  // The iterator into archive.protocols stays valid, because only the trials list changes below.
  FactorTrialOutcome outcome = FactorTrialScoring::score(*protocol, rows, split);
  FactorResearchTrial trial;
  trial.id = uuidUpper();
  trial.protocolID = protocolID;
  trial.createdAt = formatIso8601(clock_->now());
  trial.dataHash = FactorTrialScoring::dataHash(rows);
  trial.split = split;
  // The number of rows passed in, not the number that fall within the split.
  trial.rowCount = static_cast<std::int64_t>(rows.size());
  trial.rankIC = outcome.rankIC;
  trial.status = std::move(outcome.status);
  trial.detail = std::move(outcome.detail);
  // A copy is stored and the original returned only after the commit succeeds. If the commit
  // throws, the caller gets no trial.
  archive.trials.push_back(trial);
  commit(archive, fileSize + fileSize / 16);
  return trial;
}

} // namespace lv
