// The submissions classification: decoding the recorded answer, the ticker rule and the checked, capped stream.
#include "core/sec/NativeXBRLService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Http.hpp"
#include "core/portfolio/HoldingClassification.hpp"
#include "core/sec/ManualWaitingClock.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/sec/TaskCancelled.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace lv {
namespace {

// Checks how a submissions answer becomes a classification record. Decoding is tested by calling
// the static decoder directly on edited copies of one recorded answer, with no transport involved.
// The later tests run the whole path, from the ticker check through the ticker map to the
// submissions read, on a fake transport that streams a body in pieces or returns a scripted
// status, length and final address. The wall clock starts at a fixed reading day, so the time in
// the record is known in advance.
constexpr const char *kAppleCik = "0000320193";
constexpr const char *kSubmissionsHost = "data.sec.gov";
constexpr const char *kAppleSubmissionsURL = "https://data.sec.gov/submissions/CIK0000320193.json";
// Belongs to the fixture exactly as stored: reformatting that file changes the digest and breaks
// the two tests that compare it.
constexpr const char *kRecordedAppleDigest = "fa673c2ca7c63cba2beb56b9c461bdc1b3a02c05a46b94ade5d310fcfd87913a";
// The cap is inclusive and applies to the declared length as well as to the bytes received:
// 2'000'000 passes and 2'000'001 does not.
constexpr std::size_t kSubmissionsCap = 2'000'000;

std::string recordedApple() {
  return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/submissions__CIK0000320193_trimmed.json");
}

// The recorded answer with the value of its first member `key` after the text `after` replaced.
std::string withMember(std::string body, const std::string &key, const std::string &replacement,
                       const std::string &after = "") {
  // The closing quote keeps `sic` from matching `sicDescription`. The space after the colon
  // follows the fixture's layout, so a compacted fixture would no longer match.
  const std::string opening = "\"" + key + "\": ";
  const auto at = body.find(opening, body.find(after));
  EXPECT_NE(at, std::string::npos) << key;
  // The old value ends at the first comma or newline, so it must be a plain value without a comma
  // in it. For `cik` the opening is 7 characters long, and the text from there up to the comma is
  // replaced. The replacement is raw JSON: strings bring their own quotes, while `null` and
  // numbers stand bare.
  const auto valueEnd = body.find_first_of(",\n", at + opening.size());
  return body.replace(at + opening.size(), valueEnd - at - opening.size(), replacement);
}

// Cancellation is caught first and gets a fixed word, so a table can tell it from a failure that
// carries a message.
std::string outcomeOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const TaskCancelled &) {
    return "TaskCancelled";
  } catch (const std::exception &error) {
    return error.what();
  }
  return "ok";
}

