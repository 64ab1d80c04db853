// The desk's read-outs over the real coordinator and stores: trust chips and quick-view tiles, the
// lead thesis, the evidence ledger, the desk snapshot and alerts, and the quote cards fed by polling.
#include "tests/app/research/DeskTestRig.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"

#include "app/core/AppCoordinatorChart.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/AsyncActionButton.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/TokenCloud.hpp"
#include "app/research/DeskReadoutStrips.hpp"
#include "app/research/DeskReadouts.hpp"
#include "app/research/DeskStatusRail.hpp"
#include "app/research/EvidenceLedgerPanel.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"
#include "core/records/PortfolioRecords.hpp"
#include "core/records/PriceAlert.hpp"
#include "core/records/WorldIntelRecords.hpp"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv {
namespace {

using namespace lv::testing;

// Sets values in a coordinator's stores and checks that the desk's widgets show the matching
// texts, tints and row orders. Small builders make evidence, recommendations and quotes, and a
// view struct reaches from a rig's desk to the strips, the ledger and the status rail. Many tests
// walk a table of cases through one rig, so a case has to write every store value it depends on or
// it inherits what the case before it left. Labels are often read straight after a store write,
// while rows fed by the ticker tape and checks on layout first let pending events run. The last
// tests count redraws and then drive a whole run and quote polling through recorded answers.
constexpr const char *kReadoutReply =
    R"({"summary":"Closes drifted.","observations":["The latest close was 228.375."],"limitations":["Daily closes only."]})";

QString readoutQt(const std::string &text) { return QString::fromStdString(text); }

// The title is built from the id before the id is moved into the item, so the order of the first
// two statements matters. The defaults describe a healthy, half-confident, non-primary item, which
// lets a case name only the field it is about.
EvidenceItem readoutItem(std::string id, double confidence = 0.5, std::string sourceType = "supporting") {
  EvidenceItem item = deskEvidence("Source " + id);
  item.id = std::move(id);
  item.extractionConfidence = confidence;
  item.sourceType = std::move(sourceType);
  return item;
}

// A warning code alone makes the item count as degraded, whatever its confidence: a warned item at
// 0.95 still sorts after a healthy one at 0.40.
EvidenceItem warnedItem(std::string id, double confidence) {
  EvidenceItem item = readoutItem(std::move(id), confidence);
  item.warningCode = "stale_capture";
  return item;
}

// Replaces only the action of the desk's sample recommendation. The confidence stays a parameter
// because it decides which recommendation leads, while the action decides the bias and the
// heading's second word.
Recommendation actingAs(std::string ticker, RecommendationAction action, std::int64_t confidence = 60) {
  Recommendation made = deskRecommendation(std::move(ticker), confidence);
  made.action = action;
  return made;
}

// The readouts' widgets of a desk.
struct ReadoutsView {
  // Borrowed from the rig's desk, so a view is valid only while that desk lives.
  DeskReadouts &readouts;
  // Takes 0 to 2, in the order source trail, degraded mode, replay.
  ReadoutTileView *chip(std::size_t index) const { return readouts.trustStrip()->tileView(index); }
  // Takes 0 to 5, in the order coverage, evidence, degraded, alerts, cash, stream.
  ReadoutTileView *tile(std::size_t index) const { return readouts.quickViewStrip()->tileView(index); }
  EvidenceLedgerPanel &ledger() const { return *readouts.evidenceLedger(); }
  StatusRailPanel &rail() const { return *readouts.statusRail(); }
};

ReadoutsView readoutsOf(DeskRig &rig) { return {*rig.desk->readouts()}; }

// Gives the rows in displayed order, so comparing the list checks sorting, cutting and removal of
// repeats at once. A row id joins ticker and evidence id, as in "T5|a", which keeps the same
// evidence id under two tickers apart.
QStringList ledgerIDs(const EvidenceLedgerPanel &ledger) {
  QStringList ids;
  for (const EvidenceLedgerRow &row : ledger.rows())
    ids.push_back(readoutQt(row.id()));
  return ids;
}

// Runs one table through a single desk, writing the backtest, alerts, portfolio and
// recommendations afresh for every case. A case that expects "No backtest attached" therefore also
// proves that the 252 points of an earlier case are gone.
TEST(DeskReadouts, TrustChipsAndQuickViewTilesFollowTheStores) {
  struct Case {
    const char *description;
    std::vector<Recommendation> recommendations;
    std::size_t backtestPoints;
    std::string benchmark;
    std::vector<std::string> alertStatuses;
    PortfolioSnapshot portfolio;
    std::array<const char *, 3> chips;
    std::array<QColor, 3> chipTints;
    std::array<const char *, 6> tiles;
    QColor evidenceTint;
    QColor degradedTint;
  };
  // A stale portfolio still shows its cash, rounded to whole dollars: 12345.6 reads "$12,346".
  PortfolioSnapshot funded = PortfolioSnapshot::notLoaded();
  funded.dataStatus = "stale";
  funded.cash = 12345.6;
  funded.profile = PortfolioProfile{.name = "Paper"};
  // Clearing the data status and adding a profile is what separates this portfolio from one that
  // was not loaded: the cash tile reads "$0" here and "Not loaded" for the untouched value.
  PortfolioSnapshot plain = PortfolioSnapshot::notLoaded();
  plain.dataStatus = std::nullopt;
  plain.profile = PortfolioProfile{.name = "Paper"};
  // What the service answers before a portfolio is created: the opening balance, no profile, no holdings.
  PortfolioSnapshot uncreated;
  uncreated.cash = 100000;
  uncreated.equity = 100000;
  // One default holding is enough for the portfolio to count as created, so the same 100000 that
  // reads "Not created" without it reads "$100,000" with it.
  PortfolioSnapshot heldWithoutProfile = uncreated;
  heldWithoutProfile.holdings.push_back(PortfolioHolding{});
  const QColor ocean = AppPalette::ocean;
  const QColor ember = AppPalette::ember;
  const QColor success = AppPalette::success;
  const QColor muted = AppPalette::mutedText;

  // Holds six items despite its name; the copy below supplies the other six. Three of them count
  // as primary because letter case is ignored, while "primary " with its trailing blank does not,
  // so the two sets together give 12 rows and 6 primary.
  std::vector<EvidenceItem> twelve;
  for (const char *type : {"Primary", "PRIMARY", "primary", "primary ", "supporting", "supporting"})
    twelve.push_back(readoutItem(std::string("p-") + std::to_string(twelve.size()), 0.5, type));
  // The copies get their own ids so that the two recommendations carry twelve different evidence
  // ids.
  std::vector<EvidenceItem> six(twelve.begin(), twelve.end());
  for (EvidenceItem &item : six)
    item.id += "-second";
  // The degraded state is also read from the provenance text, in any letter case and anywhere
  // within it, so this item counts without a warning code. The status "observed" on the next item
  // does not.
  EvidenceItem capitalised = readoutItem("status");
  capitalised.provenanceStatus = "Capture DEGRADED upstream";
  EvidenceItem observed = readoutItem("observed");
  observed.provenanceStatus = "observed";

  // The three chip texts and tints come first, then the six tile texts, then the tints of the
  // evidence and degraded tiles. Alert statuses are matched exactly: of "active", "Active", "
  // active", "triggered" and "active" two count, which gives "2 active".
  const Case cases[] = {
      {"no recommendations", {}, 0, "", {}, plain,
       {"No captured evidence yet", "No degraded evidence in view", "No backtest attached"}, {ember, success, muted},
       {"0", "none", "0", "0 active", "$0", "Delayed"}, ember, success},
      {"before the portfolio's first load", {}, 0, "", {}, PortfolioSnapshot::notLoaded(),
       {"No captured evidence yet", "No degraded evidence in view", "No backtest attached"}, {ember, success, muted},
       {"0", "none", "0", "0 active", "Not loaded", "Delayed"}, ember, success},
      {"no portfolio created: the opening balance is not cash", {}, 0, "", {}, uncreated,
       {"No captured evidence yet", "No degraded evidence in view", "No backtest attached"}, {ember, success, muted},
       {"0", "none", "0", "0 active", "Not created", "Delayed"}, ember, success},
      {"holdings without a profile are a portfolio", {}, 0, "", {}, heldWithoutProfile,
       {"No captured evidence yet", "No degraded evidence in view", "No backtest attached"}, {ember, success, muted},
       {"0", "none", "0", "0 active", "$100,000", "Delayed"}, ember, success},
      {"recommendations without evidence", {deskRecommendation("AAPL"), deskRecommendation("MSFT")}, 0, "", {}, plain,
       {"No captured evidence yet", "No degraded evidence in view", "No backtest attached"}, {ember, success, muted},
       {"2", "none", "0", "0 active", "$0", "Delayed"}, ember, success},
      {"twelve items, three primary and one with a trailing blank",
       {deskRecommendation("AAPL", 60, twelve), deskRecommendation("MSFT", 60, six)}, 0, "", {}, plain,
       {"12 source rows, 6 primary", "No degraded evidence in view", "No backtest attached"}, {ocean, success, muted},
       {"2", "12 rows", "0", "0 active", "$0", "Delayed"}, success, success},
      {"one warned item of three",
       {deskRecommendation("AAPL", 60, {readoutItem("a"), warnedItem("b", 0.2), readoutItem("c")})}, 0, "", {}, plain,
       {"3 source rows, 0 primary", "1 rows require review", "No backtest attached"}, {ocean, ember, muted},
       {"1", "3 rows", "1", "0 active", "$0", "Delayed"}, success, ember},
      {"a degraded status in capitals, an observed one healthy",
       {deskRecommendation("AAPL", 60, {capitalised, observed})}, 0, "", {}, plain,
       {"2 source rows, 0 primary", "1 rows require review", "No backtest attached"}, {ocean, ember, muted},
       {"1", "2 rows", "1", "0 active", "$0", "Delayed"}, success, ember},
      {"a 252-point backtest", {}, 252, "Blended Market", {}, plain,
       {"No captured evidence yet", "No degraded evidence in view", "252 dated points vs Blended Market"},
       {ember, success, success}, {"0", "none", "0", "0 active", "$0", "Delayed"}, ember, success},
      {"an empty benchmark name", {}, 252, "", {}, plain,
       {"No captured evidence yet", "No degraded evidence in view", "252 dated points vs "}, {ember, success, success},
       {"0", "none", "0", "0 active", "$0", "Delayed"}, ember, success},
      {"only the exact status active counts", {}, 0, "", {"active", "Active", " active", "triggered", "active"}, funded,
       {"No captured evidence yet", "No degraded evidence in view", "No backtest attached"}, {ember, success, muted},
       {"0", "none", "0", "2 active", "$12,346", "Delayed"}, ember, success},
      {"a portfolio that failed to load hides the cash", {}, 0, "", {}, PortfolioSnapshot::loadError("disk"),
       {"No captured evidence yet", "No degraded evidence in view", "No backtest attached"}, {ember, success, muted},
       {"0", "none", "0", "0 active", "Unavailable", "Delayed"}, ember, success},
  };
  // Set before the desk is made, since the expected money texts such as "$12,346" depend on the
  // locale's grouping and currency placement.
  ScopedIcuLocale locale("en_US");
  DeskRig rig;
  const ReadoutsView view = readoutsOf(rig);
  const char *chipTitles[] = {"Source Trail", "Degraded Mode", "Replay"};
  const char *tileLabels[] = {"COVERAGE", "EVIDENCE", "DEGRADED", "ALERTS", "CASH", "STREAM"};
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    // Edits a copy of the stored backtest and writes it back, so the fields the case does not name
    // keep their values. Only the number of points matters, hence the default-made points.
    BacktestSummary backtest = rig.research().lastBacktest();
    backtest.points.assign(test.backtestPoints, BacktestPoint{});
    backtest.benchmarkName = test.benchmark;
    rig.research().lastBacktest.set(backtest);
    std::vector<PriceAlert> alerts;
    for (const std::string &status : test.alertStatuses)
      alerts.push_back(PriceAlert{.id = "alert-" + std::to_string(alerts.size()), .ticker = "AAPL", .status = status});
    rig.research().priceAlerts.set(alerts);
    rig.app().portfolioStore.portfolio.set(test.portfolio);
    // Written last, and the widgets are read right after it without draining events, so the strips
    // have to follow a store write at once.
    rig.research().recommendations.set(test.recommendations);

    for (std::size_t index = 0; index < 3; ++index) {
      ReadoutTileView *chip = view.chip(index);
      EXPECT_EQ(chip->detailLabel()->text(), test.chips[index]);
      EXPECT_EQ(chip->tile().tint, test.chipTints[index]) << chipTitles[index];
      EXPECT_EQ(chip->icon()->color(), test.chipTints[index]);
      // The visible title is upper-cased while the accessible name keeps the mixed case, so a
      // screen reader hears "Source Trail: " followed by the detail. The tiles below use capitals
      // in both places.
      EXPECT_EQ(chip->titleLabel()->text(), QString(chipTitles[index]).toUpper());
      EXPECT_EQ(chip->accessibleName(), QString(chipTitles[index]) + ": " + test.chips[index]);
    }
    for (std::size_t index = 0; index < 6; ++index) {
      ReadoutTileView *tile = view.tile(index);
      EXPECT_EQ(tile->detailLabel()->text(), test.tiles[index]) << tileLabels[index];
      EXPECT_EQ(tile->accessibleName(), QString(tileLabels[index]) + ": " + test.tiles[index]);
    }
    // The two tints run opposite ways: no evidence is ember and any is success, while no degraded
    // row is success and any is ember. The stream tile stays muted in every case.
    EXPECT_EQ(view.tile(1)->tile().tint, test.evidenceTint);
    EXPECT_EQ(view.tile(2)->tile().tint, test.degradedTint);
    EXPECT_EQ(view.tile(5)->tile().tint, muted);
    EXPECT_EQ(view.tile(5)->kind(), ReadoutTileView::Kind::streamTile);
  }
  // Relies on the last case in the table having no degraded evidence, which is when the chip
  // carries the seal; a new last case with a warned item would need another icon name here.
  EXPECT_EQ(view.chip(1)->icon()->systemName(), "checkmark.seal.fill");
}

