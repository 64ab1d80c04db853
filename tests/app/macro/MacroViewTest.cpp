// The Macro screen on a coordinator: data-section choice, banner tints, "Open Settings", theme swap, refresh on show.
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/charts/ChartPlaceholderCards.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/FlatRow.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/KitTimer.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/LastUpdatedLabel.hpp"
#include "app/kit/SparklineView.hpp"
#include "app/kit/ThemeScope.hpp"
#include "app/macro/MacroAssetCorrelationView.hpp"
#include "app/macro/MacroSeriesChart.hpp"
#include "app/macro/MacroView.hpp"
#include "app/macro/SmallMultipleCard.hpp"
#include "core/settings/KeychainSecrets.hpp"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QHideEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Builds a series whose id, points and order come from the caller, with the same units, frequency
// and date for every call. An empty vector gives a series that is present but has no points, which
// the tests use as a case of its own next to a series that is not set.
MacroSeries macroSeries(std::string id, std::vector<MacroSeriesPoint> points) {
  MacroSeries series;
  series.seriesId = std::move(id);
  // The title reads series.seriesId because id has just been moved from and its content can no
  // longer be relied on.
  series.title = series.seriesId + " title";
  series.units = "Percent";
  series.frequency = "Monthly";
  series.lastUpdated = "2024-04-01";
  series.observations = std::move(points);
  return series;
}

// Member order matters here. The coordinator is made from rig and the timer reads its clock, so
// rig is declared first. Destruction runs in reverse: window goes before timer and coordinator,
// and takes the view with it, so the view never outlives what it was given by reference or
// pointer.
struct MacroScreenRig {
  CoordinatorRig rig;
  std::unique_ptr<AppCoordinator> coordinator = rig.make(false);
  ManualKitTimer timer{*rig.clock};
  QWidget window;
  // Owned by window through Qt's parent link, so it must not be deleted by hand.
  MacroView *view = nullptr;

  MacroScreenRig() {
    window.resize(1180, 760);
    view = new MacroView(*coordinator, &window, &timer);
    // The window has no layout to size its child, so the view gets its size here. The grabs below
    // expect exactly 1180 by 760.
    view->resize(1180, 760);
  }
  ResearchStore &store() { return coordinator->researchStore; }
  // Searches the whole tree under the view by object name and type, and returns null when nothing
  // matches. Rebuilds can replace widgets, so tests look them up again after a store change
  // instead of keeping the pointer.
  template <class W = QWidget> W *find(const char *name) const { return view->findChild<W *>(name); }
};

