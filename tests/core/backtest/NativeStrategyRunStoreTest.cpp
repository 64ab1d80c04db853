// The strategy run archive: newest first, lookups by run id, stored runs copied through undecoded,
// headers read without the detail, and a damaged file left untouched.
#include "core/backtest/NativeStrategyRunStore.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/strategy/NativeStrategyError.hpp"
#include "tests/core/backtest/BacktestSamples.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace lv {
namespace {

class NativeStrategyRunStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("lv-run-store-" + std::to_string(std::random_device{}())) / "nested";
  }
  void TearDown() override { std::filesystem::remove_all(folder_.parent_path()); }

  static BacktestSummary summary(std::optional<std::string> id, const char *note) {
    BacktestSummary value;
    value.runID = std::move(id);
    value.createdAt = "2024-06-28T12:00:00Z";
    value.summaryNote = note;
    value.tickers = {"AAPL"};
    return value;
  }

  std::filesystem::path folder_;
};

TEST_F(NativeStrategyRunStoreTest, SavesNewestFirstAndFindsTheNewestOfAnId) {
  NativeStrategyRunStore store(folder_);
  EXPECT_FALSE(std::filesystem::exists(folder_)); // creating the store touches nothing
  try {
    store.run("native-bt-1");
    ADD_FAILURE() << "expected not found";
  } catch (const NativeStrategyError &error) {
    EXPECT_STREQ(error.what(), "Invalid strategy: backtest run native-bt-1 was not found in native storage");
  }

  store.save(summary("native-bt-1", "first"));
  store.save(summary(std::nullopt, "anonymous"));
  store.save(summary("native-bt-1", "again"));
  EXPECT_EQ(store.fileURL(), folder_ / "native-strategy-runs.json");

  const auto all = store.runs();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].summaryNote, "again");
  EXPECT_EQ(all[1].summaryNote, "anonymous");
  EXPECT_EQ(all[2].summaryNote, "first");
  EXPECT_EQ(store.run("native-bt-1").summaryNote, "again");

  // A second store over the same folder reads what the first wrote.
  NativeStrategyRunStore reopened(folder_);
  EXPECT_EQ(reopened.runs(), all);
}

TEST_F(NativeStrategyRunStoreTest, UnreadableArchiveIsNeverOverwritten) {
  struct Case {
    const char *description;
    const char *content;
  };
  const Case cases[] = {
      {"truncated JSON", "[{\"runID\":\"native-bt-1\""},
      {"not an array", "{}"},
      {"a summary cut short inside its points", "[{\"runID\":\"x\",\"points\":[{\"date\":\"2024-01-02\"},"},
      {"bytes after the array", "[]]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    std::filesystem::create_directories(folder_);
    const auto file = folder_ / "native-strategy-runs.json";
    writeFileAtomically(file, c.content);
    NativeStrategyRunStore store(folder_);
    EXPECT_ANY_THROW(store.save(summary("native-bt-2", "new")));
    EXPECT_ANY_THROW(store.run("native-bt-2"));
    EXPECT_EQ(readFileIfExists(file), std::string(c.content));
  }
}

BacktestSummary fullSummary(const std::string &id, const char *createdAt) {
  Json json = test::summarySample();
  json["runID"] = id;
  json["createdAt"] = createdAt;
  return JsonReader(json).as<BacktestSummary>();
}

TEST_F(NativeStrategyRunStoreTest, StoredRunsAreCopiedThroughAsTheyAreBehindTheNewOne) {
  // Stored summaries the decoder rejects (a text return, missing fields, a bad escape in the points)
  // or would write otherwise (spaces, key order, "1.50", an escaped letter): a save must neither
  // refuse nor rewrite them.
  const std::string stored =
      "{ \"totalReturn\": \"high\", \"runID\" : \"native-bt-old\", \"points\": [1.50, 2e3, \"\\q\"] } ,\n"
      "{\"runID\":\"x\",\"summaryNote\":\"caf\\u00e9\"} ]\n";
  std::filesystem::create_directories(folder_);
  const auto file = folder_ / "native-strategy-runs.json";
  writeFileAtomically(file, "  [\n  " + stored);

  NativeStrategyRunStore store(folder_);
  const BacktestSummary fresh = fullSummary("native-bt-new", "2025-02-01T00:00:00Z");
  store.save(fresh);
  EXPECT_EQ(readFile(file), "[" + encodeJsonText(fresh) + "," + stored);
  EXPECT_EQ(store.run("native-bt-new"), fresh);
  EXPECT_ANY_THROW(store.run("native-bt-old")); // found, and only then decoded

  // A second save copies the first one's bytes through as well.
  const BacktestSummary next = fullSummary("native-bt-next", "2025-02-02T00:00:00Z");
  store.save(next);
  EXPECT_EQ(readFile(file), "[" + encodeJsonText(next) + "," + encodeJsonText(fresh) + "," + stored);
  EXPECT_EQ(NativeStrategyRunStore(folder_).run("native-bt-new"), fresh);
}

TEST_F(NativeStrategyRunStoreTest, FileOfTheEncoderLoadsUnchangedAndGrowsByteForByte) {
  const std::vector<BacktestSummary> stored = {fullSummary("native-bt-2", "2025-01-05T00:00:00Z"),
                                               fullSummary("native-bt-1", "2025-01-04T00:00:00Z")};
  std::filesystem::create_directories(folder_);
  const auto file = folder_ / "native-strategy-runs.json";
  writeFileAtomically(file, encodeJsonText(stored));

  NativeStrategyRunStore store(folder_);
  EXPECT_EQ(store.runs(), stored);
  const std::vector<BacktestSummary> headers = store.headers();
  ASSERT_EQ(headers.size(), 2u);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(headers[i], backtestHeaderOf(stored[i]));
    EXPECT_TRUE(headers[i].points.empty() && !headers[i].walkForwardValidation && !headers[i].frozenMarketSnapshot);
  }
  EXPECT_EQ(store.run("native-bt-1"), stored[1]);

  const BacktestSummary fresh = fullSummary("native-bt-3", "2025-01-06T00:00:00Z");
  store.save(fresh);
  EXPECT_EQ(readFile(file), encodeJsonText(std::vector<BacktestSummary>{fresh, stored[0], stored[1]}));
  EXPECT_EQ(store.headers().front(), backtestHeaderOf(fresh));
}

