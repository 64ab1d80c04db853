// The research desk over the real coordinator: the run button, health banner and tag, the rescue
// panel, the evidence sheet, the notes and watchlist panels, and updates that rebuild nothing.
#include "tests/app/research/DeskTestRig.hpp"

#include "app/core/AppCoordinatorResearch.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/AsyncActionButton.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/research/DeskBacktestPanel.hpp"
#include "app/research/DeskPanels.hpp"
#include "app/research/DeskReadoutStrips.hpp"
#include "app/research/DeskReadouts.hpp"
#include "app/research/DeskValues.hpp"
#include "app/research/RecommendationFeed.hpp"
#include "app/research/RunComposerView.hpp"
#include "tests/support/LayoutRequestCounter.hpp"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace lv {
namespace {

using namespace lv::testing;

constexpr const char *kObservationReply =
    R"({"summary":"Closes drifted.","observations":["The latest close was 228.375."],"limitations":["Daily closes only."]})";

QString deskQt(const std::string &text) { return QString::fromStdString(text); }

TEST(ResearchDesk, RunResearchTracesThenFillsTheFeedNotesAndStatus) {
  DeskRig rig;
  // Two scripted replies for a run that ends with two recommendations, AAPL and MSFT.
  rig.setup.runtime.state.replies = {kObservationReply, kObservationReply};
  AsyncActionButton *run = rig.desk->runButton();
  ASSERT_EQ(run, rig.named<AsyncActionButton>("run_research"));
  EXPECT_EQ(run->text(), "Run Research");
  EXPECT_TRUE(run->isEnabled());
  EXPECT_EQ(run->toolTip(), "Run price-observation research");
  EXPECT_FALSE(rig.desk->feed()->isVisibleTo(rig.desk.get())) << "no recommendations, no feed";
  EXPECT_EQ(rig.desk->composer()->parentWidget()->objectName(), "operator_workspace") << "the composer is the desk's";

  QString tracedText;
  // Starts as true, the opposite of what is expected, so the check fails if no token ever arrived.
  bool tracedEnabled = true;
  QString tracedTip;
  // The button's state during the run is gone once the run ends, so it is copied from inside the
  // token callback. The first token is enough: once tracedText is filled, later tokens return
  // early.
  rig.setup.runtime.state.onToken = [&](std::size_t) {
    if (!tracedText.isEmpty())
      return;
    tracedText = run->text();
    tracedEnabled = run->isEnabled();
    tracedTip = run->toolTip();
  };
  QTest::mouseClick(run, Qt::LeftButton);
  // Waits for the store's flag and for the coordinator's task slot; the checks on the idle button
  // need the run to be over in both.
  ASSERT_TRUE(runUntil([&] { return !rig.research().isRunning() && rig.app().researchRunTask.isEmpty(); }));
  // The feed makes cards only where they are in view, so the evidence buttons can be looked up
  // only after the feed is brought there.
  rig.revealFeed();

  EXPECT_EQ(tracedText, "Tracing...");
  EXPECT_FALSE(tracedEnabled);
  EXPECT_EQ(tracedTip, "Research is already running.");
  EXPECT_EQ(run->text(), "Run Research");
  EXPECT_TRUE(run->isEnabled());

  ASSERT_EQ(rig.research().recommendations().size(), 2u);
  EXPECT_TRUE(rig.desk->feed()->isVisibleTo(rig.desk.get()));
  EXPECT_NE(rig.named<PremiumButton>("view_evidence_AAPL"), nullptr);
  EXPECT_NE(rig.named<PremiumButton>("view_evidence_MSFT"), nullptr);
  EXPECT_EQ(rig.desk->statusLabel()->text(), deskQt(rig.research().statusLine()));
  EXPECT_TRUE(rig.desk->statusLabel()->text().endsWith(" complete"));
  EXPECT_EQ(rig.desk->notesPanel()->header()->subtitleLabel()->text(), "8 entries");
  EXPECT_EQ(rig.desk->titleLabel()->text(), "Default") << "the placeholder backtest's strategy name";
}

TEST(ResearchDesk, ABlockedRunIsDisabledAtHalfOpacityWithTheReason) {
  DeskRig rig;
  // Spaces and a comma hold no ticker, so the field is not empty but the run is blocked all the
  // same.
  rig.research().tickersInput.set("  , ");
  AsyncActionButton *run = rig.desk->runButton();
  EXPECT_FALSE(run->isEnabled());
  EXPECT_EQ(run->toolTip(), "Add at least one ticker.");
  EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect *>(run->graphicsEffect())->opacity(), 0.5);
  EXPECT_TRUE(run->graphicsEffect()->isEnabled());