TEST(MacroView, DataSectionFollowsTheStore) {
  MacroScreenRig screen;
  EXPECT_TRUE(screen.find("macro_no_key"));
  EXPECT_TRUE(screen.find("macro_glass_layout"));

  // No events are drained between this write and the lookups below, so the view has to swap its
  // data section inside set() itself.
  screen.store().isLoadingMacro.set(true);
  EXPECT_TRUE(screen.find("macro_loading"));
  EXPECT_EQ(screen.view->findChildren<ChartLoadingPlaceholder *>().size(), 4);

  screen.store().isLoadingMacro.set(false);
  // A snapshot with just the last two series set. It still shows the empty state, so the choice of
  // section cannot be a plain test for any data at all.
  MacroSnapshot onlyTail;
  onlyTail.m2 = macroSeries("M2SL", {{"2024-01-01", 21000.0}});
  onlyTail.unemployment = macroSeries("UNRATE", {{"2024-01-01", 3.9}});
  screen.store().macroSnapshot.set(onlyTail);
  EXPECT_TRUE(screen.find("macro_no_key")) << "M2 and unemployment alone do not count";

  MacroSnapshot all = onlyTail;
  // The newest point has no value, so readers of the latest figure must step back to February's
  // 5.33 rather than show a gap or a zero.
  all.fedFundsRate = macroSeries("FEDFUNDS", {{"2024-01-01", 5.2}, {"2024-02-01", 5.33}, {"2024-03-01", std::nullopt}});
  // Set but empty: it still gets a panel and a card, so the counts below stay at four, while the
  // chart count drops to three.
  all.cpi = macroSeries("CPIAUCSL", {});
  screen.store().macroSnapshot.set(all);
  const QList<CollapsiblePanel *> panels = screen.view->findChildren<CollapsiblePanel *>();
  ASSERT_EQ(panels.size(), 4);
  EXPECT_TRUE(screen.find<CollapsiblePanel>("macro_panel_0")->isExpanded());
  EXPECT_FALSE(screen.find<CollapsiblePanel>("macro_panel_3")->isExpanded()) << "M2 starts collapsed";
  EXPECT_EQ(screen.view->findChildren<PremiumButton *>("refresh_macro").size(), 4);
  EXPECT_EQ(screen.view->findChildren<MacroSeriesChart *>("macro_panel_chart").size(), 3) << "CPI has no chart";
  const QList<SmallMultipleCard *> cards = screen.view->findChildren<SmallMultipleCard *>();
  ASSERT_EQ(cards.size(), 4);
  // The single point 3.9 is both first and last, so the change is zero and the sentence reads "up
  // 0.0%".
  EXPECT_EQ(cards[2]->accessibilitySummary(), "Unemployment: 3.90%, up 0.0% over the visible period.") << "cards put unemployment before M2";
  // The header reads the newest valued point; an empty series subtitles 0.00.
  QStringList texts;
  // Gathers the text of every label under the view, so the checks below ask whether a text is
  // shown somewhere, not in which widget.
  for (QLabel *label : screen.view->findChildren<QLabel *>())
    texts << label->text();
  EXPECT_TRUE(texts.contains("5.33%"));
  EXPECT_TRUE(texts.contains("5.33 Percent · Monthly"));
  EXPECT_TRUE(texts.contains("0.00 Percent · Monthly"));
  EXPECT_TRUE(texts.contains("—")) << "CPI has no valued point";

  screen.window.show();
  const QImage glass = screen.view->grab().toImage();
  // A grab is sized in device pixels, so it equals the widget's own size at a device pixel ratio
  // of 1.
  ASSERT_EQ(glass.size(), QSize(1180, 760));
  // Samples every fourth pixel both ways and stops at the first one that differs from the top left
  // corner. A single flat colour therefore fails, while fonts and exact colours are left free to
  // change.
  bool varied = false;
  for (int y = 0; y < glass.height() && !varied; y += 4)
    for (int x = 0; x < glass.width() && !varied; x += 4)
      varied = glass.pixel(x, y) != glass.pixel(0, 0);
  EXPECT_TRUE(varied) << "the glass layout painted nothing";

  // Expansion flags survive a refresh of the store.
  screen.find<CollapsiblePanel>("macro_panel_3")->setExpanded(true);
  // Sent by hand so that listeners hear of the change whether or not setExpanded() announces it.
  emit screen.find<CollapsiblePanel>("macro_panel_3")->expandedChanged(true);
  // Writes the same snapshot again to force a refresh. The panel is then looked up afresh, because
  // the one expanded above may have been replaced.
  screen.store().macroSnapshot.set(all);
  EXPECT_TRUE(screen.find<CollapsiblePanel>("macro_panel_3")->isExpanded());
}

// One rig serves all four cases in turn, so the banner has to appear when the severity rises from
// success to warning, not just on a newly built screen.
TEST(MacroView, BannerTintFollowsSeverity) {
  struct Case {
    DiagnosticSeverity severity;
    // Empty means that no banner is expected at all, not a banner without a tint.
    std::optional<QColor> tint;
  };
  const Case cases[] = {{DiagnosticSeverity::info, std::nullopt},
                        {DiagnosticSeverity::success, std::nullopt},
                        {DiagnosticSeverity::warning, AppPalette::ember},
                        {DiagnosticSeverity::error, AppPalette::danger}};
  MacroScreenRig screen;
  for (const Case &c : cases) {
    // The message carries markup to check that the subtitle keeps the tags as plain characters
    // instead of dropping them.
    screen.store().macroDataStatus.set({c.severity, "FRED <b>said</b> no"});
    auto *banner = screen.find<PremiumStatusBanner>("macro_status_banner");
    // Compares presence on both sides, so a banner that is missing and one that should not be
    // there both fail. Past this line a null banner is the expected result for info and success.
    ASSERT_EQ(banner != nullptr, c.tint.has_value());
    if (!banner)
      continue;
    EXPECT_EQ(banner->tint(), *c.tint);
    EXPECT_EQ(banner->subtitle(), "FRED <b>said</b> no");
  }
}

