// The saved ledgers beside the active one: listing, activating, starting a new portfolio, the benchmark.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/LedgerFileManager.hpp"
#include "core/portfolio/NativePortfolioError.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace lv {

namespace fs = std::filesystem;

namespace {

// Manages the archived ledger files lying in the same folder as the active one. Listing reads each
// archive and drops damaged ones and repeats of a ledger already shown; activating accepts only an
// id from that list. Switching and creating both archive the current ledger before committing
// another in its place, then raise the epoch that placeOrder compares around its price request.
// The public methods take the mutex themselves, while the shared listing routine expects it to be
// held.
constexpr std::string_view kArchivePrefix = "portfolio-archive-";

const Logger &ledgerListLogger() {
  static const Logger instance("NativePortfolioService");
  return instance;
}

// The extension must be the last one: a name ending in ".json.bak" is not an archive.
bool isArchiveName(const std::string &name) {
  return name.starts_with(kArchivePrefix) && fs::path(name).extension() == ".json";
}

std::string benchmarkOf(const NativePortfolioState &state) {
  if (state.profile && state.profile->benchmark)
    return *state.profile->benchmark;
  return "SPY";
}

PaperLedgerSummary ledgerRow(std::string id, const NativePortfolioState &state, bool isActive) {
  std::string name = state.profile ? state.profile->name : (isActive ? "Unconfigured portfolio" : "Legacy portfolio");
  return PaperLedgerSummary{.id = std::move(id),
                            .name = std::move(name),
                            .benchmark = benchmarkOf(state),
                            .positionCount = static_cast<std::int64_t>(state.positions.size()),
                            .isActive = isActive};
}

void logUnlistedLedger(const fs::path &file, const std::exception &error) {
  ledgerListLogger().error(std::string(kDiagnosticPrefix) + " saved ledger " + escapeForLog(file.filename().string()) +
                           " left out of the list: " + escapeForLog(error.what()));
}

// One damaged archive must not hide every other ledger nor block switching to them.
std::optional<NativePortfolioState> readSavedLedger(const LedgerFileManager &files, const fs::path &file) {
  // Only these four failures, of reading, syntax, decoding and ledger rules, are logged and turned
  // into "no ledger"; any other exception still reaches the caller.
  try {
    return NativePortfolioPersistence::decodeLedger(files.read(file));
  } catch (const FileError &error) {
    logUnlistedLedger(file, error);
  } catch (const JsonSyntaxError &error) {
    logUnlistedLedger(file, error);
  } catch (const JsonDecodeError &error) {
    logUnlistedLedger(file, error);
  } catch (const NativePortfolioError &error) {
    logUnlistedLedger(file, error);
  }
  return std::nullopt;
}

// Cash alone does not count, so a ledger with no profile, positions or orders is replaced by
// createPortfolio without leaving an archive.
bool holdsAnything(const NativePortfolioState &state) {
  return state.profile || !state.positions.empty() || !state.orders.empty();
}

} // namespace

// Call with mutex_ held, as ledgers and activateLedger do; it takes no lock itself and keeps a
// reference to the current state while it works.
std::vector<PaperLedgerSummary> NativePortfolioService::listLedgers() {
  const NativePortfolioState &active = currentState();
  const fs::path folder = persistence_.fileURL().parent_path();
  const LedgerFileManager &files = persistence_.fileManager();

  // A ledger path without a folder part has an empty parent, so the current directory is named
  // explicitly.
  auto entries = files.list(folder.empty() ? fs::path(".") : folder);
  std::erase_if(entries, [](const LedgerFileManager::Entry &entry) { return !isArchiveName(entry.name); });
  // Newest first, which decides the copy kept below. Files without a known modification time sort
  // last.
  std::ranges::stable_sort(entries, [](const LedgerFileManager::Entry &a, const LedgerFileManager::Entry &b) {
    const auto past = fs::file_time_type::min();
    return a.modified.value_or(past) > b.modified.value_or(past);
  });

  // Starting with the active identity hides older archives of the ledger now in use. Among
  // archives sharing an identity, the first met, and so the newest, gets the row.
  std::set<std::string> seen{PaperLedgerSummary::identity(active)};
  std::vector<PaperLedgerSummary> rows{ledgerRow("active", active, true)};
  for (const auto &entry : entries) {
    const auto saved = readSavedLedger(files, folder / entry.name);
    if (!saved || !seen.insert(PaperLedgerSummary::identity(*saved)).second)
      continue;
    rows.push_back(ledgerRow(entry.name, *saved, false));
  }
  return rows;
}

std::vector<PaperLedgerSummary> NativePortfolioService::ledgers() {
  const std::lock_guard lock(mutex_);
  return listLedgers();
}