  rig.research().tickersInput.set("AAPL");
  EXPECT_TRUE(run->isEnabled());
  EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect *>(run->graphicsEffect())->opacity(), 1.0);
  EXPECT_FALSE(run->graphicsEffect()->isEnabled()) << "drawn as it is, without an offscreen pass";
}

// Qt's opacity effect starts at 0.7; an enabled button is drawn at 1 from the start.
TEST(ResearchDesk, TheRunButtonsOfANewDeskAreDrawnAtFullOpacity) {
  DeskRig rig;
  ASSERT_TRUE(rig.desk->runButton()->isEnabled());
  QWidget *buttons[] = {rig.desk->runButton(), rig.desk->backtestPanel()->runButton()};
  for (QWidget *button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    // Casting a null pointer gives null, so a missing effect stops at the assertion below instead
    // of being read.
    auto *effect = static_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
    EXPECT_FALSE(effect->isEnabled());
  }
}

TEST(ResearchDesk, BannerTagAndRescuePanelFollowTheHealthStatus) {
  struct Case {
    const char *description;
    DiagnosticSeverity severity;
    std::vector<std::string> notes;
    const char *banner; // null: none
    const char *word;
    QColor dot;
    bool rescue;
  };
  // The banner follows the severity alone, while the rescue panel shows for an error or when the
  // first note contains "bootstrap failed", in capitals or not. So a healthy status can come with
  // a rescue panel and no banner, as in the fifth row, and the same words in the second note
  // change nothing.
  const Case cases[] = {
      {"the initial status", DiagnosticSeverity::info, {}, nullptr, "Checking", AppPalette::steel, false},
      {"ready", DiagnosticSeverity::success, {}, nullptr, "Online", AppPalette::success, false},
      {"degraded, no notes", DiagnosticSeverity::warning, {}, "Workspace degraded", "Degraded", AppPalette::ember, false},
      {"offline", DiagnosticSeverity::error, {}, "Research engine unavailable", "Offline", AppPalette::danger, true},
      {"ready but the first note reports a failed bootstrap in capitals",
       DiagnosticSeverity::success, {"Workspace BOOTSTRAP FAILED: disk full"}, nullptr, "Online", AppPalette::success, true},
      {"a failed bootstrap in the second note only",
       DiagnosticSeverity::success, {"First note", "bootstrap failed"}, nullptr, "Online", AppPalette::success, false},
  };
  // One desk goes through the rows in order, so what an earlier row put up must come down again:
  // the rescue panel of the offline row is still wanted in the next one, whose banner is gone, and
  // has to disappear in the last.
  DeskRig rig;
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    // The markup in the message shows whether the tag treats outside text as text: the accessible
    // name takes it raw and the tooltip escapes it.
    const std::string message = std::string("Status <b>of</b> ") + test.description;
    rig.research().notes.set(test.notes);
    rig.app().settingsStore.healthStatus.set({test.severity, message});
    DegradedBanner *banner = rig.desk->healthBanner();
    if (test.banner) {
      ASSERT_NE(banner, nullptr);
      EXPECT_EQ(banner->accessibleName().left(static_cast<qsizetype>(std::strlen(test.banner))), test.banner);
      EXPECT_EQ(banner->severity(), test.severity);
    } else {
      EXPECT_EQ(banner, nullptr);
    }
    MarketAccessTag *tag = rig.desk->runtimeTag();
    EXPECT_EQ(tag->word(), test.word);
    EXPECT_EQ(tag->dotColor(), test.dot);
    EXPECT_EQ(tag->accessibleName(), QStringLiteral("Market access: ") + test.word + ". " + deskQt(message));
    // Qt guesses whether a tooltip is rich text, so the wrapper settles it as rich, and the
    // escaped message inside then reads as plain characters.
    EXPECT_EQ(tag->toolTip(), "<qt>" + deskQt(message).toHtmlEscaped() + "</qt>") << "markup in a tooltip stays text";
    RuntimeRescuePanel *rescue = rig.desk->rescuePanel();
    ASSERT_EQ(rescue != nullptr, test.rescue);
    if (rescue) {
      EXPECT_EQ(rescue->banner()->subtitle(), deskQt(message));
    }
  }
}