// The error status is the same in all four cases; what changes the wording is the saved key and
// the loading flag. A key of blanks and a line break counts as no key, and loading takes
// precedence over the standing error.
TEST(MacroView, WithoutDataAskForAKeyOnlyWhileNoneIsSaved) {
  struct Case {
    const char *what;
    const char *key;
    bool loading;
    const char *status;      // the header's Status value
    const char *emptyTitle;  // absent while the loading grid stands in its place
  } cases[] = {
      {"no key", "", false, "Configure FRED key", "Configure FRED API Key"},
      {"blank key", "  \n", false, "Configure FRED key", "Configure FRED API Key"},
      {"a saved key that failed", "abc123", false, "FRED data unavailable", "FRED data unavailable"},
      {"a saved key loading", "abc123", true, "Fetching FRED data\u2026", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MacroScreenRig screen;
    // Writes the secret straight into the settings store before the status changes below, so the
    // view already sees the key when it reacts to them.
    screen.coordinator->settingsStore.secrets.modify([&](KeychainSecrets &secrets) { secrets.fredApiKey = c.key; });
    screen.store().isLoadingMacro.set(c.loading);
    screen.store().macroDataStatus.set({DiagnosticSeverity::error, "Macro data unavailable: FRED returned HTTP 500."});
    auto *status = screen.find<LabeledMetric>("macro_status_metric");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->valueText()->text(), QString::fromUtf8(c.status));
    auto *empty = screen.find<ChartEmptyState>("macro_no_key");
    // A null title stands for the loading case, where the empty state must be absent. The check
    // also guards the use of emptyTitle further down.
    ASSERT_EQ(empty != nullptr, c.emptyTitle != nullptr);
    if (!empty)
      continue;
    QStringList texts;
    for (QLabel *label : empty->findChildren<QLabel *>())
      texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.emptyTitle))) << texts.join(" | ").toStdString();
  }
}

// A key is saved in every case here. Two of the statuses share HTTP 400 and differ in their text,
// so the view cannot judge by the code alone: it has to repeat the message. An info status is no
// reason for a failure and gets a general sentence instead.
TEST(MacroView, WithASavedKeyTheEmptyStateGivesFredsReasonAndBlamesTheKeyOnlyWhenFredDoes) {
  struct Case {
    const char *what;
    DiagnosticStatus status;
    const char *body;
  } cases[] = {
      {"a series FRED does not have",
       {DiagnosticSeverity::error, "Macro data unavailable: FRED answered HTTP 400: Bad Request. The series does not exist."},
       "Macro data unavailable: FRED answered HTTP 400: Bad Request. The series does not exist."},
      {"a key FRED refused",
       {DiagnosticSeverity::error,
        "Macro data unavailable: FRED refused the API key (HTTP 400): Bad Request. The value for variable api_key is not "
        "registered."},
       "Macro data unavailable: FRED refused the API key (HTTP 400): Bad Request. The value for variable api_key is not "
       "registered."},
      {"nothing loaded yet", {DiagnosticSeverity::info, "Macro data not loaded"}, "No macro data has come from FRED yet."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MacroScreenRig screen;
    screen.coordinator->settingsStore.secrets.modify([](KeychainSecrets &secrets) { secrets.fredApiKey = "abc123"; });
    screen.store().macroDataStatus.set(c.status);
    auto *empty = screen.find<ChartEmptyState>("macro_no_key");
    ASSERT_NE(empty, nullptr);
    QStringList texts;
    for (QLabel *label : empty->findChildren<QLabel *>())
      texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.body))) << texts.join(" | ").toStdString();
    // Holds for the refused key as well: the message from FRED already says so, and the view must
    // not add advice of its own to it.
    EXPECT_FALSE(texts.join(' ').contains(QStringLiteral("Check the key"))) << texts.join(" | ").toStdString();
  }
}

