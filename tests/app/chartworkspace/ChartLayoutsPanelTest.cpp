// Named chart layouts on the real screen and coordinator: saving, replacing in place, exact names,
// the migrated row, loading, deleting, failed writes and a layout that survives a restart.
#include "tests/app/chartworkspace/ChartScreenFixtures.hpp"
#include "tests/app/chartworkspace/ChartScreenRig.hpp"

#include "app/chartworkspace/ChartLayoutsPanel.hpp"
#include "app/chartworkspace/ChartToolsPanel.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// A screen over a coordinator whose standard defaults live in `file`.
struct LayoutScreen {
  // Held by reference, so the rig has to outlive this screen; the tests declare it first.
  CoordinatorRig &rig;
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<ChartView> view;

  // The defaults are replaced before the coordinator is made, so that it starts from the given
  // file. The view comes last because it is built on the coordinator.
  LayoutScreen(CoordinatorRig &given, const std::filesystem::path &file) : rig(given) {
    rig.defaults = std::make_shared<UserDefaults>(file);
    coordinator = rig.make(false);
    view = std::make_unique<ChartView>(*coordinator);
    view->resize(1500, 1100);
    view->show();
    settle();
  }
  ~LayoutScreen() {
    // The view was built on a reference to the coordinator, so it is destroyed first.
    view.reset();
    coordinator.reset();
  }
  // Runs the event loop until no task is left but the two that may stay active for long, then
  // drains what they queued.
  void settle() {
    runUntil([&] {
      // Quote polling and toast dismissal count as idle. With both active the wait ends at an
      // active count of 2; waiting for 0 could hang on polling.
      const std::size_t waiting = (coordinator->directQuotePollingTask.isActive() ? 1u : 0u) +
                                  (coordinator->toastDismissTask.isActive() ? 1u : 0u);
      return coordinator->tasks().activeCount() == waiting;
    });
    drainEvents();
  }
  ChartStore &chart() { return coordinator->chartStore; }
  ChartLayoutsPanel &panel() { return *view->toolsPanel()->layouts(); }
  std::optional<ToastState> toast() const { return coordinator->toast(); }
  // Types the name and clicks the button without draining events, so toast checks made straight
  // afterwards rely on the save finishing within the click.
  void save(const QString &name) {
    panel().nameField()->lineEdit()->setText(name);
    panel().saveButton()->click();
  }
  QStringList rowNames() {
    QStringList names;
    for (QWidget *row : panel().rows())
      names << row->findChild<QLabel *>("chart_layout_name")->text();
    return names;
  }
  QString subtitle(std::size_t row) { return panel().rows().at(row)->findChild<QLabel *>("chart_layout_subtitle")->text(); }
  // Looks in one row for the first button whose accessible name begins with the prefix, and gives
  // nullptr if there is none. Most callers click the result directly, so the row index and the
  // name must agree.
  QAbstractButton *button(std::size_t row, const QString &prefix) {
    for (auto *candidate : panel().rows().at(row)->findChildren<QAbstractButton *>())
      if (candidate->accessibleName().startsWith(prefix))
        return candidate;
    return nullptr;
  }
};