// Checks which recommendation the strip picks and how much of the selected watchlist it shows. The
// recommendations are written before the selection, and both writes must have reached the strip by
// the first check.
TEST(DeskReadouts, TheLeadThesisNamesTheLeadAndTheWatchlistsFirstSixTickers) {
  Watchlist ten{.id = "w-ten", .name = "Ten names", .tickers = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}};
  Watchlist empty{.id = "w-empty", .name = "Nothing yet"};
  struct Case {
    const char *description;
    std::vector<Recommendation> recommendations;
    std::optional<std::string> watchlistID;
    const char *heading;
    const char *watchlistName; // null: none selected
    QStringList tokens;
  };
  // In the second case NVDA and TSLA both have 80 and MSFT has 40, so NVDA leads because it stands
  // before TSLA. Its watchlist has ten tickers, of which A to F are shown.
  const Case cases[] = {
      {"before any run", {}, std::nullopt, "WAITING FOR RUN", nullptr, {}},
      {"a cover leads; equal confidence keeps the earliest",
       {actingAs("MSFT", RecommendationAction::hold, 40), actingAs("NVDA", RecommendationAction::cover, 80),
        actingAs("TSLA", RecommendationAction::sell, 80)},
       "w-ten", "NVDA \u00b7 COVER", "Ten names", {"A", "B", "C", "D", "E", "F"}},
      {"a watchlist without tickers", {actingAs("AAPL", RecommendationAction::none)}, "w-empty", "AAPL \u00b7 NONE",
       "Nothing yet", {}},
  };
  DeskRig rig;
  rig.research().watchlists.set({ten, empty});
  LeadThesisStrip &strip = *readoutsOf(rig).readouts.leadThesisStrip();
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    rig.research().recommendations.set(test.recommendations);
    rig.research().selectedWatchlistID.set(test.watchlistID);
    EXPECT_EQ(strip.heading()->text(), test.heading);
    rig.settle();
    // A heading that was replaced may still be found among the strip's children, so the labels are
    // counted by visibility rather than by number. More than one visible would mean old and new
    // content drawn together.
    int visibleHeadings = 0;
    for (QLabel *heading : strip.findChildren<QLabel *>(QStringLiteral("lead_thesis_heading")))
      visibleHeadings += heading->isVisibleTo(&strip) ? 1 : 0;
    EXPECT_EQ(visibleHeadings, 1) << "the content it replaced is not drawn";
    if (test.recommendations.empty()) {
      EXPECT_EQ(strip.reasoning()->text(), "Create a watchlist and run your first research cycle to populate the desk.");
      // The failed cast shows that the waiting text is another kind of label, which is how it
      // escapes the two-line limit that a lead's reasoning has.
      EXPECT_EQ(dynamic_cast<LineLimitedLabel *>(strip.reasoning()), nullptr) << "the call to run has no line limit";
    } else {
      auto *limited = dynamic_cast<LineLimitedLabel *>(strip.reasoning());
      ASSERT_NE(limited, nullptr);
      EXPECT_EQ(limited->maxLines(), 2);
    }
    // With nothing selected the name label does not exist at all and a separate label takes its
    // place, so the case has to end here before the name is dereferenced.
    if (!test.watchlistName) {
      EXPECT_EQ(strip.watchlistName(), nullptr);
      ASSERT_NE(strip.noWatchlist(), nullptr);
      EXPECT_EQ(strip.noWatchlist()->text(), "No watchlist selected.");
      continue;
    }
    ASSERT_NE(strip.watchlistName(), nullptr);
    EXPECT_EQ(strip.watchlistName()->text(), test.watchlistName);
    EXPECT_EQ(strip.tokens()->items(), test.tokens);
  }
}

