// The tray panel offscreen: the lines it derives from the stores and where its actions go.
#include "app/shell/MenuBarExtraContent.hpp"

#include "app/core/AppCoordinatorResearch.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/foundation/Fmt.hpp"
#include "tests/app/shell/ShellTestRig.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Drives the tray panel through its stores and reads it back through its labels, colours and
// button states. Store values are set on a ShellRig and the panel's text is checked straight
// after, with no settle between, so those updates must arrive within the set call itself. Clicks
// go the other way: their effects are read from rig.actions.calls, the selected sidebar item and
// the stores, and work that starts or finishes later needs rig.settle() first. The rig has to be
// declared before the panel, because the panel is built on the rig's context and must be destroyed
// before it.
struct Panel {
  explicit Panel(ShellRig &rig) : view(rig.context()) {
    view.setFixedWidth(320);
    view.show();
    rig.settle();
  }
  MenuBarExtraContent view;
};

TEST(MenuBarExtra, HeaderAndHealthFollowTheStores) {
  ShellRig rig;
  Panel panel(rig);
  EXPECT_EQ(panel.view.watchlistLabel()->text(), "No watchlist");
  rig.selectWatchlist("Core Watchlist", {"AAPL"});
  EXPECT_EQ(panel.view.watchlistLabel()->text(), "Core Watchlist");

  // Severity alone picks both the text and the colour, one row for each of the four values tried
  // here.
  struct Case {
    DiagnosticSeverity severity;
    const char *text;
    QColor colour;
  };
  const Case cases[] = {
      {DiagnosticSeverity::info, "Market access not checked", AppPalette::mutedText},
      {DiagnosticSeverity::success, "Market access ready", QColor(52, 199, 89)},
      {DiagnosticSeverity::warning, "Market access degraded", QColor(255, 149, 0)},
      {DiagnosticSeverity::error, "Market access offline", QColor(255, 59, 48)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The message is filled in on purpose: a panel that showed it in place of its own wording
    // would fail the exact text comparison below.
    rig.app().settingsStore.healthStatus.set({c.severity, "a message the panel never shows"});
    EXPECT_EQ(panel.view.healthLabel()->text(), c.text);
    EXPECT_EQ(panel.view.healthColor(), c.colour);
  }
}

TEST(MenuBarExtra, PaintsTheAppColoursOverALightHost) {
  ShellRig rig;
  // A host that lends the panel light desktop colours, as a tray's popup can.
  QWidget host;
  QPalette light;
  light.setColor(QPalette::Window, QColor(236, 236, 236));
  light.setColor(QPalette::WindowText, Qt::black);
  host.setPalette(light);
  // The host owns the view through Qt parenthood and deletes it. The host is declared after the
  // rig, so the view is gone before the rig's context is.
  auto *view = new MenuBarExtraContent(rig.context(), &host);
  view->setFixedWidth(320);
  host.resize(320, view->sizeHint().height());
  host.show();
  rig.settle();
  // grab() draws the view and its children but not the host, so the dark pixels looked for below
  // have to come from the panel's own painting.
  const QImage picture = view->grab().toImage();
  // The points sit close to the edges, away from the text. Pixel 317 of a 320 wide picture is as
  // far from the right edge as pixel 2 is from the left, and the last row is taken from the real
  // height.
  struct Case {
    const char *what;
    QPoint point;
  } cases[] = {
      {"top left corner", QPoint(2, 2)},
      {"right of the header", QPoint(300, 6)},
      {"bottom right corner", QPoint(317, picture.height() - 3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Lightness runs from 0 to 255. The host's grey of 236 would read as 236 here, far over the
    // limit of 60.
    EXPECT_LT(QColor(picture.pixel(c.point)).lightness(), 60) << "the ground behind the text";
  }
  EXPECT_EQ(view->palette().color(QPalette::Window), AppPalette::carbon);
  // Had the label inherited the host's black, its lightness would be 0; the limit of 180 lets only
  // light text through.
  EXPECT_GT(view->healthLabel()->palette().color(QPalette::WindowText).lightness(), 180) << "light text";
}

TEST(MenuBarExtra, TheLeadThesisAndTheAlertCount) {
  ShellRig rig;
  Panel panel(rig);
  EXPECT_EQ(panel.view.leadBlock(), nullptr) << "no recommendations, no lead block";
  EXPECT_EQ(panel.view.alertsSymbol(), "bell");
  EXPECT_EQ(panel.view.alertsLabel()->text(), "0 active alerts");

  struct Case {
    const char *description;
    // Order matters: the highest confidence leads wherever it stands, and a tie goes to the one
    // listed first. In the first case 72 beats 40 from second place; in the last, both have 80 and
    // AMD wins by position.
    std::vector<Recommendation> recommendations;
    const char *ticker;
    const char *capsule;
    const char *arrow;
    bool green;
    const char *confidence;
  };
  const Case cases[] = {
      {"hold is red and points down",
       {recommendation("MSFT", RecommendationAction::buy, 40), recommendation("AAPL", RecommendationAction::hold, 72)},
       "AAPL", "HOLD", "arrow.down.right", false, "72%"},
      {"cover is green and points up", {recommendation("NVDA", RecommendationAction::cover, 55)}, "NVDA", "COVER",
       "arrow.up.right", true, "55%"},
      {"the earlier of two equals",
       {recommendation("AMD", RecommendationAction::short_, 80), recommendation("TSLA", RecommendationAction::buy, 80)},
       "AMD", "SHORT", "arrow.down.right", false, "80%"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Setting the list replaces the previous one, so no case inherits a lead from the case before.
    rig.research().recommendations.set(c.recommendations);
    // This has to stop the test on failure, since the lines below dereference widgets that belong
    // to the lead block.
    ASSERT_NE(panel.view.leadBlock(), nullptr);
    EXPECT_EQ(panel.view.leadTicker()->text(), c.ticker);
    EXPECT_EQ(panel.view.leadAction()->text(), c.capsule);
    EXPECT_EQ(panel.view.leadAction()->arrowSymbol(), c.arrow);
    EXPECT_EQ(panel.view.leadAction()->tint(), c.green ? QColor(52, 199, 89) : QColor(255, 59, 48));
    EXPECT_EQ(panel.view.leadConfidence()->text(), c.confidence);
    EXPECT_EQ(panel.view.leadReasoning()->text(), "Observed momentum");
  }

  {
    // A German user's percent: the locale's spacing before the sign.
    testing::ScopedIcuLocale german("de_DE");
    // The set happens inside the locale's scope because the percent text must be formatted while
    // that locale is in force.
    rig.research().recommendations.set({recommendation("AAPL", RecommendationAction::buy, 64)});
    // The gap is U+00A0, a no-break space; an ordinary space would not compare equal.
    EXPECT_EQ(panel.view.leadConfidence()->text(), QString::fromUtf8("64\u00A0%"));
  }
  {
    // The figure is a displayed percent: it takes the locale's digits and percent sign like every other one.
    testing::ScopedIcuLocale arabic("ar_EG");
    rig.research().recommendations.set({recommendation("AAPL", RecommendationAction::buy, 72)});
    const QString shown = QString::fromStdString(Fmt::percentValue(72, 0));
    // The expected text comes from the formatter itself, so this first proves that it really
    // differs from a plain "72%". Without it the comparison below could pass with the locale
    // having no effect.
    EXPECT_FALSE(shown.contains(QLatin1Char('7')) || shown.contains(QLatin1Char('%')))
        << "the locale has digits and a percent sign of its own";
    EXPECT_EQ(panel.view.leadConfidence()->text(), shown);
  }

  // Two alerts but a count of one: the triggered alert is left out, and one takes the singular
  // "alert".
  rig.research().priceAlerts.set({alertWithStatus("a", "active"), alertWithStatus("b", "triggered")});
  EXPECT_EQ(panel.view.alertsSymbol(), "bell.badge");
  EXPECT_EQ(panel.view.alertsLabel()->text(), "1 active alert");
  rig.research().priceAlerts.set(
      {alertWithStatus("a", "active"), alertWithStatus("b", "active"), alertWithStatus("c", "active")});
  EXPECT_EQ(panel.view.alertsLabel()->text(), "3 active alerts");
  rig.research().recommendations.set({});
  EXPECT_EQ(panel.view.leadBlock(), nullptr);
}

TEST(MenuBarExtra, RunResearchNowFollowsTheBlocker) {
  ShellRig rig;
  Panel panel(rig);
  QPushButton *run = panel.view.runResearchButton();
  struct Case {
    const char *description;
    std::string tickers;
    bool running;
  };
  // Each case breaks one condition and leaves the other two in order, so the blocker can have only
  // that cause.
  const Case cases[] = {
      {"an empty basket", "", false},
      {"a run in progress", "AAPL", true},
      {"the retired runtime", "AAPL", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The description doubles as the switch for the runtime. If the third case is reworded, this
    // string must change with it, or the case runs on localMLX with nothing to block it. The
    // std::string makes it a comparison of text, not of pointers.
    rig.research().llmRuntime.set(std::string(c.description) == "the retired runtime" ? LLMRuntime::localOllama
                                                                                       : LLMRuntime::localMLX);
    rig.research().tickersInput.set(c.tickers);
    rig.research().isRunning.set(c.running);
    const auto blocker = nativeResearchBlocker(rig.app());
    ASSERT_TRUE(blocker.has_value());
    EXPECT_FALSE(run->isEnabled());
    // The tooltip is compared with the blocker's own result, so both must give the same reason,
    // whatever its wording.
    EXPECT_EQ(run->toolTip().toStdString(), *blocker);
    run->click();
    EXPECT_TRUE(rig.actions.calls.empty()) << "a disabled button does nothing";
  }
  // The runtime is still localOllama from the last case, so two blockers now apply at once, and
  // the run in progress is the one reported.
  rig.research().isRunning.set(true);
  EXPECT_EQ(run->toolTip(), "Research is already running.");
  rig.research().isRunning.set(false);
  rig.research().llmRuntime.set(LLMRuntime::localMLX);
  rig.research().tickersInput.set("AAPL");
  ASSERT_FALSE(nativeResearchBlocker(rig.app()).has_value());
  EXPECT_TRUE(run->isEnabled());
  EXPECT_EQ(run->toolTip(), "Run price-observation research");

  // Starting from another page makes the move to the dashboard visible.
  rig.app().selectedSidebar.set(SidebarItem::macro);
  bool ran = false;
  // The flag latches, because a run may both start and finish inside settle() and leave isRunning
  // false again. It is connected only now, so the set(true) above does not count as a run.
  QObject::connect(&rig.research(), &ObservableStore::changed, &panel.view, [&] { ran = ran || rig.research().isRunning(); });
  run->click();
  EXPECT_EQ(rig.actions.calls, std::vector<std::string>{"main dashboard"}) << "the window comes forward first";
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::dashboard);
  EXPECT_FALSE(ran) << "the run is a task of its own, started after";
  rig.settle();
  EXPECT_TRUE(ran);
}

TEST(MenuBarExtra, ActionsGoThroughTheScenes) {
  ShellRig rig;
  Panel panel(rig);
  clickNamed(panel.view, "panel_open_research_lab");
  EXPECT_EQ(rig.actions.calls, std::vector<std::string>{"main dashboard"});
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::dashboard);

  // The recorded calls are compared as a whole list, so the earlier click has to be cleared away.
  rig.actions.calls.clear();
  rig.app().selectedSidebar.set(SidebarItem::macro);
  // Only the difference counts, since loads may already have happened before the click.
  const std::size_t probes = rig.workspaceLoads();
  clickNamed(panel.view, "panel_refresh_market_access");
  rig.settle();
  EXPECT_TRUE(rig.actions.calls.empty()) << "no window is opened";
  EXPECT_EQ(rig.app().selectedSidebar(), SidebarItem::macro);
  EXPECT_EQ(rig.workspaceLoads(), probes + 1);
  EXPECT_EQ(panel.view.healthLabel()->text(), "Market access ready");

  auto *quit = findNamed<QPushButton>(panel.view, "panel_quit");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->text(), "Quit Lumbrevault");
  // Qt maps Qt::CTRL to the Command key on macOS, so this one sequence serves there too.
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->click();
  EXPECT_EQ(rig.actions.calls, std::vector<std::string>{"quit"});
}

} // namespace
} // namespace lv
