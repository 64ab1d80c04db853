// Every window as the program builds it, laid out offscreen at its minimum size and at a roomy size:
// no text may need more room than it has, and nothing may lie where the user cannot see or scroll to it.
#include "app/charts/ChartDrawingObjectTree.hpp"
#include "app/charts/ChartDrawingToolbar.hpp"
#include "app/core/AppCoordinatorResearch.hpp"
#include "app/core/AppScenes.hpp"
#include "app/core/ChartStore.hpp"
#include "app/core/MainWindow.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/marketworkspace/MarketWorkspacePane.hpp"
#include "app/marketworkspace/MarketWorkspaceView.hpp"
#include "app/onboarding/OnboardingView.hpp"
#include "app/researchlab/ResearchLabView.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/backtest/FrozenMarketSnapshot.hpp"
#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/backtest/WalkForwardValidation.hpp"
#include "core/charts/ChartLayout.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/ResearchRig.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"
#include "tests/app/shell/LayoutAudit.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"
#include "tests/core/research/ScriptedModelRuntime.hpp"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// A name as a user may type one: `length` characters with "&", accents, CJK and emoji, opening
// with `kind` so that each kind of name is told apart.
QString typedName(std::u32string_view kind, std::size_t length) {
  // No text of the program's own opens as a user's name does.
  std::u32string name = U"Z\u00e9phyr & " + std::u32string(kind);
  const std::u32string_view filler = U" R&D \u00b7 Z\u00fcrich \u7814\u7a76\u30d0\u30b9\u30b1\u30c3\u30c8 "
                                     U"\U0001F680\U0001F4C8 Cr\u00e8me br\u00fbl\u00e9e & \u6771\u4eac \U0001F338";
  while (name.size() < length)
    name += filler;
  name.resize(length);
  // Stores trim a name: it ends in a letter, so what is shown is what was typed.
  if (name.back() == U' ')
    name.back() = U'Z';
  return QString::fromStdU32String(name);
}

// What the user named: ordinary short names, or the longest ones the program takes.
enum class Names { ordinary, longest };

struct UserNames {
  QString watchlist;
  QString portfolio; // a paper ledger's name takes at most 60 characters
  QString layout;
  QString alertNote;

  static UserNames of(Names names) {
    if (names == Names::ordinary)
      return {"Core Watchlist", "Growth book", "Pre-trade review", "Earnings week"};
    return {typedName(U"Watchlist", 200), typedName(U"Portfolio", 60), typedName(U"Layout", 200),
            typedName(U"Alert note", 200)};
  }
  std::vector<QString> all() const { return {watchlist, portfolio, layout, alertNote}; }
};

// The coordinator started on fakes over a scratch folder, with the application's own windows, and
// a watchlist, a paper ledger, a chart layout and an alert rule named by the user.
struct FitRig {
  std::optional<ScopedIcuLocale> fmtLocale; // the shared formatters' locale where a case names one
  test::ScriptedModelRuntime runtime; // answers research runs; outlives the coordinator
  CoordinatorRig base;
  std::shared_ptr<NativeInferenceServer> startupServer = base.inference; // the rig's fakes hold on to it
  UserNames names;
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<AppScenes> scenes;

