// The journal's replay hero, decision rows, timeline, archived theses and Diff, first on their
// own and then in the real journal screen over a coordinator that makes, imports and compares runs.
#include "tests/app/core/ResearchRig.hpp"
#include "tests/app/runs/RunsTestRig.hpp"

#include "app/core/AppCoordinatorResearch.hpp"
#include "app/core/AppCoordinatorRuns.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/research/EvidenceDrawerView.hpp"
#include "app/runs/RunNarrativePanels.hpp"
#include "app/runs/RunReplayPanels.hpp"
#include "app/runs/RunsDetailPane.hpp"
#include "app/runs/RunsRows.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "core/backtest/RunComparison.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/research/DecisionMemoryEntry.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <QDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

namespace lv {
namespace {

using namespace lv::testing;

// Reads the palette, which is where these labels carry their tint.
QColor replayTextColor(const QLabel *label) { return label->palette().color(QPalette::WindowText); }

// Label and value of each figure in display order. Labels are put in upper case so that the tests
// do not depend on how the hero spells them.
std::vector<std::pair<QString, QString>> metricTexts(const RunReplayHero &hero) {
  std::vector<std::pair<QString, QString>> texts;
  for (LabeledMetric *metric : hero.metrics())
    texts.emplace_back(metric->labelText()->text().toUpper(), metric->valueText()->text());
  return texts;
}

// One series for each entry, holding that many default candles. The subtitle only needs the row
// counts and the hash, so prices and symbols stay unset.
FrozenMarketSnapshot snapshotOf(std::vector<std::size_t> candles, std::string hash) {
  FrozenMarketSnapshot snapshot;
  for (std::size_t count : candles) {
    FrozenMarketSeries series;
    series.candles.resize(count);
    snapshot.series.push_back(series);
  }
  snapshot.contentSHA256 = std::move(hash);
  return snapshot;
}

TEST(RunReplayHero, IdentityMetricsAndTheFrozenSnapshotVerdict) {
  RunDetail run = journalRun("RUN-1", {"AAPL"});
  run.llmProvider = "Native MLX";
  run.llmModel = "llama-3b";
  run.request.benchmarkMode = BenchmarkMode::sp500;
  run.alerts = {AlertItem{"A1", "high", "t", "b", std::nullopt}, AlertItem{"A2", "low", "t", "b", "AAPL"}};
  // Without a backtest the three figures for return, alpha and Sharpe collapse into the single
  // entry "Not run", while the alert count stays.
  RunReplayHero notRun(run);
  EXPECT_EQ(notRun.createdAt()->text(), "2025-08-01T10:00:00Z");
  EXPECT_EQ(notRun.modelStack()->text(), QString::fromUtf8("Model stack: Native MLX \u00b7 llama-3b"));
  EXPECT_EQ(notRun.benchmarkTag()->text(), "S&P 500 PROXY");
  EXPECT_EQ(notRun.countTag()->text(), "1 RECOMMENDATIONS") << "no singular form";
  EXPECT_EQ(metricTexts(notRun), (std::vector<std::pair<QString, QString>>{{"BACKTEST", "Not run"}, {"ALERTS", "2"}}));
  ASSERT_EQ(notRun.verdict()->objectName(), "frozen_market_snapshot_missing");
  EXPECT_EQ(notRun.verdict()->title(), QString::fromUtf8("Market evidence frozen \u00b7 NOT TESTED"));
  EXPECT_EQ(notRun.verdict()->tint(), AppPalette::warning);

  run.recommendations.clear();
  run.alerts.clear();
  run.backtest.strategyName = "";
  // The three values cover the formatting rules: -3.456 rounds to -3.46%, an alpha of 0 still
  // takes a plus sign, and the Sharpe ratio has two decimals but neither sign nor percent.
  run.backtest.totalReturn = -3.456;
  run.backtest.alpha = 0;
  run.backtest.sharpeRatio = 1.5;
  const std::string hash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // 250 and 251 candles add up to the 501 rows across 2 series in the subtitle; unequal counts
  // show that the series are summed and not multiplied.
  run.frozenMarketSnapshot = snapshotOf({250, 251}, hash);
  RunReplayHero measured(run);
  EXPECT_EQ(measured.countTag()->text(), "0 RECOMMENDATIONS");
  EXPECT_EQ(metricTexts(measured), (std::vector<std::pair<QString, QString>>{
                                       {"RETURN", "-3.46%"}, {"ALPHA", "+0.00%"}, {"SHARPE", "1.50"}, {"ALERTS", "0"}}))
      << "an empty strategy name is not \"Not run\"";
  ASSERT_EQ(measured.verdict()->objectName(), "frozen_market_snapshot_pass");
  EXPECT_EQ(measured.verdict()->title(), QString::fromUtf8("Market evidence frozen \u00b7 PASS"));
  // Only the first 12 of the hash's 64 characters are shown, followed by an ellipsis.
  EXPECT_EQ(measured.verdict()->subtitle(),
            QString::fromUtf8("501 original OHLCV rows across 2 series \u00b7 SHA-256 0123456789ab\u2026 \u00b7 included in Audit JSON"));
  EXPECT_EQ(measured.verdict()->tint(), AppPalette::success);

  // Edge cases of the subtitle: no series at all counts 0 rows, a hash shorter than 12 characters
  // is shown whole, and an empty hash leaves just the ellipsis. The plural form stays even for 1
  // series.
  const std::vector<std::pair<FrozenMarketSnapshot, QString>> subtitles = {
      {snapshotOf({}, "abc"), "0 original OHLCV rows across 0 series \u00b7 SHA-256 abc\u2026 \u00b7 included in Audit JSON"},
      {snapshotOf({3}, ""), "3 original OHLCV rows across 1 series \u00b7 SHA-256 \u2026 \u00b7 included in Audit JSON"}};
  for (const auto &[snapshot, subtitle] : subtitles)
    EXPECT_EQ(frozenSnapshotSubtitle(snapshot), subtitle);

}

TEST(RunReplayHero, FiguresFollowFmtsLocaleInTheHeroAndTheRunList) {
  // Fmt in German while the C library stays in C: a figure printed past Fmt keeps its full stop.
  const test::ScopedNumberLocales locales("C.UTF-8", "de_DE");
  // Without the two locales the expected commas would never appear, so the test stops here instead
  // of reporting misleading mismatches.
  ASSERT_TRUE(locales.applied());
  RunDetail run = journalRun("RUN-1", {"AAPL"});
  run.backtest.strategyName = "Native daily rule";
  run.backtest.totalReturn = 2.8;
  run.backtest.alpha = -19.7;
  run.backtest.sharpeRatio = 0.374;
  run.alerts.clear();
  RunReplayHero hero(run);
  // German puts a comma before the decimals and a no-break space, U+00A0, before the percent sign;
  // with an ordinary space the strings would not match.
  EXPECT_EQ(metricTexts(hero), (std::vector<std::pair<QString, QString>>{{"RETURN", QString::fromUtf8("+2,80\u00A0%")},
                                                                         {"ALPHA", QString::fromUtf8("-19,70\u00A0%")},
                                                                         {"SHARPE", "0,37"},
                                                                         {"ALERTS", "0"}}));
  // The row in the run list shows the same return as the hero, so both places have to format it
  // alike.
  EXPECT_EQ(backtestJournalRow(run.backtest, std::nullopt).trailing, QString::fromUtf8("+2,80\u00A0%"));
}

// A decision of 2025-08-20 at noon with a horizon of 30 days, so it falls due on 2025-09-19 at
// noon. Only what decides the row's outcome varies: status, excess return and error text.
DecisionMemoryEntry replayDecision(std::string id, std::string status, std::optional<double> alpha = std::nullopt,
                             std::string error = {}) {
  DecisionMemoryEntry entry;
  entry.id = std::move(id);
  entry.runID = "RUN-1";
  entry.ticker = "AAPL";
  entry.action = "buy";
  entry.thesis = "Closes held above the 50-day average.";
  entry.benchmarkTicker = "SPY";
  entry.decisionAt = "2025-08-20T12:00:00Z";
  entry.horizonDays = 30;
  entry.status = std::move(status);
  entry.realizedAlphaPct = alpha;
  entry.error = std::move(error);
  return entry;
}

// A row shows either the excess return or a status tag, and a known return wins over any status.
// The error line is decided separately and can stand beside either of them.
TEST(DecisionMemoryRow, OutcomeIsTheExcessReturnElseTheReviewTag) {
  const Date now = dateFromUnixSeconds(1756209600); // 2025-08-26T12:00:00Z: due in 24 days
  struct Case {
    DecisionMemoryEntry entry;
    QString outcome; // the figure, or the tag's text
    QColor tint;
    // True when the outcome is expected as the return label, false when it is expected as the tag.
    bool figure;
    // No value means that the row must have no error line at all.
    std::optional<QColor> errorColor;
  };
  // Zero counts as a gain, so it reads +0.00% in the success tint. Case d has failed but still
  // shows its return of 3.0, with the error below it. An error text is red for "error" and muted
  // for "not_evaluable". Case h shows that the status is matched exactly: "Error" is not "error",
  // so it falls through to its own text in upper case with the ember tint, and its empty error
  // adds no line.
  const std::vector<Case> cases = {
      {replayDecision("a", "evaluated", 1.25), "+1.25% excess return", AppPalette::success, true, std::nullopt},
      {replayDecision("b", "evaluated", 0.0), "+0.00% excess return", AppPalette::success, true, std::nullopt},
      {replayDecision("c", "evaluated", -2.5), "-2.50% excess return", AppPalette::danger, true, std::nullopt},
      {replayDecision("d", "error", 3.0, "Benchmark prices missing"), "+3.00% excess return", AppPalette::success, true,
       AppPalette::danger},
      {replayDecision("e", "error", std::nullopt, "Benchmark prices missing"), "EVALUATION ERROR", AppPalette::danger, false,
       AppPalette::danger},
      {replayDecision("f", "not_evaluable", std::nullopt, "No close on the exit day"), "EVIDENCE NEEDED", AppPalette::ocean,
       false, AppPalette::mutedText},
      {replayDecision("g", "pending"), "REVIEW IN 24D", AppPalette::ember, false, std::nullopt},
      {replayDecision("h", "Error", std::nullopt, ""), "ERROR", AppPalette::ember, false, std::nullopt},
  };
  for (const Case &c : cases) {
    DecisionMemoryRow row(c.entry, now);
    // Names the entry in each failure message, since all cases run through the same checks.
    SCOPED_TRACE(c.entry.id);
    EXPECT_EQ(row.headline()->text(), QString::fromUtf8("AAPL \u00b7 BUY"));
    EXPECT_EQ(row.reviewLine()->text(), QString::fromUtf8("Review horizon: 30d \u00b7 reference: SPY"));
    EXPECT_EQ(row.thesis()->text(), "Closes held above the 50-day average.");
    if (c.figure) {
      // The label is dereferenced below, so its absence has to end the test; the tag must then be
      // missing, as the two exclude each other.
      ASSERT_NE(row.excessReturn(), nullptr);
      EXPECT_EQ(row.statusTag(), nullptr);
      EXPECT_EQ(row.excessReturn()->text(), c.outcome);
      EXPECT_EQ(replayTextColor(row.excessReturn()), c.tint);
    } else {
      ASSERT_NE(row.statusTag(), nullptr);
      EXPECT_EQ(row.excessReturn(), nullptr);
      EXPECT_EQ(row.statusTag()->text(), c.outcome);
      EXPECT_EQ(row.statusTag()->tint(), c.tint);
    }
    ASSERT_EQ(row.errorLine() != nullptr, c.errorColor.has_value());
    if (c.errorColor) {
      EXPECT_EQ(replayTextColor(row.errorLine()), *c.errorColor);
    }
  }
}

TEST(RunTimelinePanel, LaunchReplayLeadAndTheFirstThreeAlerts) {
  RunDetail run = journalRun("RUN-1", {"AAPL", "MSFT"});
  run.request.llmRuntime = LLMRuntime::localMLX;
  run.request.selectedAnalysts = {"technical", "macro"};
  run.recommendations.front().action = RecommendationAction::hold;
  run.recommendations.front().reasoning = "Range-bound.";
  // The alerts vary in severity and ticker. HIGH, High and high all give the danger tint, and an
  // empty severity gives success. An alert without a ticker is headed Portfolio, whereas an empty
  // ticker is shown as it is, with an empty subtitle.
  run.alerts = {AlertItem{"1", "HIGH", "First", "b1", std::nullopt}, AlertItem{"2", "High", "Second", "b2", ""},
                AlertItem{"3", "", "Third", "b3", "MSFT"}, AlertItem{"4", "high", "Fourth", "b4", std::nullopt},
                AlertItem{"5", "high", "Fifth", "b5", std::nullopt}};
  RunTimelinePanel panel(run);
  const auto &cards = panel.cards();
  ASSERT_EQ(cards.size(), 6u) << "launch, replay, lead and three alerts of five";
  EXPECT_EQ(cards[0]->title(), "Run launched");
  EXPECT_EQ(cards[0]->subtitle(), "2025-08-01T10:00:00Z");
  EXPECT_EQ(cards[0]->body(), "Research started for AAPL, MSFT using Native (MLX) with 2 analysts.");
  EXPECT_EQ(cards[0]->tint(), AppPalette::ocean);
  EXPECT_EQ(cards[1]->title(), "Replay result");
  EXPECT_EQ(cards[1]->subtitle(), "Not run");
  EXPECT_EQ(cards[1]->body(), QString::fromStdString(run.backtest.summaryNote));
  // The lead card takes the first recommendation only, so MSFT has none of its own.
  EXPECT_EQ(cards[2]->subtitle(), "AAPL");
  EXPECT_EQ(cards[2]->body(), "Range-bound.");
  EXPECT_EQ(cards[2]->tint(), AppPalette::danger) << "hold leads in the danger tint";
  const std::vector<std::tuple<QString, QString, QColor>> alerts = {
      {"First", "Portfolio", AppPalette::danger}, {"Second", "", AppPalette::danger}, {"Third", "MSFT", AppPalette::success}};
  // Alert cards follow the launch, replay and lead cards, hence the offset of 3; the fourth and
  // fifth alerts are left out.
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    EXPECT_EQ(cards[3 + i]->title(), std::get<0>(alerts[i]));
    EXPECT_EQ(cards[3 + i]->subtitle(), std::get<1>(alerts[i]));
    EXPECT_EQ(cards[3 + i]->tint(), std::get<2>(alerts[i]));
  }