// The order counts because whoever reacts to the sidebar change reads the scroll target at that
// moment. With the target written second, settings would open without knowing where to scroll.
TEST(MacroView, OpenSettingsSetsTheScrollTargetFirst) {
  MacroScreenRig screen;
  // Each announcement of the coordinator: was the target set, was the sidebar on settings.
  std::vector<std::pair<bool, bool>> writes;
  QObject::connect(screen.coordinator.get(), &ObservableStore::changed, [&] {
    // Records the state as it is during the announcement; reading it after the click would show
    // just the end result and hide the order.
    writes.emplace_back(screen.coordinator->settingsScrollTarget() == SettingsSection::security,
                        screen.coordinator->selectedSidebar() == SidebarItem::settings);
  });
  auto *state = screen.find<ChartEmptyState>("macro_no_key");
  ASSERT_TRUE(state && state->actionButton());
  state->actionButton()->click();
  EXPECT_EQ(screen.coordinator->selectedSidebar(), SidebarItem::settings);
  // Exactly two announcements: first the target is set with the sidebar still elsewhere, then both
  // are true. A third one, or the two swapped, fails.
  EXPECT_EQ(writes, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));
}

TEST(MacroView, ShowingRefreshesOnceAndThemeSwapsWithoutAnother) {
  MacroScreenRig screen;
  screen.window.show();
  // Showing the window does not finish a refresh on the spot. The stamp stays empty until the
  // event loop has run, which the next line waits for.
  EXPECT_FALSE(screen.view->lastMacroRefresh());
  ASSERT_TRUE(runUntil([&] { return screen.view->lastMacroRefresh().has_value(); }));
  // Without a key the refresh fails; the stamp is set anyway.
  EXPECT_EQ(screen.store().macroDataStatus().severity, DiagnosticSeverity::error);
  const auto stamp = screen.view->lastMacroRefresh();

  setAppTheme(&screen.window, AppTheme::flat);
  // The theme swap is checked after the queued events have run. The second drain below gives an
  // unwanted refresh the chance to start and move the stamp before it is compared.
  drainEvents();
  EXPECT_TRUE(screen.find("macro_flat_layout"));
  EXPECT_FALSE(screen.find("macro_glass_layout"));
  drainEvents();
  EXPECT_EQ(screen.view->lastMacroRefresh(), stamp);

  MacroSnapshot snapshot;
  // Three of the four series are not set, yet the flat layout still has rows 0 to 3, unlike the
  // glass layout, which leaves out panels for series that are not set.
  snapshot.cpi = macroSeries("CPIAUCSL", {{"2024-01-01", 310.0}});
  screen.store().macroSnapshot.set(snapshot);
  EXPECT_TRUE(screen.find("macro_flat_row_0"));
  EXPECT_TRUE(screen.find("macro_flat_row_3"));

  // Tapping a row opens its detail with a single "refresh_macro"; tapping another swaps it.
  const auto tap = [&](const char *name) {
    auto *row = screen.find(name)->findChild<FlatRow *>();
    QTest::mouseClick(row, Qt::LeftButton);
    drainEvents();
  };
  tap("macro_flat_row_1");
  EXPECT_EQ(screen.view->expandedFlatSeries(), "CPI index");
  EXPECT_EQ(screen.view->findChildren<PremiumButton *>("refresh_macro").size(), 1);
  tap("macro_flat_row_0");
  // The row counts as expanded although nothing opens beneath it, so expandedFlatSeries() alone
  // does not prove that a detail is visible.
  EXPECT_EQ(screen.view->expandedFlatSeries(), "Fed Funds Rate");
  EXPECT_FALSE(screen.find("macro_flat_detail")) << "a series without valued points opens no detail";
  // A second tap on the open row closes it.
  tap("macro_flat_row_0");
  EXPECT_EQ(screen.view->expandedFlatSeries(), std::nullopt);

  const QImage grab = screen.view->grab().toImage();
  EXPECT_EQ(grab.size(), QSize(1180, 760));
  bool varied = false;
  for (int y = 0; y < grab.height() && !varied; y += 4)
    for (int x = 0; x < grab.width() && !varied; x += 4)
      varied = grab.pixel(x, y) != grab.pixel(0, 0);
  EXPECT_TRUE(varied) << "the flat layout painted nothing";
}

