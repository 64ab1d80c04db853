// The alert rule store: validation texts and order, the file's form, and what survives a bad file or a failed write.
#include "core/alerts/NativeAlertService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/support/DataFileHazards.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

// A directory per test, removed with its contents on scope exit. The destructor discards removal
// errors, since throwing there would end the test program.
class AlertFolder {
public:
  AlertFolder() {
    std::string pattern = (fs::temp_directory_path() / "lv-alerts-XXXXXX").string();
    // The template's X characters are replaced in place, hence the mutable string; the path keeps
    // its own copy of the result.
    path = ::mkdtemp(pattern.data());
  }
  ~AlertFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Stands in where no observation may happen: a store operation that did observe would fail with
// this text instead of passing quietly.
AlertObservation unusedObservation(const std::string &, const std::string &, const std::string &, const CancelToken *) {
  throw std::logic_error("the store's operations never observe");
}

struct StoreFixture : ::testing::Test {
  AlertFolder folder;
  // The "data" directory does not exist at first, so the first successful create also shows that
  // the service makes the missing parent.
  fs::path file = folder.path / "data" / "alerts.json";
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'772'462'100)); // 2026-03-02T14:35:00Z
  NativeAlertService service{file, unusedObservation, clock};

  // Returns the message of whatever standard exception the operation throws, or a marker text when
  // it throws none, so refusals can be compared as strings.
  std::string errorOf(const std::function<void()> &operation) {
    try {
      operation();
    } catch (const std::exception &error) {
      return error.what();
    }
    return "(no error)";
  }

  // Puts exact bytes in place behind the service's back. The fixture's service is already built by
  // then, but it reads the file at its first operation and not in its constructor, so tests may
  // call this first.
  void writeRaw(const std::string &bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
};

// The texts are compared whole because wording and order both count: a rule with several faults
// reports the first one in check order.
TEST_F(StoreFixture, CreateRefusesInCheckOrderWithExactTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    std::string ticker, metric, condition;
    double threshold;
    std::string interval, expected;
  };
  // Rows with more than one fault fix the order: ticker, metric, condition, a finite threshold,
  // its range or the RSI interval. The row "A,B" is wrong in all five fields and must name the
  // ticker; NaN with "4h" must name the threshold.
  const std::vector<Case> cases = {
      {"sixteen characters", "ABCDEFGHIJKLMNOP", "price", "above", 1, "1d",
       "Alert rejected: ticker \"ABCDEFGHIJKLMNOP\" is not a valid symbol."},
      {"quoted as passed", " a b ", "price", "above", 1, "1d", "Alert rejected: ticker \" a b \" is not a valid symbol."},
      {"blank", "  ", "price", "above", 1, "1d", "Alert rejected: ticker \"  \" is not a valid symbol."},
      {"lead full stop", ".SPY", "price", "above", 1, "1d", "Alert rejected: ticker \".SPY\" is not a valid symbol."},
      {"ticker before metric", "A,B", "Price", "over", nan, "4h", "Alert rejected: ticker \"A,B\" is not a valid symbol."},
      {"capitalised metric", "AAPL", "Price", "above", 1, "1d", "Alert rejected: unknown metric Price."},
      {"metric before condition", "AAPL", "macd", "over", nan, "1d", "Alert rejected: unknown metric macd."},
      {"condition", "AAPL", "price", "Above", 1, "1d", "Alert rejected: condition must be above or below."},
      {"NaN price", "AAPL", "price", "above", nan, "1d", "Alert rejected: threshold must be a number."},
      {"infinite volume", "AAPL", "volume", "above", inf, "1d", "Alert rejected: threshold must be a number."},
      {"NaN RSI before interval", "AAPL", "rsi", "above", nan, "4h", "Alert rejected: threshold must be a number."},
      {"price 0", "AAPL", "price", "below", 0, "1d", "Alert rejected: price threshold must be positive."},
      {"RSI above 100", "AAPL", "rsi", "below", 100.5, "1d", "Alert rejected: RSI threshold must be between 0 and 100."},
      {"RSI below 0", "AAPL", "rsi", "below", -0.1, "1d", "Alert rejected: RSI threshold must be between 0 and 100."},
      {"volume negative", "AAPL", "volume", "below", -1, "1d", "Alert rejected: volume threshold cannot be negative."},
      {"RSI interval case", "AAPL", "rsi", "below", 30, "1D", "Alert rejected: RSI interval must be one of 1h, 1d, 1wk."},
  };
  // A file that cannot be loaded: validation still comes first and reports the rule's fault.
  writeRaw("{\"version\": 2}");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      service.create(c.ticker, c.metric, c.condition, c.threshold, c.interval, "");
      ADD_FAILURE() << "accepted";
    } catch (const NativeAlertError &error) {
      EXPECT_EQ(error.kind, NativeAlertError::Kind::invalidRule);
      EXPECT_EQ(std::string(error.what()), c.expected);
    }
  }
  // The unreadable file is left byte for byte as it was, so a refused rule causes no write.
  EXPECT_EQ(readFile(file), "{\"version\": 2}");
}