// Pins the order of the ledger's steps: read the first six recommendations, put healthy rows
// before degraded ones, sort by falling confidence, drop repeated ids, and show eight at most.
TEST(DeskReadouts, TheLedgerOrdersCutsAndDeduplicatesTheFirstSixRecommendationsEvidence) {
  // Item a of recommendation n has confidence 0.50 + 0.01n and item b has 0.20 + 0.01n. The
  // seventh's a, at 56%, would head the ledger if it were read. The first six give twelve rows,
  // and the cut at eight leaves the six a rows, then b at 25% and 24%.
  std::vector<Recommendation> seven;
  for (int index = 0; index < 7; ++index)
    seven.push_back(deskRecommendation("T" + std::to_string(index), 60,
                                       {readoutItem("a", 0.50 + 0.01 * index), readoutItem("b", 0.20 + 0.01 * index)}));
  // Health is compared before confidence, so the nine items at 0.10 all stand ahead of the warned
  // one at 0.99. The cut then drops both h8 and d.
  std::vector<EvidenceItem> nineAndOne;
  for (int index = 0; index < 9; ++index)
    nineAndOne.push_back(readoutItem("h" + std::to_string(index), 0.10));
  nineAndOne.push_back(warnedItem("d", 0.99));

  struct Case {
    const char *description;
    std::vector<Recommendation> recommendations;
    QStringList ids;
    QStringList confidences;
  };
  // In the repeated-id case e1 appears at 0.30 and then 0.70 under one ticker and 70% survives, so
  // repeats are removed after sorting, not in reading order. With equal confidence the input order
  // decides, which requires a stable order: x, y, then z of the next recommendation.
  const Case cases[] = {
      {"no recommendations", {}, {}, {}},
      {"six recommendations without evidence",
       {deskRecommendation("A"), deskRecommendation("B"), deskRecommendation("C"), deskRecommendation("D"),
        deskRecommendation("E"), deskRecommendation("F")},
       {}, {}},
      {"seven recommendations of two items: the seventh is never read",
       seven,
       {"T5|a", "T4|a", "T3|a", "T2|a", "T1|a", "T0|a", "T5|b", "T4|b"},
       {"55%", "54%", "53%", "52%", "51%", "50%", "25%", "24%"}},
      {"healthy before degraded", {deskRecommendation("X", 60, {warnedItem("d", 0.95), readoutItem("h", 0.40)})},
       {"X|h", "X|d"}, {"40%", "95%"}},
      {"nine healthy items push out the degraded one",
       {deskRecommendation("X", 60, nineAndOne)},
       {"X|h0", "X|h1", "X|h2", "X|h3", "X|h4", "X|h5", "X|h6", "X|h7"},
       {"10%", "10%", "10%", "10%", "10%", "10%", "10%", "10%"}},
      {"a repeated id keeps its first in sorted order; one id under two tickers gives two",
       {deskRecommendation("A", 60, {readoutItem("e1", 0.30), readoutItem("e1", 0.70)}),
        deskRecommendation("B", 60, {readoutItem("e1", 0.30)})},
       {"A|e1", "B|e1"}, {"70%", "30%"}},
      {"ties keep recommendation then evidence order",
       {deskRecommendation("A", 60, {readoutItem("x", 0.5), readoutItem("y", 0.5)}),
        deskRecommendation("B", 60, {warnedItem("w", 0.9), readoutItem("z", 0.5)})},
       {"A|x", "A|y", "B|z", "B|w"}, {"50%", "50%", "50%", "90%"}},
  };
  ScopedIcuLocale locale("en_US");
  DeskRig rig;
  EvidenceLedgerPanel &ledger = readoutsOf(rig).ledger();
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    rig.research().recommendations.set(test.recommendations);
    EXPECT_EQ(ledgerIDs(ledger), test.ids);
    // Has to stop the test on a mismatch, because the loop below indexes the lines by the expected
    // count.
    ASSERT_EQ(ledger.lineCount(), static_cast<std::size_t>(test.ids.size()));
    // An empty ledger hides its count instead of showing "0 captured rows" and puts a hint where
    // the lines would be. The hint has to be gone again once a case has rows.
    if (test.ids.isEmpty()) {
      EXPECT_FALSE(ledger.countLabel()->isVisibleTo(&ledger));
      ASSERT_NE(ledger.emptyText(), nullptr);
      EXPECT_EQ(ledger.emptyText()->text(), "Run research to populate evidence rows, claims, and capture metadata.");
      continue;
    }
    EXPECT_TRUE(ledger.countLabel()->isVisibleTo(&ledger));
    EXPECT_EQ(ledger.countLabel()->text(), QString::number(test.ids.size()) + " captured rows");
    EXPECT_EQ(ledger.emptyText(), nullptr);
    for (qsizetype index = 0; index < test.ids.size(); ++index) {
      QLabel *confidence = ledger.lineCells(static_cast<std::size_t>(index)).at(5);
      EXPECT_EQ(confidence->text(), test.confidences[index]) << index;
      // The colour follows the row's health and not its score, so a degraded row at 95% is ember
      // while a healthy one at 10% is success.
      const bool degraded = ledger.rows()[static_cast<std::size_t>(index)].item.isDegraded();
      EXPECT_EQ(confidence->palette().color(QPalette::WindowText), degraded ? AppPalette::ember : AppPalette::success);
    }
  }
}

