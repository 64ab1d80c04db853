// Finding, reading, checking, creating, writing and archiving the active ledger file.
#include "core/portfolio/NativePortfolioPersistence.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/portfolio/LedgerFileManager.hpp"
#include "core/portfolio/LedgerJsonWriter.hpp"
#include "core/portfolio/LegacyLedgerImport.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

#include <algorithm>
#include <utility>

namespace lv {

namespace fs = std::filesystem;

// Resolves where the paper ledger lives, loads it or makes it on first use, and writes it back
// whole. The constructor settles both paths, the clock and the file manager, and the other methods
// rely on them. A load with no file imports the legacy database or starts from a fresh state, then
// saves it. A present file passes the version check, the check of its classifications and the
// refusal of short positions. Both saves serialize first, then test the size, and only then touch
// the disk.
NativePortfolioState newLedgerState(const std::string &now) {
  NativePortfolioState state;
  state.version = 1;
  state.cash = 100000;
  state.connectors.push_back(TradingConnector{.id = "cx-alpaca-paper",
                                              .name = "Local Paper Simulator",
                                              .platform = "Local Simulator",
                                              .mode = "paper",
                                              .status = "configured",
                                              .accountLabel = "Simulated paper account",
                                              .updatedAt = now});
  return state;
}

// The clock and file manager are kept as plain pointers, so the objects passed in must outlive
// this persistence and those built from setupFor. A null one is replaced here, which is why no
// later method checks for null.
NativePortfolioPersistence::NativePortfolioPersistence(const LedgerSetup &setup)
    : submissionsHost_(setup.submissionsHost), clock_(setup.clock ? setup.clock : &systemWallClock()),
      fileManager_(setup.fileManager ? setup.fileManager : &LedgerFileManager::standard()) {
  // An explicit file wins over the validation root.
  if (setup.fileURL)
    fileURL_ = *setup.fileURL;
  else if (setup.validationRoot)
    fileURL_ = *setup.validationRoot / "portfolio.json";
  else
    fileURL_ = applicationSupportDirectory() / "portfolio.json";

  // Under a validation root the legacy path also stays inside that root, so such a run does not
  // pick up the database in the home folder.
  if (setup.legacyDatabaseURL)
    legacyDatabaseURL_ = *setup.legacyDatabaseURL;
  else if (setup.validationRoot)
    legacyDatabaseURL_ = *setup.validationRoot / "absent-legacy.sqlite";
  else
    legacyDatabaseURL_ = homeDirectory() / ".quillmerek" / "quillmerek.sqlite3";
}

// The validation root can be left empty because both paths are given, and the constructor consults
// the root only for an absent one.
LedgerSetup NativePortfolioPersistence::setupFor(const fs::path &otherFile) const {
  return LedgerSetup{.fileURL = otherFile,
                     .legacyDatabaseURL = legacyDatabaseURL_,
                     .validationRoot = std::nullopt,
                     .submissionsHost = submissionsHost_,
                     .clock = clock_,
                     .fileManager = fileManager_};
}

NativePortfolioState NativePortfolioPersistence::decodeLedger(std::string_view bytes) {
  auto state = decodeJsonText<NativePortfolioState>(bytes);
  // The check runs after the full decode, so a file of another version whose shape does not decode
  // fails with the decode error instead of this one.
  if (state.version != 1)
    throw NativePortfolioError::unsupportedSchema(state.version);
  return state;
}

NativePortfolioState NativePortfolioPersistence::load(FileWitness *made) const {
  if (!fileManager_->exists(fileURL_)) {
    const std::string now = formatIso8601(clock_->now());
    NativePortfolioState state =
        fileManager_->exists(legacyDatabaseURL_) ? importLegacyLedger(legacyDatabaseURL_, now) : newLedgerState(now);
    // Only in place of nothing: a ledger another writer made meanwhile is theirs, and read next.
    FileWitness nothingThere{std::nullopt, true};
    save(state, Writer::program, nothingThere);
    // Reached only once the save has succeeded; if it throws, the caller's witness keeps its
    // earlier value.
    if (made)
      *made = nothingThere;
    return state;
  }
  return loadPresent();
}

NativePortfolioState NativePortfolioPersistence::loadPresent() const {
  NativePortfolioState state = decodeLedger(fileManager_->read(fileURL_));
  if (state.classifications) {
    // One clock reading serves the whole list, so every record is judged at the same instant.
    const Date now = clock_->now();
    auto &stored = *state.classifications;
    std::vector<HoldingClassification> verified;
    verified.reserve(stored.size());
    for (auto &classification : stored) {
      // A clock stepped back or a changed host setting must not lock the user out of the ledger:
      // the record stays in the file but nothing reads it until it verifies again.
      try {
        classification.validate(now, submissionsHost_);
        // Moved only after it validated, so a record that throws is still whole when the handlers
        // below move it to the withheld list.
        verified.push_back(std::move(classification));
      } catch (const SelectionError &error) {
        // Just these three error types withhold a record; another exception leaves the loop and
        // fails the load.
        state.withheldClassifications.push_back({std::move(classification), error.what()});
      } catch (const JsonSyntaxError &error) {
        state.withheldClassifications.push_back({std::move(classification), error.what()});
      } catch (const JsonDecodeError &error) {
        state.withheldClassifications.push_back({std::move(classification), error.what()});
      }
    }
    stored = std::move(verified);
  }
  // Only quantities below zero are refused; a position of exactly zero shares passes.
  const auto shortPosition =
      std::ranges::find_if(state.positions, [](const auto &position) { return position.quantity < 0; });
  if (shortPosition != state.positions.end())
    throw NativePortfolioError::unsupportedShortPosition(shortPosition->ticker);
  return state;
}

namespace {

// About what the program's own records take in the ledger: the day's equity observations of the
// price refreshes and the risk checks' hits, counted as their compact form and the layout around it.
std::uintmax_t programPartOf(const NativePortfolioState &state) {
  std::uintmax_t bytes = 0;
  for (const PaperEquityObservation &observation : state.equityObservations.value_or(std::vector<PaperEquityObservation>{}))
    bytes += writeJsonCompact(toJson(observation)).size();
  for (const PortfolioRiskHit &hit : state.riskHits.value_or(std::vector<PortfolioRiskHit>{}))
    bytes += writeJsonCompact(toJson(hit)).size();
  // Half is added for the layout that the compact form lacks: 1000 compact bytes count as 1500.
  return bytes + bytes / 2;
}

// Refuses a write past the share of the one who makes it, naming what fills the ledger.
void refuseLedgerGrowth(const fs::path &file, const NativePortfolioState &state, std::size_t size,
                        NativePortfolioPersistence::Writer writer) {
  // The program's part is measured on the state about to be written, not on the file now on disk.
  const FileFill fill{"price refreshes and risk checks", programPartOf(state),
                      "Create a new paper portfolio: this ledger is kept as an archive you can take back."};
  if (writer == NativePortfolioPersistence::Writer::user)
    refuseUserGrowthPastShare(file, size, archiveFileByteLimit(), fill);
  else
    refuseProgramGrowthPastShare(file, size, archiveFileByteLimit(), fill);
}

} // namespace

void NativePortfolioPersistence::save(const NativePortfolioState &state, Writer writer) const {
  // Serializing and the growth check come before any disk access, so a number that cannot be
  // encoded or a refused size leaves the existing file as it was.
  const std::string bytes = writeLedgerJson(state);
  refuseLedgerGrowth(fileURL_, state, bytes.size(), writer);
  // A bare file name has an empty parent path, so the current folder stands in for it.
  fileManager_->createFolders(fileURL_.has_parent_path() ? fileURL_.parent_path() : fs::path("."));
  fileManager_->write(fileURL_, bytes);
}

void NativePortfolioPersistence::save(const NativePortfolioState &state, Writer writer, FileWitness &witness) const {
  const std::string bytes = writeLedgerJson(state);
  refuseLedgerGrowth(fileURL_, state, bytes.size(), writer);
  fileManager_->createFolders(fileURL_.has_parent_path() ? fileURL_.parent_path() : fs::path("."));
  // Unlike the plain save, which sets no condition on what is there, this write depends on the
  // file still being the one the witness saw.
  fileManager_->writeWitnessed(fileURL_, bytes, witness);
}

std::optional<fs::path> NativePortfolioPersistence::archiveCurrent(std::string_view timestamp) const {
  if (!fileManager_->exists(fileURL_))
    return std::nullopt;
  std::string stamp(timestamp);
  // Colons are not allowed in Windows file names: 10:20:30 becomes 10-20-30.
  std::ranges::replace(stamp, ':', '-');
  // The UUID keeps two archives with the same timestamp from sharing a name.
  const fs::path archive = fileURL_.parent_path() / ("portfolio-archive-" + stamp + "-" + uuidUpper() + ".json");
  // From the bytes read, so a failure leaves no half-copied archive behind.
  fileManager_->write(archive, fileManager_->read(fileURL_));
  return archive;
}

} // namespace lv