// Coming back to Macro asks FRED again only when the last answer has aged or the key changed; a
// standing failure stays in the banner and is not toasted at each visit.
TEST(MacroView, AppearingAgainReloadsOnlyOldDataOrAChangedKey) {
  MacroScreenRig screen;
  screen.window.show();
  ASSERT_TRUE(runUntil([&] { return screen.view->lastMacroRefresh().has_value(); }));
  ASSERT_TRUE(screen.coordinator->toast().has_value()) << "the first failure is told";
  // Clears the first failure's toast, so that any toast seen in the steps below must have been
  // raised by that step.
  screen.coordinator->dismissToast();
  // Steps build on each other. Without a reload the stamp stays, so the age adds up: 2 minutes,
  // then 12, then 32, which is old enough. That reload sets a new stamp, so in the last step the
  // data is one minute old and the key alone causes the reload.
  struct Step {
    const char *description;
    std::chrono::minutes away;
    const char *key; // null: unchanged
    bool reloads;
  } steps[] = {
      {"back after two minutes", std::chrono::minutes(2), nullptr, false},
      {"back after ten more", std::chrono::minutes(10), nullptr, false},
      {"back after twenty more", std::chrono::minutes(20), nullptr, true},
      {"back a minute later with a key saved meanwhile", std::chrono::minutes(1), "fred-key", true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.description);
    const auto stamp = screen.view->lastMacroRefresh();
    screen.window.hide();
    // Time passes while the window is hidden, and the key is changed then too, so showing the
    // window is the one moment at which the view can decide.
    screen.rig.timers->advance(step.away);
    if (step.key)
      screen.coordinator->setFredApiKeyDraft(step.key);
    screen.window.show();
    drainEvents();
    if (step.reloads) {
      // Waits for both conditions, as a new stamp with the loading flag still up would let the
      // next step begin in the middle of a refresh.
      ASSERT_TRUE(runUntil([&] { return screen.view->lastMacroRefresh() != stamp && !screen.store().isLoadingMacro(); }));
    } else {
      EXPECT_FALSE(screen.store().isLoadingMacro());
    }
    drainEvents();
    // Checks both directions: a step that should reload must move the stamp, and the others must
    // leave it alone.
    EXPECT_EQ(screen.view->lastMacroRefresh() != stamp, step.reloads);
    EXPECT_TRUE(screen.find<PremiumStatusBanner>("macro_status_banner")) << "the failure stands in place";
    // Covers the reload after 32 minutes too, which fails again for the same reason and must stay
    // silent. A failure with a newly saved key is left out, as it may be told again.
    if (!step.key) {
      EXPECT_EQ(screen.coordinator->toast(), std::nullopt) << "not toasted again";
    }
    screen.coordinator->dismissToast();
  }
}

