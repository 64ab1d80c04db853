// The chart store's saved layouts: save, apply and delete on a real defaults file, read back by a new store.
#include "app/core/ChartStore.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QSignalSpy>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

// Keeps the order of the layouts, so comparing its result with a literal list checks the positions
// as well as the names. An empty list gives an empty vector.
std::vector<std::string> layoutNamesOf(const std::vector<ChartLayout> &layouts) {
  std::vector<std::string> names;
  for (const auto &layout : layouts)
    names.push_back(layout.name);
  return names;
}

// Builds an equal drawing on each call, so a test can put one into the store and compare the saved
// copy with a fresh one by value. The unwritable-file test also copies it and spoils the id and
// color to get an invalid neighbour.
ChartDrawing storeLayoutDrawing() {
  ChartDrawing drawing;
  drawing.id = "D1";
  drawing.start = {"2024-05-01", 200};
  drawing.end = {"2024-05-08", 190};
  drawing.color = "#f5b85b";
  return drawing;
}

TEST(ChartStoreLayouts, SavingTrimsReplacesInPlaceAndSurvivesANewStore) {
  testing::TempFolder folder;
  const auto file = folder.path / "standard.json";
  UserDefaults defaults(file);
  ChartStore store(defaults);
  EXPECT_TRUE(store.savedChartLayouts().empty());
  // Space, newline and tab trim to an empty name. The save is refused before anything is written,
  // so the records key does not even exist afterwards.
  EXPECT_FALSE(store.saveCurrentLayout(" \n\t "));
  EXPECT_FALSE(defaults.contains(kChartLayoutRecordsKey));

  store.selectedChartTicker.set("NVDA");
  // Given in another order than the one expected back: the saved layout lists bollinger, sma200,
  // sma50, which is the text order of the names.
  store.selectedChartIndicators.set({ChartIndicator::sma50, ChartIndicator::bollinger, ChartIndicator::sma200});
  ChartStudyConfig study;
  study.id = "study-1";
  study.kind = ChartStudyKind::rsi;
  store.selectedStudies.set({study});
  store.interactiveDrawings.set({storeLayoutDrawing()});
  store.chartSupportLevels.set({120.5});
  // The name is stored trimmed as "Momentum", which is what lets the third save below find this
  // entry and replace it.
  EXPECT_TRUE(store.saveCurrentLayout("  Momentum \n"));
  store.selectedChartInterval.set("1h");
  EXPECT_TRUE(store.saveCurrentLayout("Other"));
  // Interval and scale change after the first "Momentum" save, so entry 0 shows "1h" and percent
  // only if it was really replaced. It keeps its place before "Other". The name "momentum" differs
  // in case and therefore becomes a third entry.
  store.selectedChartScale.set(ChartScale::percent);
  EXPECT_TRUE(store.saveCurrentLayout("Momentum"));
  EXPECT_TRUE(store.saveCurrentLayout("momentum"));
  EXPECT_EQ(store.layoutPersistenceError, std::nullopt);
  ASSERT_EQ(layoutNamesOf(store.savedChartLayouts()), (std::vector<std::string>{"Momentum", "Other", "momentum"}));
  const ChartLayout &saved = store.savedChartLayouts()[0];
  EXPECT_EQ(saved.scale, ChartScale::percent);
  EXPECT_EQ(saved.interval, "1h");
  EXPECT_EQ(saved.indicators, (std::vector{ChartIndicator::bollinger, ChartIndicator::sma200, ChartIndicator::sma50}));
  EXPECT_EQ(saved.studies, (std::vector{study}));
  EXPECT_EQ(saved.drawings, (std::vector{storeLayoutDrawing()}));
  EXPECT_FALSE(saved.migratedFromLegacyNameOnly);

  // A second defaults object reads the file afresh, so the comparisons below test what reached the
  // disk and not the first object's memory. The names are stored as a plain list beside the full
  // records.
  UserDefaults reopened(file);
  EXPECT_EQ(reopened.textListValue(kChartLayoutNamesKey), (std::vector<std::string>{"Momentum", "Other", "momentum"}));
  ChartStore second(reopened);
  EXPECT_EQ(second.savedChartLayouts(), store.savedChartLayouts());
}