// Rendered over a known background: a window's grab starts from whatever the pixmap held.
QImage readoutPicture(QWidget &widget, QSize size) {
  widget.resize(size);
  widget.show();
  // Lets layout and other queued work finish at the new size before painting; otherwise two
  // widgets with the same content could be caught at different stages and their pictures would
  // differ.
  drainEvents();
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::black);
  widget.render(&picture);
  return picture;
}

// The ledger and the lead thesis keep their parts for new values and show them in place; what
// they show then is what a fresh one shows.
TEST(DeskReadouts, KeptLedgerLinesAndLeadThesisShowWhatFreshOnesShow) {
  ScopedIcuLocale locale("en_US");
  // Items 0, 3, 6 and 9 are warned and the other six are healthy with confidences from 0.1 to 0.8.
  // The ledger's rules leave r8, r7, r5, r4, r2, r1 and then two warned rows, so the lines that
  // are kept start out with both confidence colours.
  std::vector<EvidenceItem> many;
  for (int index = 0; index < 10; ++index)
    many.push_back(index % 3 == 0 ? warnedItem("w" + std::to_string(index), 0.9) : readoutItem("r" + std::to_string(index), 0.1 * index, index % 2 ? "primary" : "supporting"));
  std::vector<EvidenceItem> other;
  for (int index = 0; index < 10; ++index) {
    // The confidences fall from 0.95 to 0.50 and none of these items is warned, so lines that
    // showed degraded rows have to turn healthy. The excerpt and the address change too, which
    // makes leftover text in a reused line visible.
    EvidenceItem item = readoutItem("o" + std::to_string(index), 0.95 - 0.05 * index);
    item.snippet = "Another excerpt " + std::to_string(index);
    item.url = "https://www.example" + std::to_string(index) + ".org/filing";
    other.push_back(item);
  }
  const Watchlist core{.id = "w", .name = "Core", .tickers = {"AAPL", "MSFT"}};
  const Watchlist wide{.id = "v", .name = "Wide book", .tickers = {"NVDA", "AMD", "TSM", "ASML", "INTC", "QCOM", "MU"}};
  struct Case {
    const char *description;
    std::vector<Recommendation> before;
    std::optional<Watchlist> watchlistBefore;
    std::vector<Recommendation> after;
    std::optional<Watchlist> watchlistAfter;
  };
  // The cases move the number of lines in both directions as well as keeping it, since reusing,
  // hiding and adding lines can each leave something behind.
  const Case cases[] = {
      {"as many lines, other rows and another watchlist", {deskRecommendation("AAPL", 70, many)}, core,
       {deskRecommendation("TSLA", 40, other)}, wide},
      {"fewer lines", {deskRecommendation("AAPL", 70, many)}, core, {deskRecommendation("TSLA", 40, {other[0], other[1]})}, core},
      {"more lines", {deskRecommendation("AAPL", 70, {many[0]})}, std::nullopt, {deskRecommendation("TSLA", 40, other)}, std::nullopt},
      {"from waiting to a lead", {}, core, {deskRecommendation("TSLA", 40, other)}, core},
      {"lines again after none", {}, std::nullopt, {actingAs("MSFT", RecommendationAction::short_)}, wide},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EvidenceLedgerPanel keptLedger;
    keptLedger.setRows(evidenceLedgerRows(c.before));
    // The picture is thrown away; taking it makes the ledger lay out and paint its first rows, so
    // that the second call works on parts already in use and not on ones that were never shown.
    readoutPicture(keptLedger, {900, 700});
    keptLedger.setRows(evidenceLedgerRows(c.after));
    EvidenceLedgerPanel freshLedger;
    freshLedger.setRows(evidenceLedgerRows(c.after));
    // Pixel equality at one size also covers spacing, colours and hidden leftovers, which a
    // comparison of label texts would miss.
    EXPECT_EQ(readoutPicture(keptLedger, {900, 700}), readoutPicture(freshLedger, {900, 700}));
    ASSERT_EQ(keptLedger.lineCount(), freshLedger.lineCount());
    // Two parents above a line's first cell sits the widget that carries the row id. The id is not
    // drawn, so the pictures cannot show a reused line that still answers for its former row.
    for (std::size_t line = 0; line < keptLedger.lineCount(); ++line)
      EXPECT_EQ(keptLedger.lineCells(line).at(0)->parentWidget()->parentWidget()->property("rowID"),
                freshLedger.lineCells(line).at(0)->parentWidget()->parentWidget()->property("rowID"));

    LeadThesisStrip keptLead;
    keptLead.setThesis(leadThesis(c.before, c.watchlistBefore));
    readoutPicture(keptLead, {900, 200});
    keptLead.setThesis(leadThesis(c.after, c.watchlistAfter));
    LeadThesisStrip freshLead;
    freshLead.setThesis(leadThesis(c.after, c.watchlistAfter));
    EXPECT_EQ(readoutPicture(keptLead, {900, 200}), readoutPicture(freshLead, {900, 200}));
    // Both strips must agree on whether a name label exists before either is dereferenced. The
    // tooltip is compared separately because a picture does not contain it.
    ASSERT_EQ(keptLead.watchlistName() != nullptr, freshLead.watchlistName() != nullptr);
    if (freshLead.watchlistName()) {
      EXPECT_EQ(keptLead.watchlistName()->toolTip(), freshLead.watchlistName()->toolTip());
    }
  }
}