TEST_F(NativeStrategyRunStoreTest, HeadersLeaveTheDetailUndecodedUntilTheRunIsOpened) {
  // The second run's walk-forward report and points are not of their record's form.
  Json broken = test::summarySample();
  broken["runID"] = "native-bt-broken";
  broken["walkForwardValidation"] = Json{{"folds", "none"}};
  broken["points"] = Json::array({Json{{"date", 5}}});
  const BacktestSummary sound = fullSummary("native-bt-sound", "2025-01-05T00:00:00Z");
  std::filesystem::create_directories(folder_);
  writeFileAtomically(folder_ / "native-strategy-runs.json",
                      "[" + encodeJsonText(sound) + "," + writeJsonCompact(broken) + "]");

  NativeStrategyRunStore store(folder_);
  const std::vector<BacktestSummary> headers = store.headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].runID, "native-bt-broken");
  EXPECT_EQ(headers[1].totalReturn, 4.5);
  EXPECT_EQ(store.run("native-bt-sound"), sound);
  EXPECT_ANY_THROW(store.run("native-bt-broken"));

  // A header that cannot be read fails the listing with the decoder's path into the array.
  broken["totalReturn"] = "high";
  writeFileAtomically(folder_ / "native-strategy-runs.json", "[" + encodeJsonText(sound) + "," + writeJsonCompact(broken) + "]");
  try {
    store.headers();
    ADD_FAILURE() << "expected a decoding error";
  } catch (const JsonDecodeError &error) {
    EXPECT_EQ(error.path, "[1].totalReturn");
  }
}

TEST_F(NativeStrategyRunStoreTest, AFileAnotherProgramReplacedIsReadAgainBeforeTheNextSave) {
  struct Case {
    const char *description;
    std::vector<BacktestSummary> replacement;
  };
  const Case cases[] = {
      {"the same size, other runs", {summary("native-bt-b", "other")}},
      {"more runs", {summary("native-bt-c", "c"), summary("native-bt-d", "d")}},
      {"no runs", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::filesystem::remove_all(folder_);
    NativeStrategyRunStore store(folder_);
    store.save(summary("native-bt-a", "mine!"));
    ASSERT_EQ(store.headers().size(), 1u);
    writeFileAtomically(store.fileURL(), encodeJsonText(c.replacement));
    store.save(summary("native-bt-e", "next"));
    std::vector<BacktestSummary> expected = c.replacement;
    expected.insert(expected.begin(), summary("native-bt-e", "next"));
    EXPECT_EQ(store.runs(), expected);
    EXPECT_EQ(readFile(store.fileURL()), encodeJsonText(expected));
  }
}

} // namespace
} // namespace lv