// Names are trimmed and then compared exactly: "  Swing \n" replaces "Swing" in the first row,
// while "swing" differs in case and gets a row of its own at the end.
TEST(ChartLayoutsPanel, SavingReplacesExactNamesInPlace) {
  CoordinatorRig rig;
  LayoutScreen screen(rig, rig.folder.path / "standard.json");
  ChartStore &chart = screen.chart();
  screen.save(QStringLiteral("   "));
  EXPECT_EQ(screen.toast(), (ToastState{"Enter a layout name before saving", ToastType::warning}));
  EXPECT_EQ(screen.panel().nameField()->text(), QStringLiteral("   "));
  // isVisibleTo asks whether the list would show whenever the view does, so the answer does not
  // depend on the state of the window itself.
  EXPECT_FALSE(screen.panel().savedList()->isVisibleTo(screen.view.get()));

  chart.selectedChartIndicators.set({ChartIndicator::sma20, ChartIndicator::rsi, ChartIndicator::macd});
  // Three indicators against five studies make the two counts differ. The subtitle expected below
  // says "3 studies", so its number comes from the indicators.
  chart.selectedStudies.set(std::vector<ChartStudyConfig>(5));
  screen.save(QStringLiteral("Swing"));
  EXPECT_EQ(screen.toast(), (ToastState{"Chart layout saved", ToastType::success}));
  EXPECT_EQ(screen.panel().nameField()->text(), QString());
  screen.save(QStringLiteral("Other"));
  chart.selectedChartScale.set(ChartScale::log);
  screen.save(QStringLiteral("  Swing \n"));
  screen.save(QStringLiteral("swing"));
  EXPECT_EQ(screen.rowNames(), (QStringList{"Swing", "Other", "swing"}));
  EXPECT_EQ(chart.savedChartLayouts()[0].scale, ChartScale::log) << "the second set-up, in the first one's place";
  EXPECT_EQ(screen.subtitle(0), QString::fromStdString(chart.selectedChartTicker()) +
                                    QStringLiteral(" \u00B7 1d \u00B7 Log \u00B7 3 studies"));
  EXPECT_TRUE(screen.panel().savedList()->isVisibleTo(screen.view.get()));

  // The field keeps its text and cursor while the store changes under it.
  QLineEdit *edit = screen.panel().nameField()->lineEdit();
  edit->setText(QStringLiteral("Pre-trade"));
  // setText leaves the cursor at the end, position 9 for "Pre-trade". Had the panel written the
  // text again after the store change, the cursor would no longer be at 3.
  edit->setCursorPosition(3);
  chart.chartSupportLevels.set({12});
  EXPECT_EQ(edit->cursorPosition(), 3);
}

TEST(ChartLayoutsPanel, LoadingAndDeleting) {
  CoordinatorRig rig;
  LayoutScreen screen(rig, rig.folder.path / "standard.json");
  ChartStore &chart = screen.chart();
  chart.savedChartLayouts.set({ChartLayout::legacyDefault("Old")});
  // Starts from the same defaults as the migrated row, but clearing the flag makes it a full
  // layout: its subtitle lists its contents, and loading it applies its own ticker and level.
  ChartLayout tesla = ChartLayout::legacyDefault("Tesla");
  tesla.migratedFromLegacyNameOnly = false;
  tesla.ticker = "TSLA";
  tesla.supportLevels = {250};
  chart.savedChartLayouts.modify([&](auto &layouts) { layouts.push_back(tesla); });
  EXPECT_EQ(screen.subtitle(0), QStringLiteral("Reset to defaults \u2014 legacy layout stored only its name"));
  EXPECT_EQ(screen.subtitle(1), QStringLiteral("TSLA \u00B7 1d \u00B7 Linear \u00B7 3 studies"));
  ASSERT_NE(screen.button(1, QStringLiteral("Load chart layout Tesla")), nullptr);

  // "Loaded" is shown while the reload is still held back.
  rig.holdBackgroundWork = true;
  screen.button(1, QStringLiteral("Load chart layout Tesla"))->click();
  EXPECT_EQ(screen.toast(), (ToastState{"Loaded Tesla", ToastType::info, "Tesla"}));
  EXPECT_EQ(chart.selectedChartTicker(), "TSLA");
  EXPECT_EQ(chart.chartSupportLevels(), (std::vector<double>{250}));
  EXPECT_EQ(chart.comparisonStatus().message, "Comparison needs refresh");
  EXPECT_GT(screen.coordinator->tasks().activeCount(), 0u);
  // Holding ends before the queue is emptied, so that released work cannot add new held entries
  // and the loop comes to an end.
  rig.holdBackgroundWork = false;
  while (!rig.heldWork.empty()) {
    rig.release(0);
    screen.settle();
  }
  screen.settle();

  screen.button(0, QStringLiteral("Load chart layout Old"))->click();
  screen.settle();
  EXPECT_EQ(chart.selectedChartTicker(), "AAPL") << "a migrated layout applies the defaults";
  EXPECT_TRUE(chart.chartSupportLevels().empty());

  screen.button(0, QStringLiteral("Delete chart layout Old"))->click();
  drainEvents();
  EXPECT_EQ(screen.toast(), (ToastState{"Deleted layout Old", ToastType::info, "Old"})) << "the name is elided as the user's";
  EXPECT_EQ(screen.rowNames(), (QStringList{"Tesla"}));
  // Deleting "Old" moved Tesla up, so it is now found in row 0.
  screen.button(0, QStringLiteral("Delete chart layout Tesla"))->click();
  drainEvents();
  EXPECT_TRUE(chart.savedChartLayouts().empty());
  EXPECT_FALSE(screen.panel().savedList()->isVisibleTo(screen.view.get())) << "the list and its label go";
}