// Sends one item at a time through a recommendation for MSFT, which is where the subject cell
// comes from, and compares all seven labels of the single line.
TEST(DeskReadouts, LedgerCellsShowDomainDateConfidenceAndExcerptByTheirRules) {
  struct Case {
    const char *description;
    EvidenceItem item;
    // domain, source, type, subject, date, confidence, excerpt
    std::array<const char *, 7> cells;
  };
  // Starts from an item that has a source, title, snippet, type and score but no address, domain
  // or date, then applies the case's edit. Unedited, its domain cell falls back to the source and
  // its date cell stays empty.
  const auto item = [](auto edit) {
    EvidenceItem made;
    made.id = "cell";
    made.title = "Quarterly filing";
    made.source = "SEC EDGAR";
    made.snippet = "Revenue grew.";
    made.sourceType = "primary";
    made.extractionConfidence = 0.85;
    edit(made);
    return made;
  };
  const Case cases[] = {
      {"a URL host loses every www.", item([](EvidenceItem &e) { e.url = "https://www.news.www.example.com/a"; }),
       {"news.example.com", "SEC EDGAR", "PRIMARY", "MSFT", "", "85%", "Revenue grew."}},
      {"a domain starting www. stays", item([](EvidenceItem &e) { e.sourceDomain = "www.sec.gov"; }),
       {"www.sec.gov", "SEC EDGAR", "PRIMARY", "MSFT", "", "85%", "Revenue grew."}},
      {"no domain, no host, no source", item([](EvidenceItem &e) {
         e.source.clear();
         e.url = "not a url";
       }),
       {"Unknown source", "", "PRIMARY", "MSFT", "", "85%", "Revenue grew."}},
      {"published before captured", item([](EvidenceItem &e) {
         // With both dates present the published one wins, giving 8/20/25 and not 8/25/25. The
         // captured date is used when nothing is published, and a text that is no date is shown
         // unchanged.
         e.publishedAt = "2025-08-20";
         e.capturedAt = "2025-08-25";
       }),
       {"SEC EDGAR", "SEC EDGAR", "PRIMARY", "MSFT", "8/20/25", "85%", "Revenue grew."}},
      {"captured when nothing is published, as an internet date-time", item([](EvidenceItem &e) {
         e.capturedAt = "2025-08-25T14:30:00Z";
       }),
       {"SEC EDGAR", "SEC EDGAR", "PRIMARY", "MSFT", "8/25/25", "85%", "Revenue grew."}},
      {"an unreadable date as it is", item([](EvidenceItem &e) { e.publishedAt = "last week"; }),
       {"SEC EDGAR", "SEC EDGAR", "PRIMARY", "MSFT", "last week", "85%", "Revenue grew."}},
      {"no score", item([](EvidenceItem &e) { e.extractionConfidence = 0; }),
       {"SEC EDGAR", "SEC EDGAR", "PRIMARY", "MSFT", "", "Unscored", "Revenue grew."}},
      {"a negative score", item([](EvidenceItem &e) { e.extractionConfidence = -0.5; }),
       {"SEC EDGAR", "SEC EDGAR", "PRIMARY", "MSFT", "", "Unscored", "Revenue grew."}},
      {"one is 100%", item([](EvidenceItem &e) { e.extractionConfidence = 1; }),
       {"SEC EDGAR", "SEC EDGAR", "PRIMARY", "MSFT", "", "100%", "Revenue grew."}},
      {"two is 200%", item([](EvidenceItem &e) { e.extractionConfidence = 2; }),
       {"SEC EDGAR", "SEC EDGAR", "PRIMARY", "MSFT", "", "200%", "Revenue grew."}},
      {"no snippet shows the title; markup stays text", item([](EvidenceItem &e) {
         // Emptying the snippet brings the title into the excerpt cell. The tags must appear as
         // typed, which holds because every cell is set to plain text.
         e.snippet.clear();
         e.title = "<b>Quarterly</b> filing";
       }),
       {"SEC EDGAR", "SEC EDGAR", "PRIMARY", "MSFT", "", "85%", "<b>Quarterly</b> filing"}},
  };
  ScopedIcuLocale locale("en_US");
  DeskRig rig;
  EvidenceLedgerPanel &ledger = readoutsOf(rig).ledger();
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    rig.research().recommendations.set({deskRecommendation("MSFT", 60, {test.item})});
    ASSERT_EQ(ledger.lineCount(), 1u);
    const std::vector<QLabel *> cells = ledger.lineCells(0);
    ASSERT_EQ(cells.size(), 7u);
    for (std::size_t index = 0; index < 7; ++index) {
      // Among the confidences, 0 and -0.5 both read "Unscored", while 1 reads "100%" and 2 reads
      // "200%": the score is a fraction and is not capped at one.
      EXPECT_EQ(cells[index]->text(), test.cells[index]) << index;
      EXPECT_EQ(cells[index]->textFormat(), Qt::PlainText);
    }
  }

  // The heading line: six upper-cased titles, fixed widths but the last.
  rig.settle();
  struct Heading {
    const char *title;
    int width; // 0: stretches
    Qt::Alignment alignment;
  };
  // There are six headings for seven labels because the domain and the source share the first
  // column.
  const Heading headings[] = {{"SOURCE", 160, Qt::AlignLeft},       {"TYPE", 104, Qt::AlignLeft},
                              {"SUBJECT", 84, Qt::AlignLeft},       {"DATE", 78, Qt::AlignHCenter},
                              {"CONFIDENCE", 96, Qt::AlignHCenter}, {"EXCERPT", 0, Qt::AlignLeft}};
  for (const Heading &heading : headings) {
    SCOPED_TRACE(heading.title);
    // Looks the heading up by its text, so the ledger's current line must not contain a cell with
    // the same words; the last case's line has none.
    QLabel *found = nullptr;
    for (QLabel *label : ledger.findChildren<QLabel *>())
      if (label->text() == heading.title)
        found = label;
    ASSERT_NE(found, nullptr);
    // The mask removes the vertical flags, so only left or centred is compared.
    EXPECT_EQ(found->alignment() & Qt::AlignHorizontal_Mask, heading.alignment);
    if (heading.width > 0) {
      EXPECT_EQ(found->minimumWidth(), heading.width);
      EXPECT_EQ(found->maximumWidth(), heading.width);
    } else {
      // The excerpt column has no fixed width, so it is measured after the events above have run
      // and only has to be wider than the widest fixed column, 160.
      EXPECT_GT(found->width(), 160) << "takes the remaining width";
    }
  }
}

