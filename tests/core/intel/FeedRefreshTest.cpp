// Declared feeds refreshed through the HTTP seam, one at a time or as the monitored set.
#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/intel/PublicIntelligenceThrottle.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "tests/core/intel/WorkbenchTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

const std::string kGammaRoute = "gamma-api.polymarket.com/markets";

IntelligenceFeed declaredFeed(std::string id, std::string name, std::optional<PublicIntelligenceProvider> provider,
                              std::optional<std::string> query = std::nullopt) {
  IntelligenceFeed feed;
  feed.id = std::move(id);
  feed.name = std::move(name);
  feed.url = "https://feeds.example.com/" + feed.id + ".json";
  feed.rightsReference = "public API terms";
  feed.intendedUse = "personal research";
  feed.provider = provider;
  feed.query = std::move(query);
  return feed;
}

// Adds a second store whose notifications and request spacing a test can observe. The order of the
// members matters: the store's initialiser uses the clock and the list above it, and on
// destruction the store goes first, while the list its callback writes to still exists. The
// callback holds this, so a rig must stay where it was built.
struct FeedRig : WorkbenchRig {
  std::shared_ptr<ManualWaitingClock> throttleClock = std::make_shared<ManualWaitingClock>(true);
  std::vector<std::string> notices;
  std::unique_ptr<IntelligenceWorkbenchStore> feeds = [this] {
    // Keeps the title of each notification for the tests to compare; the returned word is what
    // later appears as the hit's notificationStatus.
    IntelligenceWorkbenchStore::Seams seams{http, clock, nullptr, [this](const std::string &title, const std::string &) {
                                              notices.push_back(title);
                                              return std::string("delivered");
                                            }};
    seams.throttle = std::make_shared<PublicIntelligenceThrottle>(*throttleClock);
    return std::make_unique<IntelligenceWorkbenchStore>(folder, std::move(seams));
  }();

  // Loads the archive on each call, so it shows what has been saved and not an earlier copy. An
  // unknown id is recorded as a failure and yields an empty feed, which lets the test run on to
  // its other checks.
  IntelligenceFeed feed(const std::string &id) {
    for (const IntelligenceFeed &candidate : feeds->load().feeds)
      if (candidate.id == id)
        return candidate;
    ADD_FAILURE() << "no feed " << id;
    return {};
  }
};

// A valid event: its dates lie before the rig's starting time of 2026-01-01 and its source is
// https. Events made here differ only in their id, so whether two of them count as one depends on
// that alone.
IntelligenceEvent feedEvent(std::string id) {
  IntelligenceEvent event;
  event.id = std::move(id);
  event.vertical = IntelligenceVertical::macro;
  event.title = "CPI release";
  event.occurredAt = "2025-12-10";
  event.publishedAt = "2025-12-10T13:30:00Z";
  event.sourceURL = "https://stats.example.gov/cpi";
  event.sourceName = "Statistics office";
  event.measures = {{"actual", 3.1, "%", "observed"}};
  return event;
}

TEST(FeedDeclaration, RefusesAnUndeclaredOrNonHttpsFeed) {
  FeedRig rig;
  const std::string refused = "Declare a source, rights reference and intended use before adding a feed.";
  struct Case {
    const char *description;
    std::function<void(IntelligenceFeed &)> change;
    std::string failure;
  };
  // An empty failure in the last row means the feed is accepted: a rights reference must not be
  // empty, but a single space is enough.
  const Case cases[] = {
      {"plain http", [](IntelligenceFeed &f) { f.url = "http://feeds.example.com/a.json"; }, refused},
      {"no host", [](IntelligenceFeed &f) { f.url = "https:///a.json"; }, refused},
      {"empty name", [](IntelligenceFeed &f) { f.name = ""; }, refused},
      {"empty rights reference", [](IntelligenceFeed &f) { f.rightsReference = ""; }, refused},
      {"empty intended use", [](IntelligenceFeed &f) { f.intendedUse = ""; }, refused},
      {"a rights reference of one space", [](IntelligenceFeed &f) { f.rightsReference = " "; }, ""},
  };
  for (const Case &c : cases) {
    IntelligenceFeed feed = declaredFeed("f", "Feed", std::nullopt);
    c.change(feed);
    EXPECT_EQ(failureText([&] { rig.feeds->addFeed(feed); }), c.failure) << c.description;
  }
  // The rows share one rig and one id, so the single feed found here is the one from the last row;
  // the five refusals saved nothing.
  EXPECT_EQ(rig.feeds->load().feeds.size(), 1u);
  EXPECT_EQ(failureText([&] { rig.feeds->setAutoRefresh("nope", true); }), "Unknown source.");
  EXPECT_EQ(failureText([&] { rig.feeds->refreshFeed("nope"); }), "Unknown feed.");
  EXPECT_EQ(rig.http->requestCount(), 0u);
}