// The ticker is trimmed and put in upper case and the note is trimmed. Price and volume rules are
// stored with "1d" whatever interval was passed, while RSI keeps its own.
TEST_F(StoreFixture, CreateNormalisesAndAcceptsTheBoundaries) {
  const PriceAlert berkshire = service.create(" brk.b ", "price", "above", 150, "1wk", "  why \n");
  EXPECT_EQ(berkshire.ticker, "BRK.B");
  EXPECT_EQ(berkshire.interval, "1d");
  EXPECT_EQ(berkshire.metric, "price");
  EXPECT_EQ(berkshire.note, "why");
  EXPECT_EQ(berkshire.status, "active");
  EXPECT_EQ(berkshire.createdAt, "2026-03-02T14:35:00Z");
  EXPECT_FALSE(berkshire.triggeredAt);
  EXPECT_EQ(berkshire.id.rfind("alert-", 0), 0u);
  EXPECT_EQ(berkshire.id.size(), 6u + 36u);

  // RSI limits 0 and 100 and a volume of 0 are accepted, unlike a price of 0. The "5m" on the
  // volume rule is replaced and not refused, as the interval is validated for RSI alone.
  EXPECT_EQ(service.create("spy", "rsi", "below", 0, "1wk", "").interval, "1wk");
  EXPECT_EQ(service.create("^GSPC", "rsi", "above", 100, "1h", "").targetPrice, 100);
  EXPECT_EQ(service.create("BTC-USD", "volume", "above", 0, "5m", "").interval, "1d");
  EXPECT_EQ(service.snapshot().alerts.size(), 4u);
}

// The file's form is fixed, with sorted keys, two-space indent and absent fields left out, so
// equal contents give equal text.
TEST_F(StoreFixture, TheFileIsCanonicalAndReadsBackInANewService) {
  const PriceAlert rule = service.create("AAPL", "price", "above", 150.5, "1d", "");
  const std::string bytes = readFile(file);
  const Json document = parseJson(bytes);
  EXPECT_EQ(document["version"], 1);
  EXPECT_TRUE(document["checks"].is_object());
  EXPECT_TRUE(document["events"].is_array());
  EXPECT_FALSE(document["alerts"][0].contains("triggeredAt")) << "absent optionals are left out";
  EXPECT_NE(bytes.find("\n  \"alerts\""), std::string::npos) << "pretty-printed";
  EXPECT_LT(bytes.find("\"alerts\""), bytes.find("\"checks\"")) << "sorted keys";
  EXPECT_LT(bytes.find("\"events\""), bytes.find("\"version\""));

  // A second service has no memory of the create, so an equal rule can only have come from the
  // file.
  NativeAlertService reader(file, unusedObservation, clock);
  ASSERT_EQ(reader.snapshot().alerts.size(), 1u);
  EXPECT_EQ(reader.snapshot().alerts[0], rule);
}

// A null metric and a missing interval both read as absent, and unknown keys at either level are
// ignored, so such files still load.
TEST_F(StoreFixture, AnOldRuleWithoutOptionalsIsRead) {
  writeRaw(R"({"version":1,"alerts":[{"id":"alert-1","ticker":"AAPL","condition":"below","targetPrice":10,
    "note":"","status":"active","createdAt":"2026-01-01T00:00:00Z","metric":null,"extra":true}],
    "checks":{},"events":[],"unknown":1})");
  const AlertCenterSnapshot snapshot = service.snapshot();
  ASSERT_EQ(snapshot.alerts.size(), 1u);
  EXPECT_FALSE(snapshot.alerts[0].metric);
  EXPECT_FALSE(snapshot.alerts[0].interval);
  EXPECT_FALSE(snapshot.alerts[0].triggeredAt);
}

