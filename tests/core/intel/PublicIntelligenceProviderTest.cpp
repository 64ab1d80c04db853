// The public connectors: request addresses, decoding of hand-made GDELT and Gamma answers, the GDELT throttle.
#include "core/intel/PublicIntelligenceProvider.hpp"

#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/PublicIntelligenceThrottle.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/TaskCancelled.hpp"
#include "tests/core/intel/WorkbenchTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

namespace lv {
namespace {

using lv::testing::intelFixture;

// Checks the connectors without a network: request addresses are compared as whole strings,
// provider answers are decoded from fixture or inline bytes, and the throttle runs on a clock the
// test moves by hand. The decoding tests pass in the retrieval time, so they can rebuild the
// expected identifiers and detail texts from the same bytes and the same instant. That shared
// instant is kRetrieved, and dates later than it count as future. Its parse result is dereferenced
// unchecked, so the literal must stay valid ISO 8601.
const Date kRetrieved = *parseIso8601("2026-01-01T00:00:00Z");

// Returns the refusal text, or "" when the request is accepted, so "" can itself be an expected
// result. An exception of another type escapes and fails the calling test.
std::string refusal(PublicIntelligenceProvider provider, std::string_view query) {
  try {
    providerEndpoint(provider, query, {});
  } catch (const SelectionError &error) {
    return error.what();
  }
  return "";
}

TEST(PublicIntelligenceEndpoint, BuildsEachConnectorsRequest) {
  // The expected addresses are assembled from a fixed head and tail, so each case spells out only
  // how its query is escaped.
  const std::string gdelt = "https://api.gdeltproject.org/api/v2/doc/doc?query=";
  const std::string gdeltTail = "&mode=artlist&format=json&maxrecords=20&timespan=1week&sort=datedesc";
  struct Case {
    const char *description;
    PublicIntelligenceProvider provider;
    std::string query;
    std::string expected;
  };
  // An & or = from the user must arrive as %26 or %3D; sent raw, "oil&mode=timelinevol" would add
  // a second mode item to the request. The 300-character case sits exactly on the limit, and its
  // partner with 301 is refused below.
  const Case cases[] = {
      {"polymarket ignores the query", PublicIntelligenceProvider::polymarket, "anything",
       "https://gamma-api.polymarket.com/markets?limit=20&active=true&closed=false&order=volume24hr&ascending=false"},
      {"plain query", PublicIntelligenceProvider::gdeltNews, "port strike", gdelt + "port%20strike" + gdeltTail},
      {"geopolitical sends the same request", PublicIntelligenceProvider::gdeltGeopolitical, "port strike",
       gdelt + "port%20strike" + gdeltTail},
      {"an item inside the query stays inside it", PublicIntelligenceProvider::gdeltNews, "oil&mode=timelinevol",
       gdelt + "oil%26mode%3Dtimelinevol" + gdeltTail},
      {"leading spaces are sent", PublicIntelligenceProvider::gdeltNews, "  tariffs", gdelt + "%20%20tariffs" + gdeltTail},
      {"non-ASCII as UTF-8 bytes", PublicIntelligenceProvider::gdeltNews, "Zürich #1",
       gdelt + "Z%C3%BCrich%20%231" + gdeltTail},
      {"300 characters are accepted", PublicIntelligenceProvider::gdeltNews, std::string(300, 'q'),
       gdelt + std::string(300, 'q') + gdeltTail},
  };
  for (const Case &c : cases)
    EXPECT_EQ(providerEndpoint(c.provider, c.query, {}), c.expected) << c.description;

  const std::string refused = "Enter a GDELT search query of at most 300 characters.";
  EXPECT_EQ(refusal(PublicIntelligenceProvider::gdeltNews, std::string(301, 'q')), refused);
  EXPECT_EQ(refusal(PublicIntelligenceProvider::gdeltNews, ""), refused);
  // Blank text counts as empty here, although the leading spaces of "  tariffs" are sent
  // unchanged: whitespace matters to the check but is not trimmed from the request.
  EXPECT_EQ(refusal(PublicIntelligenceProvider::gdeltGeopolitical, " \n\t "), refused);
  std::string accented;
  // Each pass adds a letter and a combining accent: two code points and three UTF-8 bytes, but one
  // character to a reader. The result has 300 characters in 600 code points and 900 bytes, so a
  // limit counted in either of the smaller units would refuse it.
  for (int i = 0; i < 300; ++i)
    accented += "e\u0301";
  EXPECT_EQ(refusal(PublicIntelligenceProvider::gdeltNews, accented), "") << "characters, not bytes, are counted";
}

TEST(PublicIntelligenceEndpoint, BasesComeFromTheSettingsOrigin) {
  PublicIntelligenceEndpoints endpoints;
  // Scheme, host and port survive, while the base's own path and query are dropped and replaced by
  // the connector's.
  endpoints.polymarketBase = "https://gamma.test:8443/ignored/path?x=1";
  endpoints.gdeltBase = "not a url";
  EXPECT_EQ(providerEndpoint(PublicIntelligenceProvider::polymarket, "", endpoints),
            "https://gamma.test:8443/markets?limit=20&active=true&closed=false&order=volume24hr&ascending=false");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // address begins at its path, with no scheme or host.
  EXPECT_EQ(providerEndpoint(PublicIntelligenceProvider::gdeltNews, "x", endpoints).rfind("/api/v2/doc/doc?query=x", 0), 0u)
      << "an unreadable base leaves a relative address for the download to refuse";
}

TEST(PublicIntelligenceDecoding, GammaMarketsKeepTheValidOnesAndWarnForTheRest) {
  const std::string bytes = intelFixture("gamma-markets.json");
  const PublicIntelligenceBatch batch = decodeProviderResponse(PublicIntelligenceProvider::polymarket, bytes, kRetrieved, {});
  // A market that fails its checks costs one warning and leaves its neighbours alone. Markets 501
  // and 505 become the two events, so the five markets are all accounted for.
  EXPECT_EQ(batch.warnings, (std::vector<std::string>{"Market 502: Market is not active or has no source slug.",
                                                      "Market 503: Outcome/price cardinality mismatch.",
                                                      "Market 504: Outcome price is outside zero to one."}));
  // Stops the test on a wrong count, because the lines below index into the events.
  ASSERT_EQ(batch.events.size(), 2u);
  const std::string hash = sha256Hex(bytes);
  const IntelligenceEvent &fed = batch.events[0];
  // The hash input is the market ID, the digest of the whole answer and the retrieval time, joined
  // without separators in that order. Changing the order or the time format changes every
  // identifier.
  EXPECT_EQ(fed.id, "pm-" + sha256Hex("501" + hash + "2026-01-01T00:00:00Z"));
  EXPECT_EQ(fed.vertical, IntelligenceVertical::prediction);
  EXPECT_EQ(fed.title, "Will the Fed cut rates in March 2026?");
  // Both times are the retrieval instant. The provider's own update time, 2025-12-31T18:04:11.5Z,
  // appears only in the detail text, which fits the date basis checked below.
  EXPECT_EQ(fed.occurredAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(fed.publishedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(fed.sourceURL, "https://polymarket.com/market/fed-cut-march-2026");
  EXPECT_EQ(fed.sourceName, "Polymarket Gamma");
  EXPECT_EQ(fed.measures, (std::vector<IntelligenceMeasure>{{"outcome price: Yes", 0.61, "ratio", "observed"},
                                                            {"outcome price: No", 0.39, "ratio", "observed"}}));
  EXPECT_EQ(fed.detail, "Market ID 501. Observed outcome prices are not calibrated forecasts or executable quotes. "
                        "Provider update: 2025-12-31T18:04:11.5Z; resolution date: 2026-06-30T12:00:00Z. Retrieved "
                        "2026-01-01T00:00:00Z. Response SHA-256 " + hash + ".");
  EXPECT_EQ(fed.dateBasis, "retrieval observation; publisher time not asserted");
  const IntelligenceEvent &band = batch.events[1];
  EXPECT_EQ(band.measures.size(), 3u);
  // Missing update and resolution dates do not disqualify a market; the detail says so in words.
  EXPECT_NE(band.detail.find("Provider update: not supplied; resolution date: not supplied."), std::string::npos);
  EXPECT_EQ(band.id, "pm-" + sha256Hex("505" + hash + "2026-01-01T00:00:00Z"));
}

TEST(PublicIntelligenceDecoding, GdeltArticlesKeepTheValidOnesAndWarnForTheRest) {
  const std::string bytes = intelFixture("gdelt-artlist.json");
  const PublicIntelligenceBatch batch =
      decodeProviderResponse(PublicIntelligenceProvider::gdeltGeopolitical, bytes, kRetrieved, {});
  // Rebuilds an article's identifier independently of the decoder. The seen date goes in as
  // GDELT's compact text, such as 20251231T101500Z, not in the ISO form the event shows, and the
  // leading connector name keeps the two GDELT connectors apart.
  const auto articleID = [&bytes](const std::string &url, const std::string &seen, const std::string &title) {
    return "gd-" + sha256Hex("gdeltGeopolitical" + url + seen + title + sha256Hex(bytes) + "2026-01-01T00:00:00Z");
  };
  const std::string badDate = "Missing, invalid or future GDELT observation date.";
  // The refusals differ in form. A bad date is reported without an identifier, while the plain
  // HTTP and empty-domain articles are refused with theirs, which hashes the title and seen date
  // as well as the address.
  EXPECT_EQ(batch.warnings,
            (std::vector<std::string>{
                "Article http://plain.example.com/story: Invalid or future intelligence evidence: " +
                    articleID("http://plain.example.com/story", "20251231T090000Z", "Plain HTTP story") + ".",
                "Article https://www.example.org/future: " + badDate,
                "Article https://www.example.org/odd-date: " + badDate,
                "Article https://www.example.org/empty-domain: Invalid or future intelligence evidence: " +
                    articleID("https://www.example.org/empty-domain", "20251230T120000Z", "Story with an empty domain") + ".",
            }));
  ASSERT_EQ(batch.events.size(), 2u);
  const IntelligenceEvent &strike = batch.events[0];
  EXPECT_EQ(strike.id, articleID("https://www.reuters.com/markets/port-strike-ends-2025-12-31/", "20251231T101500Z",
                                 "Port strike ends after talks"));
  EXPECT_EQ(strike.vertical, IntelligenceVertical::geopolitical);
  EXPECT_EQ(strike.occurredAt, "2025-12-31T10:15:00Z");
  EXPECT_EQ(strike.publishedAt, "2025-12-31T10:15:00Z");
  EXPECT_EQ(strike.region, "United States");
  EXPECT_EQ(strike.sourceName, "reuters.com");
  EXPECT_TRUE(strike.measures.empty());
  EXPECT_EQ(strike.detail, "GDELT index observation, not verified publisher publication time or event occurrence. "
                           "Source country identifies publisher location, not the location of the event. Language: "
                           "English. Retrieved 2026-01-01T00:00:00Z. Response SHA-256 " + sha256Hex(bytes) + ".");
  EXPECT_EQ(strike.dateBasis, "GDELT seen date; event and publisher times unknown");
  // This is the fallback source name. The article titled as having an empty domain does not
  // receive it but is refused above.
  EXPECT_EQ(batch.events[1].sourceName, "GDELT indexed publisher");
  EXPECT_EQ(batch.events[1].region, "France");
}

// Each retrieval is its own observation: the response and the second it was read are part of every identifier.
TEST(PublicIntelligenceDecoding, IdentifiersHoldTheResponseAndTheRetrievalSecond) {
  const std::string gdelt = intelFixture("gdelt-artlist.json");
  const std::string gamma = intelFixture("gamma-markets.json");
  std::string moved = gamma;
  // Swaps one price pair for another of equal length that still sums to one, so the markets stay
  // valid and only the answer's digest moves. If the fixture lost either text, find would return
  // npos and replace would throw.
  moved.replace(moved.find("0.61"), 4, "0.62");
  moved.replace(moved.find("0.39"), 4, "0.38");
  const auto ids = [](PublicIntelligenceProvider provider, const std::string &bytes, Date now) {
    std::vector<std::string> out;
    // The loop binds directly to the events member, which keeps the returned batch alive until the
    // loop ends.
    for (const IntelligenceEvent &event : decodeProviderResponse(provider, bytes, now, {}).events)
      out.push_back(event.id);
    return out;
  };
  using P = PublicIntelligenceProvider;
  // The flag holds for every record of a case. Adding 900 milliseconds still formats as 00:00:00Z
  // and keeps the identifiers, while adding 300 seconds gives 00:05:00Z and changes them all.
  struct Case {
    const char *description;
    std::vector<std::string> first;
    std::vector<std::string> second;
    bool same;
  } cases[] = {
      {"the same bytes in the same second", ids(P::gdeltNews, gdelt, kRetrieved), ids(P::gdeltNews, gdelt, kRetrieved), true},
      {"a fraction later in the same second", ids(P::gdeltNews, gdelt, kRetrieved),
       ids(P::gdeltNews, gdelt, kRetrieved + std::chrono::milliseconds(900)), true},
      {"the same bytes five minutes later", ids(P::gdeltNews, gdelt, kRetrieved),
       ids(P::gdeltNews, gdelt, kRetrieved + std::chrono::seconds(300)), false},
      {"the other connector", ids(P::gdeltNews, gdelt, kRetrieved), ids(P::gdeltGeopolitical, gdelt, kRetrieved), false},
      {"unchanged markets five minutes later", ids(P::polymarket, gamma, kRetrieved),
       ids(P::polymarket, gamma, kRetrieved + std::chrono::seconds(300)), false},
      {"another answer in the same second", ids(P::polymarket, gamma, kRetrieved), ids(P::polymarket, moved, kRetrieved),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_EQ(c.first.size(), c.second.size());
    // Two empty lists would pass the size check and leave the loop with nothing to compare.
    ASSERT_FALSE(c.first.empty());
    for (std::size_t i = 0; i < c.first.size(); ++i)
      EXPECT_EQ(c.first[i] == c.second[i], c.same) << "record " << i;
  }
}

TEST(PublicIntelligenceDecoding, WholeResponseFailures) {
  // Turns the outcome into text whose prefix names the exception type, so a refused answer, a
  // missing field and malformed JSON cannot be mistaken for one another. Success gives an empty
  // string. Each return builds a std::string because the deduced return type must agree across
  // them.
  const auto failure = [](PublicIntelligenceProvider provider, const std::string &bytes, PublicIntelligenceEndpoints endpoints = {}) {
    try {
      decodeProviderResponse(provider, bytes, kRetrieved, endpoints);
    } catch (const SelectionError &error) {
      return std::string("selection: ") + error.what();
    } catch (const JsonDecodeError &error) {
      return std::string("decoding: ") + error.what();
    } catch (const JsonSyntaxError &) {
      return std::string("syntax");
    }
    return std::string();
  };
  // One item over the bound of twenty refuses the whole answer; it is not cut down to the first
  // twenty.
  EXPECT_EQ(failure(PublicIntelligenceProvider::polymarket, intelFixture("gamma-markets-21.json")),
            "selection: Polymarket exceeded the requested twenty-market bound.");
  EXPECT_EQ(failure(PublicIntelligenceProvider::gdeltNews, intelFixture("gdelt-artlist-21.json")),
            "selection: GDELT exceeded the requested twenty-article bound.");
  EXPECT_EQ(failure(PublicIntelligenceProvider::gdeltNews, intelFixture("gdelt-no-articles.json")).rfind("decoding: ", 0), 0u);
  EXPECT_EQ(failure(PublicIntelligenceProvider::polymarket, "[{\"id\":\"9\",\"question\":\"q\",\"slug\":\"s\"}]").rfind("decoding: ", 0), 0u)
      << "a market missing its outcomes fails the whole answer";
  EXPECT_EQ(failure(PublicIntelligenceProvider::polymarket, "<html>"), "syntax");
  // The trailing space is part of the message: reasons for rejected markets are appended after it,
  // and an empty list has none.
  EXPECT_EQ(failure(PublicIntelligenceProvider::polymarket, "[]"), "selection: Provider returned no usable observations. ");

  PublicIntelligenceEndpoints badPages;
  // Without a usable page base, markets 501 and 505 fail too. With no event left, the warnings
  // become the text of the exception, joined by "; " in the order of the answer.
  badPages.marketPageBase = "::nowhere";
  const std::string gamma = intelFixture("gamma-markets.json");
  EXPECT_EQ(failure(PublicIntelligenceProvider::polymarket, gamma, badPages),
            "selection: Provider returned no usable observations. Market 501: Invalid source base URL.; Market 502: "
            "Market is not active or has no source slug.; Market 503: Outcome/price cardinality mismatch.; Market 504: "
            "Outcome price is outside zero to one.; Market 505: Invalid source base URL.");

  // Outcomes and prices are JSON arrays held inside JSON strings, hence the double escaping.
  // Market 1 has matching counts but a single outcome, market 2 repeats an outcome name, market 3
  // has a price that is not a number, and market 4 has outcomes that are not an array.
  const std::string single = "[{\"id\":\"1\",\"question\":\"q\",\"slug\":\"s\",\"outcomes\":\"[\\\"Yes\\\"]\","
                             "\"outcomePrices\":\"[\\\"1\\\"]\",\"active\":true,\"closed\":false},"
                             "{\"id\":\"2\",\"question\":\"q\",\"slug\":\"t\",\"outcomes\":\"[\\\"Yes\\\",\\\"Yes\\\"]\","
                             "\"outcomePrices\":\"[\\\"0.5\\\",\\\"0.5\\\"]\",\"active\":true,\"closed\":false},"
                             "{\"id\":\"3\",\"question\":\"q\",\"slug\":\"u\",\"outcomes\":\"[\\\"Yes\\\",\\\"No\\\"]\","
                             "\"outcomePrices\":\"[\\\"cheap\\\",\\\"0.5\\\"]\",\"active\":true,\"closed\":false},"
                             "{\"id\":\"4\",\"question\":\"q\",\"slug\":\"v\",\"outcomes\":\"Yes,No\","
                             "\"outcomePrices\":\"[]\",\"active\":true,\"closed\":false}]";
  const std::string text = failure(PublicIntelligenceProvider::polymarket, single);
  // The comparison ends at "Market 4: ", leaving the wording of the inner parse failure open.
  EXPECT_EQ(text.rfind("selection: Provider returned no usable observations. Market 1: Outcome/price cardinality "
                       "mismatch.; Market 2: Outcome/price cardinality mismatch.; Market 3: Outcome price is outside "
                       "zero to one.; Market 4: ", 0), 0u) << text;
}

TEST(PublicIntelligenceThrottleTest, SpacesConcurrentGdeltCallersAndNeverHoldsPolymarket) {
  // The clock moves only when the test advances it, so each release time is read while the clock
  // stands still; a clock that jumps on every wait would move on before a released caller noted it.
  ManualWaitingClock clock;
  PublicIntelligenceThrottle throttle(clock);
  std::mutex mutex;
  std::vector<double> released;
  // Declared after the clock, throttle, mutex and results, so the threads are joined before
  // anything they use is destroyed.
  std::vector<std::jthread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&, i] {
      // Callers 0 and 2 use the news connector and caller 1 the geopolitical one, so the spacing
      // has to be shared between both to hold.
      throttle.acquire(i % 2 ? PublicIntelligenceProvider::gdeltGeopolitical : PublicIntelligenceProvider::gdeltNews);
      const std::lock_guard lock(mutex);
      released.push_back(clock.elapsed());
    });
  // Polls until exactly this many callers have recorded a release and this many wait on the clock,
  // giving up after 10,000 tries a millisecond apart. The inner block frees the mutex before
  // sleeping, so that released callers can record their time.
  const auto releasedAndWaiting = [&](std::size_t count, std::size_t waiting) {
    for (int attempt = 0; attempt < 10'000; ++attempt) {
      {
        const std::lock_guard lock(mutex);
        if (released.size() == count && clock.waiterCount() == waiting)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  ASSERT_TRUE(releasedAndWaiting(1, 2));
  // Five seconds is one short of the spacing, so the count must not change; the next second
  // completes it.
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(releasedAndWaiting(1, 2)) << "nobody goes before the spacing has passed";
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(releasedAndWaiting(2, 1));
  // The second caller went at 6, so the third is due at 12: waiting callers leave one per
  // interval, not together when the first interval ends.
  clock.advance(std::chrono::seconds(6));
  ASSERT_TRUE(releasedAndWaiting(3, 0));
  // Clearing the vector joins the threads, after which the results can be read without the mutex.
  callers.clear();
  ASSERT_EQ(released.size(), 3u);
  EXPECT_DOUBLE_EQ(released[0], 0);
  EXPECT_GE(released[1] - released[0], 6);
  EXPECT_GE(released[2] - released[1], 6);

  const double before = clock.elapsed();
  // Nobody advances the clock during these calls, so each must return without waiting on it.
  for (int i = 0; i < 3; ++i)
    throttle.acquire(PublicIntelligenceProvider::polymarket);
  EXPECT_DOUBLE_EQ(clock.elapsed(), before) << "Polymarket requests are not spaced";
}

TEST(PublicIntelligenceThrottleTest, CancellationEndsTheWaitAndReservesNothing) {
  ManualWaitingClock clock;
  PublicIntelligenceThrottle throttle(clock);
  // Takes the slot at time 0, which makes the next GDELT caller wait until 6.
  throttle.acquire(PublicIntelligenceProvider::gdeltNews);
  CancelToken cancel;
  bool cancelled = false;
  std::jthread waiter([&] {
    try {
      throttle.acquire(PublicIntelligenceProvider::gdeltNews, &cancel);
    } catch (const TaskCancelled &) {
      cancelled = true;
    }
  });
  // Cancelling only once the thread is waiting makes this a cancellation in mid-wait, not one seen
  // on entry.
  ASSERT_TRUE(clock.awaitWaiters(1));
  cancel.cancel();
  // The join also orders the thread's write to the plain bool before the read below.
  waiter.join();
  EXPECT_TRUE(cancelled);
  // Time 6 is the slot the cancelled caller was waiting for. Had it stayed reserved, the next
  // caller would be due at 12 and could not return with the clock at 6.
  clock.advance(std::chrono::seconds(6));
  throttle.acquire(PublicIntelligenceProvider::gdeltNews);
  EXPECT_DOUBLE_EQ(clock.elapsed(), 6) << "the cancelled caller took no slot";

  CancelToken stopped;
  // Here the token is cancelled before the wait begins, and the real clock has to throw instead of
  // sitting out the hour.
  stopped.cancel();
  EXPECT_THROW(BootTimeWaitingClock().waitUntil(BootTimeWaitingClock().now() + std::chrono::hours(1), &stopped),
               TaskCancelled);
}

} // namespace
} // namespace lv