TEST(ChartStoreLayouts, ApplyingCopiesSettingsAndLeavesCandlesAlone) {
  UserDefaults defaults;
  ChartStore store(defaults);
  // Candles, comparison data and renderer are set beforehand to show what applying a layout
  // touches: the chart candle and the renderer stay, while the comparison candles are dropped.
  store.setChartData({{"2024-01-02", 1, 2, 1, 2, 10, std::nullopt}});
  store.setComparisonData("SPY", {{"2024-01-02", 1, 2, 1, 2, 10, std::nullopt}});
  store.chartRenderer.set(ChartRenderer::native);
  ChartLayout layout = ChartLayout::legacyDefault("Legacy");
  layout.ticker = "TSLA";
  layout.interval = "5m";
  layout.presentation = ChartPresentation::line;
  layout.scale = ChartScale::log;
  // A layout holds its indicators as a list, the store as a set, so the check further down
  // compares with a std::set.
  layout.indicators = {ChartIndicator::macd, ChartIndicator::rsi};
  layout.benchmarkOverlay = "QQQ";
  layout.showRecommendationMarkers = false;
  layout.supportLevels = {5};
  layout.trendLines = {{"trend-1", "T", "2024-01-01", 1, "2024-01-05", 2}};
  layout.fibonacciRetracements = {{"fib-1", "F", 1, 2}};
  // Created after the setup, so it counts just the signals that applyLayout causes.
  QSignalSpy changes(&store, &ObservableStore::changed);
  store.applyLayout(layout);
  EXPECT_GT(changes.count(), 0);
  EXPECT_EQ(store.selectedChartTicker(), "TSLA");
  EXPECT_EQ(store.selectedChartInterval(), "5m");
  EXPECT_EQ(store.selectedChartPresentation(), ChartPresentation::line);
  EXPECT_EQ(store.selectedChartScale(), ChartScale::log);
  EXPECT_EQ(store.selectedChartIndicators(), (std::set{ChartIndicator::macd, ChartIndicator::rsi}));
  EXPECT_EQ(store.benchmarkOverlay(), "QQQ");
  EXPECT_FALSE(store.showRecommendationMarkers());
  EXPECT_EQ(store.chartSupportLevels(), (std::vector<double>{5}));
  EXPECT_EQ(store.chartTrendLines(), layout.trendLines);
  EXPECT_EQ(store.chartFibonacciRetracements(), layout.fibonacciRetracements);
  EXPECT_TRUE(store.comparisonCandles().empty());
  // The loaded SPY candles do not belong to the QQQ overlay now selected. The store empties them
  // and says that a refresh is needed instead of showing the wrong benchmark.
  EXPECT_EQ(store.comparisonStatus(), (DiagnosticStatus{DiagnosticSeverity::info, "Comparison needs refresh"}));
  EXPECT_EQ(store.chartCandles().size(), 1u);
  EXPECT_EQ(store.chartRenderer(), ChartRenderer::native);
}

TEST(ChartStoreLayouts, DeletingAndFailedWritesKeepTheStoredList) {
  testing::TempFolder folder;
  const auto file = folder.path / "pane.json";
  UserDefaults defaults(file);
  ChartStore store(defaults);
  // Saving "A" twice would replace the first entry, so duplicates have to be made by renaming.
  // Each round saves "X" and renames the last entry: [A], then [A, B], then [A, B, A].
  for (const char *name : {"A", "B", "A"}) {
    store.saveCurrentLayout("X");
    store.savedChartLayouts.modify([&](auto &layouts) { layouts.back().name = name; });
  }
  // A name that matches nothing removes nothing, and the file then holds the list with the renamed
  // entries.
  store.deleteLayout("Missing");
  EXPECT_EQ(UserDefaults(file).textListValue(kChartLayoutNamesKey), (std::vector<std::string>{"A", "B", "A"}));
  // Deletion goes by name and takes out both entries called "A", leaving [B] in memory and in the
  // file.
  store.deleteLayout("A");
  EXPECT_EQ(layoutNamesOf(store.savedChartLayouts()), (std::vector<std::string>{"B"}));
  EXPECT_EQ(UserDefaults(file).textListValue(kChartLayoutNamesKey), (std::vector<std::string>{"B"}));

  const auto recordsBefore = UserDefaults(file).bytesValue(kChartLayoutRecordsKey);
  // JSON has no notation for NaN, so a layout with this support level cannot be encoded. The save
  // still returns true and keeps "Broken" in memory; the failure shows up in
  // layoutPersistenceError.
  store.chartSupportLevels.set({std::numeric_limits<double>::quiet_NaN()});
  EXPECT_TRUE(store.saveCurrentLayout("Broken"));
  ASSERT_TRUE(store.layoutPersistenceError.has_value());
  EXPECT_EQ(layoutNamesOf(store.savedChartLayouts()), (std::vector<std::string>{"B", "Broken"}));
  // Names and records must stay in step on disk. If the names were written although the records
  // failed, the file would list "Broken" without a record for it.
  UserDefaults reread(file);
  EXPECT_EQ(reread.textListValue(kChartLayoutNamesKey), (std::vector<std::string>{"B"}));
  EXPECT_EQ(reread.bytesValue(kChartLayoutRecordsKey), recordsBefore);
  // Without the NaN layout the remaining list can be encoded again, so this write succeeds and
  // clears the earlier error.
  store.deleteLayout("Broken");
  EXPECT_EQ(store.layoutPersistenceError, std::nullopt);
}