// Treating an unreadable file as an empty store would let the next write erase the user's rules.
// Each operation must therefore fail, reads and the check pass included, and leave the bytes
// alone.
TEST_F(StoreFixture, AFileThatCannotBeLoadedIsNeverOverwritten) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {R"({"version":2,"alerts":[],"checks":{},"events":[]})", "Unsupported alert file schema version 2."},
      {R"({"version":1,"alerts":[],"events":[]})", "expected"},
      {"not json", ""},
  };
  for (const auto &[bytes, expected] : files) {
    SCOPED_TRACE(bytes);
    writeRaw(bytes);
    // Every row gets its own service, so no state from an earlier row can hide the load of this
    // one.
    NativeAlertService fresh(file, unusedObservation, clock);
    const std::vector<std::function<void()>> operations = {
        [&] { fresh.snapshot(); },
        [&] { fresh.create("AAPL", "price", "above", 1, "1d", ""); },
        [&] { fresh.remove("alert-1"); },
        [&] { fresh.rearm("alert-1"); },
        [&] { fresh.recordNotificationStatus("fire-1", "delivered"); },
        [&] { fresh.check(); },
    };
    for (const auto &operation : operations)
      EXPECT_NE(errorOf(operation).find(expected), std::string::npos) << errorOf(operation);
    EXPECT_EQ(readFile(file), bytes);
  }
}

// The bound is inclusive: 200 rules are accepted with thresholds 1 to 200, and the next is refused
// without touching the file.
TEST_F(StoreFixture, TheRuleBoundRefusesTheTwoHundredFirst) {
  for (int i = 0; i < 200; ++i)
    service.create("AAPL", "price", "above", 1 + i, "1d", "");
  const std::string before = readFile(file);
  EXPECT_EQ(errorOf([&] { service.create("MSFT", "price", "above", 1, "1d", ""); }),
            "Alert rejected: at most 200 alert rules are supported.");
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(service.snapshot().alerts.size(), 200u);
}

TEST_F(StoreFixture, AFailedWriteLeavesNoRule) {
  fs::create_directories(folder.path);
  std::ofstream(folder.path / "blocker") << "a regular file";
  // The would-be parent directory is a regular file, so the store can neither create it nor write
  // beneath it.
  NativeAlertService blocked(folder.path / "blocker" / "alerts.json", unusedObservation, clock);
  EXPECT_NE(errorOf([&] { blocked.create("AAPL", "price", "above", 1, "1d", ""); }), "(no error)");
  // The rule must not linger in memory after the failed write, or it would show in the snapshot
  // and vanish with the next start.
  EXPECT_TRUE(blocked.snapshot().alerts.empty());
}

// Reading must not create the file as a side effect; a missing file simply means no rules.
TEST_F(StoreFixture, NoFileGivesAnEmptySnapshotAndWritesNothing) {
  EXPECT_EQ(service.snapshot(), AlertCenterSnapshot::empty());
  EXPECT_FALSE(fs::exists(file));
}

// One triggered rule with a check and an event, and one active rule without optional fields, show
// what each operation touches and what it leaves.
TEST_F(StoreFixture, DeleteRearmAndStatusChangeOnlyWhatTheySay) {
  writeRaw(R"({"version":1,"alerts":[
    {"id":"alert-a","ticker":"AAPL","condition":"below","targetPrice":10,"note":"","status":"triggered",
     "createdAt":"2026-01-01T00:00:00Z","triggeredAt":"2026-01-02T00:00:00Z","metric":"price","interval":"1d"},
    {"id":"alert-b","ticker":"MSFT","condition":"above","targetPrice":10,"note":"","status":"active",
     "createdAt":"2026-01-01T00:00:00Z"}],
    "checks":{"alert-a":{"checkedAt":"2026-01-02T00:00:00Z","observedValue":9}},
    "events":[{"id":"fire-1","alertID":"alert-a","ticker":"AAPL","metric":"price","condition":"below","threshold":10,
      "observedValue":9,"observedAt":"2026-01-02T00:00:00Z","triggeredAt":"2026-01-02T00:00:00Z",
      "source":"s","notificationStatus":"pending"}]})");

  const PriceAlert rearmed = service.rearm("alert-a");
  EXPECT_EQ(rearmed.status, "active");
  // Rearming clears the trigger time along with the status but keeps the creation time, which
  // decides the rule's place in the snapshot.
  EXPECT_FALSE(rearmed.triggeredAt);
  EXPECT_EQ(rearmed.createdAt, "2026-01-01T00:00:00Z");
  // Rearming a rule that is already active is accepted and leaves it active.
  EXPECT_EQ(service.rearm("alert-b").status, "active");

  service.recordNotificationStatus("fire-1", "not delivered: x");
  EXPECT_EQ(service.snapshot().events.at(0).notificationStatus, "not delivered: x");
  const std::string before = readFile(file);
  // An unknown event is passed over without an error or a change to the file, whereas an unknown
  // rule makes remove and rearm throw.
  service.recordNotificationStatus("fire-gone", "delivered");
  EXPECT_EQ(readFile(file), before);

  // Deleting a rule takes its check record with it, but its events stay in the journal.
  service.remove("alert-a");
  const AlertCenterSnapshot snapshot = service.snapshot();
  ASSERT_EQ(snapshot.alerts.size(), 1u);
  EXPECT_EQ(snapshot.alerts[0].id, "alert-b");
  EXPECT_FALSE(snapshot.checks.contains("alert-a"));
  EXPECT_EQ(snapshot.events.size(), 1u) << "past triggers stay";
  EXPECT_EQ(errorOf([&] { service.remove("alert-a"); }), "Alert alert-a no longer exists.");
  EXPECT_EQ(errorOf([&] { service.rearm("alert-a"); }), "Alert alert-a no longer exists.");
}