Date readingDay() { return dateFromUnixSeconds(1'797'000'000); }

// The expected CIK stays Apple's whatever the body says, so editing `cik` in the body sets the two
// against each other.
HoldingClassification decodeApple(const std::string &body, const std::string &ticker = "AAPL") {
  return NativeXBRLService::decodeClassification(body, ticker, kAppleCik, formatIso8601(readingDay()), readingDay(),
                                                 kSubmissionsHost);
}

TEST(SubmissionsClassification, RecordedAppleAnswerClassifiesAndVerifies) {
  const std::string body = recordedApple();
  const HoldingClassification apple = decodeApple(body);
  EXPECT_EQ(apple.ticker, "AAPL");
  EXPECT_EQ(apple.cik, kAppleCik);
  EXPECT_EQ(apple.company, "Apple Inc.");
  EXPECT_EQ(apple.sic, "3571");
  EXPECT_EQ(apple.industry, "Electronic Computers");
  EXPECT_EQ(apple.businessLocation, "United States · CA");
  EXPECT_EQ(apple.sourceURL, kAppleSubmissionsURL);
  EXPECT_EQ(apple.retrievedAt, formatIso8601(readingDay()));
  EXPECT_EQ(apple.sourceHash, kRecordedAppleDigest);
  EXPECT_EQ(apple.sourceJSON, body) << "the answer is kept byte for byte";
  // The decoded record must also pass its own validation against the same day and host.
  EXPECT_NO_THROW(apple.validate(readingDay(), kSubmissionsHost));
}

TEST(SubmissionsClassification, DecodingCases) {
  const std::string apple = recordedApple();
  struct Case {
    const char *description;
    std::string body;
    std::string ticker;
    std::string outcome;
    std::optional<std::string> sic, industry, location;
  };
  std::string noAddresses = apple;
  // 11 is the length of `"addresses"` with its quotes. Renaming the key removes the member while
  // the JSON stays valid.
  noAddresses.replace(noAddresses.find("\"addresses\""), 11, "\"elsewhere\"");
  // Both members are looked up after `"business"`, so the edit lands in the business address and
  // not in an earlier one.
  std::string foreign = withMember(withMember(apple, "stateOrCountry", "\"A1\"", "\"business\""), "stateOrCountryDescription",
                                    "\"Ontario, Canada\"", "\"business\"");
  std::string tickersHoldingANumber = apple;
  // Swaps the six characters of the quoted ticker for a bare number. The array stays valid JSON
  // and the decoder has to object to the element's type.
  tickersHoldingANumber.replace(tickersHoldingANumber.find("\"AAPL\""), 6, "1");
  std::string latin1 = apple;
  // The byte D3 is a letter in Latin-1, but in UTF-8 it only begins a two-byte character, so the
  // text is refused although its JSON structure is intact.
  latin1.replace(latin1.find("CUPERTINO"), 9, "CUPERTIN\xD3");
  // CIKs are compared without regard to missing leading zeros, yet `00000320193` is refused
  // despite having the same numeric value, because it has eleven digits. An empty `sic` gives no
  // value rather than an empty one.
  const Case cases[] = {
      {"unpadded cik of the same company", withMember(apple, "cik", "\"320193\""), "AAPL", "ok", "3571", "Electronic Computers",
       "United States · CA"},
      {"unpadded cik of another company", withMember(apple, "cik", "\"320194\""), "AAPL",
       "SEC ticker map contains conflicting CIKs for AAPL."},
      {"cik with eleven digits", withMember(apple, "cik", "\"00000320193\""), "AAPL",
       "SEC ticker map contains conflicting CIKs for AAPL."},
      {"ticker not among the answer's", apple, "MSFT", "SEC ticker map contains conflicting CIKs for MSFT."},
      {"empty sic and no description", withMember(withMember(apple, "sic", "\"\""), "sicDescription", "null"), "AAPL", "ok",
       std::nullopt, std::nullopt, "United States · CA"},
      {"no addresses", noAddresses, "AAPL", "ok", "3571", "Electronic Computers", std::nullopt},
      {"a foreign address keeps its description", foreign, "AAPL", "ok", "3571", "Electronic Computers", "Ontario, Canada"},
      {"cik as a number", withMember(apple, "cik", "320193"), "AAPL", "expected string at cik"},
      {"tickers holding a number", tickersHoldingANumber, "AAPL", "expected string at tickers[0]"},
      {"not UTF-8", latin1, "AAPL", "The data is not valid JSON"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::optional<HoldingClassification> decoded;
    const std::string outcome = outcomeOf([&] { decoded = decodeApple(c.body, c.ticker); });
    // Looks for the expected text inside the outcome, so a case can give just the stable part of a
    // message that goes on with a position.
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
    // EXPECT does not stop the test, so `decoded` is checked before the lines below dereference
    // it.
    if (c.outcome != "ok" || !decoded)
      continue;
    EXPECT_EQ(decoded->cik, kAppleCik) << "the record keeps the ten-digit form";
    EXPECT_EQ(decoded->sic, c.sic);
    EXPECT_EQ(decoded->industry, c.industry);
    EXPECT_EQ(decoded->businessLocation, c.location);
  }
}

// A client over the fake transport with the recorded ticker map and a throttle that never waits.
struct SubmissionsRig {
  FakeHttpClient http;
  ManualClock wall{readingDay()};
  ManualWaitingClock steady{true};
  SECRequestThrottle throttle{steady};
  NativeXBRLService service{http, wall, throttle};
  // Part of the rig so that a streaming script can cancel the very call that is reading from it.
  CancelToken cancel;

  SubmissionsRig() {
    http.route("company_tickers.json", 200,
               FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/company_tickers__jinnn11_excerpt.json"));
  }
  // Streams `body` in pieces of `piece` bytes, running `between` after the first piece.
  void streamBody(std::string body, std::size_t piece, std::function<void()> between = {}) {
    // The handler owns the body and the callback, because it runs after this function has
    // returned.
    http.routeStream("/submissions/", [body = std::move(body), piece, between](const HttpRequest &, const HttpBodySink &sink) {
      for (std::size_t at = 0; at < body.size(); at += piece) {
        // `substr` clamps at the end, so the last piece may be shorter: 1500 bytes in pieces of
        // 700 arrive as 700, 700 and 100.
        sink(std::string_view(body).substr(at, piece));
        if (at == 0 && between)
          between();
      }
      // The body is left empty here; the reader has to take the content from the sink.
      HttpResponse done;
      done.status = 200;
      return done;
    });
  }
  std::string classify(const std::string &ticker) {
    return outcomeOf([&] { service.classification(ticker, &cancel); });
  }
  std::size_t submissionsRequests() const {
    std::size_t count = 0;
    for (const HttpRequest &request : http.requests())
      count += request.url.find("/submissions/") != std::string::npos ? 1 : 0;
    return count;
  }
};

TEST(SubmissionsClassification, TickerRuleComesBeforeAnyRequest) {
  // This rule allows fifteen characters and refuses sixteen, a wider limit than the twelve for
  // `financials`, and a leading digit is refused. Surrounding spaces are trimmed and case is
  // folded before the lookup, as the message for ` brk.b ` shows.
  const struct {
    const char *ticker;
    const char *outcome;
  } cases[] = {
      {" brk.b ", "SEC EDGAR has no CIK for BRK.B."},
      {"ABCDEFGHIJKLMNO", "SEC EDGAR has no CIK for ABCDEFGHIJKLMNO."},
      {"ABCDEFGHIJKLMNOP", "Enter a valid ticker for SEC EDGAR."},
      {"1ABC", "Enter a valid ticker for SEC EDGAR."},
      {"  ", "Enter a valid ticker for SEC EDGAR."},
  };
  for (const auto &c : cases) {
    SubmissionsRig rig;
    EXPECT_EQ(rig.classify(c.ticker), c.outcome) << c.ticker;
    const bool refused = std::string(c.outcome).starts_with("Enter");
    // An accepted ticker without a CIK costs one request, for the ticker map; no submissions
    // request follows.
    EXPECT_EQ(rig.http.requestCount(), refused ? 0u : 1u) << c.ticker;
  }
}

TEST(SubmissionsClassification, ReadsTheStreamOfTheSubmissionsAddress) {
  SubmissionsRig rig;
  rig.streamBody(recordedApple(), 700);
  HoldingClassification apple = rig.service.classification(" aapl ", &rig.cancel);
  EXPECT_EQ(apple.ticker, "AAPL");
  // The digest matches only if the 700-byte pieces were joined in order with nothing lost.
  EXPECT_EQ(apple.sourceHash, kRecordedAppleDigest);
  EXPECT_EQ(apple.retrievedAt, formatIso8601(rig.wall.now()));
  // The ticker map is requested first, so the last request is the submissions read.
  const HttpRequest sent = rig.http.requests().back();
  EXPECT_EQ(sent.url, kAppleSubmissionsURL);
  // ASSERT and not EXPECT, because the next lines index the first header.
  ASSERT_EQ(sent.headers.size(), 1u) << "no Accept header on this read";
  EXPECT_EQ(sent.headers[0].first, "User-Agent");
  EXPECT_EQ(sent.headers[0].second, "Lumbrevault research research-contact@example.com");
}

TEST(SubmissionsClassification, TransportCasesEndWithTheirError) {
  const std::string apple = recordedApple();
  // JSON allows trailing white space, so the padded answer still parses at exactly the cap. The
  // fixture must be smaller than the cap, or the unsigned subtraction would wrap around.
  const std::string fullSize = apple + std::string(kSubmissionsCap - apple.size(), ' ');
  const auto answer = [](int status, std::string finalUrl, std::string length, std::string body) {
    // Captures by value, since the handler runs long after the arguments of `answer` are gone.
    return [=](const HttpRequest &request) {
      HttpResponse response;
      response.status = status;
      // With no final address given, the reply looks as if there had been no redirect.
      response.finalUrl = finalUrl.empty() ? request.url : finalUrl;
      if (!length.empty())
        response.headers["content-length"] = length;
      response.body = body;
      return response;
    };
  };
  struct Case {
    const char *description;
    std::function<void(SubmissionsRig &)> script;
    std::string outcome;
  };
  // A declared length over the cap or a final address on plain http is refused with the status in
  // the message, even when that is 200. A body that overruns while streaming reports missing facts
  // instead. In the size cases 30 full pieces make 1'966'080 bytes, so the 31st, with 33'920 or
  // 33'921 bytes, decides the result.
  const Case cases[] = {
      {"declared length one over the cap",
       [&](SubmissionsRig &rig) { rig.http.route("/submissions/", answer(200, "", "2000001", apple)); },
       "SEC EDGAR returned HTTP 200."},
      {"declared length at the cap", [&](SubmissionsRig &rig) { rig.http.route("/submissions/", answer(200, "", "2000000", apple)); },
       "ok"},
      {"redirected to plain http",
       [&](SubmissionsRig &rig) {
         rig.http.route("/submissions/", answer(200, "http://data.sec.gov/submissions/CIK0000320193.json", "", apple));
       },
       "SEC EDGAR returned HTTP 200."},
      {"refused status", [&](SubmissionsRig &rig) { rig.http.route("/submissions/", answer(404, "", "", "gone")); },
       "SEC EDGAR returned HTTP 404."},
      {"a body of exactly the cap", [&](SubmissionsRig &rig) { rig.streamBody(fullSize, 65'536); }, "ok"},
      {"a body one byte over the cap", [&](SubmissionsRig &rig) { rig.streamBody(fullSize + " ", 65'536); },
       "SEC EDGAR returned no company facts for AAPL."},
      {"cancelled while reading", [&](SubmissionsRig &rig) { rig.streamBody(apple, 100, [&rig] { rig.cancel.cancel(); }); },
       "TaskCancelled"},
      {"transport failure",
       [&](SubmissionsRig &rig) { rig.http.fail("/submissions/", HttpFailure::connectionLost); },
       "The network connection was lost."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // A new rig per case, because a cancelled token or a scripted route must not reach the next
    // one.
    SubmissionsRig rig;
    c.script(rig);
    EXPECT_EQ(rig.classify("AAPL"), c.outcome);
    // One request even in the failing cases: a failed read is not repeated.
    EXPECT_EQ(rig.submissionsRequests(), 1u);
  }
}

} // namespace
} // namespace lv