TEST(ChartStoreLayouts, AFileThatCannotBeWrittenIsReportedNotThrown) {
  testing::TempFolder folder;
  const auto file = folder.path / "standard.json";
  UserDefaults defaults(file);
  ChartStore store(defaults);
  std::filesystem::create_directory(file); // root ignores read-only modes; a folder refuses the rename
  // True means that the store took the layout, not that it is on disk. Callers learn about the
  // disk from layoutPersistenceError, whose text names the file.
  EXPECT_TRUE(store.saveCurrentLayout("Kept"));
  ASSERT_TRUE(store.layoutPersistenceError.has_value());
  EXPECT_NE(store.layoutPersistenceError->find("standard.json"), std::string::npos);
  EXPECT_EQ(layoutNamesOf(store.savedChartLayouts()), (std::vector<std::string>{"Kept"}));
  // The delete tries to write as well and meets the same folder, so the error stays.
  store.deleteLayout("Kept");
  EXPECT_TRUE(store.layoutPersistenceError.has_value());
  // With the folder gone the next save creates the file and clears the error. "Kept" is absent
  // because it was deleted in memory, even though that delete could not be written.
  std::filesystem::remove(file);
  EXPECT_TRUE(store.saveCurrentLayout("Later"));
  EXPECT_EQ(store.layoutPersistenceError, std::nullopt);
  EXPECT_EQ(UserDefaults(file).textListValue(kChartLayoutNamesKey), (std::vector<std::string>{"Later"}));
}

TEST(ChartStoreLayouts, ANewStoreRebuildsLegacyNamesUntilTheNextWrite) {
  testing::TempFolder folder;
  const auto file = folder.path / "standard.json";
  {
    // The inner scope ends the seeding object before the file is opened again below.
    UserDefaults seed(file);
    // A record with nothing but a name does not decode as a layout, so the store falls back to the
    // names list and gives each name the legacy default settings, in list order.
    seed.set(kChartLayoutRecordsKey, DefaultsBytes{"[{\"name\":\"Broken\"}]"});
    seed.set(kChartLayoutNamesKey, std::vector<std::string>{"Morning", "Evening"});
  }
  UserDefaults defaults(file);
  ChartStore store(defaults);
  EXPECT_EQ(store.savedChartLayouts(),
            (std::vector{ChartLayout::legacyDefault("Morning"), ChartLayout::legacyDefault("Evening")}));
  // The undecodable bytes are copied to the backup key unchanged, because the next write replaces
  // the records.
  EXPECT_EQ(defaults.bytesValue(kChartLayoutBackupKey), std::optional<std::string>("[{\"name\":\"Broken\"}]"));
  store.deleteLayout("Evening");
  UserDefaults reread(file);
  ChartStore next(reread);
  EXPECT_EQ(next.savedChartLayouts(), (std::vector{ChartLayout::legacyDefault("Morning")}));
}