TEST(FeedRefresh, ProviderAnswerIsCapturedImportedAndItsWarningsKept) {
  FeedRig rig;
  IntelligenceFeed declared = declaredFeed("pm", "Gamma markets", PublicIntelligenceProvider::polymarket);
  // Starting with an old error makes the later check meaningful: the refresh has to clear it,
  // where a feed that began without one would pass anyway.
  declared.lastError = "an older failure";
  rig.feeds->addFeed(declared);
  const std::string answer = intelFixture("gamma-markets-watch.json");
  rig.http->route(kGammaRoute, 200, answer);

  rig.feeds->refreshFeed("pm");
  const IntelligenceArchive archive = rig.feeds->load();
  ASSERT_EQ(archive.events.size(), 2u);
  ASSERT_EQ(archive.captures.size(), 1u);
  EXPECT_EQ(archive.captures[0].title, "Gamma markets \u00B7 provider response");
  // The capture records the address that was really requested, not the one declared for the feed.
  EXPECT_EQ(archive.captures[0].sourceURL, rig.http->requests().at(0).url);
  EXPECT_EQ(archive.captures[0].text, answer);
  const IntelligenceFeed feed = archive.feeds.at(0);
  EXPECT_EQ(feed.lastRetrievedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(feed.lastError, std::nullopt);
  // Markets that cannot be used do not fail the refresh. Each becomes one line of the warning,
  // while the two usable ones are imported as events.
  EXPECT_EQ(feed.lastWarning, "Market 603: Market is not active or has no source slug.\n"
                              "Market 604: Outcome price is outside zero to one.");
}

// Every refresh is a new observation: while a rule's condition holds it hits, and notifies, each time.
TEST(FeedRefresh, AMonitoredMarketHitsOnEveryRefreshWhileTheConditionHolds) {
  FeedRig rig;
  rig.feeds->addFeed(declaredFeed("pm", "Gamma markets", PublicIntelligenceProvider::polymarket));
  rig.feeds->setAutoRefresh("pm", true);
  rig.feeds->addRule({"yes", IntelligenceVertical::prediction, "", "outcome price: Yes", 0.3, "above", true});
  const std::string same = intelFixture("gamma-markets-watch.json");
  std::string moved = same;
  // Both prices move together so that they still add up to one, 0.75 and 0.25. If the fixture lost
  // either number, find would return npos and replace would throw, so the test cannot run on
  // unnoticed with unchanged prices.
  moved.replace(moved.find("0.72"), 4, "0.75");
  moved.replace(moved.find("0.28"), 4, "0.25");
  const std::vector<std::string> bothTitles{"Will oil close above $90 this week?", "Will the index close higher today?"};
  // Each row gives the totals expected after it, not the increase. The same answer 300 seconds
  // later adds two events and two hits, while an answer repeated at an unchanged clock adds only a
  // capture. So the time of retrieval, and not just the content, makes an observation new.
  struct Step {
    const char *description;
    int advanceSeconds;
    const std::string &answer;
    std::size_t events;
    std::size_t captures;
    std::size_t hits;
  } steps[] = {
      {"the first refresh", 0, same, 2, 1, 2},
      {"the same answer five minutes later", 300, same, 4, 2, 4},
      {"moved prices five minutes later", 300, moved, 6, 3, 6},
      {"the same answer again within that second", 0, moved, 6, 4, 6},
  };
  std::vector<std::string> notices;
  for (const auto &step : steps) {
    SCOPED_TRACE(step.description);
    rig.clock->advance(std::chrono::seconds(step.advanceSeconds));
    // Setting the route again replaces the answer given before, so each step is served its own.
    rig.http->route(kGammaRoute, 200, step.answer);
    EXPECT_EQ(rig.feeds->refreshMonitoredFeeds(), std::vector<std::string>{});
    const IntelligenceArchive archive = rig.feeds->load();
    EXPECT_EQ(archive.events.size(), step.events);
    EXPECT_EQ(archive.captures.size(), step.captures) << "every answer is kept as evidence";
    ASSERT_EQ(archive.hits.size(), step.hits);
    for (const IntelligenceWatchHit &hit : archive.hits)
      EXPECT_EQ(hit.notificationStatus, "delivered");
    // The expected titles grow only when the archive gained hits. In the last step both counts
    // stay at 6, so a repeated notification would make the comparison fail.
    if (archive.hits.size() > notices.size())
      notices.insert(notices.end(), bothTitles.begin(), bothTitles.end());
    EXPECT_EQ(rig.notices, notices);
    EXPECT_EQ(archive.feeds[0].lastRetrievedAt, formatIso8601(rig.clock->now()));
    // A position of 0 means the warning begins with that market; a missing warning becomes an
    // empty text, where find gives npos and the check fails.
    EXPECT_EQ(archive.feeds[0].lastWarning.value_or("").find("Market 603"), 0u);
  }
}

TEST(FeedRefresh, FailuresAreRecordedAndTheLastSuccessKept) {
  FeedRig rig;
  rig.feeds->addFeed(declaredFeed("pm", "Gamma markets", PublicIntelligenceProvider::polymarket));
  rig.http->route(kGammaRoute, 200, intelFixture("gamma-markets-watch.json"));
  rig.feeds->refreshFeed("pm");
  const IntelligenceFeed succeeded = rig.feed("pm");
  // Moving the clock on makes a wrong update visible: had a failed refresh stamped its own time,
  // it would differ from the saved one by a minute.
  rig.clock->advance(std::chrono::seconds(60));

  struct Case {
    const char *description;
    int status;
    std::string body;
    std::string failure;
  };
  // Three of the four rows arrive with status 200, so it is the content that is refused. An empty
  // list is an error here, not an empty success, and the space at the end belongs to its message.
  const Case cases[] = {
      {"a server error", 503, "busy", "Source gamma-api.polymarket.com returned HTTP 503."},
      {"a page in place of the answer", 200, "<html>maintenance</html>",
       "Gamma markets (gamma-api.polymarket.com): The data is not valid JSON (byte 1)."},
      {"every market skipped", 200, "[]", "Provider returned no usable observations. "},
      {"twenty-one markets", 200, intelFixture("gamma-markets-21.json"), "Polymarket exceeded the requested twenty-market bound."},
  };
  for (const Case &c : cases) {
    rig.http->route(kGammaRoute, c.status, c.body);
    // The failure has to show twice with the same words: thrown to the caller, and kept as the
    // feed's lastError for whoever looks later.
    EXPECT_EQ(failureText([&] { rig.feeds->refreshFeed("pm"); }), c.failure) << c.description;
    const IntelligenceFeed feed = rig.feed("pm");
    EXPECT_EQ(feed.lastError, c.failure) << c.description;
    EXPECT_EQ(feed.lastRetrievedAt, succeeded.lastRetrievedAt) << c.description;
    EXPECT_EQ(feed.lastWarning, succeeded.lastWarning) << c.description;
  }
  // The one capture is from the refresh that succeeded; answers that were refused are not kept as
  // evidence.
  EXPECT_EQ(rig.feeds->load().captures.size(), 1u);

  // Declared without a query, which counts as blank. The refusal comes before any request but is
  // still recorded on the feed like the others.
  rig.feeds->addFeed(declaredFeed("gd", "Empty query", PublicIntelligenceProvider::gdeltNews));
  const std::size_t sent = rig.http->requestCount();
  const std::string blank = "Enter a GDELT search query of at most 300 characters.";
  EXPECT_EQ(failureText([&] { rig.feeds->refreshFeed("gd"); }), blank);
  EXPECT_EQ(rig.feed("gd").lastError, blank);
  EXPECT_EQ(rig.http->requestCount(), sent) << "nothing is requested for a blank query";
}

TEST(FeedRefresh, EventsFeedImportsItsArrayAndRefusesAnInvalidEvent) {
  FeedRig rig;
  IntelligenceFeed declared = declaredFeed("ev", "Statistics", std::nullopt);
  declared.lastWarning = "left from before";
  rig.feeds->addFeed(declared);
  rig.http->route("feeds.example.com/ev.json", 200, encodeJsonText(std::vector<IntelligenceEvent>{feedEvent("cpi-1")}));
  rig.feeds->refreshFeed("ev");
  rig.clock->advance(std::chrono::seconds(30));
  // The second refresh brings an event with the same id and adds nothing, although the clock has
  // moved. This differs from the provider feed above, whose observations are new each time.
  rig.feeds->refreshFeed("ev");
  IntelligenceArchive archive = rig.feeds->load();
  EXPECT_EQ(archive.events.size(), 1u);
  EXPECT_TRUE(archive.captures.empty()) << "an events feed's answer is not kept as a capture";
  EXPECT_EQ(archive.feeds[0].lastRetrievedAt, "2026-01-01T00:00:30Z");
  EXPECT_EQ(archive.feeds[0].lastWarning, std::nullopt);

  IntelligenceEvent invalid = feedEvent("bad");
  invalid.sourceURL = "http://stats.example.gov/cpi";
  // The valid cpi-2 stands before the invalid event and is still not imported: the count stays at
  // 1, so the array is taken whole or not at all.
  rig.http->route("feeds.example.com/ev.json", 200,
                  encodeJsonText(std::vector<IntelligenceEvent>{feedEvent("cpi-2"), invalid}));
  EXPECT_EQ(failureText([&] { rig.feeds->refreshFeed("ev"); }), "Invalid or future intelligence evidence: bad.");
  archive = rig.feeds->load();
  EXPECT_EQ(archive.events.size(), 1u);
  EXPECT_EQ(archive.feeds[0].lastError, "Invalid or future intelligence evidence: bad.");
}

TEST(FeedRefresh, GdeltFeedsShareTheSixSecondSpacing) {
  FeedRig rig;
  rig.feeds->addFeed(declaredFeed("a", "News A", PublicIntelligenceProvider::gdeltNews, "port strike"));
  // The leading spaces are deliberate input: the query must reach the address unchanged, as
  // "%20%20tariffs".
  rig.feeds->addFeed(declaredFeed("b", "News B", PublicIntelligenceProvider::gdeltGeopolitical, "  tariffs"));
  std::vector<double> started;
  rig.http->route("api.gdeltproject.org/api/v2/doc/doc", [&](const HttpRequest &) {
    // Notes the throttle's own clock as each request arrives. The two feeds use different GDELT
    // providers, yet the second request starts at 6, so they wait for each other.
    started.push_back(rig.throttleClock->elapsed());
    HttpResponse response;
    response.status = 200;
    response.body = intelFixture("gdelt-artlist.json");
    return response;
  });
  rig.feeds->refreshFeed("a");
  rig.feeds->refreshFeed("b");
  EXPECT_EQ(started, (std::vector<double>{0, 6}));
  EXPECT_NE(rig.http->requests().at(1).url.find("query=%20%20tariffs&"), std::string::npos);
  const IntelligenceArchive archive = rig.feeds->load();
  // Both feeds receive the same answer with two usable articles, giving 2 + 2 events and not 2.
  EXPECT_EQ(archive.events.size(), 4u) << "the connector is part of each article's identity";
  EXPECT_EQ(archive.captures.size(), 2u);
  const std::string warning = archive.feeds[1].lastWarning.value_or("");
  // The lines are joined without a newline at the end, so four lines contain three.
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 3) << "four skipped articles, one line each";
}

