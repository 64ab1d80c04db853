// The program's own writes appended beside the workbench archive: what a refresh writes, and what a
// later start reads back after a crash or a whole write.
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/PublicIntelligenceThrottle.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "tests/core/intel/MarketFeedSample.hpp"
#include "tests/core/intel/WorkbenchTestSupport.hpp"
#include "tests/support/WrittenBytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;
namespace fs = std::filesystem;

const std::string kGammaRoute = "gamma-api.polymarket.com/markets";

// Bytes this process has written so far; a test that measures them fails where the kernel keeps no count.
std::uint64_t bytesWritten() {
  const std::optional<std::uint64_t> written = bytesWrittenSoFar();
  if (!written)
    ADD_FAILURE() << "the kernel gives no count of the bytes written";
  return written.value_or(0);
}

struct JournalRig : WorkbenchRig {
  std::shared_ptr<ManualWaitingClock> throttleClock = std::make_shared<ManualWaitingClock>(true);
  std::unique_ptr<IntelligenceWorkbenchStore> feeds = makeFeedStore();

  std::unique_ptr<IntelligenceWorkbenchStore> makeFeedStore() const {
    IntelligenceWorkbenchStore::Seams seams{http, clock, nullptr,
                                            [](const std::string &, const std::string &) { return std::string("delivered"); }};
    seams.throttle = std::make_shared<PublicIntelligenceThrottle>(*throttleClock);
    return std::make_unique<IntelligenceWorkbenchStore>(folder, std::move(seams));
  }

  // A monitored market feed, a rule that every answer hits with a notice, and `events` long events
  // the user imported: the history a refresh lands on.
  void declare(int events) {
    feeds->addFeed(monitoredMarketFeed("Gamma markets"));
    feeds->addRule({"yes", IntelligenceVertical::prediction, "", "outcome price: Yes", 0.3, "above", true});
    std::vector<IntelligenceEvent> history;
    for (int i = 0; i < events; ++i) {
      IntelligenceEvent event;
      event.id = "history-" + std::to_string(i);
      event.vertical = IntelligenceVertical::news;
      event.title = "Archived item " + std::to_string(i);
      event.occurredAt = "2025-11-01T08:00:00Z";
      event.publishedAt = "2025-11-01T09:00:00Z";
      event.sourceURL = "https://wire.example.com/item/" + std::to_string(i);
      event.sourceName = "Wire";
      event.detail = std::string(1000, 'd');
      history.push_back(std::move(event));
    }
    if (!history.empty())
      feeds->importEvents(history);
    http->route(kGammaRoute, 200, intelFixture("gamma-markets-watch.json"));
  }

  void refresh() {
    clock->advance(std::chrono::seconds(300));
    ASSERT_EQ(feeds->refreshMonitoredFeeds(), std::vector<std::string>{});
  }

  fs::path journalFile() const { return folder / "workbench.journal"; }
};

std::string fileText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void putFileText(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A refresh over five megabytes of history writes its answer, its events, its hits and their
// notices, and not the history: the archive file stays as it was.
TEST(WorkbenchJournal, AFeedRefreshWritesWhatItAddsNotTheHistoryKept) {
  JournalRig rig;
  rig.declare(4'500);
  const std::uintmax_t history = fs::file_size(rig.archiveFile());
  ASSERT_GT(history, 5'000'000u);
  const std::string archiveBefore = fileText(rig.archiveFile());
  const std::size_t answer = intelFixture("gamma-markets-watch.json").size();

  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("refresh " + std::to_string(n));
    const std::uint64_t before = bytesWritten();
    rig.refresh();
    const std::uint64_t written = bytesWritten() - before;
    // The answer kept as its source and as the capture's text, two events, two hits, their
    // notices and the feed's outcome: a few times the answer, whatever the history.
    EXPECT_LT(written, 8 * answer + 16'384) << "bytes written by one refresh over " << history << " bytes of history";
  }
  EXPECT_EQ(fileText(rig.archiveFile()), archiveBefore) << "the refreshes rewrote the archive";
  const IntelligenceArchive seen = rig.feeds->load();
  EXPECT_EQ(seen.captures.size(), 3u);
  EXPECT_EQ(seen.hits.size(), 6u);
  EXPECT_EQ(rig.makeFeedStore()->load(), seen) << "a new store reads what the refreshes added";
}

// What a new store reads from the folder after a crash, a second copy of the journal or a damaged
// one; the refreshes after it still add to it.
TEST(WorkbenchJournal, ANewStoreReadsTheRefreshesBackWhateverTheJournalWentThrough) {
  struct Case {
    const char *description;
    std::function<void(JournalRig &)> then; // after two refreshes
    const char *failure;                    // what a new store's load says; "" to read
  };
  const Case cases[] = {
      {"nothing more", [](JournalRig &) {}, ""},
      {"a last entry cut short by a crash",
       [](JournalRig &rig) {
         const std::string journal = fileText(rig.journalFile());
         const std::size_t lastStart = journal.rfind('\n', journal.size() - 2) + 1;
         putFileText(rig.journalFile(), journal + journal.substr(lastStart, (journal.size() - lastStart) / 2));
       },
       ""},
      {"a journal kept after the whole write that took it in",
       [](JournalRig &rig) {
         const std::string journal = fileText(rig.journalFile());
         rig.feeds->addRule({"later", IntelligenceVertical::news, "", "price", 1, "above", false});
         ASSERT_FALSE(fs::exists(rig.journalFile())) << "the whole write left its journal behind";
         rig.feeds = rig.makeFeedStore();
         putFileText(rig.journalFile(), journal);
       },
       ""},
      {"an entry that does not decode before another",
       [](JournalRig &rig) { putFileText(rig.journalFile(), "{\"captures\":\n" + fileText(rig.journalFile())); },
       "Selection archive failed verification: intelligence journal"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    JournalRig rig;
    rig.declare(0);
    rig.refresh();
    rig.refresh();
    const IntelligenceArchive refreshed = rig.feeds->load();
    ASSERT_EQ(refreshed.hits.size(), 4u);
    c.then(rig);
    if (*c.failure) {
      EXPECT_EQ(failureText([&] { rig.makeFeedStore()->load(); }), c.failure);
      continue;
    }
    IntelligenceArchive expected = rig.feeds->load();
    EXPECT_EQ(expected.captures, refreshed.captures);
    EXPECT_EQ(expected.events, refreshed.events);
    EXPECT_EQ(expected.hits, refreshed.hits);
    rig.feeds = rig.makeFeedStore();
    EXPECT_EQ(rig.feeds->load(), expected);
    rig.refresh();
    const IntelligenceArchive later = rig.feeds->load();
    EXPECT_EQ(later.captures.size(), 3u);
    EXPECT_EQ(later.hits.size(), 6u);
    for (const IntelligenceWatchHit &hit : later.hits)
      EXPECT_EQ(hit.notificationStatus, "delivered");
    EXPECT_EQ(rig.makeFeedStore()->load(), later);
    // A user's write takes the journal in: the archive file alone is the canonical form of it all.
    rig.feeds->addRule({"last", IntelligenceVertical::news, "", "price", 1, "above", false});
    EXPECT_FALSE(fs::exists(rig.journalFile()));
    const IntelligenceArchive whole = rig.makeFeedStore()->load();
    EXPECT_EQ(fileText(rig.archiveFile()), SelectionHash::data(toJson(whole)));
    EXPECT_EQ(whole.hits, later.hits);
  }
}

} // namespace
} // namespace lv