TEST(ChartLayoutsPanel, FailedWritesKeepTheSessionAndSaySo) {
  CoordinatorRig rig;
  const auto file = rig.folder.path / "standard.json";
  // The screen is built while the path is still free. The folder put there afterwards makes the
  // later writes fail, not the start-up.
  LayoutScreen screen(rig, file);
  // Root ignores read-only modes: a folder where the file goes makes every write fail.
  std::filesystem::create_directory(file);
  screen.save(QStringLiteral("Swing"));
  ASSERT_TRUE(screen.toast().has_value());
  EXPECT_EQ(screen.toast()->type, ToastType::error);
  EXPECT_TRUE(screen.toast()->message.starts_with("Layout saved for this session only \u2014 could not be persisted: "))
      << screen.toast()->message;
  // A message longer than the fixed prefix means that some reason follows the colon.
  EXPECT_GT(screen.toast()->message.size(), std::string("Layout saved for this session only \u2014 could not be persisted: ").size());
  EXPECT_EQ(screen.rowNames(), (QStringList{"Swing"}));
  EXPECT_EQ(screen.panel().nameField()->text(), QString()) << "emptied after a save that was not written";

  // The row exists in memory although its save was never written, and deleting it must work in the
  // same way: the layout goes and the toast reports the failed write.
  screen.button(0, QStringLiteral("Delete chart layout Swing"))->click();
  drainEvents();
  ASSERT_TRUE(screen.toast().has_value());
  EXPECT_EQ(screen.toast()->type, ToastType::error);
  EXPECT_TRUE(screen.toast()->message.starts_with("Deleted for this session only \u2014 could not be persisted: "));
  EXPECT_TRUE(screen.chart().savedChartLayouts().empty());
}

TEST(ChartLayoutsPanel, ASavedLayoutSurvivesARestart) {
  // The file lies in this rig's folder, so the rig stays outside the inner block and outlives the
  // first screen.
  CoordinatorRig rig;
  const auto file = rig.folder.path / "standard.json";
  {
    LayoutScreen first(rig, file);
    first.chart().chartSupportLevels.set({123.5});
    // The trend line is drawn from loaded bars, so candles are set before it is added.
    first.chart().setChartData(screenCandles(20));
    first.chart().addCloseTrendLine();
    first.save(QStringLiteral("Keep"));
    EXPECT_EQ(first.toast(), (ToastState{"Chart layout saved", ToastType::success}));
  }
  // A separate rig and coordinator share nothing with the first screen but the file, so whatever
  // the row restores was read from there.
  CoordinatorRig second;
  LayoutScreen restarted(second, file);
  ASSERT_EQ(restarted.rowNames(), (QStringList{"Keep"}));
  restarted.button(0, QStringLiteral("Load chart layout Keep"))->click();
  restarted.settle();
  EXPECT_EQ(restarted.chart().chartSupportLevels(), (std::vector<double>{123.5}));
  EXPECT_EQ(restarted.chart().chartTrendLines().size(), 1u);
  restarted.button(0, QStringLiteral("Delete chart layout Keep"))->click();
  drainEvents();
  // Opens the file afresh to see what was written. The fallback list holds one entry, so a missing
  // key fails the check: deleting the last layout has to store an empty list.
  EXPECT_TRUE(UserDefaults(file).textListValue(kChartLayoutNamesKey).value_or(std::vector<std::string>{"x"}).empty());
}

} // namespace
} // namespace lv