TEST(ResearchDesk, AFailingProbeShowsTheRescuePanelUntilCheckAccessSucceeds) {
  DeskRig rig;
  rig.setup.rig.http->fail(kChartPath, HttpFailure::connectionLost);
  bool probed = false;
  // A coroutine written as a lambda reads its captures through the lambda object, so probe must
  // live until the coroutine is done. That is why it is a named variable, and why runUntil below
  // waits for probed before the scope ends.
  auto probe = [&]() -> Async<void> {
    co_await rig.app().refreshHealthStatus();
    probed = true;
  };
  rig.app().tasks().spawn(probe());
  ASSERT_TRUE(runUntil([&] { return probed; }));
  rig.settle();

  const DiagnosticStatus &health = rig.app().settingsStore.healthStatus();
  ASSERT_EQ(health.severity, DiagnosticSeverity::error);
  ASSERT_NE(rig.desk->healthBanner(), nullptr);
  EXPECT_TRUE(rig.desk->healthBanner()->accessibleName().startsWith("Research engine unavailable"));
  EXPECT_EQ(rig.desk->runtimeTag()->word(), "Offline");
  RuntimeRescuePanel *rescue = rig.desk->rescuePanel();
  ASSERT_NE(rescue, nullptr);
  EXPECT_TRUE(rescue->banner()->subtitle().startsWith("Native market access unavailable: "));

  // The working route must be in place before the click, as the click starts a new probe that runs
  // against it.
  rig.setup.rig.http->route(kChartPath, recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  QTest::mouseClick(rescue->checkAccessButton(), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return rig.app().settingsStore.healthStatus().severity == DiagnosticSeverity::success; }));
  rig.settle();
  EXPECT_EQ(rig.desk->rescuePanel(), nullptr);
  EXPECT_EQ(rig.desk->healthBanner(), nullptr);
  EXPECT_EQ(rig.desk->runtimeTag()->word(), "Online");
}

TEST(ResearchDesk, EvidenceSelectsFirstOpensTheSheetAndClosingClearsAndFocusesTheTitle) {
  DeskRig rig;
  rig.research().recommendations.set({deskRecommendation("AAPL"), deskRecommendation("MSFT")});
  rig.revealFeed();
  // Only a widget in the active window can hold keyboard focus in Qt, and the end of this test
  // asks where the focus went.
  QApplication::setActiveWindow(rig.desk.get());

  // Pairs of selected ticker and presented flag, taken at the moment of a change signal. The order
  // of the entries shows which of the two was written first, which the final state could not.
  std::vector<std::pair<std::optional<std::string>, bool>> writes;
  QObject::connect(&rig.research(), &ObservableStore::changed, rig.desk.get(), [&] {
    const auto &selected = rig.research().selectedRecommendation();
    writes.emplace_back(selected ? std::optional(selected->ticker) : std::nullopt, rig.research().isEvidencePresented());
  });
  ResearchDeskView hidden(rig.app()); // a second desk on the same coordinator, never shown
  PremiumButton *evidence = rig.named<PremiumButton>("view_evidence_MSFT");
  ASSERT_NE(evidence, nullptr);
  EXPECT_EQ(evidence->accessibleName(), "View evidence for MSFT");
  QTest::mouseClick(evidence, Qt::LeftButton);
  rig.settle();

  ASSERT_GE(writes.size(), 2u);
  // Were the flag written first, the first entry would hold no ticker together with true: a sheet
  // presented before it has a subject.
  EXPECT_EQ(writes[0], (std::pair<std::optional<std::string>, bool>{"MSFT", false})) << "selection first";
  EXPECT_EQ(writes[1], (std::pair<std::optional<std::string>, bool>{"MSFT", true}));
  QDialog *sheet = rig.desk->evidenceSheet();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_FALSE(hidden.evidenceSheet()->isVisible()) << "only the desk on screen presents it";

  // Escape rejects a QDialog, so this closes the sheet the way a user does; the desk has to carry
  // that back to the store as a cleared flag and a cleared selection.
  QTest::keyClick(sheet, Qt::Key_Escape);
  rig.settle();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_FALSE(rig.research().isEvidencePresented());
  EXPECT_EQ(rig.research().selectedRecommendation(), std::nullopt);
  // focusWidget names the child that its window would give the keyboard to, even while that window
  // is inactive; hasFocus below needs the window active, hence the second setActiveWindow.
  EXPECT_EQ(rig.desk->window()->focusWidget(), rig.desk->titleLabel());
  QApplication::setActiveWindow(rig.desk.get());
  EXPECT_TRUE(rig.desk->titleLabel()->hasFocus()) << "the title takes the keyboard once the desk's window is active";

  // A presentation ended elsewhere closes the sheet too.
  rig.app().setIsEvidencePresented(true);
  // The selection was cleared above and is not set again, so the sheet follows the flag alone, and
  // it does so without waiting for events to settle.
  EXPECT_TRUE(sheet->isVisible());
  rig.app().setIsEvidencePresented(false);
  EXPECT_FALSE(sheet->isVisible());
}

