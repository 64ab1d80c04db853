// The curl client against a loopback server on 127.0.0.1, and the scripted fake client.
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Http.hpp"
#include "tests/support/LoopbackServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lv {
namespace {

using namespace std::chrono_literals;

// Drives the HTTP clients through their common interface and checks the answers, the failures and
// what went over the wire. Requests start here with a five-second time-out, go through send or
// stream, and reach either a LoopbackServer with scripted replies or the routes of a
// FakeHttpClient. Failures arrive as HttpError exceptions, which failureOf turns into a value for
// expectFailure, while streamed gathers the pieces of a streamed answer. The curl tests get a
// fresh server and client each, so the server's request log starts empty and can prove that
// nothing was sent.
HttpRequest getRequest(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = 5s;
  return request;
}

// The transport failure a request ends in, or nothing when an answer arrived.
std::optional<HttpError> failureOf(HttpClient &client, const HttpRequest &request, const CancelToken *cancel = nullptr) {
  try {
    // The answer itself is dropped. Exceptions of other types are not caught here, so they still
    // fail the test.
    client.send(request, cancel);
    return std::nullopt;
  } catch (const HttpError &error) {
    return error;
  }
}

// Compares the kind of failure and the exact message; the technical detail is only printed to
// explain a mismatch. The ASSERT stops this helper before it reads an empty optional, but the
// calling test goes on.
void expectFailure(const std::optional<HttpError> &error, HttpFailure failure, const std::string &message) {
  ASSERT_TRUE(error.has_value()) << "an answer arrived";
  EXPECT_EQ(error->failure, failure) << error->detail;
  EXPECT_EQ(std::string(error->what()), message);
}

// The client is declared after the server and is therefore destroyed first, while the server it
// talked to still exists.
class CurlHttpClientTest : public ::testing::Test {
protected:
  LoopbackServer server;
  CurlHttpClient client{true};
};

// An error status is an ordinary answer, not a failure: 404 and 500 come back from send with their
// bodies. Header names are stored in lower case, and when a name repeats the last value wins.
TEST_F(CurlHttpClientTest, StatusHeadersAndBodyPassThrough) {
  struct Case {
    const char *description;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"success", 200, "hello"},
      {"client error", 404, "{\"error\":\"missing\"}"},
      {"server error", 500, "boom"},
      {"empty body", 200, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Status and body length together keep the paths distinct, since two rows answer 200:
    // /status/200/5 and /status/200/0.
    const std::string path = "/status/" + std::to_string(c.status) + "/" + std::to_string(c.body.size());
    LoopbackReply reply = LoopbackReply::text(c.status, c.body);
    reply.headers.push_back({"X-Request-Id", "req-" + std::to_string(c.status)});
    // The same name in two spellings must end up as one entry.
    reply.headers.push_back({"X-Repeated", "first"});
    reply.headers.push_back({"x-repeated", "last"});
    server.on(path, reply);

    // The route was registered without the query, so the server matches on the path alone, while
    // the final URL must keep the query.
    const HttpResponse response = client.send(getRequest(server.url(path + "?q=1")));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("x-request-id"), "req-" + std::to_string(c.status));
    EXPECT_EQ(response.header("x-repeated"), "last");
    EXPECT_EQ(response.header("content-type"), "text/plain");
    EXPECT_EQ(response.header("X-Request-Id"), "") << "look-ups take lower-case names";
    EXPECT_EQ(response.finalUrl, server.url(path + "?q=1"));
  }
}

// Checks the request as the server received it. The length tells an empty POST body, sent as 0,
// from a GET or DELETE without a body, which carries no Content-Length at all.
TEST_F(CurlHttpClientTest, MethodBodyAndHeadersReachTheServer) {
  struct Case {
    const char *description;
    std::string method;
    std::string body;
    std::string contentLength; // as the server saw it
  };
  const Case cases[] = {
      {"post with a JSON body", "POST", R"({"model":"m","n":1})", "19"},
      {"post with an empty body", "POST", "", "0"},
      {"put", "PUT", "payload", "7"},
      {"delete without a body", "DELETE", "", ""},
      {"get", "GET", "", ""},
      {"large post body", "POST", std::string(300'000, 'b'), "300000"},
  };
  server.on("/echo", [](const LoopbackRequest &request) { return LoopbackReply::text(201, request.method); });
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The escaped space must arrive exactly as written, neither decoded nor escaped a second time.
    HttpRequest request = getRequest(server.url("/echo?x=%20y"));
    request.method = c.method;
    request.body = c.body;
    // The empty value is the delicate one: libcurl takes a header line with nothing after the
    // colon as an order to remove that header, so sending it needs a special form.
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test"}, {"X-Empty", ""}};

    const HttpResponse response = client.send(request);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, c.method);
    const LoopbackRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, "/echo?x=%20y");
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.header("content-length"), c.contentLength);
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("authorization"), "Bearer sk-test");
    // Counting is needed because a look-up returns an empty string for an absent header as well.
    EXPECT_TRUE(seen.headers.count("x-empty")) << "a header with an empty value is still sent";
    // libcurl can add Expect: 100-continue to large uploads on its own, which makes it wait for
    // the server before sending the body. No request here may carry it, including the 300,000-byte
    // one.
    EXPECT_EQ(seen.header("expect"), "");
  }
}

