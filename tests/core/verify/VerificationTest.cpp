// The verification run over recorded sets: the replaying transport, the report, both modes and their failures.
#include "core/verify/NativeWorkflowChecks.hpp"
#include "core/verify/ReplayHttpClient.hpp"
#include "core/verify/VerificationHarness.hpp"
#include "core/verify/VerificationTransport.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/settings/InMemorySecretStore.hpp"
#include "tests/core/research/ScriptedModelRuntime.hpp"
#include "tests/core/verify/RecordedSets.hpp"
#include "tests/support/LoopbackServer.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

// Gives each test a private, empty folder under the system temp directory and deletes it with
// everything inside when the object goes out of scope, so tests share no files and leave none
// behind.
struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the counter keeps folders within one
    // process apart: the first two in process 812 end in 812-0 and 812-1.
    path = fs::temp_directory_path() / ("lv-verify-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A process id can be reused, so a folder left by a run that died early may carry the same
    // name; clearing it first guarantees an empty start.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports failure through its argument instead of throwing, since an
    // exception leaving a destructor would end the whole test program.
    fs::remove_all(path, ignored);
  }
};

// Creates the database and its parent folders if needed, then runs all statements in one call. The
// ASSERT macros only return from this helper, so after a failure the calling test goes on with a
// failure recorded.
void runSql(const fs::path &database, const std::string &sql) {
  fs::create_directories(database.parent_path());
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char *error = nullptr;
  const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before sqlite3_free releases the buffer, and the status is asserted only
  // after the close, because a failing ASSERT returns at once and would skip both clean-ups.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(status, SQLITE_OK) << message;
}

// Holds exactly one watchlist and one strategy, the counts that the migration check's detail is
// later compared with. app_settings stays empty, which leaves room for the test that writes a row
// during the import.
const char *kLegacyWorkspaceSql =
    "CREATE TABLE watchlists (id TEXT PRIMARY KEY, name TEXT, tickers_json TEXT, created_at TEXT, updated_at TEXT);"
    "CREATE TABLE strategy_presets (id TEXT PRIMARY KEY, name TEXT, script TEXT, description TEXT,"
    " created_at TEXT, updated_at TEXT);"
    "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value_json TEXT);"
    "INSERT INTO watchlists VALUES ('w1', 'Legacy', '[\"MSFT\"]', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');"
    "INSERT INTO strategy_presets VALUES ('s1', 'Momentum', 'score = 1', 'd', '2024-01-01T00:00:00Z',"
    " '2024-01-01T00:00:00Z');";

// Builds one agent answer as JSON. The raw string stops inside the open stance value and the last
// piece closes it, so "support" yields "stance":"support"}. The stance goes in unescaped and must
// be a plain word without quotes or backslashes.
std::string agentReply(const std::string &stance) {
  return R"({"text":"The filings bound a cautious hypothesis.","factIDs":["F_0"],"figures":[],"stance":")" + stance + "\"}";
}

// A replayed run with the research tests' scripted model and an in-memory secret store.
struct ReplayedRun {
  // Must stay the first member: root and home are initialised from its path, and members are
  // destroyed in reverse order, so the folder is removed only after the transport and the other
  // members are gone.
  ScratchFolder scratch;
  fs::path set;
  fs::path root = scratch.path / "evidence";
  fs::path home = scratch.path / "home";
  VerificationTransport transport;
  SystemWaitingSteadyClock steady;
  InMemorySecretStore secrets;
  test::ScriptedModelRuntime model;
  std::vector<std::string> lines;
  std::vector<std::size_t> reportSizes; // the report's check count read back at each check line
  std::vector<bool> ledgerAtLine;       // whether the isolated ledger existed at each check line
  // Optional because it can only be filled in the constructor body, once the transport has been
  // opened and there is an HTTP client to refer to.
  std::optional<VerificationSeams> seams;