// The first two rules share a creation time because the manual clock stands still; the third is
// five seconds later. Newest first with ties in stored order therefore gives third, first, second.
TEST_F(StoreFixture, SnapshotSortsNewestFirstAndKeepsTiesInStoredOrder) {
  const PriceAlert first = service.create("AAA", "price", "above", 1, "1d", "");
  const PriceAlert second = service.create("BBB", "price", "above", 1, "1d", "");
  clock->advance(std::chrono::seconds(5));
  const PriceAlert third = service.create("CCC", "price", "above", 1, "1d", "");
  const AlertCenterSnapshot snapshot = service.snapshot();
  ASSERT_EQ(snapshot.alerts.size(), 3u);
  EXPECT_EQ(snapshot.alerts[0].id, third.id);
  EXPECT_EQ(snapshot.alerts[1].id, first.id);
  EXPECT_EQ(snapshot.alerts[2].id, second.id);
  // Sorting applies to the snapshot alone, so the stored order stays available to break ties.
  const Json stored = parseJson(readFile(file));
  EXPECT_EQ(stored["alerts"][0]["id"], first.id) << "the file keeps creation order";
}

// A link lets the file live elsewhere. Saving by replacing the path itself would turn the link
// into a plain file and leave the target with old rules.
TEST(AlertStoreHazardTest, ALinkToAnExistingFileIsReadAndWrittenThrough) {
  AlertFolder folder;
  const fs::path target = folder.path / "volume" / "alerts.json";
  const fs::path file = folder.path / "alerts.json";
  const auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'772'462'100));
  // A temporary service writes the first rule straight to the target, so the linked service starts
  // from an existing file.
  NativeAlertService(target, unusedObservation, clock).create("AAPL", "price", "above", 150, "1d", "");
  fs::create_symlink(target, file);
  NativeAlertService service(file, unusedObservation, clock);
  EXPECT_EQ(service.snapshot().alerts.size(), 1u);
  service.create("MSFT", "price", "above", 150, "1d", "");
  // symlink_status looks at the entry itself; the plain status call would follow the link and
  // could not tell whether it survived.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
  // Read back through the target path, both rules must be there: the one written directly and the
  // one written through the link.
  EXPECT_EQ(NativeAlertService(target, unusedObservation, clock).snapshot().alerts.size(), 2u);
}

// For each kind of obstacle at the file's path, a read and a write must give the same refusal, and
// the obstacle must still be there afterwards.
TEST(AlertStoreHazardTest, SomethingElseInTheFilesPlaceIsRefusedPromptlyAndKept) {
  for (const hazard::Case &c : hazard::kCases) {
    SCOPED_TRACE(c.description);
    AlertFolder folder;
    const fs::path file = folder.path / "alerts.json";
    hazard::place(c.kind, file);
    // The obstacle is placed before the service is built, so the very first access meets it.
    NativeAlertService service(file, unusedObservation, std::make_shared<ManualClock>(dateFromUnixSeconds(1'772'462'100)));
    EXPECT_EQ(hazard::outcomeOf(file, [&] { service.snapshot(); }), hazard::refusal(c.kind, file));
    EXPECT_EQ(hazard::outcomeOf(file, [&] { service.create("AAPL", "price", "above", 150, "1d", ""); }),
              hazard::refusal(c.kind, file));
    EXPECT_TRUE(hazard::stillThere(c.kind, file));
  }
}

} // namespace
} // namespace lv
