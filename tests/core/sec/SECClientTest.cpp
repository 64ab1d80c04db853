// The SEC client: the request throttle, the ticker map and its cache, the wire request and its failures.
#include "core/sec/NativeXBRLService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/sec/TaskCancelled.hpp"
#include "tests/support/LoopbackServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lv {
namespace {

using namespace std::chrono_literals;

// Checks how a ticker becomes a ten-digit CIK and then a company facts request, and which error
// comes out when a step fails. A lookup goes through the ticker check, the cached ticker map and
// the facts route, so counting requests per route shows how far it got. The clocks are moved by
// hand, which turns cache age and request spacing into exact numbers instead of real delays. The
// wire tests replace the fake transport with curl against a loopback server, to see the headers
// and statuses that cross a real socket.
constexpr const char *kClientTickerRoute = "company_tickers.json";
constexpr const char *kClientFactsRoute = "companyfacts/CIK";
// Enough to be read as success although `units` is empty: the tests that use it look at the CIK or
// at the absence of an error, not at figures.
constexpr const char *kTinyFacts = R"({"entityName":"Tiny","facts":{"us-gaap":{"Assets":{"units":{}}}}})";

// Turns the outcome into text, so success and failure fit in one comparison. The exception type is
// lost here; tests that care about it use EXPECT_THROW or their own catch.
std::string clientErrorText(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

std::string tickerFixture() {
  return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/company_tickers__jinnn11_excerpt.json");
}

// Matches anywhere in the URL, so `part` can be a bare file name or a longer path that pins down
// one company.
std::size_t requestsTo(const FakeHttpClient &http, const std::string &part) {
  std::size_t count = 0;
  for (const HttpRequest &request : http.requests())
    count += request.url.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// A client on the fake transport, a hand-driven wall clock and a throttle whose waits pass at once.
struct ClientRig {
  FakeHttpClient http;
  ManualClock wall;
  ManualWaitingClock steady{true};
  SECRequestThrottle throttle{steady};
  // Members are built in declaration order, so the transport, the clock and the throttle must stay
  // above the service that is given them.
  NativeXBRLService service{http, wall, throttle};

  // The routes are set after the service is built. That works because building it sends nothing.
  explicit ClientRig(const std::string &tickerMap) {
    http.route(kClientTickerRoute, 200, tickerMap);
    http.route(kClientFactsRoute, 200, kTinyFacts);
  }
  // Runs a whole `financials` call, so a successful lookup also sends a facts request, while the
  // ticker map may come from the cache.
  std::string cikOf(const std::string &ticker) { return service.financials(ticker, "10-K", 1, std::nullopt).cik; }
};

TEST(SECRequestThrottle, SpacesSimultaneousStartsAFifthOfASecondApart) {
  ManualWaitingClock clock;
  SECRequestThrottle throttle(clock);
  std::mutex mutex;
  std::vector<double> starts;
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&] {
      // Acquire before taking the mutex. A caller blocked here while holding it would keep the
      // others from recording their start and the poll below from reading the vector.
      throttle.acquire(nullptr);
      const std::lock_guard lock(mutex);
      starts.push_back(clock.elapsed());
    });
  // The clock may move only when both numbers match: a recorded start has already read its time,
  // and a counted waiter is already blocked. Moving it sooner could make the first caller record
  // 0.2 instead of 0.0. Gives up after 5000 sleeps of a millisecond.
  const auto startedAndWaiting = [&](std::size_t started, std::size_t waiting) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
      {
        // The inner scope releases the mutex before the sleep, so callers can record their start
        // between two polls.
        const std::lock_guard lock(mutex);
        if (starts.size() == started && clock.waiterCount() == waiting)
          return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  // One start at once; the other two wait for the next slot, then one of them for the one after.
  ASSERT_TRUE(startedAndWaiting(1, 2));
  clock.advance(0.2s);
  ASSERT_TRUE(startedAndWaiting(2, 1));
  clock.advance(0.2s);
  for (auto &caller : callers)
    caller.join();
  // Starts are stored in the order they happened, not by thread, so it does not matter which
  // caller got which slot. After the joins the vector can be read without the mutex.
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_DOUBLE_EQ(starts[0], 0.0);
  EXPECT_NEAR(starts[1], 0.2, 1e-9);
  EXPECT_NEAR(starts[2], 0.4, 1e-9);
}

TEST(SECRequestThrottle, ACancelledWaiterTakesNoSlot) {
  ManualWaitingClock clock;
  SECRequestThrottle throttle(clock);
  // Takes the slot at time 0, so the next caller has to wait until 0.2.
  throttle.acquire(nullptr);

  CancelToken cancel;
  std::atomic<bool> cancelled{false};
  std::thread waiter([&] {
    try {
      throttle.acquire(&cancel);
    } catch (const TaskCancelled &) {
      cancelled = true;
    }
  });
  // Without this the cancel could arrive before the thread asks, and the test would exercise the
  // already-cancelled path instead of waking a blocked waiter.
  ASSERT_TRUE(clock.awaitWaiters(1));
  cancel.cancel();
  // The clock has not moved, so this join returns only if the cancel itself wakes the waiter.
  waiter.join();
  EXPECT_TRUE(cancelled);

  // The next caller gets the slot the cancelled one gave up, not the one after it.
  clock.advance(0.2s);
  // Had the cancelled waiter kept its slot at 0.2, this call would have to wait for 0.4 and block,
  // since nothing else moves the clock.
  throttle.acquire(nullptr);
  EXPECT_NEAR(clock.elapsed(), 0.2, 1e-9);
  EXPECT_EQ(clock.waiterCount(), 0u);

  CancelToken early;
  early.cancel();
  EXPECT_THROW(throttle.acquire(&early), TaskCancelled) << "cancelled before it asks, even with a slot free";
}

// One CIK under two tickers, as for GOOG and GOOGL, is no conflict. Case is folded but punctuation
// is not: `brk-b` is found, while `BRK.B` passes the ticker check and then has no entry.
TEST(NativeXBRLService, ResolvesTheRecordedTickerMap) {
  ClientRig rig(tickerFixture());
  EXPECT_EQ(rig.cikOf("AAPL"), "0000320193");
  EXPECT_EQ(rig.cikOf("GOOG"), "0001652044");
  EXPECT_EQ(rig.cikOf("GOOGL"), "0001652044");
  EXPECT_EQ(rig.cikOf("brk-b"), "0001067983");
  EXPECT_EQ(clientErrorText([&] { rig.cikOf("BRK.B"); }), "SEC EDGAR has no CIK for BRK.B.");
  EXPECT_EQ(requestsTo(rig.http, kClientTickerRoute), 1u) << "the map is cached across lookups and misses";
  EXPECT_EQ(requestsTo(rig.http, "/api/xbrl/companyfacts/CIK0000320193.json"), 1u);
}

TEST(NativeXBRLService, SetsAsideATickerListedUnderTwoCompanies) {
  // After case folding, ABC has CIKs 1 and 2 and is in conflict, while SAME has 7 twice and counts
  // as one entry. XYZ is listed in lower case and must still be found.
  ClientRig rig(R"({"0":{"cik_str":1,"ticker":"ABC"},"1":{"cik_str":2,"ticker":"abc"},)"
                R"("2":{"cik_str":7,"ticker":"SAME"},"3":{"cik_str":7,"ticker":"same"},"4":{"cik_str":1234,"ticker":"xyz"}})");
  EXPECT_EQ(clientErrorText([&] { rig.cikOf("ABC"); }), "SEC ticker map contains conflicting CIKs for ABC.");
  EXPECT_EQ(rig.cikOf("SAME"), "0000000007");
  EXPECT_EQ(rig.cikOf("XYZ"), "0000001234");
  // Asked again after other lookups: the cached map has to remember the conflict, not merely
  // report it while loading.
  EXPECT_EQ(clientErrorText([&] { rig.cikOf("ABC"); }), "SEC ticker map contains conflicting CIKs for ABC.");
  EXPECT_EQ(requestsTo(rig.http, kClientTickerRoute), 1u) << "a conflict does not refuse the map";
}

TEST(NativeXBRLService, ReloadsTheMapOnlyWhenOlderThanADay) {
  ClientRig rig(R"({"0":{"cik_str":1234,"ticker":"ABC"}})");
  EXPECT_EQ(rig.cikOf("ABC"), "0000001234");

  rig.wall.advance(600s);
  // A miss on a fresh map is final: it neither reloads the map nor renews its age.
  EXPECT_EQ(clientErrorText([&] { rig.cikOf("XYZ"); }), "SEC EDGAR has no CIK for XYZ.");
  // Brings the age to 600 + 85'800 = 86'400 seconds, the last second at which the map still counts
  // as fresh.
  rig.wall.advance(86'400s - 600s);
  EXPECT_EQ(rig.cikOf("ABC"), "0000001234");
  EXPECT_EQ(requestsTo(rig.http, kClientTickerRoute), 1u) << "a map exactly a day old is fresh";

  rig.wall.advance(1s);
  // The new map adds XYZ, so finding it proves that the reloaded content is used and not just
  // requested.
  rig.http.route(kClientTickerRoute, 200, R"({"0":{"cik_str":1234,"ticker":"ABC"},"1":{"cik_str":99,"ticker":"XYZ"}})");
  EXPECT_EQ(rig.cikOf("XYZ"), "0000000099");
  EXPECT_EQ(requestsTo(rig.http, kClientTickerRoute), 2u);

  // A failed reload never falls back on the stale map, and the next lookup tries again.
  rig.wall.advance(86'401s);
  rig.http.route(kClientTickerRoute, 503, "busy");
  EXPECT_EQ(clientErrorText([&] { rig.cikOf("ABC"); }), "SEC EDGAR returned HTTP 503.");
  EXPECT_EQ(clientErrorText([&] { rig.cikOf("ABC"); }), "SEC EDGAR returned HTTP 503.");
  // Two successful loads and two failed ones: a failure is not cached, so both of the last lookups
  // sent a request.
  EXPECT_EQ(requestsTo(rig.http, kClientTickerRoute), 4u);
}

TEST(NativeXBRLService, RefusesMalformedTickerMapsWhole) {
  struct Case {
    const char *description;
    const char *body;
    const char *error;
  };
  // The path in the message is the entry's key and then the field, so `1.cik_str` points into the
  // second entry. Eleven digits are refused because a CIK is padded to ten.
  const Case cases[] = {
      {"no CIK", R"({"0":{"cik_str":1,"ticker":"A"},"1":{"ticker":"B"}})", "SEC EDGAR (www.sec.gov): expected value at 1.cik_str"},
      {"CIK as text", R"({"0":{"cik_str":"1","ticker":"A"}})", "SEC EDGAR (www.sec.gov): expected integer at 0.cik_str"},
      {"negative CIK", R"({"0":{"cik_str":-1,"ticker":"A"}})", "SEC EDGAR (www.sec.gov): expected integer in range at 0.cik_str"},
      {"eleven-digit CIK", R"({"0":{"cik_str":12345678901,"ticker":"A"}})",
       "SEC EDGAR (www.sec.gov): expected CIK number of at most ten digits at 0.cik_str"},
      {"ticker as number", R"({"0":{"cik_str":1,"ticker":5}})", "SEC EDGAR (www.sec.gov): expected string at 0.ticker"},
      {"entry not an object", R"({"0":[1]})", "SEC EDGAR (www.sec.gov): expected object at 0"},
      {"not JSON", "<html>", "SEC EDGAR (www.sec.gov): The data is not valid JSON (byte 1)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ClientRig rig(c.body);
    // Asks for `A`, which is well formed in the first case; the faulty entry for `B` still makes
    // the lookup fail.
    EXPECT_EQ(clientErrorText([&] { rig.cikOf("A"); }), c.error);
  }
}

TEST(NativeXBRLService, ChecksTheTickerBeforeAnyRequest) {
  struct Case {
    const char *input;
    const char *normalised;   // nullptr: refused
  };
  // The length limit lies between the twelve letters that pass and the thirteen that do not. Outer
  // white space is trimmed, but a space inside is refused, and so is a letter outside ASCII.
  const Case cases[] = {
      {" aapl\n", "AAPL"}, {"BRK.B", "BRK.B"}, {"bf-b", "BF-B"}, {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
      {"^GSPC", nullptr},  {"", nullptr},      {" \t", nullptr},  {"ABCDEFGHIJKLM", nullptr},
      {"AB C", nullptr},   {"É", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    if (c.normalised != nullptr) {
      EXPECT_EQ(NativeXBRLService::normalizedTicker(c.input), c.normalised);
      continue;
    }
    // Refused input goes through the full client with a working map, so a ticker that slipped past
    // the check would show up as a request.
    ClientRig rig(tickerFixture());
    EXPECT_EQ(clientErrorText([&] { rig.service.financials(c.input, "10-K", 4, std::nullopt); }),
              "Enter a valid ticker for SEC EDGAR.");
    EXPECT_EQ(rig.http.requestCount(), 0u);
  }
}

TEST(NativeXBRLService, CancellationAndTransportFailuresStayApart) {
  ClientRig rig(tickerFixture());
  CancelToken cancel;
  cancel.cancel();
  // A token cancelled beforehand stops the call ahead of the ticker map request too, hence the
  // zero count.
  EXPECT_THROW(rig.service.financials("AAPL", "10-K", 4, std::nullopt, &cancel), TaskCancelled);
  EXPECT_EQ(rig.http.requestCount(), 0u);

  // The cancelled call loaded no map, so the next one must request it and meets this failure.
  rig.http.fail(kClientTickerRoute, HttpFailure::connectionLost);
  try {
    rig.service.financials("AAPL", "10-K", 4, std::nullopt);
    // Without this line a call that throws nothing would skip the handler and the test would pass.
    ADD_FAILURE() << "no error";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::connectionLost);
  }
}

TEST(NativeXBRLService, EndpointsComeFromTheSettings) {
  UserDefaults defaults;
  SECEndpoints standard = SECEndpoints::fromSettings(defaults);
  EXPECT_EQ(standard.tickerMapURL, "https://www.sec.gov/files/company_tickers.json");
  EXPECT_EQ(standard.factsBaseURL, "https://data.sec.gov/api/xbrl/companyfacts");
  EXPECT_EQ(standard.contactEmail, kDefaultSecContactEmail);

  // A port is accepted as part of the host and carried into the URL.
  defaults.set(kSecMainHostDefaultsKey, std::string("edgar.example:8443"));
  // Holds a path and a query, so the standard data host is kept, while the other two settings
  // still take effect.
  defaults.set(kSecDataHostDefaultsKey, std::string("evil.example/steal?x="));
  defaults.set(kSecContactEmailDefaultsKey, std::string(" me@example.org "));
  const SECEndpoints configured = SECEndpoints::fromSettings(defaults);
  EXPECT_EQ(configured.tickerMapURL, "https://edgar.example:8443/files/company_tickers.json");
  EXPECT_EQ(configured.factsBaseURL, "https://data.sec.gov/api/xbrl/companyfacts") << "not a plain host";
  EXPECT_EQ(configured.contactEmail, "me@example.org");
}

// GoogleTest builds the fixture anew for each test, so routes and recorded requests do not carry
// over. The steady clock lets throttle waits pass at once.
class SECWireTest : public ::testing::Test {
protected:
  LoopbackServer server;
  CurlHttpClient client{true};
  ManualClock wall;
  ManualWaitingClock steady{true};
  SECRequestThrottle throttle{steady};

  // Each call gives a service with an empty map cache, on the shared client and throttle.
  NativeXBRLService serviceOnServer() {
    SECEndpoints endpoints{server.url("/files/company_tickers.json"), server.url("/api/xbrl/companyfacts"),
                           "desk@example.net"};
    return NativeXBRLService(client, wall, throttle, endpoints);
  }
};

TEST_F(SECWireTest, SendsTheContactUserAgentAndMapsStatuses) {
  struct Case {
    int status;
    const char *body;
    const char *error;   // nullptr: success
  };
  // 299 and 300 mark the edge of success. The 300 case has a valid body, so the status alone
  // decides.
  const Case cases[] = {
      {200, kTinyFacts, nullptr},
      {299, kTinyFacts, nullptr},
      {300, kTinyFacts, "SEC EDGAR returned HTTP 300."},
      {403, "denied", "SEC EDGAR returned HTTP 403."},
      {503, "busy", "SEC EDGAR returned HTTP 503."},
  };
  server.on("/files/company_tickers.json", LoopbackReply::text(200, R"({"0":{"cik_str":1234,"ticker":"ABC"}})"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    server.on("/api/xbrl/companyfacts/CIK0000001234.json", LoopbackReply::text(c.status, c.body));
    NativeXBRLService service = serviceOnServer();
    const std::string outcome = clientErrorText([&] { service.financials("abc", "10-K", 4, std::nullopt); });
    EXPECT_EQ(outcome, c.error == nullptr ? "no error" : c.error);
  }
  // Covers the ticker map requests as well as the facts requests; both must carry the same
  // headers.
  for (const LoopbackRequest &request : server.requests()) {
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("user-agent"), "Lumbrevault research desk@example.net");
    EXPECT_EQ(request.header("accept"), "application/json");
  }
}

TEST_F(SECWireTest, ASuccessfulAnswerThatIsNotJSONFailsNamingTheService) {
  server.on("/files/company_tickers.json", LoopbackReply::text(200, R"({"0":{"cik_str":1234,"ticker":"ABC"}})"));
  server.on("/api/xbrl/companyfacts/CIK0000001234.json", LoopbackReply::text(200, "<html>maintenance</html>"));
  NativeXBRLService service = serviceOnServer();
  // The name in brackets is the host of the endpoint in use, without its port. Byte 1 is the `<`.
  EXPECT_EQ(clientErrorText([&] { service.financials("ABC", "10-K", 4, std::nullopt); }),
            "SEC EDGAR (127.0.0.1): The data is not valid JSON (byte 1).");
}

} // namespace
} // namespace lv
