// Saved ledgers beside the active one: the list, activation with its epoch, new portfolios, the benchmark.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lv {
namespace {

using testing::failureOf;
using testing::ledgerBytes;
using testing::LedgerScratchFolder;
using testing::scratchLedgerSetup;
using testing::writeLedgerBytes;

// Both the creation time of new profiles and the time stamps in archive file names are expected to
// follow from this instant unless a test advances the clock or passes its own start.
const Date kLedgerNow = *parseIso8601("2026-12-16T09:30:00Z");

// Builds ledger JSON by hand, so the tests read files that the service did not write itself. The
// profile argument is raw JSON, and an empty one leaves the key out altogether, which makes a
// legacy ledger. Tickers run TA, TB and so on, so more than 26 positions would leave the alphabet.
std::string savedLedger(const std::string &profile, int positions = 0) {
  std::string list;
  for (int i = 0; i < positions; ++i)
    list += std::string(i ? "," : "") + R"({"ticker":"T)" + std::string(1, char('A' + i)) +
            R"(","quantity":1,"averageCost":1,"currentPrice":1,"thesis":"","updatedAt":"2026-01-01T00:00:00Z"})";
  return R"({"version":1,"cash":5000,"positions":[)" + list +
         R"(],"connectors":[],"orders":[],"importedRunIDs":[])" + (profile.empty() ? "" : ",\"profile\":" + profile) + "}";
}

// The texts are pasted in without JSON escaping, so an id, name or benchmark holding a quote or
// backslash would produce a broken file. An empty benchmark omits the key.
std::string profileText(const std::string &id, const std::string &name, const std::string &benchmark = "") {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","baseCurrency":"USD","initialCapital":5000,)" +
         (benchmark.empty() ? "" : R"("benchmark":")" + benchmark + "\",") + R"("createdAt":"2026-01-01T00:00:00Z"})";
}