using PageRelayouts = testing::LayoutRequestCounter;

TEST(ResearchDesk, AStatusLineOfTheSameSizeRepaintsWithoutARelayoutOfThePage) {
  DeskRig rig;
  // Gives the page a settled layout for a text of the same shape. The filter goes on afterwards,
  // so layout requests from this first change are not counted.
  rig.research().statusLine.set("Measuring 1 of 9");
  rig.settle();
  QWidget *page = rig.desk->scrollArea()->widget();
  PageRelayouts relayouts;
  page->installEventFilter(&relayouts);
  const int statusHeight = rig.desk->statusLabel()->height();

  rig.research().statusLine.set("Measuring 2 of 9");
  rig.settle();
  EXPECT_EQ(rig.desk->statusLabel()->text(), "Measuring 2 of 9");
  EXPECT_EQ(relayouts.count, 0) << "the desk status and the composer's launch status keep their sizes";

  // A line of another size lays the page out again, and the label takes the size of its new text.
  rig.research().statusLine.set("Measuring 2 of 9\nthen MSFT and NVDA");
  rig.settle();
  EXPECT_GT(relayouts.count, 0);
  QLabel *status = rig.desk->statusLabel();
  EXPECT_GT(status->height(), statusHeight);
  EXPECT_EQ(status->height(), status->heightForWidth(status->width()));
}

// A failure's reason can run long; the status lines wrap instead of widening the page past its window.
TEST(ResearchDesk, ALongStatusLineWrapsWithinTheWindow) {
  DeskRig rig({1000, 1600});
  QString reason;
  // Forty words of twelve characters make 480 on one line, far more than a window 1000 wide can
  // show.
  for (int word = 0; word < 40; ++word)
    reason += QStringLiteral("unavailable ");
  rig.research().statusLine.set(("Run failed: " + reason).toStdString());
  rig.settle();
  QScrollArea *scroll = rig.desk->scrollArea();
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  // Counted so that the loop cannot pass by matching no label.
  int statusLines = 0;
  for (QLabel *label : scroll->widget()->findChildren<QLabel *>()) {
    // The desk's line starts with the status; the composer's has something before it, set off by a
    // middle dot.
    if (!label->text().startsWith(QStringLiteral("Run failed")) && !label->text().contains(QStringLiteral(" · Run failed")))
      continue;
    ++statusLines;
    // The label's right edge is mapped into the page's coordinates, because its own position
    // counts from its direct parent.
    EXPECT_LE(label->mapTo(scroll->widget(), QPoint(label->width(), 0)).x(), scroll->viewport()->width())
        << label->text().left(40).toStdString();
  }
  EXPECT_EQ(statusLines, 2) << "the desk's status line and the composer's launch status";
}

