// The ECB client: the request, bounded retries on a fake clock, the answer checks and the CSV decode.
#include "core/macro/PublicECBMacro.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/HttpFailureMessage.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <variant>

namespace lv {
namespace {

// Serves both as the sourceURL handed to decode and as the address the default settings must
// produce, so a change to the query or its parameter order has to be made here too.
constexpr const char *kECBURL =
    "https://data-api.ecb.europa.eu/service/data/FM/D.U2.EUR.4F.KR.DFR.LEV?startPeriod=2022-01-01&format=csvdata";
// Fixed so that the dated cases stay valid: 2024-04-11 counts as the future, and every generated
// or recorded line the tests accept lies before it.
const Date kECBNow = dateFromUnixSeconds(1'712'750'400);   // 2024-04-10T12:00:00Z

std::string ecbFixture() { return FakeHttpClient::readFixture(std::string(LV_MACRO_FIXTURES_DIR) + "/ecb-dfr.csv"); }

// Folds success and failure into one string so that a table can compare either with a single
// EXPECT_EQ. The exception type is lost on the way, so a test that needs HttpError::failure has to
// catch it itself.
std::string failureText(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

// One month-end line per month from January 2023, in the plain layout TIME_PERIOD, OBS_VALUE at 1 and 2.
std::string monthlyCsv(int months, const std::string &extraLines = "") {
  std::string text = "KEY,TIME_PERIOD,OBS_VALUE\n";
  // The value cycles through 0.50 to 4.50 by month: i = 0 gives 2023-01-15 with 0.50, i = 12 gives
  // 2024-01-15 with 2.50. Up to 15 months stay in the past of kECBNow; a sixteenth would be dated
  // 2024-04-15 and count as future.
  for (int i = 0; i < months; ++i) {
    const int year = 2023 + i / 12;
    const int month = 1 + i % 12;
    char line[80];
    // The line takes 42 characters plus the terminator, so it fits the buffer; snprintf would
    // silently cut a longer one and the decoder would then see a broken line.
    std::snprintf(line, sizeof line, "FM.D.U2.EUR.4F.KR.DFR.LEV,%04d-%02d-15,%d.50\n", year, month, i % 5);
    text += line;
  }
  return text + extraLines;
}

// The recording runs from December 2022 to March 2024, which makes 1 + 12 + 3 = 16 months. A point
// keeps the date of the day it was observed, such as 2022-12-21, and is not moved to the calendar
// end of its month.
TEST(PublicECBMacroDecode, ReadsTheRecordedLayoutIntoMonthEndLevels) {
  const std::string body = ecbFixture();
  const MacroCorrelationInput input = PublicECBMacro::decode(body, kECBNow, kECBURL);
  const MacroSeries &series = input.series;
  EXPECT_EQ(series.seriesId, "ECB-DFR-month-end");
  EXPECT_EQ(series.title, "ECB deposit facility rate: last observed daily value per month");
  EXPECT_EQ(series.units, "percentage points");
  EXPECT_EQ(series.frequency, "M");
  EXPECT_EQ(series.lastUpdated, "2024-03-28");
  EXPECT_EQ(series.dataStatus, "observed");
  EXPECT_EQ(series.dataWarning,
            "Daily ECB observations from 2022 onward aggregated to month-end levels; lastUpdated is the latest "
            "observation date, not a provider revision timestamp. Latest revised history, not point-in-time releases.");
  // Fatal on purpose, because the checks below index into the vector and would read past its end
  // if the decode came up short.
  ASSERT_EQ(series.observations.size(), 16u);
  EXPECT_EQ(series.observations.front(), (MacroSeriesPoint{"2022-12-21", 2.0}));
  EXPECT_EQ(series.observations[2], (MacroSeriesPoint{"2023-02-28", 2.5}));
  EXPECT_EQ(series.observations.back(), (MacroSeriesPoint{"2024-03-28", 4.0}));
  EXPECT_EQ(input.sourceURL, kECBURL);
  EXPECT_EQ(input.retrievedAt, "2024-04-10T12:00:00Z");
  // The answer is kept byte for byte next to the decoded series, so the input can be traced back
  // to what was received.
  EXPECT_EQ(input.rawSource, body);
}

// The cases with one bad line put it after 13 good months, a count that decodes by itself. The bad
// line is therefore the sole cause of the refusal, and it shows that one wrong observation rejects
// the whole answer instead of being skipped.
TEST(PublicECBMacroDecode, RefusesMalformedAnswers) {
  struct Case {
    const char *description;
    std::string body;
    const char *error;
  };
  // Twelve columns: counted from zero, TIME_PERIOD stands at 10 and OBS_VALUE at 11. The header
  // names are right, so it is the position that gets refused.
  const std::string eleven = "A,B,C,D,E,F,G,H,I,J,TIME_PERIOD,OBS_VALUE\n";
  // The month count is checked after the series key: the recorded deposit rate answer gets as far
  // as the count, while the krona answer stops at its key. The repeated date 2023-05-15 collides
  // with the generated line for i = 4, and twelve months are one short of the smallest count
  // accepted here.
  const Case cases[] = {
      {"not UTF-8", "KEY,TIME_PERIOD,OBS_VALUE\n\xFF\xFE", "ECB response is not UTF-8 CSV."},
      {"only line ends", "\r\n\r\n", "Unexpected ECB CSV header."},
      {"no value column", "KEY,TIME_PERIOD,VALUE\nFM.D.U2.EUR.4F.KR.DFR.LEV,2024-01-02,4\n", "Unexpected ECB CSV header."},
      {"value column at position 11", eleven + "FM,1,2,3,4,5,6,7,8,9,2024-01-02,4\n", "Unexpected ECB CSV header."},
      {"another series key", monthlyCsv(13, "FM.D.U2.EUR.4F.KR.MRR_FR.LEV,2024-03-01,4.5\n"),
       "ECB returned series FM.D.U2.EUR.4F.KR.MRR_FR.LEV, not FM.D.U2.EUR.4F.KR.DFR.LEV."},
      {"the recorded krona rate answer", FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/ecb/tender-scan__EXR_D.SEK.EUR.SP00.A_crlf.csv"),
       "ECB returned series EXR.D.SEK.EUR.SP00.A, not FM.D.U2.EUR.4F.KR.DFR.LEV."},
      {"the recorded deposit rate answer passes the series check; four days are too few",
       FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/ecb/eu-bank-rate-cycle__FM_D.U2.EUR.4F.KR.DFR.LEV_2022-07.csv"),
       "ECB has insufficient monthly observations."},
      {"a line dated tomorrow", monthlyCsv(13, "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-04-11,4\n"),
       "Invalid, future or unexpected ECB observation."},
      {"a repeated date", monthlyCsv(13, "FM.D.U2.EUR.4F.KR.DFR.LEV,2023-05-15,4\n"),
       "Invalid, future or unexpected ECB observation."},
      {"an unreadable date", monthlyCsv(13, "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-2-01,4\n"),
       "Invalid, future or unexpected ECB observation."},
      {"not a number", monthlyCsv(13, "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-01,NaN\n"),
       "Invalid, future or unexpected ECB observation."},
      {"infinity", monthlyCsv(13, "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-01,inf\n"),
       "Invalid, future or unexpected ECB observation."},
      {"an empty value", monthlyCsv(13, "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-01,\n"),
       "Invalid, future or unexpected ECB observation."},
      {"a short line", monthlyCsv(13, "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-01\n"),
       "Invalid, future or unexpected ECB observation."},
      {"twelve months", monthlyCsv(12), "ECB has insufficient monthly observations."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(failureText([&] { PublicECBMacro::decode(c.body, kECBNow, kECBURL); }), c.error);
  }
}

// Twelve months of 2023 plus two days of March 2024 give 13 points. January and February 2024 are
// absent, so the months need not be consecutive, and the higher date must win whichever of the two
// lines comes first.
TEST(PublicECBMacroDecode, KeepsTheLatestDayOfEachMonthWhateverTheLayout) {
  struct Case {
    const char *description;
    std::string body;
  };
  const std::string lateFirst = "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-31,4.00\nFM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-28,3.75\n";
  const std::string lateLast = "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-28,3.75\nFM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-31,4.00\n";
  // Blank lines follow the header and stand between data lines, to show that they are skipped and
  // not taken for short lines.
  std::string quotedCrlf = "\"KEY\",\"TIME_PERIOD\",\"OBS_VALUE\"\r\n\r\n";
  // Repeats the dates and values of monthlyCsv(12) in quoted form, with (month - 1) % 5 in place
  // of i % 5, so that the shared expectations below hold for this layout too.
  for (int month = 1; month <= 12; ++month)
    quotedCrlf += "\"FM.D.U2.EUR.4F.KR.DFR.LEV\",\"2023-" + std::string(month < 10 ? "0" : "") + std::to_string(month) +
                  "-15\",\"" + std::to_string((month - 1) % 5) + ".50\"\r\n";
  quotedCrlf += "\"FM.D.U2.EUR.4F.KR.DFR.LEV\",\"2024-03-28\",\"3.75\"\r\n\r\n";
  quotedCrlf += "\"FM.D.U2.EUR.4F.KR.DFR.LEV\",\"2024-03-31\",\"4.00\"\r\n";
  std::string separators = monthlyCsv(12);
  // The bytes are U+2028 and U+0085 in UTF-8, both of which must end a line. The literal is split
  // after \xA8 because a hex escape takes in all hex digits that follow, and the F of FM would
  // become part of it.
  separators += "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-28,3.75\xE2\x80\xA8" "FM.D.U2.EUR.4F.KR.DFR.LEV,2024-03-31,4.00\xC2\x85";
  const Case cases[] = {
      {"later day first", monthlyCsv(12, lateFirst)},
      {"later day last", monthlyCsv(12, lateLast)},
      {"quoted fields, CRLF and blank lines", quotedCrlf},
      {"Unicode line separators", separators},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const MacroCorrelationInput input = PublicECBMacro::decode(c.body, kECBNow, kECBURL);
    ASSERT_EQ(input.series.observations.size(), 13u);
    EXPECT_EQ(input.series.observations.front(), (MacroSeriesPoint{"2023-01-15", 0.5}));
    EXPECT_EQ(input.series.observations.back(), (MacroSeriesPoint{"2024-03-31", 4.0}));
    EXPECT_EQ(input.series.lastUpdated, "2024-03-31");
  }
}

// Each step answers one attempt: a status with a body, or a transport failure.
using AttemptStep = std::variant<int, HttpFailure>;

// A client wired to a scripted server and a clock that moves only when told to. The member order
// matters: the client is built from http and clock and its wait hook writes to waits, so it is
// declared after them. The hook and the route capture this, so a rig must not be copied or moved.
struct ECBRig {
  ManualClock clock{kECBNow};
  FakeHttpClient http;
  std::vector<std::chrono::milliseconds> waits;
  std::deque<AttemptStep> steps;
  CancelToken cancel;
  PublicECBMacro client{http, clock, [this](std::chrono::milliseconds delay, const CancelToken *) {
                          waits.push_back(delay);
                          // Moves time on by the requested delay instead of sleeping, which keeps
                          // the test instant and still lets retrievedAt show the waits.
                          clock.advance(delay);
                        }};

  // The script needs at least one step, since the handler reads front() without a check.
  explicit ECBRig(std::vector<AttemptStep> script) : steps(script.begin(), script.end()) {
    http.route("/service/data/", [this](const HttpRequest &request) {
      // Copied, because pop_front below would leave a reference dangling. The last step is never
      // popped and answers all later attempts, so {503} stands for a server that fails every time.
      const AttemptStep step = steps.front();
      if (steps.size() > 1)
        steps.pop_front();
      if (const auto *failure = std::get_if<HttpFailure>(&step))
        throw HttpError(*failure, httpFailureMessage(*failure));
      HttpResponse response;
      response.status = std::get<int>(step);
      // The client checks the scheme of the final address, so leaving this empty would turn a 200
      // into a refusal.
      response.finalUrl = request.url;
      response.body = response.status == 200 ? ecbFixture() : "<html>busy</html>";
      return response;
    });
  }
};

// Statuses 500, 502 and 503, timeouts, lost or refused connections and failed name look-ups are
// tried again; 404, 204, TLS failures and an insecure redirect end the load at once with their own
// message. The wait doubles from 500 to 1000 ms, and none follows the third attempt.
TEST(PublicECBMacroLoad, RetriesTransientFailuresWithinThreeAttempts) {
  using std::chrono::milliseconds;
  struct Case {
    const char *description;
    std::vector<AttemptStep> script;
    std::size_t requests;
    std::vector<milliseconds> waits;
    const char *error;   // "no error": loaded
  };
  // The prefix about three attempts appears only when the attempts run out, followed by the last
  // failure. In the case of 500 then 404 the second answer is final, so its message stands alone.
  const Case cases[] = {
      {"503 three times", {503}, 3, {milliseconds(500), milliseconds(1000)},
       "ECB request failed after three bounded attempts: ECB returned transient HTTP 503."},
      {"502 then 200", {502, 200}, 2, {milliseconds(500)}, "no error"},
      {"timeout then 200", {HttpFailure::timeout, 200}, 2, {milliseconds(500)}, "no error"},
      {"lost, refused, then 200", {HttpFailure::connectionLost, HttpFailure::cannotConnect, 200}, 3,
       {milliseconds(500), milliseconds(1000)}, "no error"},
      {"offline: name look-up fails every time", {HttpFailure::dnsFailure}, 3, {milliseconds(500), milliseconds(1000)},
       "ECB request failed after three bounded attempts: A server with the specified hostname could not be found."},
      {"404 at once", {404}, 1, {}, "ECB returned HTTP 404."},
      {"204 at once", {204}, 1, {}, "ECB returned HTTP 204."},
      {"TLS failure at once", {HttpFailure::tls}, 1, {},
       "An SSL error has occurred and a secure connection to the server cannot be made."},
      {"the seam refused an http hop", {HttpFailure::insecureRedirect}, 1, {}, "ECB response was not HTTPS."},
      {"500 then 404", {500, 404}, 2, {milliseconds(500)}, "ECB returned HTTP 404."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ECBRig rig(c.script);
    // Stays empty when load throws, which keeps the checks on the loaded data to the cases that
    // end in a 200.
    std::optional<MacroCorrelationInput> loaded;
    EXPECT_EQ(failureText([&] { loaded = rig.client.load(); }), c.error);
    EXPECT_EQ(rig.http.requestCount(), c.requests);
    EXPECT_EQ(rig.waits, c.waits);
    if (loaded) {
      EXPECT_EQ(loaded->series.observations.size(), 16u);
      // decoded at the time of the last answer
      std::chrono::duration<double> waited{};
      // For two retries this adds 500 and 1000 ms, so the expected stamp lies 1.5 s after kECBNow.
      // A client that read the clock before its first request would fail here.
      for (const auto wait : c.waits)
        waited += wait;
      EXPECT_EQ(loaded->retrievedAt, formatIso8601(kECBNow + waited));
    }
  }
}

TEST(PublicECBMacroLoad, StopsOnCancellationAfterAnAnswerAndDuringTheWait) {
  ECBRig afterAnswer({200});
  // This handler has to take over from the one the rig registered for the same path; otherwise the
  // 200 would load and the test would reach ADD_FAILURE.
  afterAnswer.http.route("/service/data/", [&](const HttpRequest &request) {
    // Cancels while the request is under way and then answers 503, which would normally lead to a
    // retry. The rig's wait hook ignores its token, so the client itself has to notice the
    // cancellation.
    afterAnswer.cancel.cancel();
    HttpResponse response;
    response.status = 503;
    response.finalUrl = request.url;
    return response;
  });
  try {
    afterAnswer.client.load(&afterAnswer.cancel);
    ADD_FAILURE() << "expected cancellation";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::cancelled);
  }
  EXPECT_EQ(afterAnswer.http.requestCount(), 1u);

  ManualClock clock{kECBNow};
  FakeHttpClient http;
  http.route("/service/data/", 503, "");
  CancelToken cancel;
  // Acts as a wait that is interrupted. It throws only if the client passes the caller's token on;
  // without the token it would return as if the delay had run out.
  PublicECBMacro client(http, clock, [&](std::chrono::milliseconds, const CancelToken *token) {
    cancel.cancel();
    if (token && token->isCancelled())
      throw HttpError(HttpFailure::cancelled, "cancelled");
  });
  // The bare text shows that an exception from the wait leaves load unchanged, without the prefix
  // for exhausted attempts, and that no second request follows.
  EXPECT_EQ(failureText([&] { client.load(&cancel); }), "cancelled");
  EXPECT_EQ(http.requestCount(), 1u);
}

TEST(PublicECBMacroLoad, SendsTheDocumentedRequestFromTheSettings) {
  ECBRig rig({200});
  rig.client.load();
  ASSERT_EQ(rig.http.requestCount(), 1u);
  const HttpRequest request = rig.http.requests().front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, kECBURL);
  EXPECT_EQ(request.timeout, std::chrono::milliseconds(45'000));
  EXPECT_TRUE(request.wholeTransferDeadline) << "45 s for the whole answer, however slowly it arrives";
  // Compared as an ordered list, so the order of the headers counts as well as their content. The
  // address is the placeholder used when no contact is set.
  EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Accept", "text/csv"}, {"User-Agent", "Lumbrevault research not-configured@lumbrevault.invalid"}}));

  UserDefaults defaults;
  // The trailing slash is deliberate: the expected URL has a single slash between the port and the
  // path, so the client must not simply join the two.
  defaults.set(kECBOriginDefaultsKey, std::string("https://ecb.example.test:8443/"));
  defaults.set(kECBContactDefaultsKey, std::string("me@example.test"));
  ManualClock clock{kECBNow};
  FakeHttpClient http;
  http.route("/service/data/", 200, ecbFixture());
  PublicECBMacro configured(http, clock, defaults, [](std::chrono::milliseconds, const CancelToken *) {});
  EXPECT_EQ(configured.load().sourceURL, "https://ecb.example.test:8443/service/data/FM/D.U2.EUR.4F.KR.DFR.LEV?"
                                         "startPeriod=2022-01-01&format=csvdata");
  EXPECT_EQ(http.requests().front().headers.back().second, "Lumbrevault research me@example.test");

  defaults.set(kECBOriginDefaultsKey, std::string("http://data-api.ecb.europa.eu"));
  // Built after the setting changed, so it sees the plain http origin. The request count stays at
  // 1, which shows that the origin is refused before anything is sent.
  PublicECBMacro plain(http, clock, defaults, [](std::chrono::milliseconds, const CancelToken *) {});
  EXPECT_EQ(failureText([&] { plain.load(); }), "Invalid ECB endpoint.");
  EXPECT_EQ(http.requestCount(), 1u);
}

// The limit of 2,000,000 bytes is inclusive and applies both to the declared length and to the
// bytes that arrive. A body of ten bytes that declares 3000000 is refused on the declaration
// alone.
TEST(PublicECBMacroLoad, ChecksSchemeAndSizesWithExactCounts) {
  struct Case {
    const char *description;
    std::string finalUrl;
    std::string declared;          // content-length header, empty: none
    std::vector<std::size_t> pieces;   // streamed body pieces of filler bytes
    const char *error;
    std::size_t piecesTaken;           // the transfer ends at the first piece past the limit
  };
  // The reported size includes the piece that broke the limit. With two pieces of 2,000,000 the
  // first still fits and the second brings the count to 4000000, so the third is never sent. The
  // endless body would come to ten thousand million bytes if it were read through.
  const Case cases[] = {
      {"redirect ended on http", "http://data-api.ecb.europa.eu/x", "", {10}, "ECB response was not HTTPS.", 1},
      {"no final URL scheme", "data-api.ecb.europa.eu/x", "", {10}, "ECB response was not HTTPS.", 1},
      {"declares three million", kECBURL, "3000000", {10}, "ECB declared 3000000 bytes, above the two-megabyte limit.", 1},
      {"one byte over, in pieces", kECBURL, "", {1'500'000, 500'001},
       "ECB returned 2000001 bytes, above the two-megabyte limit.", 1},
      {"five megabytes undeclared stop at the piece that passes the limit", kECBURL, "",
       {2'000'000, 2'000'000, 1'000'000}, "ECB returned 4000000 bytes, above the two-megabyte limit.", 1},
      {"an endless body is never read to its end", kECBURL, "", std::vector<std::size_t>(10'000, 1'000'000),
       "ECB returned 3000000 bytes, above the two-megabyte limit.", 2},
      {"exactly two million reaches the decoder", kECBURL, "2000000", {1'999'999, 1}, "Unexpected ECB CSV header.", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ManualClock clock{kECBNow};
    FakeHttpClient http;
    std::size_t taken = 0;
    http.routeStream("/service/data/", [&](const HttpRequest &, const HttpBodySink &sink) {
      for (const std::size_t size : c.pieces) {
        sink(std::string(size, 'x'));
        // Not reached when the sink throws, so taken counts the pieces accepted in full: 1 for
        // 1,500,000 followed by 500,001, and 2 for 1,999,999 followed by 1.
        ++taken;
      }
      HttpResponse response;
      response.status = 200;
      response.finalUrl = c.finalUrl;
      if (!c.declared.empty())
        response.headers["content-length"] = c.declared;
      return response;
    });
    PublicECBMacro client(http, clock, [](std::chrono::milliseconds, const CancelToken *) {});
    EXPECT_EQ(failureText([&] { client.load(); }), c.error);
    // A refused size, scheme or header is final: asking again would bring the same answer, so no
    // retry is spent on it.
    EXPECT_EQ(http.requestCount(), 1u);
    EXPECT_EQ(taken, std::min(c.piecesTaken, c.pieces.size()));
  }
}

// An empty body passes at this stage with a declared length of 0 or none at all; turning down
// useless content is left to decode. The same response is reused throughout, so the last check
// differs from the accepted one in its status alone.
TEST(PublicECBMacroValidated, ReturnsTheKeptBodyOfAnAcceptedAnswer) {
  HttpResponse response;
  response.status = 200;
  response.finalUrl = kECBURL;
  response.headers["content-length"] = "0";
  EXPECT_EQ(PublicECBMacro::validated({"", 0}, response), "");
  response.headers.erase("content-length");
  EXPECT_EQ(PublicECBMacro::validated({"abc", 3}, response), "abc");
  response.status = 0;
  EXPECT_EQ(failureText([&] { PublicECBMacro::validated({"abc", 3}, response); }), "ECB returned a non-HTTP response.");
}

} // namespace
} // namespace lv