PortfolioSnapshot NativePortfolioService::activateLedger(std::string_view id) {
  const std::lock_guard lock(mutex_);
  // The active row's own id is a request for no change: nothing is archived and the epoch stays as
  // it is.
  if (id == "active")
    return snapshotOf(currentState());

  const std::string name(id);
  const auto unknown = [] { return NativePortfolioError::invalidSetup("unknown saved portfolio"); };
  // The id must be a bare file name before it is joined to the folder;
  // "sub/portfolio-archive-x.json" differs from its own filename part and is refused.
  if (name.empty() || fs::path(name).filename() != fs::path(name) || name == "." || name == ".." ||
      !name.starts_with(kArchivePrefix) || !name.ends_with(".json"))
    throw unknown();
  // Existing on disk is not enough: an archive that could not be read, or that repeats a ledger
  // already listed, has no row and cannot be activated.
  const auto rows = listLedgers();
  if (std::ranges::none_of(rows, [&](const PaperLedgerSummary &row) { return !row.isActive && row.id == name; }))
    throw unknown();

  const NativePortfolioPersistence archive(persistence_.setupFor(persistence_.fileURL().parent_path() / name));
  // Removed since it was listed: the read fails; it is never made anew as an empty ledger.
  NativePortfolioState chosen = archive.loadPresent();
  // The order matters. The chosen ledger is already loaded, so a failed read leaves everything as
  // it was, and the current one is archived before the commit puts another in its place.
  persistence_.archiveCurrent(formatIso8601(now()));
  // A ledger saved before, refreshes and all: it held what it holds once already.
  commit(std::move(chosen), NativePortfolioPersistence::Writer::program);
  // Tells a placeOrder waiting for its price that the ledger has changed, so it refuses instead of
  // filling in the wrong portfolio.
  ++ledgerEpoch_;
  return snapshotOf(*state_);
}

NativePortfolioService::CreatedPortfolio NativePortfolioService::createPortfolio(std::string_view name,
                                                                                 double initialCapital,
                                                                                 std::optional<Date> startDate) {
  const std::lock_guard lock(mutex_);
  // A legacy database that cannot be imported must not lock the user out for good: with no ledger file
  // there is nothing to keep, so the new portfolio starts the file (the database is never written).
  const NativePortfolioState *current = nullptr;
  try {
    current = &currentState();
  } catch (const NativePortfolioError &) {
    // With a ledger file present, the failure is passed on, because going ahead would replace a
    // ledger that could not be read.
    if (persistence_.fileManager().exists(persistence_.fileURL()))
      throw;
  }

  const std::string trimmedName = trimmed(name);
  if (trimmedName.empty() || !fitsGraphemeLimit(trimmedName, kPortfolioNameLimit))
    throw NativePortfolioError::invalidSetup("name must contain 1 to 60 characters");
  // Both ends are accepted, so exactly 1,000 and exactly 1,000,000,000 are valid.
  if (!std::isfinite(initialCapital) || initialCapital < 1000 || initialCapital > 1'000'000'000)
    throw NativePortfolioError::invalidSetup("starting capital must be between $1,000 and $1,000,000,000");
  const Date baseline = startDate.value_or(now());
  if (baseline > now())
    throw NativePortfolioError::invalidSetup("capital baseline cannot be in the future");
  const std::string createdAt = formatIso8601(baseline);

  std::optional<fs::path> archivedAt;
  // Runs only after name, capital and date have passed, so a refused request leaves no stray
  // archive. The result stays empty when there was nothing to keep.
  if (current && holdsAnything(*current))
    archivedAt = persistence_.archiveCurrent(createdAt);

  NativePortfolioState next = newLedgerState(createdAt);
  next.cash = initialCapital;
  next.profile = PortfolioProfile{.id = uuidUpper(),
                                  .benchmark = "SPY",
                                  .name = trimmedName,
                                  .baseCurrency = "USD",
                                  .initialCapital = initialCapital,
                                  .createdAt = createdAt};
  commit(std::move(next));
  ++ledgerEpoch_;
  return CreatedPortfolio{.snapshot = snapshotOf(*state_), .archivedAt = std::move(archivedAt)};
}

void NativePortfolioService::setBenchmark(std::string_view ticker) {
  const std::lock_guard lock(mutex_);
  // Works on a copy, so a refused ticker leaves the old benchmark standing. The epoch is not
  // raised, since the same ledger stays active.
  NativePortfolioState next = currentState();
  if (!next.profile)
    throw NativePortfolioError::invalidSetup("create a portfolio first");
  next.profile->benchmark = validatedTicker(ticker);
  commit(std::move(next));
}

} // namespace lv