TEST(ResearchDesk, AStatusChangeUpdatesInPlaceAndRebuildsNothing) {
  DeskRig rig;
  rig.research().recommendations.set({deskRecommendation("AAPL"), deskRecommendation("MSFT")});
  rig.revealFeed();
  RecommendationCard *first = rig.card(0);
  ASSERT_NE(first, nullptr);
  const int rebuilds = rig.desk->rebuildCount();

  rig.research().statusLine.set("Measuring AAPL");
  rig.research().recommendations.set(rig.research().recommendations());
  rig.app().chartStore.selectedChartInterval.set("1h");
  rig.settle();
  EXPECT_EQ(rig.desk->statusLabel()->text(), "Measuring AAPL");
  EXPECT_EQ(rig.desk->rebuildCount(), rebuilds);
  EXPECT_EQ(rig.card(0), first) << "equal inputs keep the card";

  StreamQuote quote;
  quote.ticker = "AAPL";
  quote.price = 250;
  quote.change24h = 0;
  rig.app().chartStore.liveQuotes.set({{"AAPL", quote}});
  rig.settle();
  // The card is fetched again, since the remake may have destroyed the one that first points to.
  ASSERT_NE(rig.card(0), nullptr);
  EXPECT_EQ(rig.card(0)->liveQuote(), quote) << "a new live quote remakes that card";
  EXPECT_EQ(rig.card(1)->liveQuote(), std::nullopt);
}

// What the feed shows in the desk's view: where it stands and which cards are made, where.
struct FeedInView {
  // Relative to the viewport, so scrolling changes it as well as layout; it is negative once the
  // feed's top has passed the top of the view.
  QPoint feedTop;
  int pageHeight = 0;
  std::vector<std::pair<std::size_t, QRect>> cards;
  // Compares position, page height and cards together, so two snapshots are equal only if the feed
  // did not move, the page did not grow and the same cards are made in the same places.
  bool operator==(const FeedInView &) const = default;

  static FeedInView of(ResearchDeskView &desk) {
    FeedInView seen;
    QWidget *viewport = desk.scrollArea()->viewport();
    RecommendationFeedColumn *column = desk.feed()->column();
    seen.feedTop = desk.feed()->mapTo(viewport, QPoint(0, 0));
    seen.pageHeight = desk.scrollArea()->widget()->height();
    // cardAt gives null for a recommendation whose card is not made, so the list holds the made
    // ones, with their index.
    for (std::size_t index = 0; index < column->recommendations().size(); ++index)
      if (const RecommendationCard *card = column->cardAt(index))
        seen.cards.emplace_back(index, QRect(card->mapTo(viewport, QPoint(0, 0)), card->size()));
    return seen;
  }
};

// Notes what the feed shows at each paint of the desk's view.
class ViewPaints : public QObject {
public:
  // The filter sits on the viewport, where the scroll area paints its view. The desk is held by
  // reference and must outlive this object; in the test below it does, as the rig is declared
  // first.
  ViewPaints(ResearchDeskView &desk) : desk_(desk) { desk.scrollArea()->viewport()->installEventFilter(this); }
  std::vector<FeedInView> seen;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    // An event filter runs before the widget handles the event, so this is the state the paint is
    // about to draw. Returning false lets the paint go ahead.
    if (event->type() == QEvent::Paint)
      seen.push_back(FeedInView::of(desk_));
    return false;
  }

private:
  ResearchDeskView &desk_;
};

std::vector<Recommendation> deskRun(int count) {
  std::vector<Recommendation> run;
  for (int index = 0; index < count; ++index) {
    std::vector<EvidenceItem> evidence;
    // Ten evidence items for a recommendation: item 7 is degraded and the others share three links
    // by item % 3, so items 0, 3, 6 and 9 carry the same one.
    for (int item = 0; item < 10; ++item)
      evidence.push_back(item == 7 ? degradedEvidence("Monitor " + std::to_string(item))
                                   : deskEvidence("Chart provider", "https://www.example" + std::to_string(item % 3) + ".com/q"));
    run.push_back(deskRecommendation("R" + std::to_string(index), 40 + index % 50, evidence));
  }
  return run;
}

// A run whose panels above the feed grow moves the feed down the view; the first paint shows it
// where it stays, with the cards in view made, and nothing is painted again.
TEST(ResearchDesk, APublishedRunIsPaintedOnceWithOnlyTheCardsInView) {
  DeskRig rig({1280, 900});
  // With no recommendations the feed is hidden, so one is published first to give revealFeed
  // something to bring into view.
  rig.research().recommendations.set(deskRun(1));
  rig.revealFeed();
  // Attached after the reveal, so the paints counted belong to the second publish alone.
  ViewPaints paints(*rig.desk);

  rig.research().recommendations.set(deskRun(40));
  rig.settle();
  const FeedInView settled = FeedInView::of(*rig.desk);
  ASSERT_EQ(paints.seen.size(), 1u) << "one paint of the view per publish";
  EXPECT_EQ(paints.seen.front(), settled) << "the first paint shows the feed where it stays";
  ASSERT_FALSE(settled.cards.empty());
  EXPECT_EQ(settled.cards.front().first, 0u) << "the feed's top is in view";
  const QRect view = rig.desk->scrollArea()->viewport()->rect();
  // The made cards must run from index 0 upwards without a gap and touch the view, so none is made
  // too many. The check after the loop covers the other side: the list must not stop while there
  // is still room in view for another row.
  for (std::size_t index = 0; index < settled.cards.size(); ++index) {
    EXPECT_EQ(settled.cards[index].first, index) << "cards in view follow one another";
    EXPECT_TRUE(settled.cards[index].second.intersects(view)) << "card " << index << " is made out of view";
  }
  EXPECT_GT(settled.cards.back().second.bottom() + kFeedCardSpacing, view.bottom())
      << "the row after the last card made starts below the view";
}