// Neither minimising nor leaving the screen stops its refresh: it runs to its end, and coming back
// while it runs joins it rather than asking FRED a second time.
TEST(MacroView, LeavingTheScreenLetsItsRefreshFinishAndComingBackJoinsIt) {
  struct Case {
    const char *description;
    // Qt marks events that come from the window system as spontaneous. Minimising sends such a
    // hide event, while a hide() call in the program sends one that is not.
    bool spontaneous;
  };
  const Case cases[] = {
      {"minimising the window", true},
      {"leaving the screen", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    MacroScreenRig screen;
    screen.coordinator->setFredApiKeyDraft("fred-key");
    // Keeps background work in heldWork instead of running it, which freezes the refresh halfway
    // for as long as the test needs.
    screen.rig.holdBackgroundWork = true;
    screen.window.show();
    ASSERT_TRUE(runUntil([&] { return screen.store().isLoadingMacro() && !screen.rig.heldWork.empty(); }));
    // The number of held jobs serves as the measure of requests: a second refresh on return would
    // add to it.
    const std::size_t held = screen.rig.heldWork.size();
    if (c.spontaneous) {
      QHideEvent hide;
      QSpontaneKeyEvent::setSpontaneous(&hide);
      // notify(), not sendEvent(): sendEvent marks every event it sends as not spontaneous.
      QCoreApplication::instance()->notify(screen.view, &hide);
    } else {
      screen.window.hide();
      drainEvents();
      screen.window.show();
      drainEvents();
      EXPECT_EQ(screen.rig.heldWork.size(), held) << "coming back joins the refresh under way";
    }
    // Holding must end before the release. Otherwise follow-up work from a released job would be
    // held again instead of running.
    screen.rig.holdBackgroundWork = false;
    // Releases from the front until nothing is left, so the loop also takes in work that joins the
    // list meanwhile.
    while (!screen.rig.heldWork.empty())
      screen.rig.release(0);
    ASSERT_TRUE(runUntil([&] { return !screen.store().isLoadingMacro(); }));
    drainEvents();
    EXPECT_EQ(screen.store().macroDataStatus().severity, DiagnosticSeverity::error) << "the refresh ran to its end";
    EXPECT_TRUE(screen.view->lastMacroRefresh().has_value());
  }
}

TEST(MacroView, HeaderStampAndStudyPanelOutliveRebuildsAndRefreshes) {
  MacroScreenRig screen;
  // The pointer is kept on purpose through the whole test: the study panel must be the same object
  // after each rebuild, not an equal new one.
  MacroAssetCorrelationView *study = screen.view->study();
  ASSERT_TRUE(study);
  EXPECT_TRUE(screen.view->content()->isAncestorOf(study));
  EXPECT_EQ(screen.view->lastUpdatedLabel()->date(), std::nullopt) << "nothing until the first refresh ends";
  screen.window.show();
  ASSERT_TRUE(runUntil([&] { return screen.view->lastMacroRefresh().has_value(); }));
  drainEvents();
  EXPECT_EQ(screen.view->lastUpdatedLabel()->date(), screen.view->lastMacroRefresh());
  EXPECT_EQ(screen.view->lastUpdatedLabel()->text(), "Updated just now");
  const auto stamp = screen.view->lastMacroRefresh();

  // The study keeps what was typed while the store rebuilds the screen around it.
  study->tickerField()->setText("QQQ");
  // Focus is given within the active window, so the window is activated first; without that
  // focusWidget() would not report the field.
  screen.window.activateWindow();
  study->tickerField()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), study->tickerField());
  MacroSnapshot snapshot;
  snapshot.fedFundsRate = macroSeries("FEDFUNDS", {{"2024-01-01", 5.2}, {"2024-02-01", 5.33}, {"2024-03-01", std::nullopt}});
  // Rebuilds the data section while the field has focus. Taking the study panel out of the tree
  // and putting it back would lose the focus, which the check below would notice.
  screen.store().macroSnapshot.set(snapshot);
  EXPECT_EQ(screen.view->study(), study);
  EXPECT_TRUE(screen.view->content()->isAncestorOf(study));
  EXPECT_EQ(study->tickerField()->text(), "QQQ");
  EXPECT_EQ(QApplication::focusWidget(), study->tickerField()) << "typing goes on in the same field";

  // Only the latest valued point's row is shaded.
  auto *recent = screen.find("macro_recent");
  ASSERT_TRUE(recent);
  QStringList shaded;
  // Rows mark themselves with a dynamic property, and a widget without it reads as false. The
  // first label of a shaded row is its date; 2024-03-01 has no value, so the shading falls on
  // February.
  for (QWidget *row : recent->findChildren<QWidget *>())
    if (row->property("shaded").toBool())
      shaded << row->findChildren<QLabel *>().front()->text();
  EXPECT_EQ(shaded, QStringList{"2024-02-01"});

  // A panel's "Refresh" shows the loading grid while it runs and leaves the header's stamp alone.
  QList<PremiumButton *> refresh = screen.view->findChildren<PremiumButton *>("refresh_macro");
  // One button because one series is set: the three others have no panel in the glass layout.
  ASSERT_EQ(refresh.size(), 1);
  bool sawLoading = false;
  // The loading grid may come and go between two polls of runUntil(), so it is looked for at each
  // change of the store and remembered once seen.
  QObject::connect(&screen.store(), &ObservableStore::changed,
                   [&] { sawLoading = sawLoading || screen.find("macro_loading") != nullptr; });
  // 90 seconds read as "1m": the label counts whole minutes and drops the rest. Moving this timer
  // refreshes the text without any new data.
  screen.timer.advance(std::chrono::seconds(90));
  EXPECT_EQ(screen.view->lastUpdatedLabel()->text(), "Updated 1m ago");
  refresh.front()->click();
  ASSERT_TRUE(runUntil([&] { return sawLoading && !screen.store().isLoadingMacro(); }));
  drainEvents();
  // The panel's refresh went through the loading state and ended, yet the stamp is unchanged. Just
  // the refresh on showing the screen moves it.
  EXPECT_EQ(screen.view->lastMacroRefresh(), stamp);
  EXPECT_EQ(screen.view->lastUpdatedLabel()->date(), stamp);

  setAppTheme(&screen.window, AppTheme::flat);
  drainEvents();
  EXPECT_TRUE(screen.find("macro_flat_layout"));
  EXPECT_TRUE(screen.view->content()->isAncestorOf(study));
  EXPECT_EQ(study->tickerField()->text(), "QQQ");
  EXPECT_EQ(screen.view->lastUpdatedLabel()->date(), stamp);
}