// Writes an archive whose modification time is `age` seconds before now.
void writeArchive(const LedgerScratchFolder &folder, const std::string &name, const std::string &bytes, int age) {
  // The bytes go first, because writing sets the modification time again; setting the age before
  // the write would lose it.
  writeLedgerBytes(folder / name, bytes);
  std::filesystem::last_write_time(folder / name, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
}

// Keeps the order of the rows, so a comparison checks the sequence as well as the membership.
std::vector<std::string> rowIds(const std::vector<PaperLedgerSummary> &rows) {
  std::vector<std::string> ids;
  for (const auto &row : rows)
    ids.push_back(row.id);
  return ids;
}

// Builds up one folder step by step, because what is listed depends on the identity of the active
// ledger: archives hidden at first appear once the active portfolio has a profile of its own.
TEST(PortfolioLedgers, ListingTable) {
  LedgerScratchFolder folder;
  ManualClock clock(kLedgerNow);
  NativePortfolioService service(scratchLedgerSetup(folder.path(), clock));
  EXPECT_EQ(service.ledgers(), (std::vector<PaperLedgerSummary>{
                                   {"active", "Unconfigured portfolio", "SPY", 0, true}}));

  // Neither file has a profile, so both share a single identity; later, only the newer of the two
  // (400 seconds old against 500) may appear.
  writeArchive(folder, "portfolio-archive-a-legacy-old.json", savedLedger(""), 500);
  writeArchive(folder, "portfolio-archive-b-legacy-new.json", savedLedger("", 2), 400);
  EXPECT_EQ(rowIds(service.ledgers()), std::vector<std::string>{"active"})
      << "a ledger without a profile shares the active unconfigured identity";

  // Gives the active ledger a profile, which separates it from the legacy archives. Any archive
  // made by this step is then aged to 1,000 seconds, so it cannot be newer than the hand-written
  // ones and displace the legacy row expected below.
  service.createPortfolio("Growth", 5000, std::nullopt);
  for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
    if (entry.path().filename().string().starts_with("portfolio-archive-2026"))
      std::filesystem::last_write_time(entry.path(), std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::seconds(1000));
  // Two files carry the id P1 under different names. Identity goes by the id, so the
  // 200-second-old file must hide the 300-second-old one even though "Income old" and "Income"
  // differ.
  writeArchive(folder, "portfolio-archive-c-same-id-old.json", savedLedger(profileText("P1", "Income old")), 300);
  writeArchive(folder, "portfolio-archive-d-same-id-new.json", savedLedger(profileText("P1", "Income", "QQQ"), 1), 200);
  // A valid ledger that is still missing from the expected rows: the .JSON ending in capitals does
  // not count as .json.
  writeArchive(folder, "portfolio-archive-e-capitals.JSON", savedLedger(profileText("P2", "Caps")), 100);
  writeArchive(folder, "portfolio-archive-f-not-json.json", "{\"version\":1,", 50);
  writeArchive(folder, "portfolio-archive-g-version-two.json",
               R"({"version":2,"cash":1,"positions":[],"connectors":[],"orders":[],"importedRunIDs":[]})", 40);
  // A folder whose name fits the archive pattern must be passed over and logged, not end the
  // listing with an error.
  std::filesystem::create_directories(folder / "portfolio-archive-h-a-folder.json");
  // Valid content under a name without the archive prefix; it stays out of the list although it is
  // the newest file here.
  writeArchive(folder, "notes.json", savedLedger(profileText("P3", "Other")), 10);

  std::vector<std::string> logged;
  // The sink writes into a local vector by reference and must not outlive it, so the earlier sink
  // is kept for putting back.
  const auto previous = setLogSink([&](const std::string &, LogLevel, const std::string &message) { logged.push_back(message); });
  const auto rows = service.ledgers();
  // Restored before the first assertion, because a failing ASSERT leaves the test at once and
  // would keep a sink pointing at a destroyed vector.
  setLogSink(previous);

  // The active row, one for P1 and one for the legacy identity. After the active row the newest
  // comes first: the P1 file at 200 seconds, then the legacy file at 400.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "active");
  EXPECT_EQ(rows[0].name, "Growth");
  EXPECT_EQ(rows[1], (PaperLedgerSummary{"portfolio-archive-d-same-id-new.json", "Income", "QQQ", 1, false}))
      << "one row per identity, the newest";
  EXPECT_EQ(rows[2], (PaperLedgerSummary{"portfolio-archive-b-legacy-new.json", "Legacy portfolio", "SPY", 2, false}));
  std::string log;
  for (const auto &line : logged)
    log += line + "\n";
  // Each skipped file must be named in the log, since its absence from the rows would otherwise
  // give the user no hint of which file is damaged. The lines are joined first, so it does not
  // matter which message holds the name.
  for (const char *name : {"portfolio-archive-f-not-json.json", "portfolio-archive-g-version-two.json",
                           "portfolio-archive-h-a-folder.json"})
    EXPECT_NE(log.find(name), std::string::npos) << name << " is logged by name:\n" << log;

  EXPECT_EQ(service.activateLedger("portfolio-archive-d-same-id-new.json").profile->name, "Income")
      << "a damaged archive does not block activating another";
}

// Checks the refusals first and the real switch afterwards, so the saved epoch and bytes serve as
// the baseline for both.
TEST(PortfolioLedgers, ActivationSwapsTheLedgerAndAdvancesTheEpoch) {
  LedgerScratchFolder folder;
  ManualClock clock(kLedgerNow);
  NativePortfolioService service(scratchLedgerSetup(folder.path(), clock));
  service.createPortfolio("Growth", 5000, std::nullopt);
  const std::string chosen = "portfolio-archive-x.json";
  writeArchive(folder, chosen, savedLedger(profileText("P1", "Income"), 1), 100);
  // A readable ledger really exists at the nested path, so refusing
  // "inner/portfolio-archive-x.json" cannot be explained by a missing file; the path itself has to
  // be turned down.
  writeLedgerBytes(folder / "inner" / chosen, savedLedger(profileText("P9", "Nested")));
  const auto epoch = service.ledgerEpoch();

  // Choosing the ledger that is already active returns the current snapshot and leaves the epoch
  // alone, as nothing was replaced.
  EXPECT_EQ(service.activateLedger("active"), service.portfolio());
  EXPECT_EQ(service.ledgerEpoch(), epoch);

  const auto activeBytes = ledgerBytes(folder / "portfolio.json");
  const auto cached = service.reviewState();
  // Only an id from the list is accepted. "portfolio.json" exists but is not an archive,
  // "portfolio-archive-x" lacks its ending, and the two paths try to leave the plain file name.
  // All get the same message, and file, cached state and epoch must stay as they were.
  for (const char *refused : {"inner/portfolio-archive-x.json", "../portfolio-archive-x.json", "portfolio.json",
                              "portfolio-archive-missing.json", "portfolio-archive-x", ""}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(failureOf([&] { service.activateLedger(refused); }), "Portfolio setup rejected: unknown saved portfolio.");
    EXPECT_EQ(ledgerBytes(folder / "portfolio.json"), activeBytes);
    EXPECT_EQ(service.reviewState(), cached);
    EXPECT_EQ(service.ledgerEpoch(), epoch);
  }

  // Separates the time of the switch from the creation time of Growth. The archive name below ends
  // its time in 09-30-05, which shows that it is stamped at activation.
  clock.advance(std::chrono::seconds(5));
  const auto snapshot = service.activateLedger(chosen);
  EXPECT_EQ(snapshot.profile->name, "Income");
  EXPECT_EQ(snapshot.holdings.size(), 1u);
  // One switch raises the epoch by exactly one.
  EXPECT_EQ(service.ledgerEpoch(), epoch + 1);
  EXPECT_TRUE(ledgerBytes(folder / chosen)) << "the chosen archive stays";
  // The chosen archive is still on disk but has the same P1 identity as the active ledger, so it
  // is hidden. The second row is Growth, which the switch archived.
  const auto rows = service.ledgers();
  ASSERT_EQ(rows.size(), 2u) << "the chosen file shares the active identity now";
  EXPECT_EQ(rows[1].name, "Growth");
  EXPECT_TRUE(rows[1].id.starts_with("portfolio-archive-2026-12-16T09-30-05Z-")) << rows[1].id;

  // A second service on the same folder has no cached state to fall back on, so the name it
  // reports must come from the disk.
  NativePortfolioService restarted(scratchLedgerSetup(folder.path(), clock));
  EXPECT_EQ(restarted.portfolio().profile->name, "Income") << "the activation survives a restart";
}

// Replacing a ledger involves writing an archive of the outgoing one and writing portfolio.json.
// Each write is made to fail in turn, for activation and creation alike, and neither may leave a
// half-finished switch.
TEST(PortfolioLedgers, FailedActivationWritesLeaveTheActiveLedger) {
  LedgerScratchFolder folder;
  ManualClock clock(kLedgerNow);
  // Declared before the service, which keeps using it through a pointer, so it is destroyed after
  // the service.
  testing::FailingLedgerFiles files;
  NativePortfolioService service(scratchLedgerSetup(folder.path(), clock, &files));
  service.createPortfolio("Growth", 5000, std::nullopt);
  writeArchive(folder, "portfolio-archive-x.json", savedLedger(profileText("P1", "Income")), 100);
  const auto bytes = ledgerBytes(folder / "portfolio.json");
  const auto cached = service.reviewState();

  // The first rule fails writes to archives stamped 2026, the second fails writes to the active
  // file. Only the names matter, so other files are still written.
  for (const auto &failing : std::vector<std::function<bool(const std::string &)>>{
           [](const std::string &name) { return name.starts_with("portfolio-archive-2026"); },
           [](const std::string &name) { return name == "portfolio.json"; }}) {
    files.failWrite = failing;
    // The text of the error is left open; failureOf gives an empty string when nothing was thrown,
    // so any other value shows that the call failed.
    EXPECT_NE(failureOf([&] { service.activateLedger("portfolio-archive-x.json"); }), "");
    EXPECT_NE(failureOf([&] { service.createPortfolio("Other", 5000, std::nullopt); }), "");
    EXPECT_EQ(ledgerBytes(folder / "portfolio.json"), bytes);
    EXPECT_EQ(service.reviewState(), cached);
    // Still 1 from creating Growth: an attempt that fails must not advance the epoch, or callers
    // would see a switch that did not happen.
    EXPECT_EQ(service.ledgerEpoch(), 1);
  }
}

TEST(PortfolioLedgers, CreatePortfolioRules) {
  LedgerScratchFolder folder;
  ManualClock clock(kLedgerNow);
  NativePortfolioService service(scratchLedgerSetup(folder.path(), clock));
  // Reads the portfolio once before the baseline is taken, so anything a first read puts on disk
  // cannot be mistaken for a change made by a refused creation.
  service.portfolio();
  const auto bytes = ledgerBytes(folder / "portfolio.json");

  // The longest accepted name. One more character is refused in the table, while exactly sixty are
  // accepted near the end of the test.
  const std::string sixty(60, 'n');
  struct Refused {
    const char *description;
    std::string name;
    double capital;
    std::optional<Date> start;
    // Only the middle of the message; the loop adds the common prefix and the full stop.
    const char *detail;
  };
  // The values sit just outside each limit, and the accepted calls below use the limits
  // themselves, 1,000 and 1,000,000,000. NaN needs its own row because it compares false with
  // everything, so a check written as "too small or too large" would let it through.
  const Refused refused[] = {
      {"61 characters", sixty + "n", 5000, std::nullopt, "name must contain 1 to 60 characters"},
      {"only spaces", "   \n ", 5000, std::nullopt, "name must contain 1 to 60 characters"},
      {"capital 999.99", "A", 999.99, std::nullopt, "starting capital must be between $1,000 and $1,000,000,000"},
      {"capital NaN", "A", std::nan(""), std::nullopt, "starting capital must be between $1,000 and $1,000,000,000"},
      {"capital above a billion", "A", 1'000'000'000.01, std::nullopt,
       "starting capital must be between $1,000 and $1,000,000,000"},
      {"a baseline one second ahead", "A", 5000, kLedgerNow + std::chrono::seconds(1),
       "capital baseline cannot be in the future"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(failureOf([&] { service.createPortfolio(c.name, c.capital, c.start); }),
              std::string("Portfolio setup rejected: ") + c.detail + ".");
    EXPECT_EQ(ledgerBytes(folder / "portfolio.json"), bytes);
    EXPECT_EQ(service.ledgerEpoch(), 0);
  }

  // Spaces around the name are removed before it is stored, and a capital of exactly 1,000 passes.
  const auto empty = service.createPortfolio("  Growth  ", 1000, std::nullopt);
  EXPECT_FALSE(empty.archivedAt) << "an empty unconfigured ledger is not archived";
  EXPECT_EQ(service.ledgerEpoch(), 1);
  const auto state = service.reviewState();
  ASSERT_TRUE(state.profile);
  EXPECT_EQ(state.profile->name, "Growth");
  EXPECT_EQ(state.profile->benchmark, "SPY");
  EXPECT_EQ(state.profile->baseCurrency, "USD");
  EXPECT_EQ(state.profile->initialCapital, 1000);
  // With no start given, the creation time is taken from the clock.
  EXPECT_EQ(state.profile->createdAt, "2026-12-16T09:30:00Z");
  // The id must read as a UUID and be all capitals, which is tested by its being equal to its own
  // upper-case form.
  EXPECT_TRUE(isUuidText(*state.profile->id) && *state.profile->id == upperCased(*state.profile->id));
  ASSERT_EQ(state.connectors.size(), 1u);
  EXPECT_EQ(state.connectors[0].id, "cx-alpaca-paper");
  EXPECT_EQ(state.connectors[0].updatedAt, "2026-12-16T09:30:00Z");
  EXPECT_EQ(state.cash, 1000);
  EXPECT_EQ(empty.snapshot.equity, 1000);

  // Both upper limits are used at once. The given start becomes the creation time of the new
  // portfolio.
  const auto next = service.createPortfolio(sixty, 1'000'000'000, *parseIso8601("2025-03-01T14:05:09Z"));
  ASSERT_TRUE(next.archivedAt) << "a ledger with a profile is archived first";
  // The 39 characters are the prefix (18), the time (20) and a dash (1); what follows varies and
  // is not checked. The time is the start passed in, not the clock's 2026, and its colons appear
  // as dashes.
  EXPECT_EQ(next.archivedAt->filename().string().substr(0, 39), "portfolio-archive-2025-03-01T14-05-09Z-");
  // The archive must hold the outgoing ledger: Growth, not the portfolio that replaced it.
  EXPECT_EQ(decodeJsonText<NativePortfolioState>(*ledgerBytes(*next.archivedAt)).profile->name, "Growth");
  EXPECT_EQ(service.reviewState().profile->createdAt, "2025-03-01T14:05:09Z");
  EXPECT_EQ(service.ledgerEpoch(), 2);
}

TEST(PortfolioLedgers, BenchmarkTickers) {
  LedgerScratchFolder folder;
  ManualClock clock(kLedgerNow);
  NativePortfolioService service(scratchLedgerSetup(folder.path(), clock));
  // The benchmark belongs to the profile, so an unconfigured ledger has nowhere to keep it.
  EXPECT_EQ(failureOf([&] { service.setBenchmark("QQQ"); }), "Portfolio setup rejected: create a portfolio first.");
  service.createPortfolio("Growth", 5000, std::nullopt);

  // Surrounding white space goes and the letters become capitals before the ticker is stored.
  service.setBenchmark("  qqq \n");
  EXPECT_EQ(service.reviewState().profile->benchmark, "QQQ");
  service.setBenchmark("btc-usd");
  EXPECT_EQ(service.ledgers()[0].benchmark, "BTC-USD");
  const auto bytes = ledgerBytes(folder / "portfolio.json");
  // A dot makes the ticker unsupported, whereas the hyphen of BTC-USD was accepted above. The
  // refusal must leave the file byte for byte the same, so BTC-USD remains.
  EXPECT_EQ(failureOf([&] { service.setBenchmark("BRK.B"); }), "Invalid paper order: unsupported or non-USD ticker BRK.B.");
  EXPECT_EQ(ledgerBytes(folder / "portfolio.json"), bytes);
  EXPECT_EQ(service.ledgerEpoch(), 1) << "the benchmark does not replace the ledger";
  // The temporary service loads from the folder, which proves that the change was saved and not
  // just cached.
  EXPECT_EQ(NativePortfolioService(scratchLedgerSetup(folder.path(), clock)).reviewState().profile->benchmark, "BTC-USD");
}

// Removes one file once the listing has read it, before anything else looks at it, as another
// program might between the listing and the activation.
class RemovingAfterListing final : public LedgerFileManager {
public:
  explicit RemovingAfterListing(std::filesystem::path target) : target_(std::move(target)) {}
  // Before the first read the file is left alone, so the listing can find it. After that, merely
  // asking whether it exists removes it first, and the answer is that it is gone.
  bool exists(const std::filesystem::path &path) const override {
    if (path == target_ && reads_ > 0)
      removeOnce();
    return LedgerFileManager::exists(path);
  }
  // The first read is the listing's and succeeds. A second one deletes the file beforehand, so it
  // meets a missing file even if the caller never asked exists.
  std::string read(const std::filesystem::path &path) const override {
    if (path == target_ && ++reads_ > 1)
      removeOnce();
    return LedgerFileManager::read(path);
  }

private:
  // The flag limits this to a single deletion. If the service created a new file under the same
  // name, that file would survive, and the test could see it.
  void removeOnce() const {
    if (!removed_)
      std::filesystem::remove(target_);
    removed_ = true;
  }
  std::filesystem::path target_;
  // Mutable because the overridden methods are const while the class has to count reads.
  mutable int reads_ = 0;
  mutable bool removed_ = false;
};

TEST(PortfolioLedgers, ASavedLedgerRemovedAfterListingIsNotMadeAnewOrActivated) {
  LedgerScratchFolder folder;
  ManualClock clock(kLedgerNow);
  const std::string chosen = "portfolio-archive-gone.json";
  RemovingAfterListing files(folder / chosen);
  NativePortfolioService service(scratchLedgerSetup(folder.path(), clock, &files));
  service.createPortfolio("Growth", 5000, std::nullopt);
  writeArchive(folder, chosen, savedLedger(profileText("P1", "Income"), 1), 100);
  const auto activeBytes = ledgerBytes(folder / "portfolio.json");
  const auto epoch = service.ledgerEpoch();
  // Activation lists the archives first, which uses up the one successful read; its next look at
  // the file finds nothing and the call must fail.
  EXPECT_NE(failureOf([&] { service.activateLedger(chosen); }), "");
  // Asks the file system directly and not the file manager, so the check sees the real folder and
  // has no part in the removal.
  EXPECT_FALSE(std::filesystem::exists(folder / chosen)) << "no empty ledger in its place";
  EXPECT_EQ(ledgerBytes(folder / "portfolio.json"), activeBytes);
  EXPECT_EQ(service.reviewState().profile->name, "Growth");
  EXPECT_EQ(service.ledgerEpoch(), epoch);
}

} // namespace
} // namespace lv