TEST(ResearchDesk, NotesAndWatchlistPanelsCountAndFallBack) {
  struct Case {
    const char *description;
    std::size_t notes;
    const char *subtitle;
    int rows;
  };
  const Case cases[] = {
      {"none", 0, "0 entries", 0},
      {"one keeps the plural", 1, "1 entries", 1},
      {"the header counts the rows shown: nine of nine", 9, "9 entries", 9},
  };
  DeskRig rig;
  for (const Case &test : cases) {
    SCOPED_TRACE(test.description);
    std::vector<std::string> notes;
    for (std::size_t index = 0; index < test.notes; ++index)
      notes.push_back("Note " + std::to_string(index + 1));
    rig.research().notes.set(notes);
    // Fetched anew in each case, as a change of notes can rebuild the panel and leave an old
    // pointer dangling.
    CollapsiblePanel *panel = rig.desk->notesPanel();
    EXPECT_EQ(panel->header()->subtitleLabel()->text(), test.subtitle);
    EXPECT_EQ(panel->findChildren<QLabel *>("notes_panel_row").size(), test.rows);
    // The empty label and the rows exclude one another: it must be there for zero notes and gone
    // for one or nine.
    EXPECT_EQ(panel->findChild<QLabel *>("notes_panel_empty") != nullptr, test.notes == 0);
  }

  EXPECT_FALSE(rig.desk->notesPanel()->isExpanded());
  rig.desk->notesPanel()->header()->click();
  rig.research().notes.set({"A fresh note"});
  EXPECT_TRUE(rig.desk->notesPanel()->isExpanded()) << "the desk keeps the expanded state across rebuilds";

  rig.research().watchlists.set({{"w1", "Growth", {"AAPL", "MSFT"}, "", ""}});
  rig.research().selectedWatchlistID.set("w1");
  EXPECT_EQ(rig.desk->watchlistsPanel()->header()->subtitleLabel()->text(), "Growth");
  EXPECT_EQ(rig.desk->watchlistsPanel()->findChild<QLabel *>("watchlist_panel_tickers")->text(), "AAPL, MSFT");
  // An ID that matches no watchlist counts as no selection: the header reads None and the empty
  // label is there.
  rig.research().selectedWatchlistID.set("missing");
  EXPECT_EQ(rig.desk->watchlistsPanel()->header()->subtitleLabel()->text(), "None");
  EXPECT_NE(rig.desk->watchlistsPanel()->findChild<QLabel *>("watchlist_panel_empty"), nullptr);
}

TEST(ResearchDesk, AFailedRunOpensTheNotesThatHoldItsReason) {
  // The coordinator writes the phase, then the notes, as a run ends.
  struct Case {
    const char *description;
    const char *phase;
    std::vector<std::string> notes;
    bool opened;
  } cases[] = {
      {"a failed run", "Failed", {"Observed prices do not cover the requested dates."}, true},
      {"a refused launch", "Failed", {"Add at least one ticker."}, true},
      {"a completed run", "Completed", {"AAPL closed above its 20-day mean."}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // A new desk for each row, since an opened panel stays open across later changes and would
    // spoil the completed run.
    DeskRig rig;
    ASSERT_FALSE(rig.desk->notesPanel()->isExpanded());
    rig.research().runPhase.set(c.phase);
    rig.research().notes.set(c.notes);
    EXPECT_EQ(rig.desk->notesPanel()->isExpanded(), c.opened);
    EXPECT_EQ(rig.desk->showsNotes(), c.opened);
    const auto rows = rig.desk->notesPanel()->findChildren<QLabel *>("notes_panel_row");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->text().toStdString(), c.notes.front());
  }
}