// A settings file that cannot be written reaches the store from its constructor (a layout that lost a
// drawing backs up its bytes) and from every preference change; neither may throw or lose the value.
TEST(ChartStoreLayouts, AnUnwritableSettingsFileNeitherThrowsNorDropsState) {
  ChartLayout swing = ChartLayout::legacyDefault("Swing");
  // Cleared so that the layout counts as one saved in full, not as one rebuilt from a bare name.
  swing.migratedFromLegacyNameOnly = false;
  ChartDrawing bad = storeLayoutDrawing();
  bad.id = "BAD";
  // Five hex digits instead of six make this drawing invalid. Loading drops it and keeps its
  // neighbour, so two stored drawings become one.
  bad.color = "#12345";
  swing.drawings = {storeLayoutDrawing(), bad};
  const std::string records = writeJsonCompact(encodeJson(std::vector{swing}));
  struct Case {
    const char *description;
    std::optional<std::string> storedRecords;
    ChartRenderer chosen;
    // Checked just for cases with stored records; without them there is no layout to look into.
    std::size_t expectedDrawings;
  };
  const Case cases[] = {
      {"a layout with one invalid drawing", records, ChartRenderer::native, 1},
      {"no stored layouts", std::nullopt, ChartRenderer::native, 0},
      {"choosing the default renderer again", records, ChartRenderer::interactive, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    testing::TempFolder folder;
    const auto file = folder.path / "standard.json";
    if (c.storedRecords) {
      UserDefaults seed(file);
      seed.set(kChartLayoutRecordsKey, DefaultsBytes{*c.storedRecords});
    }
    // The defaults must be opened while the file is still readable. The folder that then takes the
    // file's place makes later writes fail, while the values already read stay in memory.
    UserDefaults defaults(file);
    // In the case without stored records there may be no file yet; remove then returns false and
    // does not throw.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    // The optional lets the constructor run inside ASSERT_NO_THROW and the store live on after
    // that statement.
    std::optional<ChartStore> store;
    ASSERT_NO_THROW(store.emplace(defaults));
    EXPECT_EQ(store->savedChartLayouts().size(), c.storedRecords ? 1u : 0u);
    if (c.storedRecords) {
      EXPECT_EQ(store->savedChartLayouts()[0].drawings.size(), c.expectedDrawings);
    }
    EXPECT_NO_THROW(store->chartRenderer.set(c.chosen));
    EXPECT_EQ(store->chartRenderer(), c.chosen);
    // Choosing the renderer already in use must record the choice too, which the third case
    // checks.
    EXPECT_EQ(defaults.textValue(kChartRendererDefaultsKey), std::string(toRaw(c.chosen))) << "kept in memory";
    // flush returns an error when it fails, so a value here means that the write did not succeed.
    EXPECT_TRUE(defaults.flush().has_value()) << "the failed write is known";
  }
}

// A settings file that could not be read at start is never written; a save must not claim otherwise.
// The store runs in a child that cannot read the file (as nobody when the tests run as root).
TEST(ChartStoreLayouts, SavingIntoARefusedSettingsFileReportsIt) {
  testing::TempFolder folder;
  const auto file = folder.path / "standard.json";
  { UserDefaults(file).set("ui.theme", std::string("flat")); }
  // Read while the file is still open to the test, to prove at the end that the seed value had
  // reached the disk.
  const std::string held = UserDefaults(file).textValue("ui.theme").value_or("");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to go first, since a process that has given up root may no longer change it.
    // Exit code 2 separates a failed switch of user from a failed expectation, which is 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    UserDefaults defaults(file);
    ChartStore store(defaults);
    // Test assertions made in the child would not reach the parent, so the outcome travels in the
    // exit code. _exit leaves without running the exit handlers and buffer flushes inherited from
    // the parent.
    const bool saved = store.saveCurrentLayout("Morning");
    const bool reported = store.layoutPersistenceError && store.layoutPersistenceError->find("not saved") != std::string::npos;
    ::_exit(saved && reported ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  // The parent needs its access back before it can check that the old value survived and that no
  // layout records were added.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save said it was kept";
  EXPECT_EQ(held, "flat");
  EXPECT_EQ(UserDefaults(file).textValue("ui.theme"), "flat");
  EXPECT_FALSE(UserDefaults(file).contains(kChartLayoutRecordsKey));
}

} // namespace
} // namespace lv