// The pipeline stores an observed close with the bar's raw stamp and plain figures; the evidence card
// shows the bar's day and the closes as the locale writes them. Any other snippet shows as stored.
TEST(DeskReadouts, AnObservedClosesSnippetReadsAsTheLocaleWritesDatesAndMoney) {
  const std::string stamp = "2025-08-22T13:30:00Z";
  const std::string stored = stamp + ": close 227.76; prior close 224.90.";
  struct Case {
    const char *description;
    const char *locale;
    std::string claimType;
    std::string snippet;
    std::string shown;
  };
  // The text is rewritten only if the claim type is "observed_price", the leading stamp equals the
  // item's published stamp and the figures read with a decimal point. If one of these fails the
  // whole snippet stays as stored: "227,76" is left alone even under the German locale, and the
  // readable 224.90 beside it is not converted either.
  const Case cases[] = {
      {"English", "en_US", "observed_price", stored, "8/22/25: close $227.76; prior close $224.90."},
      {"German", "de_DE", "observed_price", stored, "22.08.25: close 227,76\u00A0$; prior close 224,90\u00A0$."},
      {"a close in its shortest form", "en_US", "observed_price", stamp + ": close 187.5; prior close 101.25.",
       "8/22/25: close $187.50; prior close $101.25."},
      {"another claim", "de_DE", "supporting", stored, stored},
      {"a stamp that is not the item's own", "de_DE", "observed_price",
       "2025-08-21T13:30:00Z: close 227.76; prior close 224.90.", "2025-08-21T13:30:00Z: close 227.76; prior close 224.90."},
      {"a figure that does not read", "de_DE", "observed_price", stamp + ": close 227,76; prior close 224.90.",
       stamp + ": close 227,76; prior close 224.90."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Lives for one pass of the loop, so the German and English cases do not affect each other's
    // formatting.
    testing::ScopedIcuLocale locale(c.locale);
    EvidenceItem item;
    item.title = "Observed daily close for AAPL";
    item.snippet = c.snippet;
    item.publishedAt = stamp;
    item.claimType = c.claimType;
    EXPECT_EQ(evidenceSnippetText(item), c.shown);
    // The ledger builds its excerpt from the same item but by another path, and must give the
    // stored snippet even where the card's text is localised.
    EXPECT_EQ(evidenceLedgerLine(EvidenceLedgerRow{"AAPL", item}).excerpt.toStdString(), c.snippet)
        << "the ledger's one-line cell keeps the stored text";
  }
}

// Covers the four figures of the rail's snapshot. The bias weighs directions against each other,
// and the other three are counts over the world stores.
TEST(DeskReadouts, TheSnapshotCountsBiasGeoRiskAndChokepointsByExactText) {
  using Action = RecommendationAction;
  // The tickers are numbered by the length so far, T0, T1 and so on, so no two recommendations in
  // a case share one.
  const auto acting = [](std::vector<Action> actions) {
    std::vector<Recommendation> made;
    for (Action action : actions)
      made.push_back(actingAs("T" + std::to_string(made.size()), action));
    return made;
  };
  const auto geo = [](std::vector<std::string> levels) {
    std::vector<GeoRiskEntry> made;
    for (std::string &level : levels)
      made.push_back(GeoRiskEntry{.riskLevel = std::move(level)});
    return made;
  };
  const auto straits = [](std::vector<std::string> statuses) {
    std::vector<ChokepointStatus> made;
    for (std::string &status : statuses)
      made.push_back(ChokepointStatus{.status = std::move(status)});
    return made;
  };
  struct Case {
    const char *description;
    std::vector<Recommendation> recommendations;
    std::size_t events;
    std::vector<GeoRiskEntry> geoRisk;
    std::vector<ChokepointStatus> chokepoints;
    std::array<const char *, 4> values;
    QColor biasTint;
  };
  // Buy and cover count as bullish, sell and short as bearish; hold and none count for neither
  // side. Three against three is "Neutral", while one buy among four holds is "Bullish". In the
  // exact-text case "high" and "extreme" give 2 for geo risk, and "Open", "closed" and the empty
  // status give 3, since whatever differs from "open" counts.
  const Case cases[] = {
      {"nothing published", {}, 0, {}, {}, {"Neutral", "0", "0", "0"}, AppPalette::mutedText},
      {"two buys and a cover against three sells",
       acting({Action::buy, Action::buy, Action::cover, Action::sell, Action::sell, Action::sell}), 0, {}, {},
       {"Neutral", "0", "0", "0"}, AppPalette::mutedText},
      {"one buy and four holds", acting({Action::buy, Action::hold, Action::hold, Action::hold, Action::hold}), 0, {}, {},
       {"Bullish", "0", "0", "0"}, AppPalette::success},
      {"one short and one none", acting({Action::short_, Action::none}), 0, {}, {}, {"Bearish", "0", "0", "0"},
       AppPalette::danger},
      {"every recommendation counts, not the first six",
       acting({Action::hold, Action::hold, Action::hold, Action::hold, Action::hold, Action::hold, Action::sell, Action::sell,
               Action::sell, Action::sell}),
       0, {}, {}, {"Bearish", "0", "0", "0"}, AppPalette::danger},
      {"exact levels and statuses", {}, 5, geo({"high", "extreme", "HIGH", "medium"}), straits({"open", "Open", "closed", ""}),
       {"Neutral", "5", "2", "3"}, AppPalette::mutedText},
  };
  DeskRig rig;
  DeskSnapshotPanel &snapshot = *readoutsOf(rig).rail().snapshot();
  const char *labels[] = {"BIAS", "EVENTS", "GEO RISK", "MARITIME"};
  // The first entry is a filler: the bias tint changes with the case and is taken from there,
  // while the other three tints are fixed.
  const QColor tints[] = {QColor(), AppPalette::ocean, AppPalette::ember, AppPalette::danger};
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    // All four stores are written for each case, empty values included, so counts do not carry
    // over. The events are default-made because only their number is shown.
    rig.research().recommendations.set(test.recommendations);
    rig.app().worldIntelStore.worldEvents.set(std::vector<WorldEvent>(test.events));
    rig.app().worldIntelStore.geoRiskEntries.set(test.geoRisk);
    rig.app().worldIntelStore.maritimeChokepoints.set(test.chokepoints);
    for (std::size_t index = 0; index < 4; ++index) {
      ReadoutTileView *figure = snapshot.figure(index);
      EXPECT_EQ(figure->titleLabel()->text(), labels[index]);
      EXPECT_EQ(figure->detailLabel()->text(), test.values[index]) << labels[index];
      EXPECT_EQ(figure->tile().tint, index == 0 ? test.biasTint : tints[index]) << labels[index];
    }
  }
}