  // Without a step onboarding is already done; with one, the first-run card stands at that step. With
  // `keyring`, reading the keys meets that error from the start (a locked keyring, say).
  explicit FitRig(std::optional<std::int64_t> onboardingStep, Names named = Names::ordinary,
                  std::optional<KeychainError> keyring = std::nullopt)
      : names(UserNames::of(named)) {
    if (keyring)
      base.secrets->failOn("OpenAI", *keyring);
    if (onboardingStep)
      base.defaults->set(kOnboardingStepKey, *onboardingStep);
    else
      base.environment["LUMBREVAULT_SKIP_ONBOARDING"] = "1";
    // Research runs go through the scripted model on the day after the recorded charts end.
    base.clock->setWall(dateFromUnixSeconds(1756209600)); // 2025-08-26T12:00:00Z
    base.inference = std::make_shared<NativeInferenceServer>(*base.http, runtime, MLXRuntimeProfile::forPhysicalMemory(16ull << 30),
                                                             "https://models.invalid", base.folder.path / "models");
    AppDependencies dependencies = base.dependencies();
    dependencies.workspace = seededWorkspace();
    base.portfolio->createPortfolio(names.portfolio.toStdString(), 100'000, std::nullopt);
    // One holding bought a day before the rig's clock, with a thesis note.
    base.portfolio->recordHolding("AAPL", 10, 150, base.clock->now() - std::chrono::hours(24),
                                  "Services margin keeps expanding");
    ChartLayout layout = ChartLayout::legacyDefault(names.layout.toStdString());
    layout.migratedFromLegacyNameOnly = false;
    persistChartLayouts(*base.defaults, std::span<const ChartLayout>(&layout, 1));
    base.alerts->create("AAPL", "price", "above", 500, "1d", names.alertNote.toStdString());
    coordinator = std::make_unique<AppCoordinator>(true, std::move(dependencies));
    EXPECT_TRUE(finishStart(*coordinator));
    scenes = std::make_unique<AppScenes>(*coordinator, LaunchOptions{}, defaultSceneContents(), std::function<void()>{});
  }
  ~FitRig() {
    scenes.reset();
    // A workspace pane's load cancelled by its closing still runs to its end off the GUI thread, on what
    // the rig's fakes serve: the fakes go only after it.
    QThreadPool::globalInstance()->waitForDone();
  }

  // The user's list first and selected, beside a second one.
  std::shared_ptr<WorkspaceStore> seededWorkspace() {
    const std::filesystem::path file = base.folder.path / "support" / "workspace.json";
    WorkspaceSnapshot snapshot;
    snapshot.schemaVersion = 2;
    snapshot.watchlists = {
        {"watchlist-user", names.watchlist.toStdString(), {"MSFT", "AAPL", "NVDA"}, "2024-01-02T00:00:00Z",
         "2024-01-02T00:00:00Z"},
        {"watchlist-macro", "Macro", {"SPY", "TLT"}, "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z"}};
    snapshot.selectedWatchlistID = "watchlist-user";
    writeFileAtomically(file, encodeJsonPrettyText(snapshot));
    return std::make_shared<NativeWorkspaceStore>(file, base.folder.path / "no-legacy.sqlite3", *base.clock);
  }

  void settle() {
    for (int round = 0; round < 10; ++round) {
      drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  QMainWindow &mainWindow(SidebarItem item) {
    scenes->openWindow(kMainWindowID);
    coordinator->selectedSidebar.set(item);
    settle();
    return scenes->mainWindow();
  }
  // The main window given `size` before its screen is first laid out, as a start on a large screen.
  QMainWindow &mainWindowAt(QSize size, SidebarItem item) {
    scenes->openWindow(kMainWindowID);
    scenes->mainWindow().resize(size);
    settle();
    coordinator->selectedSidebar.set(item);
    settle();
    return scenes->mainWindow();
  }
  QMainWindow &groupWindow(std::string_view identifier) {
    scenes->openWindow(identifier);
    settle();
    return *scenes->windowsOf(identifier).back();
  }
};

// What a case lays out: the window, the widget whose size the minimum is stated for, and the part
// of the window to walk.
struct Opened {
  QWidget *window = nullptr;
  QWidget *content = nullptr;
  QWidget *root = nullptr;
};

struct WindowCase {
  std::string description;
  QSize minimum; // of the content
  std::function<Opened(FitRig &)> open;
  std::optional<std::int64_t> onboardingStep;
  Names names = Names::ordinary;
  std::vector<QSize> moreSizes = {}; // laid out at these too
  std::optional<KeychainError> keyring = {};
  bool onlyAsOpened = false; // a dialog keeps the size it opens at
};

// The main window's least size is the whole window's, menu bar included, as a small screen sees it;
// every other window states its least size for its content.
Opened ofMainWindow(QMainWindow &window) {
  const bool main = window.objectName() == QLatin1String(kMainWindowID.data(), static_cast<qsizetype>(kMainWindowID.size()));
  return {&window, main ? &window : window.centralWidget(), window.centralWidget()};
}

// The i-th day after 2025-04-01 as "yyyy-MM-dd".
std::string replayDay(int i) { return formatDayGMT(dateFromUnixSeconds(1743465600.0 + 86400.0 * i)); }

// A saved backtest as the journal reopens one: every figure measured, three tickers, a trade log
// and the frozen market rows it replayed.
BacktestSummary savedReplay() {
  BacktestSummary replay;
  replay.runID = "BT-FIT";
  replay.createdAt = "2025-08-26T12:00:00Z";
  replay.tickers = {"AAPL", "MSFT", "NVDA"};
  replay.initialCapital = 100'000;
  replay.strategyName = "Momentum rotation with volatility targeting";
  replay.summaryNote = "Replayed from 2025-04-01 to 2025-08-25 on frozen daily closes, rebalanced weekly.";
  replay.totalReturn = 12.84;
  replay.maxDrawdown = -8.31;
  replay.maxDrawdownDate = "2025-04-21";
  replay.hitRate = 57.14;
  replay.benchmarkReturn = 9.12;
  replay.benchmarkName = "Blended Market";
  replay.alpha = 3.72;
  replay.volatility = 21.4;
  replay.sharpeRatio = 1.18;
  replay.sortinoRatio = 1.62;
  replay.grossExposure = 98.5;
  replay.netExposure = 98.5;
  replay.riskFiguresMeasured = true;
  replay.metrics = BacktestMetrics{1.18, 1.62, -8.31, 57.14, 1.74, 412.56, 14};
  FrozenMarketSnapshot frozen;
  frozen.capturedAt = replay.createdAt;
  frozen.requestedStartDate = "2025-04-01";
  frozen.requestedEndDate = "2025-08-25";
  frozen.contentSHA256 = "3f9a1c07e2b84d5a9c6e0f1b2d3c4a5e6f708192a3b4c5d6e7f8091a2b3c4d5e";
  for (const std::string &ticker : replay.tickers) {
    BacktestContribution contribution;
    contribution.id = ticker;
    contribution.ticker = ticker;
    contribution.weight = 1.0 / 3;
    contribution.contributionReturn = 4.2;
    replay.contributions.push_back(contribution);
    FrozenMarketSeries series;
    series.ticker = ticker;
    series.interval = "1d";
    series.source = "recorded";
    for (int i = 0; i < 100; ++i)
      series.candles.push_back({replayDay(i), 200.0 + i, 202.0 + i, 198.0 + i, 201.0 + i, 1'000'000, std::nullopt});
    frozen.series.push_back(series);
  }
  replay.frozenMarketSnapshot = frozen;
  for (int i = 0; i < 100; ++i) {
    BacktestPoint point;
    point.id = "p" + std::to_string(i);
    point.date = replayDay(i);
    point.equity = 100'000 + i * 128.4;
    point.benchmarkEquity = 100'000 + i * 91.2;
    point.drawdown = -0.01 * (i % 9);
    point.dailyReturn = 0.001 * ((i % 5) - 2);
    point.rollingVolatility = 0.21;
    replay.points.push_back(point);
  }
  for (int i = 0; i < 14; ++i) {
    BacktestTrade trade;
    trade.id = "t" + std::to_string(i);
    trade.ticker = replay.tickers[static_cast<std::size_t>(i) % 3];
    trade.side = "long";
    trade.quantity = 42;
    trade.entryDate = replayDay(i * 6);
    trade.exitDate = replayDay(i * 6 + 5);
    trade.entryPrice = 210 + i;
    trade.exitPrice = 214 + i;
    trade.pnl = 168 - i * 20.5;
    trade.returnPct = 1.9 - i * 0.25;
    trade.status = "closed";
    replay.tradeLog.push_back(trade);
  }
  return replay;
}

// A saved backtest as the daily rule leaves one, by the engine and its walk-forward check over the
// recorded AAPL closes and a second series beside them: AAPL + QQQ from 2025-04-01 to 2025-08-22, no
// trade log and no profit factor, the rule's long note and the validation panel.
BacktestSummary savedRuleBacktest() {
  const std::vector<MarketCandle> aapl = recordedAaplDailyCandles();
  std::vector<MarketCandle> qqq = aapl;
  for (std::size_t i = 0; i < qqq.size(); ++i) {
    const double scale = 2.4 + 0.002 * static_cast<double>(i % 7);
    MarketCandle &candle = qqq[i];
    candle.open *= scale;
    candle.high *= scale;
    candle.low *= scale;
    candle.close *= scale;
    if (candle.adjustedClose)
      *candle.adjustedClose *= scale;
  }
  BacktestRunRequest request;
  request.strategyScript = "signal momentum = price_change_24h > 0 ? 1 : 0.5\n"
                           "score = clamp(momentum * (1.25 - volatility_30d / 100), 0, 1)";
  request.tickers = {"AAPL", "QQQ"};
  request.startDate = "2025-04-01";
  request.endDate = "2025-08-22";
  request.initialCapital = 100'000;
  request.commissionRate = 0.001;
  request.slippageBps = 5;
  const CandlesByTicker candles{{"AAPL", aapl}, {"QQQ", qqq}};
  const Date now = dateFromUnixSeconds(1756209600); // 2025-08-26T12:00:00Z
  BacktestSummary backtest = NativeStrategyBacktest::run(request, candles, now);
  backtest.walkForwardValidation = NativeWalkForwardValidation::validate(request, candles, 3, 2.0, now);
  backtest.runID = "BT-RULE";
  return backtest;
}

// A pane's load is over once its comparison candles came after its own, or once it failed.
bool paneLoaded(MarketWorkspacePane &pane) { return pane.error() || !pane.store().comparisonCandles().empty(); }

// Once every pane's first load has answered, with candles or with its error.
void waitForPanes(FitRig &rig, QWidget &window) {
  runUntil([&] {
    for (MarketWorkspacePane *pane : window.findChildren<MarketWorkspacePane *>())
      if (!paneLoaded(*pane))
        return false;
    return true;
  });
  rig.settle();
}

// Each pane's drawing tools opened over a note of its own with a tool armed, the first pane's note
// selected so its style editor unfolds; the last pane of a grid of several was given the user's
// name as its ticker.
void openEveryPanesDrawingTools(FitRig &rig, MarketWorkspaceView &view) {
  const std::vector<MarketWorkspacePane *> &panes = view.panes();
  if (panes.size() > 1) {
    MarketWorkspacePane &last = *panes.back();
    auto *ticker = last.findChild<QLineEdit *>("pane_ticker");
    ticker->setText(rig.names.layout);
    emit ticker->returnPressed();
    runUntil([&] { return paneLoaded(last); });
  }
  for (MarketWorkspacePane *pane : panes) {
    pane->findChild<QAbstractButton *>("pane_drawings_toggle")->click();
    ChartDrawingToolbar *toolbar = pane->drawingToolbar();
    const auto tool = [&](const char *name) {
      for (QAbstractButton *button : toolbar->findChildren<QAbstractButton *>())
        if (button->accessibleName() == QLatin1String(name))
          button->click();
    };
    tool("Note");
    // A note of no ticker: the user's name is no ticker a drawing may carry.
    toolbar->click(ChartAnchor{"2024-05-01", 190}, std::nullopt);
    tool("Trend");
  }
  const std::vector<ChartDrawing> &drawings = view.configuration().panes.front().drawings;
  if (!drawings.empty())
    emit panes.front()->drawingToolbar()->objectTree()->rowSelected(drawings.front().id);
  rig.settle();
}

std::vector<WindowCase> windowCases() {
  const QSize main(kMainWindowMinimumWidth, kMainWindowMinimumHeight);
  std::vector<WindowCase> cases;
  for (const EnumCase<SidebarItem> &item : kSidebarItemCases)
    cases.push_back({"main window, " + std::string(item.raw), main,
                     [value = item.value](FitRig &rig) { return ofMainWindow(rig.mainWindow(value)); }});
  for (std::int64_t step = 0; step <= 3; ++step)
    cases.push_back({"onboarding step " + std::to_string(step + 1), main,
                     [](FitRig &rig) {
                       Opened opened = ofMainWindow(rig.mainWindow(SidebarItem::home));
                       opened.root = opened.window->findChild<OnboardingView *>("onboarding_view");
                       return opened;
                     },
                     step});
  // The style editor of the drawing toolbar shows only while there is an annotation.
  cases.push_back({"main window, charts with an annotation", main, [](FitRig &rig) {
                     ChartDrawing note;
                     note.id = "fit-note";
                     note.kind = ChartDrawingKind::text;
                     note.label = "Support retest";
                     note.start = {"2024-05-01", 190};
                     note.end = note.start;
                     note.color = "#f5b85b";
                     rig.coordinator->chartStore.interactiveDrawings.set({note});
                     return ofMainWindow(rig.mainWindow(SidebarItem::charts));
                   }});
  // A replay adds its tag to the badge row, which then needs more than the chart column's width.
  cases.push_back({"main window, charts during a replay", main, [](FitRig &rig) {
                     QMainWindow &window = rig.mainWindow(SidebarItem::charts);
                     // Only once the screen's own load has applied its candles.
                     rig.coordinator->chartStore.replayModeEnabled.set(true);
                     rig.settle();
                     return ofMainWindow(window);
                   }});
  // The native chart brings its own range, scale and export strip.
  cases.push_back({"main window, charts on the native renderer", main, [](FitRig &rig) {
                     rig.coordinator->chartStore.chartRenderer.set(ChartRenderer::native);
                     return ofMainWindow(rig.mainWindow(SidebarItem::charts));
                   }});
  for (const auto &[columns, panes] : {std::pair{2, 4}, std::pair{3, 6}})
    cases.push_back({"market-workspace window, " + std::to_string(panes) + " panes", QSize(1000, 650),
                     [columns, panes](FitRig &rig) {
                       QMainWindow &window = rig.groupWindow(kMarketWorkspaceWindowID);
                       window.findChild<MarketWorkspaceView *>()->grid(columns, panes);
                       waitForPanes(rig, window);
                       return ofMainWindow(window);
                     }});
  for (const WindowGroupScene &scene : windowGroupScenes()) {
    // The workspace window states its minimum on its content's own view.
    const QSize minimum = scene.minimumSize.isEmpty() ? QSize(1000, 650) : scene.minimumSize;
    cases.push_back({std::string(scene.identifier) + " window", minimum, [identifier = scene.identifier](FitRig &rig) {
                       return ofMainWindow(rig.groupWindow(identifier));
                     }});
  }
  const auto settingsWindow = [](FitRig &rig) {
    rig.scenes->openSettingsWindow();
    rig.settle();
    QWidget *window = rig.scenes->settingsWindow();
    return Opened{window, window, window};
  };
  cases.push_back({"settings window", QSize(520, 360), settingsWindow});
  // The status line holds a sentence, and a locked keyring adds Unlock Keyring beside Save.
  cases.push_back({"settings window, keyring locked", QSize(520, 360), settingsWindow, std::nullopt, Names::ordinary,
                   {}, KeychainError::locked()});
  cases.push_back({"settings window, keys saved", QSize(520, 360), [settingsWindow](FitRig &rig) {
                     rig.coordinator->settingsStore.keychainStatus.set(
                         {DiagnosticSeverity::success,
                          "Keys stored in Keychain; provider validation occurs on first direct request"});
                     return settingsWindow(rig);
                   }});
  // The dialogs the screens open, at the size they open at.
  const auto dialogOf = [](const char *screenButton, const char *dialog) {
    return [screenButton, dialog](FitRig &rig) -> Opened {
      QMainWindow &window = rig.mainWindow(SidebarItem::portfolio);
      auto *button = window.findChild<QAbstractButton *>(QString::fromLatin1(screenButton));
      if (!button)
        return {};
      button->click();
      rig.settle();
      auto *box = window.findChild<QMessageBox *>(QString::fromLatin1(dialog));
      if (box)
        rig.settle();
      return {box, box, box};
    };
  };
  cases.push_back({"new-portfolio confirmation", QSize(), dialogOf("portfolio_start_new", "portfolio_new_confirmation"),
                   std::nullopt, Names::ordinary, {}, {}, true});
  // A new list joins the rail, selected, and the editor shows it.
  cases.push_back({"main window, watchlists after creating a list", main, [](FitRig &rig) {
                     QMainWindow &window = rig.mainWindow(SidebarItem::watchlists);
                     auto *name = window.findChild<PremiumTextField *>("watchlist_name_field");
                     auto *tickers = window.findChild<PremiumEditor *>("watchlist_tickers_editor");
                     auto *create = window.findChild<QAbstractButton *>("create_watchlist");
                     if (!name || !tickers || !create)
                       return Opened{};
                     name->setText(rig.names.watchlist + " II");
                     tickers->setText("AMD, TSM, ASML");
                     create->click();
                     rig.settle();
                     return ofMainWindow(window);
                   }});
  // A research run on the desk: its theses, its evidence ledger and its readouts.
  cases.push_back({"main window, research desk after a run", main, [](FitRig &rig) {
                     QMainWindow &window = rig.mainWindow(SidebarItem::dashboard);
                     ResearchStore &research = rig.coordinator->researchStore;
                     research.tickersInput.set("AAPL, MSFT");
                     research.startDate.set("2025-03-01");
                     research.endDate.set("2025-08-25");
                     research.llmRuntime.set(LLMRuntime::localMLX);
                     const std::string reply = R"({"summary":"Closes drifted lower into August.","observations":)"
                                               R"(["The latest close was 228.375."],"limitations":["Daily closes only."]})";
                     rig.runtime.state.replies = {reply, reply};
                     if (!runToEnd(*rig.coordinator, runResearch(*rig.coordinator)) || research.recommendations().empty())
                       return Opened{};
                     rig.settle();
                     return ofMainWindow(window);
                   }});
  // Start-up found no notification service on the session bus.
  cases.push_back({"main window, alerts without a notification service", main, [](FitRig &rig) {
                     rig.coordinator->settingsStore.notificationStatus.set(
                         {DiagnosticSeverity::warning,
                          "Notifications unavailable: no desktop notification service is running."});
                     return ofMainWindow(rig.mainWindow(SidebarItem::alerts));
                   }});
  // A saved replay reopened from the journal.
  cases.push_back({"main window, journal with a saved replay open", main, [](FitRig &rig) {
                     QMainWindow &window = rig.mainWindow(SidebarItem::runs);
                     rig.coordinator->researchStore.selectedBacktestRun.set(savedReplay());
                     rig.settle();
                     return ofMainWindow(window);
                   }});
  // The journal with no research run yet and one strategy validation listed, none of it open.
  cases.push_back({"main window, journal with only a validation listed", main, [](FitRig &rig) {
                     QMainWindow &window = rig.mainWindow(SidebarItem::runs);
                     rig.coordinator->researchStore.backtestRuns.set({savedRuleBacktest()});
                     rig.settle();
                     return ofMainWindow(window);
                   }});
  // A saved backtest of the daily rule reopened from the journal, its figures as the shared formatters
  // write them in English and in German.
  for (const char *locale : {"en_US", "de_DE"})
    cases.push_back({"main window, journal with a saved rule backtest open, " + std::string(locale), main,
                     [locale](FitRig &rig) {
                       rig.fmtLocale.emplace(locale);
                       QMainWindow &window = rig.mainWindow(SidebarItem::runs);
                       rig.coordinator->researchStore.selectedBacktestRun.set(savedRuleBacktest());
                       rig.settle();
                       return ofMainWindow(window);
                     }});
  // The same, and Research Lab's price briefs, in a window that opened large: their pages end where
  // their content ends from the first layout on, not only after a resize.
  for (const char *locale : {"en_US", "de_DE"})
    cases.push_back({"main window opened at 1600x1000, journal with a saved rule backtest open, " + std::string(locale),
                     main, [locale](FitRig &rig) {
                       rig.fmtLocale.emplace(locale);
                       QMainWindow &window = rig.mainWindowAt(QSize(1600, 1000), SidebarItem::runs);
                       rig.coordinator->researchStore.selectedBacktestRun.set(savedRuleBacktest());
                       rig.settle();
                       return ofMainWindow(window);
                     }});
  cases.push_back({"main window opened at 1600x1000, research lab on its price briefs", main, [](FitRig &rig) {
                     QMainWindow &window = rig.mainWindowAt(QSize(1600, 1000), SidebarItem::dashboard);
                     auto *lab = window.findChild<ResearchLabView *>();
                     if (!lab)
                       return Opened{};
                     lab->tabs()->setCurrentIndex(lab->tabs()->count() - 1);
                     rig.settle();
                     return ofMainWindow(window);
                   }});
  // One pane, its loads answered, and the workspace saved under the user's name so the saved list
  // holds it.
  cases.push_back({"market-workspace window, one pane saved", QSize(1000, 650), [](FitRig &rig) {
                     QMainWindow &window = rig.groupWindow(kMarketWorkspaceWindowID);
                     auto *view = window.findChild<MarketWorkspaceView *>();
                     auto *name = window.findChild<QLineEdit *>("workspace_name");
                     auto *save = window.findChild<QPushButton *>("workspace_save");
                     if (!view || !name || !save)
                       return Opened{};
                     view->grid(1, 1);
                     name->setText(rig.names.layout);
                     emit name->textEdited(name->text());
                     save->click();
                     runUntil([&] { return !view->saved().empty(); });
                     waitForPanes(rig, window);
                     return ofMainWindow(window);
                   }});
  // Every grid the workspace offers, chosen from its menu, with every pane's drawing tools open.
  for (const char *grid : {"1 \u00D7 1", "2 \u00D7 2", "3 \u00D7 2"})
    cases.push_back({"market-workspace window, " + std::string(grid) + " with the drawing tools open", QSize(1000, 650),
                     [grid](FitRig &rig) {
                       QMainWindow &window = rig.groupWindow(kMarketWorkspaceWindowID);
                       auto *view = window.findChild<MarketWorkspaceView *>();
                       auto *menu = window.findChild<QMenu *>("workspace_grid_menu");
                       if (!view || !menu)
                         return Opened{};
                       for (QAction *action : menu->actions())
                         if (action->text() == QString::fromUtf8(grid))
                           action->trigger();
                       waitForPanes(rig, window);
                       openEveryPanesDrawingTools(rig, *view);
                       return ofMainWindow(window);
                     },
                     std::nullopt, Names::ordinary, {QSize(kMainWindowMinimumWidth, kMainWindowMinimumHeight)}});
  // Every case again with the longest names a user can give.
  const std::size_t ordinary = cases.size();
  for (std::size_t index = 0; index < ordinary; ++index) {
    WindowCase named = cases[index];
    named.description += ", long names";
    named.names = Names::longest;
    cases.push_back(std::move(named));
  }
  return cases;
}

// Gives the content `size` by resizing its window; the window never goes below its own minimum.
void fitContent(FitRig &rig, const Opened &opened, QSize size) {
  const QSize frame = opened.window->size() - opened.content->size();
  opened.window->resize(size + frame);
  rig.settle();
}

// Every page of every tab view counts, not only the one that happens to be open.
std::set<std::string> auditEveryPage(FitRig &rig, const QWidget &root, const AuditContext &context) {
  std::set<std::string> findings = auditLayout(root, context);
  for (QTabWidget *tabs : root.findChildren<QTabWidget *>()) {
    if (!tabs->isVisible())
      continue;
    const int shown = tabs->currentIndex();
    for (int page = 0; page < tabs->count(); ++page) {
      tabs->setCurrentIndex(page);
      rig.settle();
      for (const std::string &finding : auditLayout(root, context))
        findings.insert("[tab '" + tabs->tabText(page).toStdString() + "'] " + finding);
    }
    tabs->setCurrentIndex(shown);
    rig.settle();
  }
  return findings;
}

std::string joined(const std::set<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += "\n  " + line;
  return text;
}

std::string sizeText(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

// Under the program's own style, whose metrics and page fitting the windows are laid out with.
class LayoutFit : public test::InstalledAppStyle, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(LayoutFit, NothingIsCutAtTheMinimumSizeOrAtARoomySize) {
  const WindowCase &windowCase = GetParam();
  FitRig rig(windowCase.onboardingStep, windowCase.names, windowCase.keyring);
  const Opened opened = windowCase.open(rig);
  ASSERT_NE(opened.window, nullptr) << windowCase.description;
  ASSERT_NE(opened.root, nullptr) << windowCase.description << ": the part to walk is on screen";
  AuditContext context;
  // Ordinary names fit wherever they are shown; only long ones may be elided.
  if (windowCase.names == Names::longest)
    context.userNames = rig.names.all();

  // As the window opens, then at its minimum and at a roomy size.
  std::vector<QSize> sizes = {opened.content->size()};
  if (!windowCase.onlyAsOpened) {
    sizes.insert(sizes.end(), {windowCase.minimum, QSize(1600, 1000)});
    sizes.insert(sizes.end(), windowCase.moreSizes.begin(), windowCase.moreSizes.end());
  }
  for (const QSize size : sizes) {
    fitContent(rig, opened, size);
    // A folder in LV_LAYOUT_PICTURES keeps a picture of each window as laid out, to look at a failure.
    if (const QByteArray folder = qgetenv("LV_LAYOUT_PICTURES"); !folder.isEmpty())
      opened.window->grab().save(QString::fromLocal8Bit(folder) + "/" +
                                 QString::fromStdString(GetParam().description + " " + sizeText(size)) + ".png");
    std::set<std::string> findings = auditEveryPage(rig, *opened.root, context);
    if (opened.content->size() != size)
      findings.insert("the content takes " + sizeText(opened.content->size()) + " where the window gives it " +
                      sizeText(size) + ": something in it needs more than the window's minimum");
    EXPECT_TRUE(findings.empty()) << windowCase.description << " at " << sizeText(size) << ":" << joined(findings);
  }
}

// The chart is what the Charts screen is for: at the minimum size it starts in the upper part of
// the window and most of the window's height below that is chart, before anything else asks.
constexpr double kChartTopShare = 0.5;
constexpr double kChartHeightShare = 0.4;

TEST(ChartFit, TheChartGetsTheHeightFirstAtTheMinimumSize) {
  struct Case {
    const char *description;
    std::function<void(FitRig &)> prepare;
  };
  const Case cases[] = {
      {"no drawings", [](FitRig &) {}},
      {"a drawing, none selected",
       [](FitRig &rig) {
         ChartDrawing note;
         note.id = "fit-note";
         note.kind = ChartDrawingKind::text;
         note.label = "Support retest";
         note.start = {"2024-05-01", 190};
         note.end = note.start;
         note.color = "#f5b85b";
         rig.coordinator->chartStore.interactiveDrawings.set({note});
       }},
      {"the native renderer",
       [](FitRig &rig) { rig.coordinator->chartStore.chartRenderer.set(ChartRenderer::native); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FitRig rig(std::nullopt);
    c.prepare(rig);
    QMainWindow &window = rig.mainWindow(SidebarItem::charts);
    const Opened opened = ofMainWindow(window);
    fitContent(rig, opened, QSize(kMainWindowMinimumWidth, kMainWindowMinimumHeight));
    const QWidget *canvas = window.findChild<QWidget *>("chart_canvas");
    ASSERT_NE(canvas, nullptr);
    const int windowHeight = opened.content->height();
    const int top = canvas->mapTo(opened.content, QPoint(0, 0)).y();
    EXPECT_LE(top, windowHeight * kChartTopShare) << "the chart starts " << top << " px down a " << windowHeight
                                                   << " px window";
    EXPECT_GE(canvas->height(), windowHeight * kChartHeightShare)
        << "the chart is " << canvas->height() << " px high in a " << windowHeight << " px window";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, LayoutFit, ::testing::ValuesIn(windowCases()),
                         [](const ::testing::TestParamInfo<WindowCase> &info) {
                           std::string name;
                           for (const char letter : info.param.description)
                             if (std::isalnum(static_cast<unsigned char>(letter)))
                               name += letter;
                           return name;
                         });

} // namespace
} // namespace lv