  RunDetail bare = journalRun("RUN-2", {});
  // Cleared explicitly so that the run has nothing to lead with, whatever journalRun() puts in for
  // an empty ticker list.
  bare.recommendations.clear();
  bare.request.llmRuntime = LLMRuntime::localOllama;
  RunTimelinePanel quiet(bare);
  ASSERT_EQ(quiet.cards().size(), 2u) << "no lead card, no alert cards";
  // An empty ticker list leaves a gap of two spaces in the sentence, and a count of 0 analysts is
  // written out.
  EXPECT_EQ(quiet.cards()[0]->body(),
            QString::fromUtf8("Research started for  using Ollama \u2014 no longer supported with 0 analysts."));
  // The two remaining checks go straight to the tint function: cover counts with the success
  // actions, and none with the danger ones, like hold above.
  EXPECT_EQ(leadCardTint(RecommendationAction::cover), AppPalette::success);
  EXPECT_EQ(leadCardTint(RecommendationAction::none), AppPalette::danger);
}

TEST(RunRecommendationsPanel, RowsBadgesFlagsAndTheEvidenceButton) {
  // The repeated ticker is deliberate: both rows must be kept, and both get the same button name.
  RunDetail run = journalRun("RUN-1", {"AAPL", "AAPL", "ODD"});
  // Row 0 carries a warning code on one item and a degraded provenance on the other and gets the
  // degraded tag; row 1 has no evidence and gets none.
  run.recommendations[0].evidence = {EvidenceItem{}, EvidenceItem{}};
  run.recommendations[0].evidence[0].warningCode = "stale";
  run.recommendations[0].evidence[1].provenanceStatus = "degraded";
  run.recommendations[1].action = RecommendationAction::hold;
  run.recommendations[2].action = RecommendationAction::none;
  // The original text is quoted unchanged, leading space included, so that a reader sees exactly
  // what arrived while the badge says NONE.
  run.recommendations[2].decodedActionFallback = " Accumulate";
  std::vector<std::string> opened;
  // The callback writes into opened by reference, so that vector is declared before the panel and
  // outlives it.
  RunRecommendationsPanel panel(run, [&](const Recommendation &r) { opened.push_back(r.id); });
  ASSERT_EQ(panel.rowCount(), 3u);
  EXPECT_EQ(panel.findChild<StageSectionTitle *>()->subtitleLabel()->text(), "3 archived theses");
  EXPECT_EQ(panel.actionBadge(0)->text(), "BUY");
  EXPECT_EQ(panel.actionBadge(0)->tint(), AppPalette::success);
  EXPECT_EQ(panel.actionBadge(1)->tint(), AppPalette::ember);
  EXPECT_EQ(panel.actionBadge(2)->text(), "NONE");
  ASSERT_NE(panel.degradedTag(0), nullptr);
  EXPECT_EQ(panel.degradedTag(1), nullptr);
  EXPECT_EQ(panel.unrecognizedLine(0), nullptr);
  ASSERT_NE(panel.unrecognizedLine(2), nullptr);
  EXPECT_EQ(panel.unrecognizedLine(2)->text(),
            QString::fromUtf8("Backend emitted unrecognized action \" Accumulate\" \u2014 shown as NONE"));
  EXPECT_EQ(replayTextColor(panel.unrecognizedLine(2)), AppPalette::ember);
  EXPECT_EQ(panel.evidenceButton(0)->text(), "Evidence (2)");
  EXPECT_EQ(panel.evidenceButton(1)->text(), "Evidence (0)");
  EXPECT_EQ(panel.evidenceButton(0)->objectName(), "run_evidence_AAPL");
  // Object names are therefore not unique here: findChild() with this name returns just one of the
  // rows, and a certain row has to be reached by its index.
  EXPECT_EQ(panel.evidenceButton(1)->objectName(), "run_evidence_AAPL") << "same ticker, same identifier";
  EXPECT_EQ(panel.evidenceButton(0)->accessibleName(), "View evidence for AAPL");
  panel.evidenceButton(1)->click();
  panel.evidenceButton(2)->click();
  EXPECT_EQ(opened, (std::vector<std::string>{"RUN-1-AAPL", "RUN-1-ODD"}));

  RunDetail empty = journalRun("RUN-2", {});
  empty.recommendations.clear();
  // An empty callback is enough, since a panel without rows has no evidence button that could call
  // it.
  RunRecommendationsPanel none(empty, {});
  ASSERT_NE(none.emptyLine(), nullptr);
  EXPECT_EQ(none.emptyLine()->text(), "This run produced no recommendations.");
  EXPECT_EQ(none.findChild<StageSectionTitle *>()->subtitleLabel()->text(), "0 archived theses");
}

TEST(RunComparisonPanel, TheChangeReadsAlongTheArrow) {
  RunComparison comparison{"LEFT", "RIGHT", {}};
  // Builds the delta as a stored comparison has it, left minus right. The panel reads from left to
  // right, so it has to turn the sign: 40 to 52 is stored as -12 and shown as +12.
  const auto row = [](std::string ticker, std::int64_t left, std::int64_t right) {
    return RunComparisonRow{ticker, RecommendationAction::hold, RecommendationAction::buy, left - right, left, right,
                            "was", "is"};
  };
  comparison.rows = {row("ROSE", 40, 52), row("FELL", 52, 40), row("SAME", 50, 50)};
  RunComparisonPanel panel(comparison);
  ASSERT_EQ(panel.rowCount(), 3u);
  // No change is written +0 and takes the success tint, like a rise.
  const std::vector<std::pair<QString, QColor>> changes = {
      {"+12", AppPalette::success}, {"-12", AppPalette::danger}, {"+0", AppPalette::success}};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(panel.change(i)->text(), changes[i].first) << i;
    EXPECT_EQ(replayTextColor(panel.change(i)), changes[i].second) << i;
  }
  EXPECT_EQ(panel.leftAction(0)->text(), "HOLD");
  EXPECT_EQ(replayTextColor(panel.leftAction(0)), AppPalette::mutedText);
  EXPECT_EQ(panel.rightAction(0)->text(), "BUY");
  EXPECT_EQ(replayTextColor(panel.rightAction(0)), AppPalette::ice);
  // Turning the sign of the smallest 64-bit integer would overflow, because its positive
  // counterpart does not exist. The function returns the largest value instead.
  EXPECT_EQ(comparisonChange(RunComparisonRow{"X", {}, {}, std::numeric_limits<std::int64_t>::min(), 0, 0, "", ""}),
            std::numeric_limits<std::int64_t>::max());