// Covers where a redirect may lead, how many are followed and what counts as one. The refused
// targets produce a failure instead of the redirect answer itself, so a caller cannot mistake a
// 302 for the result.
TEST_F(CurlHttpClientTest, RedirectsAreFollowedOnlyWhereAllowed) {
  server.on("/target", LoopbackReply::text(200, "arrived"));
  server.on("/relative", LoopbackReply::redirect("/target"));
  server.on("/absolute", LoopbackReply::redirect(server.url("/target"), 301));
  server.on("/foreign-http", LoopbackReply::redirect("http://example.com/target"));
  server.on("/other-scheme", LoopbackReply::redirect("ftp://127.0.0.1/target"));
  server.on("/to-https", LoopbackReply::redirect("https://127.0.0.1:" + std::to_string(server.port()) + "/target"));
  server.on("/no-location", LoopbackReply::text(302, "stay"));
  // Each hop lowers the number in the query by one until it reaches zero, so left=5 takes exactly
  // five redirects and left=6 needs a sixth, one past the limit.
  server.on("/chain", [](const LoopbackRequest &request) {
    const int left = std::stoi(request.target.substr(request.target.find('=') + 1));
    if (left == 0)
      return LoopbackReply::text(200, "end of chain");
    return LoopbackReply::redirect("/chain?left=" + std::to_string(left - 1), 307);
  });

  struct Case {
    const char *description;
    std::string path;
    // Decides how the row is read: when set, expected is the failure's message and the last two
    // fields are unused; when empty, expected is the body of the final answer.
    std::optional<HttpFailure> failure;
    std::string expected; // the body, or the failure's message
    std::string finalPath = {};
    int status = 200;
  };
  const Case cases[] = {
      {"relative location on the loopback host", "/relative", std::nullopt, "arrived", "/target"},
      {"absolute http location on the loopback host", "/absolute", std::nullopt, "arrived", "/target"},
      {"http on another host is refused", "/foreign-http", HttpFailure::insecureRedirect,
       "Redirects are only followed to https."},
      {"another scheme is refused", "/other-scheme", HttpFailure::insecureRedirect,
       "Redirects are only followed to https."},
      // The server speaks plain HTTP, so a followed https hop fails the handshake.
      {"https is followed", "/to-https", HttpFailure::tls,
       "An SSL error has occurred and a secure connection to the server cannot be made."},
      {"five redirects are followed", "/chain?left=5", std::nullopt, "end of chain", "/chain?left=0"},
      {"a sixth redirect is refused", "/chain?left=6", HttpFailure::other, "too many HTTP redirects"},
      {"a redirect status without a location is the answer", "/no-location", std::nullopt, "stay", "/no-location",
       302},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const HttpRequest request = getRequest(server.url(c.path));
    if (c.failure) {
      expectFailure(failureOf(client, request), *c.failure, c.expected);
      continue;
    }
    const HttpResponse response = client.send(request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.expected);
    // The final URL names the hop that answered, not the address first asked for.
    EXPECT_EQ(response.finalUrl, server.url(c.finalPath));
  }
}