  // Prepares everything a run needs but starts nothing, so a test can still plant a legacy
  // database under home or overwrite a recorded body in set before calling run().
  explicit ReplayedRun(const std::string &setName) {
    // Works on a copy inside the scratch folder, so a test that changes a recorded answer never
    // touches the source tree.
    set = testing::assembledRecordedSet(setName, scratch.path);
    fs::create_directories(root);
    fs::create_directories(home);
    transport = openVerificationTransport(nullptr, systemWallClock(), set.string(), std::nullopt);
    model.state.replies = {R"({"summary":"Closes moved.","observations":["Closes were observed."],"limitations":["Prices only."]})"};
    // Seven agent replies follow the summary, eight in all, with one supporting and one opposing
    // voice among the uncertain ones. Adding or moving an entry changes which request gets which
    // answer.
    for (const char *stance : {"uncertain", "uncertain", "uncertain", "support", "oppose", "uncertain", "uncertain"})
      model.state.replies.push_back(agentReply(stance));
    // The seams point at members of this object, so the rig has to outlive any harness built from
    // them. The wall clock comes through the transport, and notify answers with a fixed "accepted"
    // that shows up again in the free run's details.
    seams.emplace(VerificationSeams{.http = *transport.http,
                                    .wall = transport.wall(systemWallClock()),
                                    .steady = steady,
                                    .secrets = secrets,
                                    .notify = [](const std::string &, const std::string &) { return std::string("accepted"); },
                                    .modelRuntime = model,
                                    .scriptedModel = true,
                                    .modelCache = scratch.path / "models",
                                    .home = home});
  }

  // Performs one complete verification and returns its exit status. While it runs, the line
  // callback samples the evidence folder at each check line, which lets tests judge the order of
  // writes as well as the final files. Use a fresh rig for each run, because lines and samples
  // accumulate.
  int run(const std::string &flag) {
    VerificationBuildInfo build{.os = "Test OS", .transport = transport.description + "; scripted model"};
    VerificationHarness harness(*seams, build, [this](const std::string &line) {
      lines.push_back(line);
      // Only check lines are sampled. The opening line with the evidence path is stored but
      // skipped here, so entry i of both sample lists belongs to check i of the report.
      if (line.starts_with("PASS: ") || line.starts_with("FAIL: ")) {
        // Decoding the file at this moment requires the report to be on disk, complete and
        // readable, before the line for that check is printed.
        reportSizes.push_back(report().checks.size());
        ledgerAtLine.push_back(fs::exists(evidence() / "income.json"));
      }
    });
    // Set before the run starts because the line callback reaches the folder through it; the
    // harness has to exist first, as the lambda refers to it.
    evidence = [&harness] { return harness.evidenceFolder(); };
    // An unrelated argument stands first, so the flag has to be found by searching the list and
    // not by its position.
    const int status = runVerification(harness, {"--some-option", flag, root.string()});
    folder = harness.evidenceFolder();
    return status;
  }

  // Reads the report back from disk instead of from the harness. During the run folder is still
  // empty and the path comes from evidence(); once run() has returned, the stored folder is used,
  // because the harness is gone by then.
  VerificationReport report() const {
    return decodeJsonText<VerificationReport>(readFile((folder.empty() ? evidence() : folder) / "report.json"));
  }

  std::function<fs::path()> evidence;
  fs::path folder;
};

// Keeps the report's order, so comparing the result with a list checks names, count and sequence
// together.
std::vector<std::string> checkNames(const VerificationReport &report) {
  std::vector<std::string> names;
  for (const auto &check : report.checks)
    names.push_back(check.name);
  return names;
}

