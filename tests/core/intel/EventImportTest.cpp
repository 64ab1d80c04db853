// Events entering the archive, watch rules turning them into hits, and the hits' notices.
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "tests/core/intel/WorkbenchTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

IntelligenceEvent importableEvent(std::string id, std::optional<std::string> ticker = "NVDA",
                                  std::vector<IntelligenceMeasure> measures = {{"price", 5, "USD", "observed"}}) {
  IntelligenceEvent event;
  event.id = std::move(id);
  event.vertical = IntelligenceVertical::prediction;
  event.title = "Chip export rule <draft> & more";
  event.ticker = std::move(ticker);
  event.occurredAt = "2025-12-30T08:00:00Z";
  event.publishedAt = "2025-12-30T09:00:00Z";
  event.sourceURL = "https://wire.example.com/item";
  event.sourceName = "Wire <A&B>";
  event.detail = "detail";
  event.measures = std::move(measures);
  return event;
}

IntelligenceWatchRule priceRule(std::string id, std::string direction, double threshold,
                                std::optional<bool> notifications = std::nullopt, std::string ticker = "") {
  return {std::move(id), IntelligenceVertical::prediction, std::move(ticker), "price", threshold, std::move(direction),
          notifications};
}

// A store whose notices are recorded and answered with "delivered <n>".
struct NoticeRig : WorkbenchRig {
  struct Notice {
    std::string title;
    std::string body;
  };
  std::vector<Notice> notices;
  std::function<void()> duringNotice;
  std::unique_ptr<IntelligenceWorkbenchStore> noticing = std::make_unique<IntelligenceWorkbenchStore>(
      folder, IntelligenceWorkbenchStore::Seams{http, clock, nullptr, [this](const std::string &title, const std::string &body) {
                                                  notices.push_back({title, body});
                                                  if (duringNotice)
                                                    duringNotice();
                                                  return "delivered " + std::to_string(notices.size());
                                                }});
};

std::vector<std::string> hitStatuses(const IntelligenceArchive &archive) {
  std::vector<std::string> statuses;
  for (const IntelligenceWatchHit &hit : archive.hits)
    statuses.push_back(hit.identity() + "=" + hit.notificationStatus.value_or("none"));
  return statuses;
}

TEST(WatchRules, EachRuleJudgesTheFirstObservedMeasure) {
  struct Case {
    const char *description;
    IntelligenceWatchRule rule;
    IntelligenceEvent event;
    std::vector<std::string> hits;
    std::size_t notices;
  };
  const Case cases[] = {
      {"above at equality", priceRule("r", "above", 5), importableEvent("e"), {"r|e=inbox only"}, 0},
      {"below at equality", priceRule("r", "below", 5), importableEvent("e"), {"r|e=inbox only"}, 0},
      {"above, just under", priceRule("r", "above", 5.0001), importableEvent("e"), {}, 0},
      {"below, just over", priceRule("r", "below", 4.9999), importableEvent("e"), {}, 0},
      {"only an assumed measure", priceRule("r", "above", 1),
       importableEvent("e", "NVDA", {{"price", 9, "USD", "assumed"}}), {}, 0},
      {"the metric named by another measure only", priceRule("r", "above", 1),
       importableEvent("e", "NVDA", {{"volume", 9, "USD", "observed"}}), {}, 0},
      {"other vertical",
       {"r", IntelligenceVertical::news, "", "price", 1, "above", std::nullopt}, importableEvent("e"), {}, 0},
      {"ticker equal", priceRule("r", "above", 1, std::nullopt, "NVDA"), importableEvent("e"), {"r|e=inbox only"}, 0},
      {"ticker differs in case", priceRule("r", "above", 1, std::nullopt, "nvda"), importableEvent("e"), {}, 0},
      {"ticker missing on the event", priceRule("r", "above", 1, std::nullopt, "NVDA"),
       importableEvent("e", std::nullopt), {}, 0},
      {"empty ticker matches an event without one", priceRule("r", "above", 1),
       importableEvent("e", std::nullopt), {"r|e=inbox only"}, 0},
      {"notifications off", priceRule("r", "above", 1, false), importableEvent("e"), {"r|e=inbox only"}, 0},
      {"notifications on", priceRule("r", "above", 1, true), importableEvent("e"), {"r|e=delivered 1"}, 1},
  };
  for (const Case &c : cases) {
    NoticeRig rig;
    rig.noticing->addRule(c.rule);
    rig.noticing->importEvents({c.event});
    EXPECT_EQ(hitStatuses(rig.noticing->load()), c.hits) << c.description;
    EXPECT_EQ(rig.notices.size(), c.notices) << c.description;
  }
}

TEST(WatchRules, RuleChangesAreCheckedAndDeletionKeepsHits) {
  NoticeRig rig;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const IntelligenceWatchRule &bad :
       {priceRule("r", "above", nan), priceRule("r", "below", inf), priceRule("r", "Above", 1), priceRule("r", "", 1),
        IntelligenceWatchRule{"r", IntelligenceVertical::news, "", "", 1, "above", std::nullopt}})
    EXPECT_EQ(failureText([&] { rig.noticing->addRule(bad); }), "Invalid intelligence watch rule.");
  EXPECT_FALSE(std::filesystem::exists(rig.archiveFile()));

  rig.noticing->addRule(priceRule("dup", "above", 1));
  rig.noticing->addRule(priceRule("keep", "above", 1));
  rig.noticing->addRule(priceRule("dup", "below", 9));
  rig.noticing->importEvents({importableEvent("e")});
  EXPECT_EQ(hitStatuses(rig.noticing->load()),
            (std::vector<std::string>{"dup|e=inbox only", "keep|e=inbox only", "dup|e=inbox only"}))
      << "each rule yields its own hit, in rule order";
  rig.noticing->deleteRule("unknown");
  rig.noticing->deleteRule("dup");
  const IntelligenceArchive archive = rig.noticing->load();
  ASSERT_EQ(archive.rules.size(), 1u);
  EXPECT_EQ(archive.rules[0].id, "keep");
  EXPECT_EQ(archive.hits.size(), 3u);
}

