// Captures through the HTTP seam and from local files, and statements tied to quotes.
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "tests/core/intel/WorkbenchTestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <thread>

namespace lv {
namespace {

using namespace lv::testing;
namespace fs = std::filesystem;

// The defaults let a test name just what it is about: with finalUrl left empty the answer stands
// for a page that was not redirected, and the limit and MIME tests rely on such answers being
// captured.
HttpResponse answer(int status, std::string body, std::map<std::string, std::string> headers = {},
                    std::string finalUrl = {}) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  response.finalUrl = std::move(finalUrl);
  return response;
}

// Each row is checked three ways: the exact message, the number of requests that reached the fake
// client, and the absence of the store's folder. Together they show at which stage the refusal
// came and that nothing was written before it.
TEST(EvidenceCapture, DownloadRefusalsLeaveNothingBehind) {
  const std::string redirected = "Source redirected outside HTTPS or exceeds the capture limit.";
  const std::string credentials = "An HTTPS source without embedded credentials is required.";
  struct Case {
    const char *description;
    std::string source;
    std::function<void(FakeHttpClient &)> serve;
    std::string failure;
    // False for the five rows that are refused from the address alone; true where the refusal
    // depends on what the server or the transport did.
    bool requested;
  };
  const Case cases[] = {
      {"http address", "http://site.test/a", nullptr, credentials, false},
      {"user name", "https://me@site.test/a", nullptr, credentials, false},
      {"user and password", "https://me:pw@site.test/a", nullptr, credentials, false},
      {"no host", "https:///a", nullptr, credentials, false},
      {"scheme in capitals", "HTTPS://site.test/a", nullptr, credentials, false},
      {"404", "https://site.test/a", [](FakeHttpClient &f) { f.route("site.test", 404, "gone"); },
       "Source site.test returned HTTP 404.", true},
      {"204", "https://site.test/a", [](FakeHttpClient &f) { f.route("site.test", 204, ""); },
       "Source site.test returned HTTP 204.", true},
      {"206", "https://site.test/a", [](FakeHttpClient &f) { f.route("site.test", 206, "part"); },
       "Source site.test returned HTTP 206.", true},
      {"final address over http", "https://site.test/a",
       [](FakeHttpClient &f) {
         // The host is the one asked for and only the scheme differs, so the refusal speaks of
         // leaving HTTPS and not, as in the next rows, of a redirect to a named host.
         f.route("site.test", [](const HttpRequest &) { return answer(200, "text", {}, "http://site.test/b"); });
       },
       redirected, true},
      {"redirected to another host", "https://site.test/a",
       [](FakeHttpClient &f) {
         f.route("site.test", [](const HttpRequest &) { return answer(200, "text", {}, "https://mirror.test/a"); });
       },
       "Source redirected to mirror.test; capture that address itself.", true},
      {"redirected to another port of the host", "https://site.test/a",
       [](FakeHttpClient &f) {
         // Host and scheme both match here, so the port alone makes this a different origin. The
         // message names only the host, which is why it reads as if site.test redirected to
         // itself.
         f.route("site.test", [](const HttpRequest &) { return answer(200, "text", {}, "https://site.test:8443/a"); });
       },
       "Source redirected to site.test; capture that address itself.", true},
      {"redirected to a subdomain", "https://site.test/a",
       [](FakeHttpClient &f) {
         f.route("site.test", [](const HttpRequest &) { return answer(200, "text", {}, "https://cdn.site.test/a"); });
       },
       "Source redirected to cdn.site.test; capture that address itself.", true},
      {"the seam refusing an http hop", "https://site.test/a",
       [](FakeHttpClient &f) { f.fail("site.test", HttpFailure::insecureRedirect, "Redirects are only followed to https."); },
       redirected, true},
      {"declared 2,000,001 bytes", "https://site.test/a",
       [](FakeHttpClient &f) {
         // Only ten bytes are sent, so the refusal can come from nothing but the declared length,
         // one over the limit of 2,000,000. It shares its message with the redirects out of HTTPS,
         // unlike the two body-size rows below.
         f.route("site.test", [](const HttpRequest &) {
           return answer(200, std::string(10, 'x'), {{"content-length", "2000001"}});
         });
       },
       redirected, true},
      {"the seam's body cap", "https://site.test/a",
       [](FakeHttpClient &f) { f.fail("site.test", HttpFailure::bodyTooLarge, "The response exceeded the allowed size."); },
       "Source exceeds the capture limit.", true},
      {"a streamed body of 2,000,001 bytes", "https://site.test/a",
       [](FakeHttpClient &f) {
         // No length is declared, so the excess shows only by counting what arrives: 1,000,000 +
         // 1,000,000 reaches the limit exactly and the single "b" crosses it. The closing answer
         // has an empty body because the content has already gone through the sink.
         f.routeStream("site.test", [](const HttpRequest &, const HttpBodySink &sink) {
           const std::string piece(1'000'000, 'a');
           sink(piece);
           sink(piece);
           sink("b");
           return answer(200, "");
         });
       },
       "Source exceeds the capture limit.", true},
      {"a transport failure passes through", "https://site.test/a",
       [](FakeHttpClient &f) { f.fail("site.test", HttpFailure::timeout, "The request timed out."); },
       "The request timed out.", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // A fresh rig for each row starts the request count at zero and leaves the folder uncreated; a
    // shared one would carry both over from row to row.
    WorkbenchRig rig;
    // Rows built with nullptr hold an empty std::function, and calling one throws
    // std::bad_function_call.
    if (c.serve)
      c.serve(*rig.http);
    EXPECT_EQ(failureText([&] { rig.store->captureURL(c.source); }), c.failure);
    // Exactly one request also means that no failure is retried, not even the time-out in the last
    // row.
    EXPECT_EQ(rig.http->requestCount(), c.requested ? 1u : 0u);
    EXPECT_FALSE(fs::exists(rig.folder));
  }
}

// A redirect that stays with the origin asked for keeps the capture's source honest: it is taken,
// under the address as given.
TEST(EvidenceCapture, ARedirectWithinTheOriginIsCaptured) {
  // Three ways to stay within the origin: another path and query, the host in other letter case,
  // and port 443 written out, which is the HTTPS default. Port 8443 in the table above is the
  // counterpart that is refused.
  const char *const finals[] = {"https://site.test/b?page=2", "https://SITE.test/a", "https://site.test:443/c"};
  for (const char *finalUrl : finals) {
    SCOPED_TRACE(finalUrl);
    WorkbenchRig rig;
    rig.http->route("site.test", [&](const HttpRequest &) { return answer(200, "moved text", {}, finalUrl); });
    const EvidenceCapture capture = rig.store->captureURL("https://site.test/a");
    EXPECT_EQ(capture.sourceURL, "https://site.test/a");
    EXPECT_EQ(capture.text, "moved text");
  }
}

TEST(EvidenceCapture, ARequestCarriesTheAgentTimeOutAndCap) {
  WorkbenchRig rig;
  rig.http->route("site.test", 200, "body");
  rig.store->captureURL("https://site.test/a?b=1");
  // at() throws when no request was recorded, so a capture that skipped the client fails here
  // instead of reading past the end of the list.
  const HttpRequest request = rig.http->requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://site.test/a?b=1");
  EXPECT_EQ(request.timeout, std::chrono::seconds(30));
  EXPECT_TRUE(request.wholeTransferDeadline) << "30 s for the whole source, however slowly it arrives";
  EXPECT_EQ(request.bodyCap, 2'000'000u);
  EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"User-Agent", "Lumbrevault personal research capture"}}));
}