// Two requests share a recorded answer when their keys are equal, so each case pins one rule that
// makes keys equal. Sorting goes by byte value: Token comes before api_key because capitals
// precede small letters, and api_key before apikey because the underscore precedes k. Redaction
// replaces the value but keeps the name as spelled.
TEST(ReplayRequestKey, SortsItemsStarsPeriodsAndRedactsSecrets) {
  struct Case {
    const char *description;
    const char *method;
    const char *url;
    const char *key;
  } cases[] = {
      {"no query", "GET", "https://data.sec.gov/submissions/CIK0000320193.json",
       "GET https://data.sec.gov/submissions/CIK0000320193.json"},
      {"items sorted", "GET", "https://h.example/p?interval=1d&events=div&range=1y",
       "GET https://h.example/p?events=div&interval=1d&range=1y"},
      {"period values follow the clock", "GET", "https://h.example/p?period2=1756140300&interval=1d&period1=0",
       "GET https://h.example/p?interval=1d&period1=*&period2=*"},
      {"secret items redacted in any letter case", "POST",
       "https://h.example/s?series_id=DGS10&api_key=abc123&Token=t0k&apikey=x&key=y",
       "POST https://h.example/s?Token=REDACTED&api_key=REDACTED&apikey=REDACTED&key=REDACTED&series_id=DGS10"},
      {"fragment dropped, encoding kept", "GET", "https://h.example/p?b=%7C&a=1#top", "GET https://h.example/p?a=1&b=%7C"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(replayRequestKey(c.method, c.url), c.key) << c.description;
}

// A request without a recording has to fail like an unreachable host and must not fall through to
// the network. The message names the key, which helps find the gap in a set, but only in its
// redacted form.
TEST(ReplayHttpClient, UnknownKeyFailsAsCannotConnectNamingTheRedactedKey) {
  ScratchFolder scratch;
  writeFileAtomically(scratch.path / kReplayIndexName, R"({"recordedAt":"2026-09-01T12:00:00Z","requests":{}})");
  ReplayHttpClient client(scratch.path);
  HttpRequest request;
  request.url = "https://api.example/series?api_key=secret-value&id=1";
  try {
    client.send(request);
    FAIL() << "an unknown key was answered";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::cannotConnect);
    EXPECT_EQ(std::string(error.what()), "No recorded answer for GET https://api.example/series?api_key=REDACTED&id=1");
    EXPECT_EQ(std::string(error.what()).find("secret-value"), std::string::npos);
  }
  // The recording time comes from the index, so it is available even when the set holds no
  // requests at all.
  EXPECT_EQ(formatIso8601(client.recordedAt()), "2026-09-01T12:00:00Z");
}

TEST(ReplayHttpClient, RefusesBodyPathsOutsideTheSetAndBodiesOverTheCap) {
  ScratchFolder scratch;
  writeFileAtomically(scratch.path / kReplayIndexName,
                      R"({"recordedAt":"2026-09-01T12:00:00Z","requests":{"GET https://h.example/a":)"
                      R"({"status":200,"contentType":"text/plain","finalURL":"https://h.example/a","body":"../a"}}})");
  // The path check happens on construction: a body of "../a" is refused before any request is
  // sent, and whether that file exists plays no part.
  EXPECT_THROW(ReplayHttpClient{scratch.path}, std::invalid_argument);

  writeFileAtomically(scratch.path / kReplayIndexName,
                      R"({"recordedAt":"2026-09-01T12:00:00Z","requests":{"GET https://h.example/a":)"
                      R"({"status":200,"contentType":"text/plain","finalURL":"https://h.example/a","body":"a.txt"}}})");
  // Eleven bytes against caps of 10 and 11 show that the cap is inclusive: 10 fails with
  // bodyTooLarge, while 11 returns the whole body.
  writeFileAtomically(scratch.path / "a.txt", std::string(11, 'x'));
  ReplayHttpClient client(scratch.path);
  HttpRequest request;
  request.url = "https://h.example/a";
  request.bodyCap = 10;
  try {
    client.send(request);
    FAIL() << "an oversized body was accepted";
  } catch (const HttpError &error) {
    EXPECT_EQ(error.failure, HttpFailure::bodyTooLarge);
  }
  request.bodyCap = 11;
  EXPECT_EQ(client.send(request).body, std::string(11, 'x'));
}

TEST(ReplayHttpClient, ReplaysTheBytesRecordedFromALoopbackServer) {
  ScratchFolder scratch;
  LoopbackServer server;
  // The explicit length of 12 is needed because the data begins with a zero byte; without it the
  // string would end there and be empty. It counts three raw bytes, seven of JSON and the final CR
  // and LF, so change it along with the literal.
  const std::string binary("\x00\x01\xff{\"a\":1}\r\n", 12);
  server.on("/data", LoopbackReply{200, {{"Content-Type", "application/octet-stream"}}, binary});
  server.on("/missing", LoopbackReply::text(404, "not here"));
  CurlHttpClient curl(true);
  // This is 2026-09-01T12:00:00Z. A manual clock stands still, so the recorded time can be
  // compared exactly below.
  ManualClock clock(dateFromUnixSeconds(1'788'264'000));
  {
    // The inner scope ends the recorder's life before the index is read, so the checks see only
    // what it left on disk.
    RecordingHttpClient recorder(curl, scratch.path, clock);
    HttpRequest request;
    request.url = server.url("/data?token=s3cret&period2=99&b=2");
    request.headers = {{"Authorization", "Bearer s3cret"}};
    EXPECT_EQ(recorder.send(request).body, binary);
    request.url = server.url("/missing");
    EXPECT_EQ(recorder.send(request).status, 404);
  }
  const std::string index = readFile(scratch.path / kReplayIndexName);
  // The same secret was sent in the query and in the Authorization header, so a single search
  // covers both ways it could leak into the index.
  EXPECT_EQ(index.find("s3cret"), std::string::npos) << "no secret or header reaches the set";
  EXPECT_EQ(index.find("Authorization"), std::string::npos);

  ReplayHttpClient replay(scratch.path);
  EXPECT_EQ(formatIso8601(replay.recordedAt()), formatIso8601(clock.now()));
  HttpRequest again;
  // Differs from the recorded URL in item order, period2 and token, yet both reduce to the same
  // key, with b=2, period2=* and token=REDACTED.
  again.url = server.url("/data?b=2&period2=12345&token=other");
  const HttpResponse answer = replay.send(again);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, binary);
  EXPECT_EQ(answer.header("content-type"), "application/octet-stream");
  again.url = server.url("/missing");
  // A recorded 404 comes back as an ordinary response, not as an HttpError. Sending it twice also
  // shows that an answer is not used up by the first request.
  EXPECT_EQ(replay.send(again).status, 404);
  EXPECT_EQ(replay.send(again).body, "not here");
}

TEST(VerificationReport, RoundTripsAndRequiresEveryKeyButTheTransport) {
  VerificationReport report;
  report.os = "Debian, kernel 6";
  report.createdAt = "2026-03-02T14:05:09Z";
  report.transport = "replay:abc; scripted model";
  // One passed mandatory check and one blocked optional check: the pair gives exit status 0, so a
  // blocked entry that is not mandatory does not fail the run.
  report.checks = {{"a", "PASS", true, "ok"}, {"b", "BLOCKED", false, "later"}};
  const std::string bytes = encodeVerificationReport(report);
  EXPECT_LT(bytes.find("\"build\""), bytes.find("\"checks\""));
  EXPECT_LT(bytes.find("\"revision\""), bytes.find("\"transport\""));
  EXPECT_EQ(decodeJsonText<VerificationReport>(bytes), report);
  EXPECT_EQ(report.exitStatus(), 0);
  // Added after bytes was encoded, so the JSON used below still holds two checks; only the
  // in-memory report turns to exit status 1.
  report.checks.push_back({"c", "FAIL", true, "no"});
  EXPECT_EQ(report.exitStatus(), 1);
  for (const char *key : {"version", "build", "revision", "os", "createdAt", "checks"}) {
    // Parsed afresh for each key, so exactly one key is absent at a time and a failure can be
    // pinned on it.
    Json json = parseJson(bytes);
    json.erase(key);
    EXPECT_THROW(decodeJsonText<VerificationReport>(writeJsonCompact(json)), JsonDecodeError) << key;
  }
  Json plain = parseJson(bytes);
  plain.erase("transport");
  VerificationReport live = decodeJsonText<VerificationReport>(writeJsonCompact(plain));
  EXPECT_EQ(live.transport, "live") << "a report without the transport key reads as a live run";
  // Putting the erased value back must make the two reports equal, which proves that the missing
  // key changed nothing but the transport.
  live.transport = "replay:abc; scripted model";
  EXPECT_EQ(live, decodeJsonText<VerificationReport>(bytes)) << "everything else reads as written";
}

// Bad arguments must end the run before any evidence is written: exit status 1, one FAIL line and
// an untouched root. A folder counts only directly after its flag, so a path before the flag does
// not help, and with both flags given each needs its own.
TEST(VerificationHarness, FatalArgumentsExitOneAndWriteNothing) {
  ScratchFolder scratch;
  const fs::path file = scratch.path / "regular-file";
  writeFileAtomically(file, "x");
  const std::string root = (scratch.path / "root").string();
  fs::create_directories(root);
  struct Case {
    const char *description;
    std::vector<std::string> arguments;
    const char *line;
  } cases[] = {
      {"relative folder", {"--verify-native-workflows", "evidence"},
       "FAIL: native verification: Provide an absolute evidence directory after --verify-native-workflows"},
      {"the root folder", {"--verify-native-workflows", "/"},
       "FAIL: native verification: Provide an absolute evidence directory after --verify-native-workflows"},
      {"flag last", {root, "--verify-native-workflows"},
       "FAIL: native verification: Provide an absolute evidence directory after --verify-native-workflows"},
      {"both flags, folder after the native one only", {"--verify-native-workflows", root, "--verify-free-workflows"},
       "FAIL: native verification: Provide an absolute evidence directory after --verify-free-workflows"},
      {"root under a regular file", {"--verify-native-workflows", (file / "under").string()}, nullptr},
  };
  // Supplies only the seams; its run() is never called. Each case builds its own harness so that
  // the lines of one do not mix with those of another.
  ReplayedRun rig("native");
  for (const auto &c : cases) {
    std::vector<std::string> lines;
    VerificationHarness harness(*rig.seams, {}, [&](const std::string &line) { lines.push_back(line); });
    EXPECT_EQ(runVerification(harness, c.arguments), 1) << c.description;
    // Has to be a fatal assertion, since front() on an empty list would be undefined behaviour.
    ASSERT_EQ(lines.size(), 1u) << c.description;
    // The case with a regular file in the path has no fixed text, as its message depends on the
    // failure reported; only the common prefix is checked for it.
    if (c.line) {
      EXPECT_EQ(lines.front(), c.line) << c.description;
    }
    EXPECT_TRUE(lines.front().starts_with("FAIL: native verification: ")) << c.description;
    EXPECT_TRUE(fs::is_empty(root)) << c.description;
  }
}

// Runs the native mode twice, since the migration check appears only when a legacy database lies
// under home. Both passes compare the whole list of check names, so an extra, missing or reordered
// check fails too.
TEST(NativeVerification, ReplayedRunPassesSixChecksWithoutALegacyDatabaseAndSevenWithOne) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "with a legacy database" : "without one");
    ReplayedRun rig("native");
    const fs::path database = rig.home / ".quillmerek" / "quillmerek.sqlite3";
    if (legacy)
      runSql(database, kLegacyWorkspaceSql);
    // The bytes are taken before the run and compared afterwards, which tests the "original
    // database unchanged" claim independently of the check that prints it.
    const std::string before = legacy ? readFile(database) : "";

    const int status = rig.run("--verify-native-workflows");
    const VerificationReport report = rig.report();
    // Goes before the status comparison so that a failing run first shows which check failed and
    // why.
    for (const auto &check : report.checks)
      EXPECT_EQ(check.status, "PASS") << check.name << ": " << check.detail;
    EXPECT_EQ(status, 0);

    std::vector<std::string> expected = {"workspace persistence", "Keychain round trip",
                                         "live market and historical simulation", "live SEC and CSV export",
                                         "paper portfolio and broker rejection",
                                         "local MLX research, persistence and exports"};
    // Position 2 places the migration right after "Keychain round trip", which is why its detail
    // is read from checks[2] further down.
    if (legacy)
      expected.insert(expected.begin() + 2, "legacy workspace migration");
    EXPECT_EQ(checkNames(report), expected);
    EXPECT_EQ(report.transport, rig.transport.description + "; scripted model");
    EXPECT_TRUE(report.transport.starts_with("replay:"));
    // The report carries the set's time, not today's: 1756140300, the period2 value in the key
    // test above, is this same instant.
    EXPECT_EQ(report.createdAt, "2025-08-25T16:45:00Z");

    // One line more than there are checks, because the evidence path is printed first; check i is
    // therefore at lines[i + 1].
    ASSERT_EQ(rig.lines.size(), expected.size() + 1);
    EXPECT_EQ(rig.lines.front(), "Native workflow evidence: " + rig.folder.string());
    EXPECT_EQ(rig.folder.parent_path(), rig.root);
    EXPECT_TRUE(rig.folder.filename().string().starts_with("native-"));
    for (std::size_t i = 0; i < report.checks.size(); ++i) {
      const auto &check = report.checks[i];
      EXPECT_EQ(rig.lines[i + 1], check.status + ": " + check.name + ": " + check.detail);
      // The sizes must run 1, 2, 3 and so on. A report written only at the end would fail here,
      // although its final content would be the same.
      EXPECT_EQ(rig.reportSizes[i], i + 1) << "the report on disk grew by one with " << check.name;
    }
    if (legacy) {
      EXPECT_EQ(report.checks[2].detail, "Read-only import: 1 watchlists, 1 strategies; original database unchanged");
      EXPECT_EQ(readFile(database), before);
    }
    for (const char *file : {"workspace.json", "simulation.json", "walk-forward-validation.json", "sec.csv", "portfolio.json",
                             "portfolio.csv", "memo.md", "research.csv", "audit.json", "diagnostics.json",
                             "agent-selection-run.json", "agent-report.json"})
      EXPECT_TRUE(fs::exists(rig.folder / file)) << file;
    EXPECT_FALSE(fs::exists(rig.folder / "no-legacy.sqlite3"));
  }
}

// requireUnchangedFile runs the given action and compares the file around it. Merely reading the
// database passes, while inserting one settings row has to raise the error.
TEST(NativeVerification, LegacyDatabaseChangedDuringTheImportFails) {
  ScratchFolder scratch;
  const fs::path database = scratch.path / "quillmerek.sqlite3";
  runSql(database, kLegacyWorkspaceSql);
  EXPECT_NO_THROW(NativeWorkflowChecks::requireUnchangedFile(database, [&] { readFile(database); }));
  try {
    NativeWorkflowChecks::requireUnchangedFile(
        database, [&] { runSql(database, "INSERT INTO app_settings VALUES ('written', '1');"); });
    FAIL() << "a changed database passed";
  } catch (const VerificationError &error) {
    EXPECT_EQ(std::string(error.what()), "Legacy database changed during import");
  }
}

// An empty failure means the refusal was accepted as proof. Only the unsupported-broker error
// naming Alpaca qualifies; other refusals keep their own message, and an attempt that throws
// nothing is itself reported as a failure.
TEST(NativeVerification, OnlyTheRefusalOfTheAlpacaBrokerCounts) {
  struct Case {
    const char *description;
    std::function<void()> attempt;
    std::optional<std::string> failure;
  } cases[] = {
      {"unsupported Alpaca broker", [] { throw NativePortfolioError::unsupportedBroker("Alpaca"); }, std::nullopt},
      {"another broker named", [] { throw NativePortfolioError::unsupportedBroker("Other"); },
       "Other execution is not supported by native trading. No order was sent."},
      {"another refusal", [] { throw NativePortfolioError::invalidOrder("connector name is required"); },
       NativePortfolioError::invalidOrder("connector name is required").what()},
      {"accepted", [] {}, "Live connector was accepted"},
  };
  for (const auto &c : cases) {
    std::optional<std::string> failure;
    try {
      NativeWorkflowChecks::requireLiveBrokerRefusal(c.attempt);
    } catch (const std::exception &error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, c.failure) << c.description;
  }
}

TEST(FreeVerification, ReplayedRunPassesItsChecksAndEndsWithTheBlockedPresentationEntry) {
  ReplayedRun rig("free");
  const int status = rig.run("--verify-free-workflows");
  const VerificationReport report = rig.report();
  for (const auto &check : report.checks) {
    // Optional entries are left out because the last one is expected to be BLOCKED, and that must
    // not disturb the exit status of 0.
    if (check.mandatory) {
      EXPECT_EQ(check.status, "PASS") << check.name << ": " << check.detail;
    }
  }
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(report.checks.empty());
  const VerificationCheck &last = report.checks.back();
  EXPECT_EQ(last.name, "desktop notification presentation");
  EXPECT_EQ(last.status, "BLOCKED");
  EXPECT_FALSE(last.mandatory);
  EXPECT_TRUE(last.detail.starts_with("API result: ")) << last.detail;
  // Five entries and five lines: the opening evidence line makes up for the blocked entry, which
  // prints nothing.
  EXPECT_EQ(rig.lines.size(), report.checks.size()) << "the blocked entry prints no line";
  EXPECT_EQ(checkNames(report), (std::vector<std::string>{"free macro asset correlation", "sourced SEC exposures",
                                                          "issuer dividend reconciliation", "persistent risk alerts",
                                                          "desktop notification presentation"}));
  // The closing word is what the rig's notify function returned, so it shows the notification
  // result reaching the report.
  EXPECT_EQ(report.checks[3].detail,
            "Actual refreshed USD quote; concentration triggered once and persisted; notification API: accepted");
  EXPECT_EQ(last.detail, "API result: accepted. Visible presentation requires authorized notifications and a working "
                         "UI observation tool.");
  for (const char *file : {"macro-study.json", "classification.json", "exposure-grouping.json",
                           "issuer-dividend-history.html", "income.json"})
    EXPECT_TRUE(fs::exists(rig.folder / file)) << file;
}

// Serves altered issuer pages and checks that a dividend is credited only when the declaration is
// found and the body is within the bound. Otherwise no ledger may be written, and the risk check
// that follows has to fail as well.
TEST(FreeVerification, IssuerPageWithoutTheDeclarationOrOverTheBoundCreditsNothing) {
  const std::string page = readFile(fs::path(LV_VERIFY_SETS_DIR) / "free" / "issuer-dividend-history.html");
  // Trailing spaces change the size but not the content, which isolates the bound. The size must
  // be at least that of the page, or the unsigned subtraction would wrap round.
  const auto padded = [&](std::size_t size) { return page + std::string(size - page.size(), ' '); };
  const auto replaced = [&](const std::string &from, const std::string &to) {
    std::string body = page;
    // The search resumes behind the inserted text. This matters for "<table", whose replacement
    // contains "<table" again: restarting at the same place would never finish.
    for (std::size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
      body.replace(at, from.size(), to);
    return body;
  };
  // The size bound is inclusive: 2,000,000 bytes pass and 2,000,001 fail. A long run of spaces
  // inside the date is tolerated, but "Regular Cash" has to stand in one cell with a single space.
  // A null detail marks a passing case, for which only the status is compared.
  struct Case {
    const char *description;
    std::string body;
    const char *status;
    const char *detail;
  } cases[] = {
      {"declaration missing", "<html><body><p>No dividends listed.</p></body></html>", "FAIL",
       "Expected historical issuer declaration not found; no dividend credited"},
      {"one byte over the bound", padded(2'000'001), "FAIL", "Issuer request failed or exceeds bound"},
      {"exactly the bound", padded(2'000'000), "PASS", nullptr},
      {"a hidden field of 30,000 characters before the table",
       replaced("<table", "<input type=\"hidden\" value=\"" + std::string(30'000, 'x') + "\"><table"), "PASS", nullptr},
      {"an unclosed tag of 30,000 characters after the table", page + "<svg d=\"" + std::string(30'000, 'M'), "PASS",
       nullptr},
      {"50,000 spaces between two words of the declaration", replaced("July 30,", "July" + std::string(50'000, ' ') + "30,"),
       "PASS", nullptr},
      {"50,000 spaces where the declaration breaks off", replaced("July 30, 2026", "July" + std::string(50'000, ' ') + "31"),
       "FAIL", "Expected historical issuer declaration not found; no dividend credited"},
      {"two spaces inside \"Regular Cash\"", replaced("Regular Cash", "Regular  Cash"), "FAIL",
       "Expected historical issuer declaration not found; no dividend credited"},
      {"the type in a cell of its own word", replaced("Regular Cash", "Regular</td><td>Cash"), "FAIL",
       "Expected historical issuer declaration not found; no dividend credited"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ReplayedRun rig("free");
    // Overwrites the body in the rig's own copy after the transport was opened, so the test
    // depends on bodies being read when requested and not at opening.
    writeFileAtomically(rig.set / "issuer-dividend-history.html", c.body);
    // The status is ignored on purpose, as several cases are meant to fail; the verdict comes from
    // the report.
    rig.run("--verify-free-workflows");
    const VerificationReport report = rig.report();
    ASSERT_GE(report.checks.size(), 3u);
    const VerificationCheck &dividend = report.checks[2];
    EXPECT_EQ(dividend.name, "issuer dividend reconciliation");
    EXPECT_EQ(dividend.status, c.status) << dividend.detail;
    if (c.detail) {
      EXPECT_EQ(dividend.detail, c.detail);
      ASSERT_GE(rig.ledgerAtLine.size(), 3u);
      // Index 2 is the line of the dividend check. The sample was taken as that line was printed,
      // so it shows the state at that moment and not what later checks left behind.
      EXPECT_FALSE(rig.ledgerAtLine[2]) << "no ledger is written";
      EXPECT_EQ(report.checks[3].status, "FAIL") << "the risk check has no ledger to check";
    }
    // The page is kept as evidence whenever it is within the bound, even if the declaration is
    // missing from it; only the oversized body is not saved.
    EXPECT_EQ(fs::exists(rig.folder / "issuer-dividend-history.html"), c.body.size() <= 2'000'000);
  }
}

} // namespace
} // namespace lv