TEST(DeskReadouts, RecentAlertsShowTheFirstThreeInStoreOrder) {
  DeskRig rig;
  RecentAlertsPanel &alerts = *readoutsOf(rig).rail().alerts();
  ASSERT_NE(alerts.emptyText(), nullptr);
  EXPECT_EQ(alerts.emptyText()->text(), "No structured alerts yet.");

  std::vector<AlertItem> five;
  // A critical alert stands last on purpose: ordering by severity would pull it among the three
  // cards, while store order shows alerts 0, 1 and 2. Id and title use the same number because the
  // item is built before it is added.
  for (const char *severity : {"critical", "info", "warning", "info", "critical"})
    five.push_back(AlertItem{.id = "alert-" + std::to_string(five.size()), .severity = severity,
                             .title = "Alert " + std::to_string(five.size()), .body = "<i>Body</i>"});
  rig.research().alerts.set(five);
  EXPECT_EQ(alerts.emptyText(), nullptr);
  const auto cards = alerts.cardLabels();
  ASSERT_EQ(cards.size(), 3u);
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(cards[index].first->text(), QString("Alert %1").arg(index));
    EXPECT_EQ(cards[index].second->text(), "<i>Body</i>");
    EXPECT_EQ(cards[index].second->textFormat(), Qt::PlainText);
  }
  // The cast is unchecked, so it depends on the card's body label being a line-limited one; the
  // body is cut after two lines.
  EXPECT_EQ(static_cast<LineLimitedLabel *>(cards[0].second)->maxLines(), 2);
}

// The change is already in percent, not a fraction: -1.5 shows as "-1.50%".
StreamQuote railQuote(std::string ticker, double price, double change) {
  return StreamQuote{.ticker = std::move(ticker), .price = price, .change24h = change, .source = "test"};
}

// A row with a quote gives three texts, ticker, price and change; a row still waiting for one
// gives two, the second being "Pending".
QStringList railTexts(const QuoteRowsCard &card, std::size_t index) {
  QStringList texts;
  for (QLabel *label : card.rowLabels(index))
    texts.push_back(label->text());
  return texts;
}