// Where the run ends the user reads why it failed: beside "Run failed", and the thesis strip under it
// does not invite a first cycle; nor does it while a run is under way.
TEST(ResearchDesk, AFailedRunSaysItsReasonBesideTheStatus) {
  const char *invitation = "Create a watchlist and run your first research cycle to populate the desk.";
  struct Case {
    const char *description;
    const char *phase;
    std::optional<std::string> failure;
    bool running;
    const char *status;
    const char *heading;
    bool invites;
  } cases[] = {
      {"the model server refused", "Failed", "OpenAI request failed: HTTP 500", false,
       "Run failed: OpenAI request failed: HTTP 500", "RUN FAILED", false},
      {"a completed run", "Completed", std::nullopt, false, "Run failed", "WAITING FOR RUN", true},
      {"a run under way", "Researching", std::nullopt, true, "Run failed", "WAITING FOR RUN", false},
      {"a run again after a failure", "Failed", "OpenAI request failed: HTTP 500", true, "Run failed", "WAITING FOR RUN",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    DeskRig rig;
    // The stored line is the same in the four rows, so differences in the expected status come
    // from the failure and the running flag. In the first row the reason is joined on with a
    // colon; in the last a failure is still stored, but a run is under way and the reason is held
    // back.
    rig.research().statusLine.set("Run failed");
    rig.research().runPhase.set(c.phase);
    rig.research().researchRunFailure.set(c.failure);
    rig.research().isRunning.set(c.running);
    drainEvents();
    EXPECT_EQ(rig.desk->statusLabel()->text().toStdString(), c.status);
    EXPECT_EQ(rig.desk->readouts()->leadThesisStrip()->heading()->text().toStdString(), c.heading);
    // Comparing two booleans covers both directions: the invitation must be there for the
    // completed run and absent in the other three rows.
    EXPECT_EQ(rig.desk->readouts()->leadThesisStrip()->reasoning()->text() == invitation, c.invites);
  }
}

// The store keeps the last run's recommendations while the next one runs: the lead card says that a
// run is going rather than presenting the last lead as this run's, and shows the lead again after.
TEST(ResearchDesk, DuringARunTheLeadCardSaysARunIsGoing) {
  DeskRig rig;
  rig.research().recommendations.set({deskRecommendation("AAPL")});
  drainEvents();
  // Held by reference through the changes, which counts on the desk updating this strip in place
  // rather than making another.
  const LeadThesisStrip &strip = *rig.desk->readouts()->leadThesisStrip();
  const QString lastLead = strip.heading()->text();
  ASSERT_TRUE(lastLead.startsWith("AAPL")) << lastLead.toStdString();
  rig.research().isRunning.set(true);
  rig.research().statusLine.set("Running native research...");
  drainEvents();
  EXPECT_EQ(strip.heading()->text(), "WAITING FOR RUN");
  EXPECT_EQ(strip.reasoning()->text(), "A research cycle is running; its lead thesis shows here when it finishes.");
  // The recommendations are not set again: the store still holds them, and ending the run is
  // enough to bring the lead back.
  rig.research().isRunning.set(false);
  drainEvents();
  EXPECT_EQ(strip.heading()->text(), lastLead);
}

TEST(ResearchDesk, TitleAndStatusShowOutsideTextLiterally) {
  DeskRig rig;
  BacktestSummary summary = rig.research().lastBacktest();
  summary.strategyName = "<img src=\"x\"><b>Momentum</b>";
  rig.research().lastBacktest.set(summary);
  rig.research().statusLine.set("<a href=\"https://example.invalid\">link</a>");
  EXPECT_EQ(rig.desk->titleLabel()->text(), "<img src=\"x\"><b>Momentum</b>");
  // A QLabel left at its default format guesses from the text whether it is rich, and this text
  // would pass for rich. The plain format is what keeps it literal.
  EXPECT_EQ(rig.desk->titleLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(rig.desk->statusLabel()->textFormat(), Qt::PlainText);

  summary.strategyName.clear();
  rig.research().lastBacktest.set(summary);
  EXPECT_EQ(rig.desk->titleLabel()->text(), "Dashboard");
}

} // namespace
} // namespace lv