TEST(MonitoredRefresh, GoesOnPastAFailingFeedAndNamesIt) {
  FeedRig rig;
  // With no feeds at all the result is an empty list, the same as when each refresh succeeds; an
  // entry appears only for a failure.
  EXPECT_EQ(rig.feeds->refreshMonitoredFeeds(), std::vector<std::string>{});
  rig.feeds->addFeed(declaredFeed("one", "First", std::nullopt));
  rig.feeds->addFeed(declaredFeed("two", "Second", std::nullopt));
  rig.feeds->addFeed(declaredFeed("off", "Unmonitored", std::nullopt));
  rig.feeds->addFeed(declaredFeed("three", "Third", std::nullopt));
  EXPECT_EQ(rig.feeds->refreshMonitoredFeeds(), std::vector<std::string>{});
  EXPECT_EQ(rig.http->requestCount(), 0u) << "no feed is monitored yet";
  for (const char *id : {"one", "two", "three"})
    rig.feeds->setAutoRefresh(id, true);
  rig.http->route("feeds.example.com/one.json", 200, encodeJsonText(std::vector<IntelligenceEvent>{feedEvent("e1")}));
  rig.http->route("feeds.example.com/two.json", 404, "missing");
  rig.http->route("feeds.example.com/three.json", 200, encodeJsonText(std::vector<IntelligenceEvent>{feedEvent("e3")}));
  // The unmonitored feed gets a working route on purpose: a request to it would raise no error,
  // and only the request count and its missing retrieval time could show it.
  rig.http->route("feeds.example.com/off.json", 200, "[]");

  // The failing feed is declared between two working ones, so the third one's retrieval time below
  // proves that the round went on after the error.
  EXPECT_EQ(rig.feeds->refreshMonitoredFeeds(),
            std::vector<std::string>{"Second: Source feeds.example.com returned HTTP 404."});
  EXPECT_EQ(rig.http->requestCount(), 3u);
  EXPECT_EQ(rig.feed("three").lastRetrievedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(rig.feed("off").lastRetrievedAt, std::nullopt);
  EXPECT_EQ(rig.feeds->load().events.size(), 2u);

  // An unreadable archive hides even which feeds are monitored, so there is no feed to name. The
  // call still does not throw; it returns one entry that names the archive instead.
  writeBytes(rig.archiveFile(), "{ not json");
  const std::vector<std::string> broken = rig.feeds->refreshMonitoredFeeds();
  ASSERT_EQ(broken.size(), 1u);
  // rfind with position 0 looks only at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(broken[0].rfind("Intelligence source archive: ", 0), 0u) << broken[0];
}

} // namespace
} // namespace lv