// Refusal happens before any connection, for both kinds of client, and gives the same message
// whether the address is unreadable, has another scheme or is plain http to a host that is not
// allowed.
TEST_F(CurlHttpClientTest, RefusesAddressesItMayNotSendTo) {
  CurlHttpClient httpsOnly;
  struct Case {
    const char *description;
    // A reference, so that one table can cover both the https-only client and the fixture's
    // loopback client.
    HttpClient &client;
    std::string url;
  };
  const Case cases[] = {
      {"plain http without loopback mode", httpsOnly, server.url("/target")},
      {"plain http to another host in loopback mode", client, "http://example.com/target"},
      {"not a URL", client, "127.0.0.1 target"},
      {"another scheme", client, "file:///etc/passwd"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    expectFailure(failureOf(c.client, getRequest(c.url)), HttpFailure::other, "unsupported URL");
  }
  // The log proves that the first row was stopped on the client's side, although the server was
  // there to answer it.
  EXPECT_TRUE(server.requests().empty());
}

// After a POST, 301, 302 and 303 continue as a GET without a body, while 307 and 308 repeat the
// method and body unchanged. The landing route answers with the method it saw, and the server's
// log supplies the rest.
TEST_F(CurlHttpClientTest, RedirectStatusDecidesTheNextMethod) {
  server.on("/landing", [](const LoopbackRequest &request) { return LoopbackReply::text(200, request.method); });
  struct Case {
    const char *description;
    int status;
    std::string method; // at the landing
    std::string body;   // at the landing
  };
  const Case cases[] = {
      {"303 continues as GET", 303, "GET", ""},
      {"302 after POST continues as GET", 302, "GET", ""},
      {"301 after POST continues as GET", 301, "GET", ""},
      {"307 keeps the method and body", 307, "POST", "form=1"},
      {"308 keeps the method and body", 308, "POST", "form=1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::string path = "/moved/" + std::to_string(c.status);
    server.on(path, LoopbackReply::redirect("/landing", c.status));
    HttpRequest request = getRequest(server.url(path));
    request.method = "POST";
    request.body = "form=1";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};

    EXPECT_EQ(client.send(request).body, c.method);
    const LoopbackRequest landing = server.requests().back();
    EXPECT_EQ(landing.path, "/landing");
    EXPECT_EQ(landing.method, c.method);
    EXPECT_EQ(landing.body, c.body);
    // Content-Type describes the body, so it must disappear when the body does and stay when the
    // body is sent again.
    EXPECT_EQ(landing.headers.count("content-type"), c.body.empty() ? 0u : 1u);
  }
}

// Credentials may follow a redirect only within the same scheme, host and port. Authorization and
// Cookie are withheld without being marked; other headers are withheld only when the request lists
// them, and X-Trace crosses over untouched.
TEST_F(CurlHttpClientTest, CredentialsStayWithTheirOrigin) {
  // A second server on the same host differs only by its port, which isolates the port as part of
  // the origin.
  LoopbackServer other;
  other.on("/landing", LoopbackReply::text(200, "other"));
  server.on("/landing", LoopbackReply::text(200, "same"));
  server.on("/to-other", LoopbackReply::redirect(other.url("/landing")));
  server.on("/to-same", LoopbackReply::redirect("/landing"));
  struct Case {
    const char *description;
    std::string path;
    LoopbackServer &landingServer;
    bool keepsCredentials;
  };
  const Case cases[] = {
      {"another port is another origin", "/to-other", other, false},
      {"the same origin keeps them", "/to-same", server, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    HttpRequest request = getRequest(server.url(c.path));
    request.headers = {{"Authorization", "Bearer sk-secret"}, {"Cookie", "session=1"}, {"X-Trace", "t-1"}, {"X-Api-Key", "k-secret"}};
    // Written in lower case while the header is sent as X-Api-Key, so the match must ignore case.
    request.credentialHeaders = {"x-api-key"};
    client.send(request);
    const LoopbackRequest landing = c.landingServer.requests().back();
    EXPECT_EQ(landing.path, "/landing");
    EXPECT_EQ(landing.header("x-trace"), "t-1");
    EXPECT_EQ(landing.header("x-api-key"), c.keepsCredentials ? "k-secret" : "") << "a marked header is a credential";
    EXPECT_EQ(landing.header("authorization"), c.keepsCredentials ? "Bearer sk-secret" : "");
    EXPECT_EQ(landing.header("cookie"), c.keepsCredentials ? "session=1" : "");
  }
}

// Streams a request, collecting the pieces and the heads the check saw.
struct StreamedAnswer {
  HttpResponse response;
  std::string body;
  // A list and not a single value, so that a check called twice, or called for a redirect hop,
  // would show up as an extra entry.
  std::vector<int> headStatuses;
  std::string contentRange;
  std::string headUrl;
};

// Works with either client. The sink and the head check both write into answer by reference during
// the call, and the response is assigned once the stream has ended.
StreamedAnswer streamed(HttpClient &client, const HttpRequest &request) {
  StreamedAnswer answer;
  const HttpHeadCheck head = [&](const HttpResponse &seen) {
    // Holds for each call of the check: a piece that reached the sink earlier would already be in
    // the body.
    EXPECT_TRUE(answer.body.empty()) << "the head comes before the body";
    answer.headStatuses.push_back(seen.status);
    answer.contentRange = seen.header("content-range");
    answer.headUrl = seen.finalUrl;
  };
  answer.response = client.stream(request, [&](std::string_view piece) { answer.body.append(piece); }, nullptr, &head);
  return answer;
}

// Successful bodies go to the sink and leave the response's own body empty. An error body takes
// the other way: it is kept in the response, cut to kHttpErrorBodyCap, and neither the sink nor
// the head check sees it.
TEST_F(CurlHttpClientTest, StreamedAnswersShowTheirHeadFirstAndKeepErrorsSmall) {
  // 4,000 bytes match the range announced below, 1000 to 4999 with both ends included.
  const std::string part(4'000, 'p');
  LoopbackReply partial = LoopbackReply::text(206, part);
  partial.headers.push_back({"Content-Range", "bytes 1000-4999/5000"});
  server.on("/partial", partial);
  server.on("/empty", LoopbackReply::text(200, ""));
  server.on("/huge-error", LoopbackReply::text(500, std::string(3u << 20, 'e')));
  server.on("/to-partial", LoopbackReply::redirect("/partial"));
  struct Case {
    const char *description;
    std::string path;
    int status;
    std::size_t bodyBytes;     // what reached the sink
    std::size_t keptBytes;     // what the response keeps
    std::vector<int> heads;
  };
  const Case cases[] = {
      {"a partial answer", "/partial", 206, part.size(), 0, {206}},
      {"a partial answer after a redirect", "/to-partial", 206, part.size(), 0, {206}},
      {"an empty body still shows its head", "/empty", 200, 0, 0, {200}},
      {"an error body is cut at its own cap", "/huge-error", 500, 0, kHttpErrorBodyCap, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    HttpRequest request = getRequest(server.url(c.path));
    // Far above the 3 MiB error body, so the request's own cap cannot be what cuts it.
    request.bodyCap = 512u << 20;
    const StreamedAnswer answer = streamed(client, request);
    EXPECT_EQ(answer.response.status, c.status);
    EXPECT_EQ(answer.body.size(), c.bodyBytes);
    EXPECT_EQ(answer.response.body.size(), c.keptBytes);
    // For the redirected row the list holds only 206, which shows that the redirect's head was not
    // passed on.
    EXPECT_EQ(answer.headStatuses, c.heads);
    if (c.status == 206) {
      EXPECT_EQ(answer.contentRange, "bytes 1000-4999/5000");
      EXPECT_EQ(answer.headUrl, server.url("/partial")) << "the head names the hop it came from";
    }
  }

  // A head check that throws ends the transfer before any byte reaches the sink.
  std::string body;
  // This is how a caller can turn down an answer, such as one with the wrong range, after seeing
  // only its status and headers.
  const HttpHeadCheck refuse = [](const HttpResponse &) { throw std::runtime_error("not this range"); };
  EXPECT_THROW(client.stream(getRequest(server.url("/partial")), [&](std::string_view piece) { body.append(piece); }, nullptr, &refuse),
               std::runtime_error);
  EXPECT_EQ(body, "");
}

// With wholeTransferDeadline off, a long download may outlast the time-out as long as bytes keep
// coming; only a silence longer than stallTimeout ends it.
TEST_F(CurlHttpClientTest, StreamsEndOnlyWhenTheyStall) {
  const std::string bytes(2'000, 'b');
  // Slower than the request's time-out allows in total, but never still for long.
  LoopbackReply slow = LoopbackReply::text(200, bytes);
  slow.pauseAfter = 500;
  // A 700 ms pause is longer than the 300 ms time-out but shorter than the one-second stall limit,
  // so this download must finish with all 2,000 bytes.
  slow.bodyPause = 700ms;
  // Nothing after the head: curl's speed is an average over a few seconds, so a burst before a
  // stall would hold it up for that long.
  LoopbackReply stalled = slow;
  stalled.pauseAfter = 0;
  // Longer than the five seconds allowed at the end of the test, so a client that merely waited
  // for the server to resume would fail.
  stalled.bodyPause = 6s;
  server.on("/slow", slow);
  server.on("/stalled", stalled);

  HttpRequest request = getRequest(server.url("/slow"));
  request.timeout = 300ms;
  request.wholeTransferDeadline = false;
  request.stallTimeout = 1s;
  EXPECT_EQ(streamed(client, request).body, bytes);

  request.url = server.url("/stalled");
  const auto started = std::chrono::steady_clock::now();
  try {
    streamed(client, request);
    ADD_FAILURE() << "a stalled download went on";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::timeout) << error.detail;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// The counterpart of the stall test: here the time-out does cover the whole transfer, and a steady
// trickle must not extend it. At two bytes a second the 1,000 bytes need 500 seconds.
TEST_F(CurlHttpClientTest, ABodyDrippingTwoBytesASecondEndsByTheRequestsDeadline) {
  // Fast enough for any stall limit, far too slow to finish: 1,000 bytes take over eight minutes.
  LoopbackReply drip = LoopbackReply::text(200, std::string(1'000, 'd'));
  drip.dripEvery = 1s;
  server.on("/drip", drip);
  server.on("/to-drip", LoopbackReply::redirect("/drip"));
  struct Case {
    const char *description;
    const char *path;
    bool streamed;
  };
  const Case cases[] = {
      {"a plain request", "/drip", false},
      {"a streamed request", "/drip", true},
      {"a streamed request after a redirect", "/to-drip", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    HttpRequest request = getRequest(server.url(c.path));
    request.timeout = 1500ms;
    // Set well beyond the deadline, so the stall limit cannot be what ends the request.
    request.stallTimeout = 60s;
    const auto started = std::chrono::steady_clock::now();
    // Kept outside the try block because failureOf only covers send, and two of the rows stream.
    std::optional<HttpError> failure;
    try {
      if (c.streamed)
        streamed(client, request);
      else
        client.send(request);
    } catch (const HttpError &error) {
      failure = error;
    }
    expectFailure(failure, HttpFailure::timeout, "The request timed out.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "ended long after its 1.5 s deadline";
  }
}

// The cap is inclusive: 200,000 bytes pass with a cap of 200,000 and fail with 199,999. Both ways
// of sending a body are covered because they are caught at different moments.
TEST_F(CurlHttpClientTest, BodyCapIsEnforcedWhileReading) {
  const std::string big(200'000, 'x');
  LoopbackReply chunked = LoopbackReply::text(200, big);
  // A chunked answer does not announce its total length, so the client can notice the excess only
  // by counting while it reads.
  chunked.chunked = true;
  server.on("/declared", LoopbackReply::text(200, big));
  server.on("/chunked", chunked);
  struct Case {
    const char *description;
    std::string path;
    std::size_t cap;
    bool fits;
  };
  const Case cases[] = {
      {"declared length over the cap", "/declared", 1'000, false},
      {"chunked body over the cap", "/chunked", 1'000, false},
      {"chunked body one byte over the cap", "/chunked", big.size() - 1, false},
      {"chunked body exactly at the cap", "/chunked", big.size(), true},
      {"declared body exactly at the cap", "/declared", big.size(), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    HttpRequest request = getRequest(server.url(c.path));
    request.bodyCap = c.cap;
    if (!c.fits) {
      const auto error = failureOf(client, request);
      expectFailure(error, HttpFailure::bodyTooLarge, "The response exceeded the allowed size.");
      // Only a declared length is refused before the body.
      if (error) {
        // The flag tells a caller that the length in the headers was already too large, as opposed
        // to a limit crossed partway through the body.
        EXPECT_EQ(error->announced, c.path == "/declared");
      }
      continue;
    }
    EXPECT_EQ(client.send(request).body, big);
  }
}

// The time-out is one budget for all hops and does not start again at each redirect.
TEST_F(CurlHttpClientTest, TimeOutCoversTheWholeRequest) {
  LoopbackReply slow = LoopbackReply::text(200, "late");
  slow.delay = 5s;
  server.on("/slow", slow);
  // Each hop is quicker than the time-out; together they are not.
  LoopbackReply hop = LoopbackReply::redirect("/hop");
  // This route redirects to itself. With 150 ms a hop the 400 ms run out during the third one,
  // well before the limit of five redirects could end the chain with a different failure.
  hop.delay = 150ms;
  server.on("/hop", hop);
  struct Case {
    const char *description;
    std::string path;
  };
  const Case cases[] = {{"a silent server", "/slow"}, {"a chain of slow redirects", "/hop"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    HttpRequest request = getRequest(server.url(c.path));
    request.timeout = 400ms;
    const auto started = std::chrono::steady_clock::now();
    expectFailure(failureOf(client, request), HttpFailure::timeout, "The request timed out.");
    // Below the slow server's five-second delay, so the request must have ended by itself and not
    // because the answer came.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
}

// A token can be cancelled from another thread while send is blocked, or before send is called, in
// which case nothing may reach the server.
TEST_F(CurlHttpClientTest, CancellationStopsTheRequest) {
  LoopbackReply slow = LoopbackReply::text(200, "late");
  slow.delay = 5s;
  server.on("/slow", slow);
  struct Case {
    const char *description;
    bool cancelFirst;
    std::size_t requestsSeen;
  };
  const Case cases[] = {{"cancelled while waiting for the answer", false, 1}, {"cancelled before sending", true, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The server's log runs on across the rows, so each row counts from where the previous one
    // ended.
    const std::size_t before = server.requests().size();
    CancelToken token;
    if (c.cancelFirst)
      token.cancel();
    // Cancels once the server holds the request, however long a loaded machine takes to send it.
    std::atomic<std::chrono::steady_clock::rep> cancelledAt{std::chrono::steady_clock::now().time_since_epoch().count()};
    std::thread canceller([this, &token, &cancelledAt, before, first = c.cancelFirst] {
      // Four seconds, below the request's own five-second time-out: even if the server never
      // reports the request, the cancel comes first and the thread ends.
      const auto deadline = std::chrono::steady_clock::now() + 4s;
      while (!first && server.requests().size() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
      // The time is stored before the cancel, so the measured span includes the client's whole
      // reaction.
      cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
      token.cancel();
    });
    expectFailure(failureOf(client, getRequest(server.url("/slow")), &token), HttpFailure::cancelled, "cancelled");
    // Taken before the join, so that waiting for the thread is not counted as part of the request.
    const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
    canceller.join();
    // In the row cancelled beforehand the thread may store its time after send has returned; the
    // difference is then negative and still passes.
    EXPECT_LT(std::chrono::steady_clock::duration(ended - cancelledAt.load()), 2s) << "the request ends soon after the cancel";
    EXPECT_EQ(server.requests().size() - before, c.requestsSeen);
  }
}

// Each kind of broken connection must map to its own failure and message. Where nothing listens,
// https fails as cannotConnect and not as tls, because the handshake needs a connection first.
TEST_F(CurlHttpClientTest, TransportFailuresAreClassified) {
  const std::string body(10'000, 'y');
  LoopbackReply cut = LoopbackReply::text(200, body);
  // The server hangs up after 100 of 10,000 bytes. The client must notice this both from the
  // declared length and, in the chunked copy below, from the missing end of the chunks; a short
  // body must not pass as a complete answer.
  cut.closeAfter = 100;
  LoopbackReply cutChunked = cut;
  cutChunked.chunked = true;
  server.on("/cut", cut);
  server.on("/cut-chunked", cutChunked);
  const std::string closedPort = std::to_string(LoopbackServer::closedPort());
  const std::string openPort = std::to_string(server.port());
  struct Case {
    const char *description;
    std::string url;
    HttpFailure failure;
    std::string message;
  };
  const Case cases[] = {
      {"nothing listens", "http://127.0.0.1:" + closedPort + "/", HttpFailure::cannotConnect,
       "Could not connect to the server."},
      {"closed in the middle of the body", server.url("/cut"), HttpFailure::connectionLost,
       "The network connection was lost."},
      {"closed in the middle of a chunked body", server.url("/cut-chunked"), HttpFailure::connectionLost,
       "The network connection was lost."},
      {"https to a server without TLS", "https://127.0.0.1:" + openPort + "/", HttpFailure::tls,
       "An SSL error has occurred and a secure connection to the server cannot be made."},
      {"https where nothing listens", "https://127.0.0.1:" + closedPort + "/", HttpFailure::cannotConnect,
       "Could not connect to the server."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    expectFailure(failureOf(client, getRequest(c.url)), c.failure, c.message);
  }
}

// A line break inside a value would end the header and turn the rest into a header of its own,
// here X-Injected. The whole request is refused instead of the value being trimmed.
TEST_F(CurlHttpClientTest, HeaderWithLineBreakIsNotSent) {
  HttpRequest request = getRequest(server.url("/target"));
  request.headers = {{"X-Api-Key", "k-1\r\nX-Injected: 1"}};
  const auto error = failureOf(client, request);
  expectFailure(error, HttpFailure::other, "An unknown error occurred.");
  // The detail may end up in logs or messages, and this header carries a key.
  EXPECT_EQ(error->detail.find("k-1"), std::string::npos) << "header values stay out of the detail";
  EXPECT_TRUE(server.requests().empty());
}

// One client serves four threads at once. Each target is unique to its sender and round and the
// server echoes it, so an answer delivered to the wrong caller is detected.
TEST_F(CurlHttpClientTest, ConcurrentSendsEachGetTheirOwnAnswer) {
  server.on("/echo", [](const LoopbackRequest &request) { return LoopbackReply::text(200, request.target); });
  // Atomic because the four senders add to it without a lock; it is judged after they have joined.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> senders;
  for (int sender = 0; sender < 4; ++sender)
    senders.emplace_back([&, sender] {
      for (int round = 0; round < 5; ++round) {
        const std::string target = "/echo?sender=" + std::to_string(sender) + "&round=" + std::to_string(round);
        if (client.send(getRequest(server.url(target))).body != target)
          ++mismatches;
      }
    });
  for (auto &sender : senders)
    sender.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Four senders with five rounds each, so no request was lost or sent twice.
  EXPECT_EQ(server.requests().size(), 20u);
}

// Repeated calls return the same object, and that object lacks loopback mode: it refuses even a
// local plain-http server that is running.
TEST(HttpClient, DefaultClientIsSharedAndHttpsOnly) {
  const auto client = defaultHttpClient();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client, defaultHttpClient());
  LoopbackServer server;
  expectFailure(failureOf(*client, getRequest(server.url("/"))), HttpFailure::other, "unsupported URL");
  EXPECT_TRUE(server.requests().empty());
}

// Routes match on a piece of the URL and are tried from the newest back, so a test can set a
// general answer first and narrow it later. A URL that matches none fails as if the server were
// unreachable, which keeps tests off the network.
TEST(FakeHttpClient, NewestMatchingRouteAnswers) {
  FakeHttpClient fake;
  fake.route("example.com", 200, "general");
  fake.route("example.com/v8/chart", 200, "chart");
  fake.fail("example.com/down", HttpFailure::timeout, "The request timed out.");
  // Added after the chart route whose text it contains; in the reverse order the general chart
  // answer would win for this URL too.
  fake.route("example.com/v8/chart/BUSY", 503, "busy");
  struct Case {
    const char *description;
    std::string url;
    int status;
    std::string body;
    std::optional<HttpFailure> failure = {};
    std::string message = {};
  };
  const Case cases[] = {
      {"a later, narrower route wins", "https://example.com/v8/chart/BUSY?range=1d", 503, "busy"},
      {"the next route back answers", "https://example.com/v8/chart/AAPL", 200, "chart"},
      {"the first route is the fallback", "https://example.com/other", 200, "general"},
      {"a scripted failure", "https://example.com/down", 0, "", HttpFailure::timeout, "The request timed out."},
      {"no route", "https://elsewhere.org/", 0, "", HttpFailure::cannotConnect, "Could not connect to the server."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const HttpRequest request = getRequest(c.url);
    if (c.failure) {
      expectFailure(failureOf(fake, request), *c.failure, c.message);
      continue;
    }
    const HttpResponse response = fake.send(request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.finalUrl, c.url);
  }
  // Requests that failed or found no route count as well.
  EXPECT_EQ(fake.requestCount(), std::size(cases));
}

// A route can compute its answer from the request. The log keeps requests in the order sent, with
// method, headers, body and cap, so a test can check what its subject asked for.
TEST(FakeHttpClient, RecordsEveryRequestAndHonoursCancel) {
  FakeHttpClient fake;
  fake.route("api", [](const HttpRequest &request) {
    HttpResponse response;
    response.status = 200;
    response.body = request.method + " " + request.body;
    return response;
  });
  HttpRequest post = getRequest("https://api.test/v1/chat");
  post.method = "POST";
  post.body = "{}";
  post.headers = {{"Authorization", "Bearer k"}};
  // The cap applies to the fake as well; the answer below, POST {}, is seven bytes and fits.
  post.bodyCap = 10;
  const HttpResponse answered = fake.send(post);
  EXPECT_EQ(answered.body, "POST {}");
  EXPECT_EQ(answered.finalUrl, post.url) << "an empty final URL is the request's";

  CancelToken token;
  token.cancel();
  // Cancelled before sending, yet still recorded as the second request. This differs from the curl
  // client, where such a request never leaves.
  expectFailure(failureOf(fake, getRequest("https://api.test/v1/models"), &token), HttpFailure::cancelled,
                "cancelled");

  const auto recorded = fake.requests();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_EQ(recorded[0].url, post.url);
  EXPECT_EQ(recorded[0].headers, post.headers);
  EXPECT_EQ(recorded[0].body, "{}");
  EXPECT_EQ(recorded[0].bodyCap, 10u);
  EXPECT_EQ(recorded[1].url, "https://api.test/v1/models");
  EXPECT_EQ(fake.requestCount(), 2u);
}

// Holds the fake to the same streaming rules as the curl client, by way of the same helper, so
// that code tested against the fake meets the order it will see in real use.
TEST(FakeHttpClient, StreamsShowTheHeadFirstAndCutErrorBodies) {
  FakeHttpClient fake;
  fake.route("/partial", [](const HttpRequest &) {
    HttpResponse response;
    response.status = 206;
    response.headers["content-range"] = "bytes 2-4/5";
    response.body = "llo";
    return response;
  });
  // Ten bytes over the error cap, so an uncut body would show in the kept length.
  fake.route("/error", 503, std::string(kHttpErrorBodyCap + 10, 'e'));
  // The handler feeds the sink before it returns the status, yet the head check must still run
  // first; the helper fails the test if a piece arrives earlier.
  fake.routeStream("/pieces", [](const HttpRequest &, const HttpBodySink &sink) {
    sink("a");
    sink("b");
    HttpResponse response;
    response.status = 200;
    return response;
  });
  struct Case {
    const char *description;
    std::string url;
    std::string body;
    std::vector<int> heads;
    std::size_t keptBytes;
  };
  const Case cases[] = {
      {"a scripted partial answer", "https://x.test/partial", "llo", {206}, 0},
      {"streamed pieces", "https://x.test/pieces", "ab", {200}, 0},
      {"an error body is cut", "https://x.test/error", "", {}, kHttpErrorBodyCap},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const StreamedAnswer answer = streamed(fake, getRequest(c.url));
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.headStatuses, c.heads);
    EXPECT_EQ(answer.response.body.size(), c.keptBytes);
  }
}

// Compares with the size on disk and with an independent read, so neither a shortened text nor
// altered line ends would pass.
TEST(FakeHttpClient, ReadsFixturesWhole) {
  const std::string path = std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json";
  const std::string text = FakeHttpClient::readFixture(path);
  EXPECT_EQ(text.size(), std::filesystem::file_size(path));
  // Binary mode keeps the reference bytes as they are on disk, without translating line ends.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(text, expected.str());
  // A missing fixture must throw; an empty string would let a test run on with no data.
  EXPECT_THROW(FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/absent.json"), std::runtime_error);
}

// The declared length alone is enough to refuse an answer, so the sink stays empty and announced
// is set, as with the curl client. Send and stream must agree on this.
TEST(FakeHttpClient, RefusesADeclaredLengthOverTheCapBeforeAnyBody) {
  FakeHttpClient fake;
  fake.route("big", [](const HttpRequest &) {
    HttpResponse response;
    response.status = 200;
    // Matches the real body of eleven bytes, one more than the cap of ten set below.
    response.headers = {{"content-length", "11"}};
    response.body = "0123456789A";
    return response;
  });
  HttpRequest request = getRequest("https://big.test/");
  request.bodyCap = 10;
  std::string streamed;
  try {
    fake.stream(request, [&](std::string_view piece) { streamed.append(piece); });
    ADD_FAILURE() << "an answer arrived";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::bodyTooLarge);
    EXPECT_TRUE(error.announced);
  }
  EXPECT_EQ(streamed, "");
  expectFailure(failureOf(fake, request), HttpFailure::bodyTooLarge, "The response exceeded the allowed size.");
  // Raised to exactly the declared length, which must pass: the limit itself is allowed.
  request.bodyCap = 11;
  EXPECT_EQ(fake.send(request).body, "0123456789A");
}

// Puts the service's name and the host in front of the message, leaving out the port and path.
// When the URL has no readable host only the name is added. A cancellation keeps its message,
// since it is the caller's doing and not the service's.
TEST(ServiceHttpError, NamesTheServiceAndKeepsTheFailure) {
  struct Case {
    const char *description;
    HttpFailure failure;
    const char *url;
    std::string message;
  } cases[] = {
      {"with a host", HttpFailure::dnsFailure, "https://api.example.test/v1/chat/completions",
       "OpenAI endpoint (api.example.test): The network connection was lost."},
      {"with a port", HttpFailure::cannotConnect, "https://127.0.0.1:8443/x",
       "OpenAI endpoint (127.0.0.1): The network connection was lost."},
      {"no readable URL", HttpFailure::timeout, "not a url", "OpenAI endpoint: The network connection was lost."},
      {"a cancellation stays as it was", HttpFailure::cancelled, "https://api.example.test/",
       "The network connection was lost."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const HttpError told =
        serviceHttpError(HttpError(c.failure, "The network connection was lost.", "curl 6"), "OpenAI endpoint", c.url);
    EXPECT_EQ(std::string(told.what()), c.message);
    // Only the message changes; code that branches on the kind of failure or logs the detail must
    // work the same after the wrapping.
    EXPECT_EQ(told.failure, c.failure);
    EXPECT_EQ(told.detail, "curl 6");
  }
}

} // namespace
} // namespace lv
