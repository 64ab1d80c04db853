// The FRED client: request URLs and query rules, id and key checks, limits, decoding, the cache and the snapshot.
#include "core/macro/NativeMacroService.hpp"

#include "core/macro/MacroError.hpp"

#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace lv {
namespace {

// Drives NativeMacroService with recorded and hand-written FRED answers and checks what it asks
// for, returns and refuses. FredRig ties a manual clock, a fake HTTP client and the service
// together; tests replace routes, call series or snapshot and then read the requests made. A fresh
// series takes two requests, metadata first and observations second, so the count tells a cache
// hit from a refusal before sending (0) or after the metadata (1). Failures are compared as text
// through errorText, or in a catch block where the error's fields matter.
constexpr const char *kSeriesRoute = "/fred/series?";
constexpr const char *kObservationsRoute = "/fred/series/observations?";

std::string macroFixture(const std::string &name) {
  return FakeHttpClient::readFixture(std::string(LV_MACRO_FIXTURES_DIR) + "/" + name);
}

// Catches std::exception, so transport, decoding and service errors come back alike as text. A
// test that depends on the error's type needs its own catch block.
std::string errorText(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

// The recorded FEDFUNDS metadata renamed to the series the request asks for, as FRED names the
// series it answers for.
FakeHttpClient::Responder seriesNamedAsAsked() {
  return [](const HttpRequest &request) {
    // 10 is the length of "series_id=". The id runs to the next '&', so series_id=UNRATE&api_key=k
    // gives UNRATE; without an '&', substr takes the rest.
    const auto from = request.url.find("series_id=") + 10;
    const std::string id = request.url.substr(from, request.url.find('&', from) - from);
    Json document = parseJson(macroFixture("fred-series-FEDFUNDS.json"));
    // The service refuses metadata whose id is not the one asked for, so with the recorded id left
    // in, requests for other series would fail.
    document["seriess"][0]["id"] = id;
    HttpResponse response;
    response.status = 200;
    response.finalUrl = request.url;
    response.body = document.dump();
    return response;
  };
}

// Members are built in the order declared, so the clock and HTTP client must stand before the
// service constructed from them. The recorded observations answer whatever series is asked, so
// tests tell series apart by id and URL, not by values.
struct FredRig {
  ManualClock clock{dateFromUnixSeconds(1'712'750'400)};   // 2024-04-10T12:00:00Z
  FakeHttpClient http;
  NativeMacroService service{http, clock, clock.steady()};

  FredRig() {
    http.route(kSeriesRoute, seriesNamedAsAsked());
    http.route(kObservationsRoute, 200, macroFixture("fred-observations-FEDFUNDS.json"));
  }

  // Keeps request order: tests take front() as the metadata request and back() as the observations
  // request.
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto &request : http.requests())
      out.push_back(request.url);
    return out;
  }
};

// The id is trimmed and put in upper case, the key trimmed. Descending order with limit=4 asks for
// the newest four, and the service turns them round, so the result starts with the oldest. January
// 2024 has no number and stays in the list as an empty value.
TEST(NativeMacroService, DecodesTheDocumentedAnswersOldestFirst) {
  FredRig rig;
  const MacroSeries series = rig.service.series(" fedfunds \n", "  key123 ", 4);
  EXPECT_EQ(rig.urls(), (std::vector<std::string>{
                            "https://api.stlouisfed.org/fred/series?series_id=FEDFUNDS&api_key=key123&file_type=json",
                            "https://api.stlouisfed.org/fred/series/observations?series_id=FEDFUNDS&api_key=key123"
                            "&file_type=json&sort_order=desc&limit=4",
                        }));
  for (const auto &request : rig.http.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(60'000));
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"}}));
  }
  MacroSeries expected;
  expected.seriesId = "FEDFUNDS";
  expected.title = "Federal Funds Effective Rate";
  expected.units = "%";
  expected.frequency = "M";
  expected.lastUpdated = "2024-04-01 15:17:02-05";
  expected.observations = {{"2023-12-01", 5.33}, {"2024-01-01", std::nullopt}, {"2024-02-01", 5.31}, {"2024-03-01", 5.33}};
  expected.dataStatus = "observed";
  EXPECT_EQ(series, expected);
}

// A missing key is reported before a bad id: "bad-id" with a key of blanks gives the key message.
// An id may hold up to 40 letters, digits and underscores, and refusals come before sending, so
// the request count stays 0.
TEST(NativeMacroService, ChecksTheKeyBeforeTheIdAndTheIdStrictly) {
  struct Case {
    const char *description;
    std::string id;
    std::string key;
    const char *expected;   // the error, or the requested series_id item
  };
  const std::string forty(40, 'A');
  const Case cases[] = {
      {"lower case with blanks", " fedfunds ", "k", "series_id=FEDFUNDS&"},
      {"forty letters, digits and underscores", forty.substr(0, 37) + "9_Z", "k",
       nullptr},
      {"forty-one characters", forty + "B", "k", "Invalid FRED series identifier."},
      {"hyphen", "DGS-10", "k", "Invalid FRED series identifier."},
      {"full stop", "DGS.10", "k", "Invalid FRED series identifier."},
      {"accented letter", "CPI\xC3\xA9", "k", "Invalid FRED series identifier."},
      {"ampersand", "A&B", "k", "Invalid FRED series identifier."},
      {"empty id", "  ", "k", "Invalid FRED series identifier."},
      {"key of spaces, bad id", "bad-id", "   ", "Add a FRED API key in Settings to load macro data."},
      {"empty key", "FEDFUNDS", "", "Add a FRED API key in Settings to load macro data."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FredRig rig;
    const std::string error = errorText([&] { rig.service.series(c.id, c.key, 24); });
    // Null marks an id sent just as given, here 37 + 3 = 40 characters; the expected item is then
    // built from it.
    if (c.expected == nullptr || std::string(c.expected).starts_with("series_id=")) {
      EXPECT_EQ(error, "no error");
      ASSERT_EQ(rig.http.requestCount(), 2u);
      const std::string item = c.expected ? c.expected : "series_id=" + c.id + "&";
      EXPECT_NE(rig.urls().front().find("?" + item), std::string::npos) << rig.urls().front();
      continue;
    }
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(rig.http.requestCount(), 0u);
  }
}

// The limit is brought into 1 to 1000 before the cache lookup, not just before sending.
TEST(NativeMacroService, ClampsTheLimitAndSharesTheClampedCacheEntry) {
  struct Case {
    std::int64_t limit;
    const char *sent;
  };
  for (const Case c : {Case{0, "&limit=1"}, Case{-5, "&limit=1"}, Case{5000, "&limit=1000"}, Case{24, "&limit=24"}}) {
    SCOPED_TRACE(c.limit);
    FredRig rig;
    rig.service.series("UNRATE", "k", c.limit);
    ASSERT_EQ(rig.http.requestCount(), 2u);
    // limit is the URL's last item, so the suffix is exact: "&limit=1" does not match an ending of
    // "&limit=1000".
    EXPECT_TRUE(rig.urls().back().ends_with(c.sent)) << rig.urls().back();
  }
  FredRig rig;
  // 0, 1 and -3 all become 1, so three calls share one entry and cost two requests instead of six.
  rig.service.series("UNRATE", "k", 0);
  rig.service.series("UNRATE", "k", 1);
  rig.service.series("UNRATE", "k", -3);
  EXPECT_EQ(rig.http.requestCount(), 2u);
}

// A raw '&' and '=' in the key would add a second limit item, and a raw '#' would cut off the rest
// of the query. '+' is encoded too, because query readers commonly take it as a blank.
TEST(NativeMacroService, PercentEncodesQueryValuesSoAKeyAddsNoItem) {
  FredRig rig;
  rig.service.series("FEDFUNDS", "k&limit=9 #+/%", 24);
  ASSERT_EQ(rig.http.requestCount(), 2u);
  EXPECT_EQ(rig.urls().front(),
            "https://api.stlouisfed.org/fred/series?series_id=FEDFUNDS&api_key=k%26limit%3D9%20%23%2B%2F%25&file_type=json");
  EXPECT_TRUE(rig.urls().back().ends_with("&sort_order=desc&limit=24"));
}

// The request count tells how far a call got. Refused metadata ends it after 1, while an empty
// seriess list is reported after the observations were fetched too, hence 2.
TEST(NativeMacroService, FailsOnStatusesAndEmptyAnswersWithoutCaching) {
  struct Case {
    const char *description;
    int seriesStatus;
    std::string seriesBody;
    int observationsStatus;
    std::string observationsBody;
    const char *error;
    std::size_t requests;
  };
  const std::string series = macroFixture("fred-series-FEDFUNDS.json");
  const std::string observations = macroFixture("fred-observations-FEDFUNDS.json");
  const Case cases[] = {
      {"series answers 400", 400, "{}", 200, observations, "FRED returned HTTP 400.", 1},
      {"observations answer 400", 200, series, 400, "{}", "FRED returned HTTP 400.", 2},
      {"a 3xx answer", 304, "", 200, observations, "FRED returned HTTP 304.", 1},
      {"empty seriess", 200, R"({"realtime_start":"2024-04-10","seriess":[]})", 200, observations,
       "FRED returned no observations for FEDFUNDS.", 2},
      {"empty observations", 200, series, 200, R"({"count":0,"observations":[]})",
       "FRED returned no observations for FEDFUNDS.", 2},
      {"metadata without units_short", 200, R"({"seriess":[{"title":"T","frequency_short":"M","last_updated":"x"}]})", 200,
       observations, "FRED (api.stlouisfed.org): expected value at seriess[0].units_short", 1},
      {"an observation value that is a number", 200, series, 200, R"({"observations":[{"date":"2024-01-01","value":5}]})",
       "FRED (api.stlouisfed.org): expected string at observations[0].value", 2},
      {"a page in place of the answer", 200, "<html>maintenance</html>", 200, observations,
       "FRED (api.stlouisfed.org): The data is not valid JSON (byte 1).", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FredRig rig;
    rig.http.route(kSeriesRoute, c.seriesStatus, c.seriesBody);
    rig.http.route(kObservationsRoute, c.observationsStatus, c.observationsBody);
    EXPECT_EQ(errorText([&] { rig.service.series("FEDFUNDS", "k", 24); }), c.error);
    EXPECT_EQ(rig.http.requestCount(), c.requests);
    // With good answers on the same rig the call succeeds and costs two requests more. So neither
    // the failure nor metadata fetched before an observations error was cached: "observations
    // answer 400" comes to 2 + 2 = 4.
    rig.http.route(kSeriesRoute, 200, series);
    rig.http.route(kObservationsRoute, 200, observations);
    EXPECT_EQ(errorText([&] { rig.service.series("FEDFUNDS", "k", 24); }), "no error");
    EXPECT_EQ(rig.http.requestCount(), c.requests + 2);
  }
}

// An error sentence in the body makes even a 200 a failure. keyRejected follows from the sentence,
// not from the status: two of the cases share a 400 and differ in it. In the third answer the
// double blank becomes one and the repeated key an ellipsis.
TEST(NativeMacroService, FredsOwnErrorSentenceIsTheFailureAndBlamesTheKeyOnlyWhenItSaysSo) {
  const std::string doesNotExist =
      FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/fred/econ-graph__error_series_does_not_exist.json");
  const std::string observations = macroFixture("fred-observations-FEDFUNDS.json");
  struct Case {
    const char *description;
    int status;
    std::string body;
    const char *error;
    bool keyRejected;
  } cases[] = {
      {"the recorded answer for a series that does not exist", 400, doesNotExist,
       "FRED answered HTTP 400: Bad Request. The series does not exist.", false},
      {"the same sentence under a 200", 200, doesNotExist,
       "FRED answered HTTP 200: Bad Request. The series does not exist.", false},
      {"a key FRED does not know, repeated in its sentence", 400,
       R"({"error_code":400,"error_message":"Bad Request.  The value for variable api_key is not registered. s3cr3tFredKey"})",
       "FRED refused the API key (HTTP 400): Bad Request. The value for variable api_key is not registered. \u2026",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FredRig rig;
    rig.http.route(kSeriesRoute, c.status, c.body);
    rig.http.route(kObservationsRoute, 200, observations);
    // errorText would lose kind, status and keyRejected, so the typed error is caught here.
    try {
      rig.service.series("FEDFUNDS", "s3cr3tFredKey", 24);
      ADD_FAILURE() << "expected FRED's refusal";
    } catch (const MacroError &error) {
      EXPECT_EQ(std::string(error.what()), c.error);
      EXPECT_EQ(error.kind, MacroError::Kind::providerMessage);
      EXPECT_EQ(error.status, c.status);
      EXPECT_EQ(error.keyRejected, c.keyRejected);
    }
    EXPECT_EQ(rig.http.requestCount(), 1u) << "nothing is asked after the refusal";
  }
}

// Slides the key through 661 positions, one byte apart, in a refusal that quotes it. Were a long
// sentence shortened before the key is removed, the cut could fall inside the key, and a search
// for the whole key would miss the part left over. Trying neighbouring offsets finds such an edge
// without knowing where it lies.
TEST(NativeMacroService, FredsRefusalNeverShowsAPieceOfTheKeyWhereverItStands) {
  const std::string key = "q9w4r7u2o0a8d6g3j1l5zxcvbnm7e2t8"; // FRED keys are 32 lower-case letters and digits
  const auto holdsPieceOf = [&](const std::string &text) {
    // Tests the 29 windows of four neighbouring characters in the 32-character key, since even a
    // fragment counts as shown.
    for (std::size_t at = 0; at + 4 <= key.size(); ++at)
      if (text.find(key.substr(at, 4)) != std::string::npos)
        return true;
    return false;
  };
  const std::string observations = macroFixture("fred-observations-FEDFUNDS.json");
  for (std::size_t offset = 0; offset <= 660; ++offset) {
    SCOPED_TRACE("the key at byte " + std::to_string(offset));
    const std::string sentence =
        "Bad Request. The value for variable api_key is not registered. " + std::string(offset, '#') + key + " .";
    FredRig rig;
    rig.http.route(kSeriesRoute, 400, Json{{"error_code", 400}, {"error_message", sentence}}.dump());
    rig.http.route(kObservationsRoute, 200, observations);
    const std::string error = errorText([&] { rig.service.series("FEDFUNDS", key, 24); });
    // Guards the next check, which an empty or unrelated message would pass.
    EXPECT_TRUE(error.starts_with("FRED refused the API key (HTTP 400)")) << error;
    EXPECT_FALSE(holdsPieceOf(error)) << error;
  }
}

// The metadata's id is compared with the trimmed, upper-case id before observations are asked for,
// so the UNRATE answer to DGS10 ends after one request.
TEST(NativeMacroService, TakesOnlyTheSeriesItAskedFor) {
  struct Case {
    const char *description;
    const char *recordedSeries;
    const char *asked;
    std::string outcome;   // the series id stored, or the error
    std::size_t requests;
  };
  const Case cases[] = {
      {"the recorded UNRATE answer for UNRATE", "reserve__series_UNRATE.json", "unrate", "UNRATE", 2},
      {"the recorded Brent answer for its own id", "prumo__series_POILBREUSDM.json", "POILBREUSDM", "POILBREUSDM", 2},
      {"the UNRATE answer asked for DGS10", "reserve__series_UNRATE.json", "DGS10",
       "FRED returned series UNRATE, not DGS10.", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FredRig rig;
    // A fixed recorded answer replaces the rig's renaming one, which would hide the mismatch.
    rig.http.route(kSeriesRoute, 200,
                   FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/fred/" + c.recordedSeries));
    std::string outcome;
    try {
      outcome = rig.service.series(c.asked, "key", 24).seriesId;
    } catch (const MacroError &error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(rig.http.requestCount(), c.requests) << "a refused series asks for no observations";
  }
}

// The two calls cost four requests when the second misses the cache and two when it hits. An entry
// serves while its age is below 3600 seconds: 3599.9 hits, 3600 misses. Blanks around id or key
// make no new entry, while another key does, so it gets its own fetch.
TEST(NativeMacroService, CachesAnHourByIdLimitAndKey) {
  struct Case {
    const char *description;
    double laterSeconds;
    const char *id;
    std::int64_t limit;
    const char *key;
    bool requestsAgain;
  };
  const Case cases[] = {
      {"same call just inside the hour", 3599.9, "FEDFUNDS", 24, "key", false},
      {"same key with blanks around it", 10, " fedfunds", 24, " key\t", false},
      {"an hour later", 3600, "FEDFUNDS", 24, "key", true},
      {"another key", 1, "FEDFUNDS", 24, "other", true},
      {"another limit", 1, "FEDFUNDS", 12, "key", true},
      {"another id", 1, "UNRATE", 24, "key", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    FredRig rig;
    const MacroSeries first = rig.service.series("FEDFUNDS", "key", 24);
    rig.clock.advance(std::chrono::duration<double>(c.laterSeconds));
    const MacroSeries second = rig.service.series(c.id, c.key, c.limit);
    EXPECT_EQ(rig.http.requestCount(), c.requestsAgain ? 4u : 2u);
    if (!c.requestsAgain) {
      EXPECT_EQ(second, first);
    }
  }
}

// The wall time jumps a day, 24 times the cache's hour, while the steady clock stands still, so
// the entry is still fresh. Ages taken from wall time would change whenever the system time is
// set.
TEST(NativeMacroService, CacheAgeFollowsTheSteadyClockNotTheWallClock) {
  FredRig rig;
  rig.service.series("FEDFUNDS", "key", 24);
  rig.clock.setWall(dateFromUnixSeconds(1'712'750'400 + 86'400));
  rig.service.series("FEDFUNDS", "key", 24);
  EXPECT_EQ(rig.http.requestCount(), 2u);
}

// Four series are fetched in a fixed order. The first failure ends the snapshot with an exception,
// so there is no partial result, but series fetched before it stay cached for the next try.
TEST(NativeMacroService, SnapshotMakesEightRequestsAndStopsAtTheFirstFailure) {
  FredRig rig;
  const MacroSnapshot snapshot = rig.service.snapshot("key", 24);
  const std::vector<std::string> ids = {"FEDFUNDS", "FEDFUNDS", "CPIAUCSL", "CPIAUCSL", "M2SL", "M2SL", "UNRATE", "UNRATE"};
  ASSERT_EQ(rig.http.requestCount(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_NE(rig.urls()[i].find(i % 2 == 0 ? kSeriesRoute : kObservationsRoute), std::string::npos) << i;
    EXPECT_NE(rig.urls()[i].find("series_id=" + ids[i] + "&"), std::string::npos) << rig.urls()[i];
  }
  ASSERT_TRUE(snapshot.fedFundsRate && snapshot.cpi && snapshot.m2 && snapshot.unemployment);
  EXPECT_EQ(snapshot.fedFundsRate->seriesId, "FEDFUNDS");
  EXPECT_EQ(snapshot.cpi->seriesId, "CPIAUCSL");
  EXPECT_EQ(snapshot.m2->seriesId, "M2SL");
  EXPECT_EQ(snapshot.unemployment->seriesId, "UNRATE");
  EXPECT_EQ(snapshot.fetchedAt, "2024-04-10T12:00:00Z");

  FredRig failing;
  // FEDFUNDS and CPIAUCSL take four requests, M2SL's metadata is the fifth and fails, and UNRATE
  // is not reached.
  failing.http.route("series_id=M2SL&", 503, "");
  EXPECT_EQ(errorText([&] { failing.service.snapshot("key", 24); }), "FRED returned HTTP 503.");
  EXPECT_EQ(failing.http.requestCount(), 5u);
  for (const auto &url : failing.urls())
    EXPECT_EQ(url.find("UNRATE"), std::string::npos);
  // This text occurs in the M2SL observations URL as well, so the observations get a route of
  // their own that names the path.
  failing.http.route("series_id=M2SL&", seriesNamedAsAsked());
  failing.http.route("series/observations?series_id=M2SL&", 200, macroFixture("fred-observations-FEDFUNDS.json"));
  // Half an hour keeps the first two series inside the cache hour. The retry asks for M2SL and
  // UNRATE alone, 5 + 4 = 9 requests, so index 5 is M2SL's metadata and index 7 UNRATE's.
  failing.clock.advance(std::chrono::minutes(30));
  EXPECT_EQ(errorText([&] { failing.service.snapshot("key", 24); }), "no error");
  const auto urls = failing.urls();
  ASSERT_EQ(urls.size(), 9u);
  EXPECT_NE(urls[5].find("series_id=M2SL&"), std::string::npos);
  EXPECT_NE(urls[7].find("series_id=UNRATE&"), std::string::npos);
}

// The key travels in the request URL, so text that quotes the URL could show it. The key has to go
// from the transport detail while the series id stays, so that the failure can still be placed.
TEST(NativeMacroService, KeepsTheKeyOutOfLogsErrorsAndTransportDetail) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local vector, so the previous sink must be back before the
  // vector goes out of scope.
  const LogSink previous = setLogSink([&](const std::string &, LogLevel, const std::string &message) { lines.push_back(message); });
  const std::string key = "s3cr3tFredKey";
  ManualClock clock;
  FakeHttpClient http;   // no route: the fake's transport error quotes the request URL in its detail
  NativeMacroService service(http, clock, clock.steady());
  try {
    service.series("FEDFUNDS", key, 24);
    ADD_FAILURE() << "expected a transport failure";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::cannotConnect);
    EXPECT_EQ(std::string(error.what()).find(key), std::string::npos);
    EXPECT_EQ(error.detail.find(key), std::string::npos) << error.detail;
    EXPECT_NE(error.detail.find("series_id=FEDFUNDS"), std::string::npos) << error.detail;
  }
  FakeHttpClient statusHttp;
  statusHttp.route(kSeriesRoute, 401, "");
  NativeMacroService statusService(statusHttp, clock, clock.steady());
  EXPECT_EQ(errorText([&] { statusService.series("FEDFUNDS", key, 24); }), "FRED returned HTTP 401.");
  // Put back before the ASSERT, which leaves the test at once when it fails.
  setLogSink(previous);
  // One line per failed call; the count also keeps the loop below from passing on an empty list.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto &line : lines)
    EXPECT_EQ(line.find(key), std::string::npos) << line;
}

// The base is checked before sending, because the URL carries the key and plain http would send it
// unencrypted. A query in the base would swallow the path joined after it: /fred?x=1/series asks
// for /fred.
TEST(NativeMacroService, BaseComesFromTheSettingAndMustBeHttps) {
  struct Case {
    const char *description;
    const char *base;
    const char *firstURL;   // nullptr: refused, nothing sent
  };
  const Case cases[] = {
      {"another host with a trailing slash", "https://fred.example.test/api/fred/",
       "https://fred.example.test/api/fred/series?series_id=FEDFUNDS&api_key=k&file_type=json"},
      {"a port", "https://127.0.0.1:8443/fred", "https://127.0.0.1:8443/fred/series?series_id=FEDFUNDS&api_key=k&file_type=json"},
      {"plain http", "http://api.stlouisfed.org/fred", nullptr},
      {"a query in the base", "https://api.stlouisfed.org/fred?x=1", nullptr},
      {"a dot-dot segment", "https://api.stlouisfed.org/fred/..", nullptr},
      {"no host", "https:///fred", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    defaults.set(kFredBaseDefaultsKey, std::string(c.base));
    ManualClock clock;
    FakeHttpClient http;
    // The routes leave out the base's path, so they answer under the different bases. The recorded
    // id is the one asked for, so no renaming is needed.
    http.route("/series?", 200, macroFixture("fred-series-FEDFUNDS.json"));
    http.route("/series/observations?", 200, macroFixture("fred-observations-FEDFUNDS.json"));
    NativeMacroService service(http, clock, clock.steady(), defaults);
    const std::string error = errorText([&] { service.series("FEDFUNDS", "k", 24); });
    if (!c.firstURL) {
      EXPECT_EQ(error, "Invalid FRED endpoint.");
      EXPECT_EQ(http.requestCount(), 0u);
      continue;
    }
    EXPECT_EQ(error, "no error");
    ASSERT_EQ(http.requestCount(), 2u);
    // The whole URL is compared: a trailing slash in the base must not double, and a port must be
    // kept.
    EXPECT_EQ(http.requests().front().url, c.firstURL);
  }
}

} // namespace
} // namespace lv