// The two pieces add up to the limit exactly: "<p>" and 999,997 letters make 1,000,000 bytes, and
// the second piece adds another 1,000,000. One byte more is the refused streamed case above.
TEST(EvidenceCapture, AStreamedBodyOfExactlyTheLimitIsCapturedAsPlainTextWithoutAMimeType) {
  WorkbenchRig rig;
  // The route leaves out the first letter of the host because the address below spells it with a
  // capital S; the remaining part is found in the address as written.
  rig.http->routeStream("ite.test", [](const HttpRequest &, const HttpBodySink &sink) {
    sink("<p>" + std::string(999'997, 'a'));
    sink(std::string(1'000'000, 'b'));
    return answer(200, "");
  });
  // The capital letter and the "/../" must survive into both title and source address: the address
  // is recorded as it was given, with no normalising, and serves as the title.
  const EvidenceCapture capture = rig.store->captureURL("https://Site.test/a/../b");
  EXPECT_EQ(capture.text.size(), 2'000'000u);
  EXPECT_EQ(capture.text.substr(0, 4), "<p>a"); // no MIME type: plain text, tags kept
  EXPECT_EQ(capture.title, "https://Site.test/a/../b");
  EXPECT_EQ(capture.sourceURL, "https://Site.test/a/../b");
  // Hashing the file read back from disk ties the recorded hash to the bytes really stored, not
  // just to those held in memory during the capture.
  EXPECT_EQ(capture.sourceHash, sha256Hex(readBytes(rig.folder / capture.storedSource)));
  EXPECT_EQ(capture.textHash, sha256Hex(capture.text));
  EXPECT_EQ(capture.retrievedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(capture.storedSource, capture.id + ".source");
  EXPECT_TRUE(isUuidText(capture.id));
  EXPECT_EQ(capture.id, upperCased(capture.id));
}

// The declared type decides how the bytes are read. The same "<b>bold</b>" becomes " bold " under
// a type containing "html" and stays untouched under text/plain.
TEST(EvidenceCapture, TextTakenByMimeType) {
  struct Case {
    const char *description;
    std::string contentType;
    std::string body;
    std::string text; // empty: refused with `failure`
    std::string failure;
  };
  // In the first row the script disappears together with its content, each paragraph tag turns
  // into one space and the entity is decoded, giving " A&B ". Surrounding space is kept, yet a
  // result of nothing but space counts as no text. The byte E9 opens a multi-byte UTF-8 sequence
  // that never continues, so that row is not valid UTF-8.
  const Case cases[] = {
      {"html paragraph and script", "text/html; charset=utf-8", "<p>A&amp;B</p><script>var x = 1;</script>", " A&B ",
       ""},
      {"a type naming html anywhere", "application/xhtml+xml", "<b>bold</b>", " bold ", ""},
      {"plain text keeps its tags", "text/plain", "<b>bold</b>", "<b>bold</b>", ""},
      {"leading and trailing space kept", "text/plain", "  words \n", "  words \n", ""},
      {"only space after stripping", "text/html", "<div>\n  </div>", "",
       "Capture has no usable text or exceeds the text limit."},
      {"not UTF-8", "text/plain", "caf\xE9", "", "Only UTF-8 text/HTML or text-bearing PDF are supported."},
      {"a PDF with text", "application/pdf", "%PDFHello", "Hello", ""},
      {"a PDF without text", "application/pdf", "%PDF", "", "PDF has no extractable text; OCR was not performed."},
      {"not a PDF at all", "application/pdf", "plain", "", "PDF has no extractable text; OCR was not performed."},
      {"JSON is plain text", "application/json", "[{\"a\":\"<b>\"}]", "[{\"a\":\"<b>\"}]", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    WorkbenchRig rig;
    rig.http->route("site.test", [&c](const HttpRequest &) { return answer(200, c.body, {{"content-type", c.contentType}}); });
    // A refused row has no capture to compare, so it checks the message and the missing folder and
    // then moves on.
    if (!c.failure.empty()) {
      EXPECT_EQ(failureText([&] { rig.store->captureURL("https://site.test/"); }), c.failure);
      EXPECT_FALSE(fs::exists(rig.folder));
      continue;
    }
    EXPECT_EQ(rig.store->captureURL("https://site.test/").text, c.text);
  }
}

// Calling capture directly bypasses the download, so it is the text limit that is tested here and
// not the cap on the body. Both calls use one store: 2,000,001 characters are refused, and the
// 2,000,000 that follow are accepted, so a refusal does not spoil the store for later captures.
TEST(EvidenceCapture, TextOverTheLimitIsRefused) {
  WorkbenchRig rig;
  const std::string big(2'000'001, 'x');
  EXPECT_EQ(failureText([&] { rig.store->capture(big, "t", "https://a.test/", "application/json"); }),
            "Capture has no usable text or exceeds the text limit.");
  EXPECT_EQ(rig.store->capture(std::string(2'000'000, 'x'), "t", "https://a.test/", "application/json").text.size(),
            2'000'000u);
}

TEST(EvidenceCapture, CancellingDuringTheBodyStopsWithTheCancellation) {
  WorkbenchRig rig;
  CancelToken cancel;
  // The token is set between two pieces, so the transfer is already under way when the
  // cancellation has to take effect.
  rig.http->routeStream("site.test", [&cancel](const HttpRequest &, const HttpBodySink &sink) {
    sink("first");
    cancel.cancel();
    sink("second");
    return answer(200, "");
  });
  try {
    rig.store->captureURL("https://site.test/", &cancel);
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // cannot mistake a completed capture for a cancelled one. The handler looks at the kind of
    // failure because callers must be able to tell a cancellation from other errors.
    FAIL() << "capture passed";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::cancelled);
  }
  EXPECT_FALSE(fs::exists(rig.folder));
}

TEST(EvidenceCapture, LocalDocumentsByExtensionAndSize) {
  struct Case {
    const char *name;
    std::string bytes;
    std::string text;
    std::string failure;
  };
  // The extension decides the type, in any letter case: "notes" has none and keeps its tags, and
  // paper.txt is read as text in spite of its "%PDF" start, then refused because FF and FE cannot
  // occur in UTF-8. The last two rows bracket the size limit: 20,000,000 spaces pass it and fail
  // only for want of usable text, while one byte more is refused for its size.
  const Case cases[] = {
      {"Report.HTM", "<p>x</p>", " x ", ""},
      {"notes", "<p>x</p>", "<p>x</p>", ""},
      {"paper.pdf", "%PDFpage one", "page one", ""},
      {"paper.txt", "%PDF\xFF\xFE", "", "Only UTF-8 text/HTML or text-bearing PDF are supported."},
      {"exact.txt", std::string(20'000'000, ' ') + "", "", "Capture has no usable text or exceeds the text limit."},
      {"over.txt", std::string(20'000'001, 'a'), "", "Document exceeds the twenty-megabyte limit."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkbenchRig rig;
    // The folder name contains a space so that the file address has something to encode: it must
    // come out as "My%20Docs".
    const fs::path file = rig.scratch.path / "My Docs" / c.name;
    fs::create_directories(file.parent_path());
    writeBytes(file, c.bytes);
    if (!c.failure.empty()) {
      EXPECT_EQ(failureText([&] { rig.store->captureFile(file); }), c.failure);
      EXPECT_FALSE(fs::exists(rig.folder));
      continue;
    }
    const EvidenceCapture capture = rig.store->captureFile(file);
    EXPECT_EQ(capture.text, c.text);
    EXPECT_EQ(capture.title, c.name);
    // Only the folder name is written in encoded form; the scratch path is inserted as it stands,
    // so this comparison needs a scratch path without characters that a file address would escape.
    EXPECT_EQ(capture.sourceURL, "file://" + (rig.scratch.path / "My%20Docs").string() + "/" + c.name);
    // The stored source is the file's own bytes, not the text taken from it: for paper.pdf it
    // still begins with "%PDF" although the text is just "page one".
    EXPECT_EQ(readBytes(rig.folder / capture.storedSource), c.bytes);
  }
}

// A named pipe has no length that could be checked beforehand, so the limit has to hold while
// reading. The writer offers 40 pieces of 1,048,576 bytes, about 42 million in total: well over
// the limit, but finite, so the test still ends if the reader takes everything.
TEST(EvidenceCapture, AFileThatReportsNoSizeIsReadNoFurtherThanTheLimit) {
  WorkbenchRig rig;
  const fs::path fifo = rig.scratch.path / "endless.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Writing to a pipe without a reader raises SIGPIPE, which ends the process by default. With the
  // signal ignored the write fails instead, the stream turns bad and the loop's "&& out" stops the
  // writer.
  std::signal(SIGPIPE, SIG_IGN); // the reader closes the pipe early
  // Opening a pipe for writing waits until someone opens it for reading, so the writer needs its
  // own thread. The jthread is declared after the rig and therefore joins before the rig and its
  // scratch folder go away.
  std::jthread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    const std::string chunk(1 << 20, 'z');
    for (int i = 0; i < 40 && out; ++i)
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  });
  EXPECT_EQ(failureText([&] { rig.store->captureFile(fifo); }), "Document exceeds the twenty-megabyte limit.");
}

TEST(EvidenceCapture, StatementsTieClaimsToTheFirstExactQuote) {
  WorkbenchRig rig;
  // The sentence occurs twice, so a quote could be tied to either place. In UTF-16 units the emoji
  // takes 0 and 1, the first "Cafe" with its separate accent 2 to 6, and the second sentence
  // starts at 20.
  rig.http->route("site.test", 200, "\U0001F600Cafe\u0301 costs rose. Cafe\u0301 costs rose.");
  const EvidenceCapture capture = rig.store->captureURL("https://site.test/");
  const std::string choose = "Choose a capture, statement role and exact source quote.";
  const std::string notExact = "The quote is not an exact excerpt of the frozen capture.";
  struct Case {
    const char *description;
    std::string captureID;
    std::string claim;
    std::string quote;
    std::string role;
    std::string failure;
  };
  // Malformed input gets the "choose" message; a well-formed quote that the text does not contain
  // gets the other. "Cafe" is refused although its four letters stand in the text, because the
  // accent that follows belongs to the last of them.
  const Case cases[] = {
      {"unknown capture", "NOPE", "claim", "costs", "observed", choose},
      {"empty claim", capture.id, "", "costs", "observed", choose},
      {"claim of 2,001 characters", capture.id, std::string(2'001, 'c'), "costs", "observed", choose},
      {"empty quote", capture.id, "claim", "", "observed", choose},
      {"role with a capital", capture.id, "claim", "costs", "Observed", choose},
      {"quote differing in case", capture.id, "claim", "COSTS", "observed", notExact},
      {"half of a decomposed character", capture.id, "claim", "Cafe", "interpreted", notExact},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(failureText([&] { rig.store->annotate(c.captureID, c.claim, c.quote, c.role); }), c.failure);
  }
  rig.store->annotate(capture.id, "Composed quote", "Caf\u00E9 costs", "assumed");
  rig.store->annotate(capture.id, "Second", "rose", "observed");
  // A new store has to read the archive from disk, so the two statements were really saved.
  // Finding exactly two also shows that none of the refused calls above left anything.
  const IntelligenceArchive archive = rig.makeStore()->load();
  ASSERT_EQ(archive.annotations.size(), 2u);
  EXPECT_EQ(archive.annotations[0].claim, "Composed quote"); // oldest first
  EXPECT_EQ(archive.annotations[0].offset, 2);
  EXPECT_EQ(archive.annotations[0].length, 11); // the decomposed text is one unit longer than the quote
  EXPECT_EQ(archive.annotations[0].quote, "Caf\u00E9 costs");
  EXPECT_EQ(archive.annotations[0].role, "assumed");
  // Counted from offset 2, "Café costs" takes 11 units and ends at 13, a space follows, and the
  // first "rose" begins at 14; the second would begin at 32.
  EXPECT_EQ(archive.annotations[1].offset, 14);
  EXPECT_EQ(archive.annotations[1].createdAt, "2026-01-01T00:00:00Z");
}

TEST(EvidenceCapture, APageAndADocumentCapturedAndQuotedVerifyInANewStoreUntilOneByteChanges) {
  WorkbenchRig rig;
  rig.http->route("news.test", [](const HttpRequest &) {
    return answer(200, "<html><style>p{}</style><p>Rates held at 4%.</p></html>", {{"content-type", "text/html"}});
  });
  const EvidenceCapture page = rig.store->captureURL("https://news.test/rates");
  const fs::path file = rig.scratch.path / "minutes.pdf";
  writeBytes(file, "%PDFMinutes: rates held.");
  const EvidenceCapture document = rig.store->captureFile(file);
  rig.store->annotate(page.id, "Held", "Rates held at 4%.", "observed");
  rig.store->annotate(document.id, "Minutes agree", "rates held", "interpreted");

  const auto fresh = rig.makeStore();
  const IntelligenceArchive archive = fresh->load();
  EXPECT_EQ(archive.captures.size(), 2u);
  // Captures come back newest first, the opposite of the statements: the document was captured
  // after the page and stands at index 0.
  EXPECT_EQ(archive.captures[0].id, document.id);
  EXPECT_EQ(archive.annotations.size(), 2u);

  std::string bytes = readBytes(rig.folder / page.storedSource);
  // Replacing the last byte, the ">" of the closing tag, leaves the length as it was, so only the
  // hash can reveal the change.
  bytes.back() = '!';
  writeBytes(rig.folder / page.storedSource, bytes);
  const std::string mismatch = "Selection archive failed verification: captured source or text hash mismatch";
  // This same store loaded the archive successfully a moment ago, so the failure shows that the
  // sources are checked again on each load and an earlier success is not remembered.
  EXPECT_EQ(failureText([&] { fresh->load(); }), mismatch);
  EXPECT_EQ(failureText([&] { fresh->captureFile(file); }), mismatch);
  EXPECT_EQ(failureText([&] { fresh->captureURL("https://news.test/rates"); }), mismatch);
  // The statement is about the document, whose source is untouched. It is refused all the same,
  // because the whole archive must verify before anything is added to it.
  EXPECT_EQ(failureText([&] { fresh->annotate(document.id, "c", "rates", "observed"); }), mismatch);
  EXPECT_EQ(fs::file_size(rig.archiveFile()), readBytes(rig.archiveFile()).size());
}

} // namespace
} // namespace lv