TEST(MacroView, FlatRowsReadEveryValueAndChartTheThinnedPoints) {
  MacroScreenRig screen;
  setAppTheme(&screen.window, AppTheme::flat);
  drainEvents();
  std::vector<MacroSeriesPoint> points;
  // Values run from 1.00 to 1.0 + 999 * 0.01 = 10.99. Starting the names at 10000 keeps them
  // equally long, so their text order is also their order in time.
  for (int index = 0; index < 1000; ++index)
    points.push_back({"d" + std::to_string(10000 + index), 1.0 + index * 0.01});
  MacroSnapshot snapshot;
  snapshot.fedFundsRate = macroSeries("FEDFUNDS", points);
  snapshot.cpi = macroSeries("CPIAUCSL", {{"2024-01-01", 310.0}, {"2024-02-01", 314.54}});
  // A change in percent from a first value of 0 would divide by zero, so this row must go without
  // a badge. Unemployment goes from 4.0 to 3.0, which is -1 / 4 = -25%.
  snapshot.m2 = macroSeries("M2SL", {{"2024-01-01", 0.0}, {"2024-02-01", 21562.2}});
  snapshot.unemployment = macroSeries("UNRATE", {{"2024-01-01", 4.0}, {"2024-02-01", 3.0}});
  screen.store().macroSnapshot.set(snapshot);

  const auto rowText = [&](int row, const char *name) {
    // The row name is built for each call, and its bytes live just until the end of this
    // statement, which covers the lookup.
    auto *label = screen.find(QStringLiteral("macro_flat_row_%1").arg(row).toUtf8().constData())->findChild<QLabel *>(name);
    return label ? label->text() : QString();
  };
  EXPECT_EQ(rowText(0, "macro_flat_value"), "10.99%");
  EXPECT_EQ(rowText(1, "macro_flat_value"), "314.54");
  EXPECT_EQ(rowText(3, "macro_flat_value"), "21,562.20B");
  EXPECT_EQ(rowText(3, "macro_flat_badge"), "") << "a first value of 0 has no badge";
  EXPECT_EQ(rowText(2, "macro_flat_badge"), QString::fromUtf8("↘ -25.0%"));
  // The flat layout offers "refresh_macro" inside an open detail, so there is none before the tap
  // and one after it.
  EXPECT_EQ(screen.view->findChildren<PremiumButton *>("refresh_macro").size(), 0);

  auto *sparkline = screen.find("macro_flat_row_0")->findChild<SparklineView *>();
  ASSERT_TRUE(sparkline);
  // The sparkline gets all 1000 values; thinning applies to the detail's chart alone.
  EXPECT_EQ(sparkline->data().values.size(), 1000u);
  EXPECT_TRUE(sparkline->data().showLastPoint);
  EXPECT_EQ(sparkline->size(), QSize(120, 28));

  QTest::mouseClick(screen.find("macro_flat_row_0")->findChild<FlatRow *>(), Qt::LeftButton);
  drainEvents();
  auto *chart = screen.find<MacroSeriesChart>("macro_flat_chart");
  ASSERT_TRUE(chart);
  // 251 fits every fourth of the 1000 points, indices 0 to 996, which makes 250, plus the newest
  // at 999, so that the line ends on the value the row shows.
  EXPECT_EQ(chart->plotPoints().size(), 251u);
  EXPECT_EQ(chart->height(), 200);
  // Value marks at round steps inside 1.00 ... 10.99; five dates from the first to the newest.
  EXPECT_EQ(chart->valueMarks(), (std::vector<double>{2, 4, 6, 8, 10}));
  // These are positions in the 251 thinned points, not in the 1000 originals. Quarters of 250 are
  // 62.5, 125 and 187.5, and the halves are rounded down.
  EXPECT_EQ(chart->dateMarks(), (std::vector<std::size_t>{0, 62, 125, 187, 250}));
  EXPECT_EQ(screen.view->findChildren<PremiumButton *>("refresh_macro").size(), 1);
}

} // namespace
} // namespace lv