TEST(EventImport, RefusalsStoreNothing) {
  NoticeRig rig;
  rig.noticing->addRule(priceRule("r", "above", 1, true));
  rig.noticing->importEvents({importableEvent("a"), importableEvent("b")});
  // What a new store reads from the folder: the notices' outcomes are recorded beside the archive.
  const IntelligenceArchive stored = rig.makeStore()->load();
  ASSERT_EQ(rig.notices.size(), 2u);

  rig.noticing->importEvents({importableEvent("b"), importableEvent("a")});
  EXPECT_EQ(rig.makeStore()->load(), stored) << "an identical re-import changes nothing";
  EXPECT_EQ(rig.notices.size(), 2u);

  IntelligenceEvent revised = importableEvent("a");
  revised.detail += ".";
  IntelligenceEvent late = importableEvent("late");
  late.publishedAt = "2026-01-01T00:00:01Z";
  std::vector<IntelligenceEvent> tooMany(kEventImportLimit + 1, importableEvent("x"));
  for (std::size_t i = 0; i < tooMany.size(); ++i)
    tooMany[i].id = "x" + std::to_string(i);
  const std::string bounded = "Import must contain at most ten thousand uniquely identified events.";
  struct Case {
    const char *description;
    std::vector<IntelligenceEvent> events;
    std::string failure;
  };
  const Case cases[] = {
      {"a changed archived event", {importableEvent("c"), revised},
       "Run event a; use a new revision ID is immutable. Create a new run."},
      {"a repeated id", {importableEvent("c"), importableEvent("c")}, bounded},
      {"10,001 events", tooMany, bounded},
      {"an invalid event", {importableEvent("c"), late}, "Invalid or future intelligence evidence: late."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(failureText([&] { rig.noticing->importEvents(c.events); }), c.failure) << c.description;
    EXPECT_EQ(rig.makeStore()->load(), stored) << c.description;
  }
  EXPECT_EQ(rig.notices.size(), 2u);
}

TEST(EventImport, NewEventsSortNewestFirstKeepingEarlierOrderOnTies) {
  NoticeRig rig;
  rig.noticing->importEvents({});
  EXPECT_TRUE(std::filesystem::exists(rig.archiveFile())) << "an empty import still writes the archive";
  IntelligenceEvent old = importableEvent("old");
  old.occurredAt = "2025-12-01T00:00:00Z";
  IntelligenceEvent tieA = importableEvent("tie-a");
  rig.noticing->importEvents({old, tieA});
  IntelligenceEvent tieB = importableEvent("tie-b");
  IntelligenceEvent newest = importableEvent("newest");
  newest.occurredAt = "2025-12-31T00:00:00Z";
  rig.noticing->importEvents({tieB, newest, importableEvent("tie-0")});
  std::vector<std::string> order;
  for (const IntelligenceEvent &event : rig.noticing->load().events)
    order.push_back(event.id);
  EXPECT_EQ(order, (std::vector<std::string>{"newest", "tie-a", "tie-b", "tie-0", "old"}));
}

TEST(EventImport, NoticesRecordEachStepAndAFailedRecordingKeepsTheImport) {
  NoticeRig rig;
  rig.noticing->addRule(priceRule("r1", "above", 1, true));
  rig.noticing->addRule(priceRule("r2", "below", 9, true));
  rig.noticing->addRule(priceRule("quiet", "above", 1));
  std::vector<std::vector<std::string>> seen;
  rig.duringNotice = [&] {
    IntelligenceArchive archive = rig.store->load();
    seen.push_back(hitStatuses(archive));
    if (rig.notices.size() == 2) {
      // The second hit vanishes before its outcome can be recorded.
      archive.hits.pop_back();
      archive.hits.pop_back();
      writeBytes(rig.archiveFile(), SelectionHash::data(toJson(archive)));
    }
  };
  EXPECT_EQ(failureText([&] { rig.noticing->importEvents({importableEvent("e")}); }),
            "Selection archive failed verification: notification hit disappeared");
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                      {"r1|e=attempting; outcome not yet recorded", "r2|e=pending", "quiet|e=inbox only"},
                      {"r1|e=delivered 1", "r2|e=attempting; outcome not yet recorded", "quiet|e=inbox only"}}));
  ASSERT_EQ(rig.notices.size(), 2u);
  EXPECT_EQ(rig.notices[0].title, "Chip export rule <draft> & more");
  EXPECT_EQ(rig.notices[0].body, "Wire <A&B> \u00B7 2025-12-30T09:00:00Z");
  const IntelligenceArchive after = rig.noticing->load();
  EXPECT_EQ(after.events.size(), 1u) << "the events written before the notices stay";
  EXPECT_EQ(hitStatuses(after), (std::vector<std::string>{"r1|e=delivered 1"}));
}

} // namespace
} // namespace lv
