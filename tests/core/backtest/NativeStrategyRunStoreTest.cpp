// The strategy run archive: newest first, lookups by run id, and a damaged file left untouched.
#include "core/backtest/NativeStrategyRunStore.hpp"

#include "core/foundation/Files.hpp"
#include "core/strategy/NativeStrategyError.hpp"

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
      {"a summary missing its fields", "[{\"runID\":\"x\"}]"},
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

} // namespace
} // namespace lv