  RunComparisonPanel empty(RunComparison{"LEFT", "RIGHT", {}});
  EXPECT_EQ(empty.rowCount(), 0u);
  EXPECT_EQ(empty.findChildren<QLabel *>().size(), 2) << "only the Diff header's two lines";
}

// A legacy database made here, holding one run of AAPL held at 80% confidence, without alerts.
void writeLegacyDatabase(const std::filesystem::path &file) {
  // The request's benchmark mode is what the journal later shows as this run's S&P 500 tag.
  ResearchRequest request;
  request.tickers = {"AAPL"};
  request.benchmarkMode = BenchmarkMode::sp500;
  Recommendation held;
  held.id = "L1";
  held.ticker = "AAPL";
  held.action = RecommendationAction::hold;
  held.confidence = 80;
  held.reasoning = "Waiting for the report.";
  // The order must match the columns of the table created below, because the INSERT names none and
  // binds by position. Nested values are stored as JSON text.
  const std::vector<std::string> values = {"LEGACY-1",
                                           "2023-01-02T00:00:00Z",
                                           encodeJson(request).dump(),
                                           Json::array({encodeJson(held)}).dump(),
                                           R"(["legacy note"])",
                                           "Ollama",
                                           "llama3",
                                           encodeJson(PortfolioSnapshot::notEvaluated("2023-01-02T00:00:00Z")).dump(),
                                           encodeJson(notRunBacktestSummary()).dump()};
  sqlite3 *db = nullptr;
  // A failed assertion here leaves only this helper; the test that called it goes on and fails
  // later, when the run is missing.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE runs (run_id TEXT, created_at TEXT, request_json TEXT, recommendations_json TEXT, "
                         "notes_json TEXT, llm_provider TEXT, llm_model TEXT, portfolio_snapshot_json TEXT, backtest_json TEXT)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt *insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO runs VALUES (?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr), SQLITE_OK);
  // SQLite numbers its parameters from 1, so value i goes to parameter i + 1.
  for (std::size_t i = 0; i < values.size(); ++i)
    sqlite3_bind_text(insert, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
  // An INSERT returns no rows, so success is SQLITE_DONE and not SQLITE_OK.
  ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
  // The statement has to be finalized first: sqlite3_close() refuses to close a connection that
  // still has one open.
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// The scene context needs an actions object, but this test opens no windows through it, so every
// request is ignored.
class NoReplaySceneActions final : public SceneActions {
public:
  void openWindow(std::string_view) override {}
  void openSettingsWindow() override {}
  void openMainWindowAndSelect(SidebarItem) override {}
  void quit() override {}
};

// The first descendant of this type that is not hidden, or null. The tests use null as a finding
// of its own, to show that a panel is absent. isVisibleTo() asks about the widgets between child
// and root, so the root itself need not be on screen.
template <class W> W *shownChild(QWidget *root) {
  for (W *child : root->findChildren<W *>())
    if (child->isVisibleTo(root))
      return child;
  return nullptr;
}

// One pass through the screen, in which the steps depend on each other: a made and an imported
// run, then the made run's detail, its comparison with the imported one, the evidence sheet, and
// last the imported run's own detail.
TEST(RunReplayJournal, TheRealJournalReplaysImportsComparesAndOpensEvidence) {
  ResearchRig setup;
  const std::string reply =
      R"({"summary":"Closes drifted.","observations":["The latest close was 228.375."],"limitations":["Daily closes only."]})";
  // The same reply is queued twice, so both tickers end up with the same scripted observations. It
  // gives no confidence, which the comparison below relies on.
  setup.runtime.state.replies = {reply, reply};
  const std::filesystem::path legacy = setup.rig.folder.path / "legacy.sqlite3";
  writeLegacyDatabase(legacy);
  // The service is replaced before make() builds the coordinator, so that the coordinator works
  // with the one that knows the legacy file.
  setup.rig.research = std::make_shared<NativeResearchService>(*setup.rig.http, *setup.rig.clock, nullptr,
                                                               setup.rig.folder.path, legacy);
  auto coordinator = setup.make();
  ResearchStore &research = coordinator->researchStore;
  ASSERT_TRUE(runToEnd(*coordinator, runResearch(*coordinator)));
  ASSERT_TRUE(runToEnd(*coordinator, refreshRuns(*coordinator)));
  // The id of the made run is not known beforehand, so it is found as the one that is not the
  // legacy run.
  std::string madeID;
  for (const RunSummary &run : research.runs())
    if (run.runID != "LEGACY-1")
      madeID = run.runID;
  ASSERT_EQ(research.runs().size(), 2u) << "the made run and the imported one";
  ASSERT_FALSE(madeID.empty());

  NoReplaySceneActions actions;
  // The screen comes from the registry, the way the shell gets it, so the registration is tested
  // too; the cast below confirms the type. It is declared after the coordinator and the actions it
  // refers to, and so is destroyed before them.
  std::unique_ptr<QWidget> screen(screenFactory(SidebarItem::runs)(SceneContext{*coordinator, actions}, nullptr));
  auto *journal = dynamic_cast<RunsView *>(screen.get());
  ASSERT_NE(journal, nullptr);
  journal->resize(1280, 900);
  journal->show();

  // The task ends once the store has the detail; drainEvents() then gives the view its turn to
  // show it. The same pair of steps follows each load below.
  ASSERT_TRUE(runToEnd(*coordinator, loadRunDetail(*coordinator, madeID)));
  drainEvents();
  ASSERT_TRUE(research.selectedRunDetail() && research.selectedRunDetail()->frozenMarketSnapshot);
  const FrozenMarketSnapshot &frozen = *research.selectedRunDetail()->frozenMarketSnapshot;
  ASSERT_EQ(frozen.series.size(), 2u) << "AAPL and MSFT";
  ASSERT_GT(frozen.candleCount(), 0);
  // A SHA-256 digest written in hex has 64 digits, so this rules out an empty or shortened hash
  // before its first 12 are compared.
  ASSERT_EQ(frozen.contentSHA256.size(), 64u);
  auto *hero = shownChild<RunReplayHero>(journal);
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->verdict()->objectName(), "frozen_market_snapshot_pass");
  EXPECT_EQ(hero->verdict()->title(), QString::fromUtf8("Market evidence frozen \u00b7 PASS"));
  // The expected text is built from the snapshot itself, since its row count and hash depend on
  // the recorded data.
  EXPECT_EQ(hero->verdict()->subtitle(), QString::number(frozen.candleCount()) +
                                             QString::fromUtf8(" original OHLCV rows across 2 series \u00b7 SHA-256 ") +
                                             QString::fromStdString(frozen.contentSHA256.substr(0, 12)) +
                                             QString::fromUtf8("\u2026 \u00b7 included in Audit JSON"));
  EXPECT_EQ(hero->countTag()->text(), "2 RECOMMENDATIONS");
  EXPECT_NE(shownChild<RunTimelinePanel>(journal), nullptr);

  // Nothing fills the decision records yet; published ones show as rows on the coordinator's clock.
  EXPECT_EQ(shownChild<DecisionMemoryRow>(journal), nullptr);
  // Published directly into the store, after the check that no row is shown, so the row found next
  // can only come from this change.
  research.decisionMemory.set({replayDecision("d1", "pending")});
  drainEvents();
  auto *memory = shownChild<DecisionMemoryRow>(journal);
  ASSERT_NE(memory, nullptr);
  // The decision is due on 2025-09-19, so 24 days are left only when counted from the rig's clock;
  // the machine's own date would give another number.
  EXPECT_EQ(memory->statusTag()->text(), "REVIEW IN 24D");

  // The selected run is the left side of the comparison and this id becomes the right side.
  research.selectedComparisonRunID.set("LEGACY-1");
  ASSERT_TRUE(runToEnd(*coordinator, compareSelectedRuns(*coordinator)));
  drainEvents();
  ASSERT_TRUE(research.runComparison());
  // The made run covers AAPL and MSFT, the legacy run only AAPL, and the comparison holds just the
  // ticker they share.
  ASSERT_EQ(research.runComparison()->rows.size(), 1u);
  const RunComparisonRow &stored = research.runComparison()->rows.front();
  // The delta below depends on this 0: 0 - 80 gives the stored -80, which the panel shows as +80.
  ASSERT_EQ(stored.leftConfidence, 0) << "the made run's observations carry no confidence";
  EXPECT_EQ(stored.confidenceDelta, -80) << "stored left minus right";
  auto *diff = shownChild<RunComparisonPanel>(journal);
  ASSERT_NE(diff, nullptr);
  ASSERT_EQ(diff->rowCount(), 1u);
  EXPECT_EQ(diff->rightAction(0)->text(), "HOLD");
  EXPECT_EQ(diff->change(0)->text(), "+80") << "the confidence rose along the arrow";
  EXPECT_EQ(replayTextColor(diff->change(0)), AppPalette::success);

  auto *theses = shownChild<RunRecommendationsPanel>(journal);
  ASSERT_NE(theses, nullptr);
  auto *evidence = theses->findChild<PremiumButton *>("run_evidence_MSFT");
  ASSERT_NE(evidence, nullptr);
  QTest::mouseClick(evidence, Qt::LeftButton);
  drainEvents();
  auto *sheet = journal->findChild<QDialog *>("runs_evidence_sheet");
  ASSERT_NE(sheet, nullptr);
  auto *drawer = sheet->findChild<EvidenceDrawerView *>();
  ASSERT_NE(drawer, nullptr);
  EXPECT_EQ(drawer->recommendation().ticker, "MSFT");
  // The pane remembers whose evidence is open while the sheet is up, and rejecting the sheet has
  // to clear it.
  ASSERT_TRUE(journal->detailPane()->evidenceRecommendation());
  EXPECT_EQ(journal->detailPane()->evidenceRecommendation()->ticker, "MSFT");
  sheet->reject();
  drainEvents();
  EXPECT_FALSE(journal->detailPane()->evidenceRecommendation());

  ASSERT_TRUE(runToEnd(*coordinator, loadRunDetail(*coordinator, "LEGACY-1")));
  drainEvents();
  // Looked up again, because loading another run may have replaced the hero found earlier; the old
  // pointer must not be used.
  hero = shownChild<RunReplayHero>(journal);
  ASSERT_NE(hero, nullptr);
  // The legacy table has no column for a market snapshot, so an imported run shows the missing
  // verdict. Benchmark, provider and model do come across from the row written above.
  EXPECT_EQ(hero->verdict()->objectName(), "frozen_market_snapshot_missing");
  EXPECT_EQ(hero->benchmarkTag()->text(), "S&P 500 PROXY");
  EXPECT_EQ(hero->modelStack()->text(), QString::fromUtf8("Model stack: Ollama \u00b7 llama3"));
}

} // namespace
} // namespace lv