// Compares two lists fed by the same quotes but ordered differently: market rows come from the
// store's tape, watchlist rows from the selected watchlist's own tickers.
TEST(DeskReadouts, TapeAndWatchlistRowsFollowTheChartStore) {
  ScopedIcuLocale locale("en_US");
  DeskRig rig;
  ChartStore &chart = rig.app().chartStore;
  StatusRailPanel &rail = readoutsOf(rig).rail();
  MarketStatusPanel &market = *rail.market();
  WatchlistStatusPanel &watch = *rail.watchlist();
  ASSERT_NE(market.emptyText(), nullptr);
  EXPECT_EQ(market.emptyText()->text(), "No market quotes streaming yet.");
  EXPECT_EQ(watch.sectionTitle()->subtitleLabel()->text(), "No basket");
  ASSERT_NE(watch.emptyText(), nullptr);
  EXPECT_EQ(watch.emptyText()->text(), "Select a watchlist to anchor the desk context.");

  // The place in this list sets the price, from 100 for AAPL to 107 for TSLA, so a price in a row
  // tells which ticker it belongs to.
  const std::vector<std::string> eight{"AAPL", "AMZN", "GOOG", "META", "MSFT", "NFLX", "NVDA", "TSLA"};
  chart.updateMarketContext(eight, {});
  std::map<std::string, StreamQuote> quotes;
  for (std::size_t index = 0; index < eight.size(); ++index)
    quotes[eight[index]] = railQuote(eight[index], 100 + index, index == 0 ? 0.0 : -1.5);
  // NFLX is sixth and so the last market row shown. A change that is not a number fails every
  // comparison with zero, so it gets the danger tint, and its text is a dash.
  quotes["NFLX"].change24h = std::numeric_limits<double>::quiet_NaN();
  chart.liveQuotes.set(quotes);
  rig.settle();
  // The tape itself holds all eight, so the limit of six belongs to the panel and not to the
  // store.
  ASSERT_EQ(chart.tickerTape().size(), 8u);
  ASSERT_EQ(market.rowCount(), 6u) << "8 quotes show 6";
  EXPECT_EQ(railTexts(market, 0), (QStringList{"AAPL", "$100.00", "+0.00%"}));
  EXPECT_EQ(market.rows()[0].changeTint, AppPalette::success) << "a change of 0 is success";
  EXPECT_EQ(railTexts(market, 1), (QStringList{"AMZN", "$101.00", "-1.50%"}));
  EXPECT_EQ(market.rows()[1].changeTint, AppPalette::danger);
  EXPECT_EQ(market.rows()[5].ticker, "NFLX");
  EXPECT_EQ(market.rows()[5].changeTint, AppPalette::danger) << "a change that is not a number";

  struct Case {
    const char *description;
    std::vector<std::string> tickers;
    std::vector<QStringList> rows;
  };
  // Repeats are removed by exact spelling: the second "AAPL" goes, but "aapl" stays as a row of
  // its own and finds no quote. The rows keep the watchlist's order, so TSLA comes first in the
  // nine-ticker case and the last three are cut.
  const Case cases[] = {
      {"repeats removed, a ticker without a quote pending",
       {"AAPL", "AAPL", "ZZZZ", "aapl"},
       {{"AAPL", "$100.00", "+0.00%"}, {"ZZZZ", "Pending"}, {"aapl", "Pending"}}},
      {"nine distinct tickers show six",
       {"TSLA", "NVDA", "NFLX", "MSFT", "META", "GOOG", "AMZN", "AAPL", "ZZZZ"},
       {{"TSLA", "$107.00", "-1.50%"}, {"NVDA", "$106.00", "-1.50%"}, {"NFLX", "$105.00", "—"}, {"MSFT", "$104.00", "-1.50%"},
        {"META", "$103.00", "-1.50%"}, {"GOOG", "$102.00", "-1.50%"}}},
      {"no tickers", {}, {}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    rig.research().watchlists.set({Watchlist{.id = "w", .name = "Core <names>", .tickers = test.tickers}});
    // From the second case on this writes the id that is already selected, so the new rows have to
    // come from the change to the watchlists themselves.
    rig.research().selectedWatchlistID.set("w");
    EXPECT_EQ(watch.sectionTitle()->subtitleLabel()->text(), "Core <names>");
    // The hint to select a watchlist belongs to having no selection. A selected watchlist without
    // tickers shows neither the hint nor a row.
    EXPECT_EQ(watch.emptyText(), nullptr);
    ASSERT_EQ(watch.rowCount(), test.rows.size());
    for (std::size_t index = 0; index < test.rows.size(); ++index)
      EXPECT_EQ(railTexts(watch, index), test.rows[index]) << index;
  }
}

// Guards against needless work: store writes that leave a part's figures alone must not rebuild
// it, and a write that does change them must rebuild the affected parts once.
TEST(DeskReadouts, NothingIsRedrawnWhenItsFiguresStayTheSame) {
  DeskRig rig;
  ChartStore &chart = rig.app().chartStore;
  rig.research().watchlists.set({Watchlist{.id = "w", .name = "Core", .tickers = {"AAPL", "MSFT"}}});
  rig.research().selectedWatchlistID.set("w");
  rig.research().recommendations.set({deskRecommendation("AAPL", 70, {readoutItem("a"), warnedItem("b", 0.9)})});
  chart.liveQuotes.set({{"AAPL", railQuote("AAPL", 228, 1.2)}});
  rig.settle();
  const ReadoutsView view = readoutsOf(rig);
  // The counters are read after the events have settled, so redraws caused by the setup are
  // already included and cannot be mistaken for new ones.
  const int desk = rig.desk->rebuildCount();
  const int market = view.rail().market()->redrawCount();
  const int watch = view.rail().watchlist()->redrawCount();
  // Remembered by address: a ledger that rebuilt its lines with equal text would pass a text
  // comparison but hand out another label.
  const QLabel *firstLine = view.ledger().lineCells(0).at(0);

  // The next writes touch several stores the desk uses, including the same recommendations again
  // and a quote for a ticker outside the watchlist, yet none alters a displayed figure.
  rig.research().statusLine.set("Another status");
  rig.research().recommendations.set(rig.research().recommendations());
  rig.app().worldIntelStore.worldEvents.set({});
  chart.streamingStatus.set({DiagnosticSeverity::info, "Polling again"});
  chart.liveQuotes.modify([](auto &all) { all["NVDA"] = railQuote("NVDA", 1, 1); });
  rig.settle();
  EXPECT_EQ(rig.desk->rebuildCount(), desk);
  // Asking for a refresh directly must also find nothing to do, which shows that parts compare
  // their figures and do not merely miss the notification.
  EXPECT_EQ(view.readouts.refresh(), 0);
  EXPECT_EQ(view.rail().market()->redrawCount(), market);
  EXPECT_EQ(view.rail().watchlist()->redrawCount(), watch) << "NVDA is not on the watchlist";
  EXPECT_EQ(view.ledger().lineCells(0).at(0), firstLine) << "the ledger kept its lines";

  // MSFT is on the watchlist and had no quote, so its row goes from pending to priced with exactly
  // one more redraw.
  chart.liveQuotes.modify([](auto &all) { all["MSFT"] = railQuote("MSFT", 410, -0.5); });
  EXPECT_EQ(view.rail().watchlist()->redrawCount(), watch + 1);
  // A warning message is enough to degrade item a. Together with b, which was warned from the
  // start, the chip goes from 1 to 2 rows.
  rig.research().recommendations.modify([](auto &all) { all[0].evidence[0].warningMessage = "late"; });
  EXPECT_EQ(rig.desk->rebuildCount(), desk + 4) << "the feed, the trust strip, the quick view and the ledger";
  EXPECT_EQ(view.chip(1)->detailLabel()->text(), "2 rows require review");
}

TEST(DeskReadouts, ARunFillsTheReadoutsAndTheRailFollowsQuotePolling) {
  ScopedIcuLocale locale("en_US");
  DeskRig rig;
  // One answer for each of the two recommendations the run is expected to make.
  rig.setup.runtime.state.replies = {kReadoutReply, kReadoutReply};
  const ReadoutsView view = readoutsOf(rig);
  QTest::mouseClick(rig.desk->runButton(), Qt::LeftButton);
  // Waits for the running flag and the task as well, so nothing of the run is still at work when
  // the stores are read.
  ASSERT_TRUE(runUntil([&] { return !rig.research().isRunning() && rig.app().researchRunTask.isEmpty(); }));
  rig.settle();

  const std::vector<Recommendation> &made = rig.research().recommendations();
  ASSERT_EQ(made.size(), 2u);
  // The expected totals are counted from what the run really captured, using the chip's own rule
  // of ignoring letter case, so they do not depend on how many items the recorded data yields.
  std::size_t total = 0;
  std::size_t primary = 0;
  QStringList expectedIDs;
  for (const Recommendation &recommendation : made)
    for (const EvidenceItem &item : recommendation.evidence) {
      ++total;
      primary += lowerCased(item.sourceType) == "primary" ? 1 : 0;
      expectedIDs.push_back(readoutQt(recommendation.ticker + "|" + item.id));
    }
  ASSERT_GT(total, 0u) << "the run captured evidence";
  EXPECT_EQ(view.chip(0)->detailLabel()->text(), QString("%1 source rows, %2 primary").arg(total).arg(primary));
  EXPECT_EQ(view.tile(0)->detailLabel()->text(), "2");
  EXPECT_EQ(view.tile(1)->detailLabel()->text(), QString("%1 rows").arg(total));
  QStringList shown = ledgerIDs(view.ledger());
  // Only the size and membership are checked here, since the ledger may show fewer rows than were
  // captured: with 10 items the count is 8, with 5 it is 5.
  EXPECT_EQ(shown.size(), std::min<qsizetype>(8, expectedIDs.size()));
  for (const QString &id : shown)
    EXPECT_TRUE(expectedIDs.contains(id)) << id.toStdString();
  // The list was found to hold two recommendations above, so there is a lead to dereference.
  const Recommendation *lead = leadRecommendation(made);
  EXPECT_EQ(view.readouts.leadThesisStrip()->heading()->text(), readoutQt(lead->ticker) + " \u00b7 " + cardActionName(lead->action));

  // Quotes come from the coordinator's polling over the recorded chart answers.
  ChartStore &chart = rig.app().chartStore;
  chart.updateMarketContext({"AAPL", "MSFT"}, {});
  // MSFT first gets a different recording from the AAPL one, so its row has figures of its own and
  // a later change to it can be seen.
  rig.setup.rig.http->route("/v8/finance/chart/MSFT?", recordedChartAs("tankful__yahoo_chart_gspc.json"));
  ASSERT_TRUE(runToEnd(rig.app(), startRealtimeStreamingIfNeeded(rig.app())));
  ASSERT_TRUE(runUntil([&] { return chart.liveQuote("AAPL") && chart.liveQuote("MSFT"); }));
  drainEvents(); // the rail reads the tape once the announcing write has finished
  MarketStatusPanel &market = *view.rail().market();
  ASSERT_EQ(market.rowCount(), 2u);
  // Taken as a copy, because further polling replaces the store's quotes while these figures are
  // still needed for the final comparison.
  const StreamQuote aapl = *chart.liveQuote("AAPL");
  EXPECT_EQ(railTexts(market, 0),
            (QStringList{"AAPL", readoutQt(Fmt::currency(aapl.price, 2)), readoutQt(Fmt::signedPercent(aapl.change24h, 2))}));
  // Kept so that the wait below can tell when the second polling pass has reached the row.
  const QStringList msftBefore = railTexts(market, 1);

  rig.setup.rig.http->route("/v8/finance/chart/MSFT?", recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  rig.setup.rig.clock->advance(std::chrono::seconds(101)); // past the answer cache
  // The clock ages the cached answers and the timers start the next pass. The clock has to move
  // first, or that pass would be served the old MSFT answer and the row would not change.
  rig.setup.rig.timers->advance(std::chrono::seconds(20));
  ASSERT_TRUE(runUntil([&] { return railTexts(market, 1) != msftBefore; })) << "the next pass reaches the rail";
  // MSFT is now answered with the AAPL recording, so its row must show AAPL's price and change
  // under its own ticker.
  EXPECT_EQ(railTexts(market, 1), (QStringList{"MSFT", readoutQt(Fmt::currency(aapl.price, 2)),
                                               readoutQt(Fmt::signedPercent(aapl.change24h, 2))}));
}

} // namespace
} // namespace lv
