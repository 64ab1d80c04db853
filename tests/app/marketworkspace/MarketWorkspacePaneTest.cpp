// A workspace pane offscreen: its own loads with their drops and failures, the replay strip on hand-driven
// timers, its reports, its chart inputs and drawings.
#include "tests/app/marketworkspace/PaneHarness.hpp"

#include "app/charts/ChartDrawingToolbar.hpp"
#include "core/charts/ChartStudyConfig.hpp"
#include "core/foundation/Fmt.hpp"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace lv::testing {
namespace {

// Runs a MarketWorkspacePane offscreen against recorded HTTP answers and checks what it loads,
// shows and reports. A WorkspaceRig supplies the fake client, the thread pool and the hand-driven
// timers, and a PaneHarness on top of it holds the pane's configuration and collects its reports.
// Loads finish in the background, so a test waits with loaded, waitFor or settle before it reads
// the store. Changes go in through the pane's controls, through write as the window would make
// them, or through the chart's callbacks; they come out in the configuration, the last chart input
// and the report lists.
std::size_t requestsTo(const FakeHttpClient &http, const std::string &part) {
  std::size_t count = 0;
  for (const HttpRequest &request : http.requests())
    count += request.url.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// Drains on both sides of the pool wait: what is pending at first may start pool work, and what
// that work hands back is pending only after it. A check that something did not happen needs both.
void settle(WorkspaceRig &rig) {
  drain();
  rig.pool.waitForDone();
  drain();
}

TEST(MarketWorkspacePane, LoadsItsTickerThenItsBenchmarkOnItsOwnClient) {
  WorkspaceRig rig;
  PaneHarness pane(rig);
  ASSERT_TRUE(pane.loaded());
  EXPECT_EQ(pane.store().chartCandles().size(), 126u);
  EXPECT_EQ(pane.store().comparisonCandles().size(), 126u);
  EXPECT_EQ(pane.pane->error(), std::nullopt);
  const auto requests = rig.http->requests();
  // These two requests are the whole load, the ticker's before the benchmark's. The count is also
  // the baseline for the last check, where a new benchmark must leave it at 2.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].url.find("/v8/finance/chart/AAPL?interval=1d"), std::string::npos) << requests[0].url;
  EXPECT_NE(requests[1].url.find("/v8/finance/chart/SPY?interval=1d"), std::string::npos) << requests[1].url;
  EXPECT_EQ(pane.chart().last.candles.size(), 126u);
  EXPECT_EQ(pane.chart().last.comparisonSymbol, "SPY");
  EXPECT_EQ(pane.chart().last.presentation, ChartPresentation::candles) << "no presentation draws candles";
  auto *type = child<QComboBox>(pane.pane.get(), "pane_presentation");
  EXPECT_EQ(type->currentText(), "Candles");
  // Choosing an entry writes the configuration and redraws the chart within the call, so both are
  // checked without waiting.
  type->setCurrentIndex(type->findText("Line"));
  EXPECT_EQ(pane.config.presentation, ChartPresentation::line);
  EXPECT_EQ(pane.chart().last.presentation, ChartPresentation::line);
  auto *scale = child<QComboBox>(pane.pane.get(), "pane_scale");
  scale->setCurrentIndex(scale->findText("Log"));
  EXPECT_EQ(pane.config.scale, ChartScale::log);
  EXPECT_TRUE(pane.intervals.empty()) << "presentation and scale are not reported";

  // A benchmark change alone does not reload.
  pane.write([](MarketPaneConfiguration &config) { config.benchmark = "QQQ"; });
  // Settling gives a wrongly started load time to reach the client; comparing the count at once
  // could pass too early.
  settle(rig);
  EXPECT_EQ(rig.http->requestCount(), 2u);
}

TEST(MarketWorkspacePane, ASupersededReplyIsDroppedAndTheFieldShowsTheStoredTicker) {
  WorkspaceRig rig;
  rig.serve("interval=60m", kBbriHourly);
  // Holds the daily answer back until release while the hourly one is served at once, so the older
  // load is sure to be answered last.
  auto daily = rig.gated("/AAPL?interval=1d", kAaplDaily);
  PaneHarness pane(rig);
  // The daily request has to be in flight before the interval changes, or there would be no load
  // to supersede.
  ASSERT_TRUE(waitFor([&] { return daily->waiting() == 1; }));
  auto *field = child<QLineEdit>(pane.pane.get(), "pane_ticker");
  // Typed but not submitted, so the stored ticker stays AAPL and the next load writes it back into
  // the field.
  field->setText("TYPED");
  auto *interval = child<QComboBox>(pane.pane.get(), "pane_interval");
  interval->setCurrentIndex(interval->findText("1h"));
  ASSERT_TRUE(pane.loaded());
  const std::size_t hourly = pane.store().chartCandles().size();
  EXPECT_GT(hourly, 2u);
  // The hourly count has to differ from the daily 126, otherwise the late daily reply could
  // replace the candles unnoticed.
  EXPECT_NE(hourly, 126u);
  EXPECT_EQ(field->text(), "AAPL") << "the load shows what it loads";

  daily->release();
  settle(rig);
  EXPECT_EQ(pane.store().chartCandles().size(), hourly) << "the first load's late reply changed the chart";
  EXPECT_EQ(pane.store().selectedChartInterval(), "1h");
  EXPECT_EQ(pane.pane->error(), std::nullopt);
  // The one SPY request belongs to the hourly load. A load asks for its benchmark only after its
  // ticker's reply was accepted, and the daily reply was dropped.
  EXPECT_EQ(requestsTo(*rig.http, "/SPY?"), 1u) << "the superseded load never asked for its benchmark";
}

TEST(MarketWorkspacePane, ACancelledLoadEndsSilently) {
  WorkspaceRig rig;
  // The held answer is an error on purpose: if the cancelled load still handled it, the error line
  // would show it.
  auto daily = rig.gated("/AAPL?interval=1d", kErrorAnswer);
  PaneHarness pane(rig);
  ASSERT_TRUE(waitFor([&] { return daily->waiting() == 1; }));
  // Hiding the pane is what cancels the load. The reply is released only afterwards, so it meets a
  // load that has already ended.
  pane.pane->hide();
  daily->release();
  settle(rig);
  EXPECT_TRUE(pane.store().chartCandles().empty());
  EXPECT_EQ(pane.pane->error(), std::nullopt) << "a cancelled load shows no failure";
  // The loading text stays as it was, since a cancelled load neither completes nor fails.
  EXPECT_EQ(pane.store().chartDataStatus().message, "Loading AAPL 1d\u2026");
  EXPECT_EQ(requestsTo(*rig.http, "/SPY?"), 0u);
}

TEST(MarketWorkspacePane, FailuresStayInTheErrorLineUntilALoadCompletes) {
  // Each row replaces one answer and states what the pane still holds afterwards. A failing ticker
  // leaves no candles and hides the status line; a failing benchmark keeps the ticker's 126
  // candles, so the status line stays below the error.
  struct Case {
    const char *description;
    const char *failingPart;
    const char *fixture;
    std::size_t candlesKept;
    bool statusShown; // the status line stands under the error line
  };
  const Case cases[] = {
      {"ticker answers with a provider error", "/AAPL?", kErrorAnswer, 0, false},
      {"ticker answers with an empty window", "/AAPL?", kEmptyWindow, 0, false},
      {"benchmark answers with a provider error", "/SPY?", kErrorAnswer, 126, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    WorkspaceRig rig;
    // The failing route has to be in place before the harness is built, because building it starts
    // the first load.
    rig.serve(c.failingPart, c.fixture);
    PaneHarness pane(rig);
    ASSERT_TRUE(waitFor([&] { return pane.pane->error().has_value(); }));
    settle(rig);
    EXPECT_EQ(pane.store().chartCandles().size(), c.candlesKept);
    EXPECT_TRUE(pane.store().comparisonCandles().empty());
    // A copy, because the text is compared again after the next load has started.
    const std::string failure = *pane.pane->error();
    EXPECT_FALSE(failure.empty());
    EXPECT_TRUE(child<QLabel>(pane.pane.get(), "pane_error")->isVisibleTo(pane.pane.get()));
    EXPECT_EQ(child<QLabel>(pane.pane.get(), "pane_error")->text().toStdString(), failure);
    auto *status = child<QLabel>(pane.pane.get(), "pane_status");
    EXPECT_EQ(status->isVisibleTo(pane.pane.get()), c.statusShown) << status->text().toStdString();
    EXPECT_FALSE(status->text().startsWith("Loading")) << "a finished load keeps its loading line";

    // The next load keeps the line until both of its requests succeed.
    auto gate = rig.gated("/MSFT?", kAaplDaily);
    // Replaces the failing benchmark answer of the third row. The error line goes only once this
    // request and the gated ticker have both succeeded.
    rig.serve("/SPY?", kAaplDaily);
    pane.submitTicker("msft");
    // With the request held at the gate the load is certainly under way, and the old error and the
    // new loading text can be seen side by side.
    ASSERT_TRUE(waitFor([&] { return gate->waiting() == 1; }));
    EXPECT_EQ(pane.pane->error(), failure) << "a starting load does not clear the line";
    EXPECT_TRUE(status->isVisibleTo(pane.pane.get()));
    EXPECT_EQ(status->text(), "Loading MSFT 1d\u2026") << "a load in flight says so";
    gate->release();
    ASSERT_TRUE(waitFor([&] { return !pane.pane->error().has_value(); }));
    EXPECT_EQ(pane.store().chartCandles().size(), 126u);
    EXPECT_TRUE(status->isVisibleTo(pane.pane.get()));
    EXPECT_FALSE(child<QLabel>(pane.pane.get(), "pane_error")->isVisibleTo(pane.pane.get()));
  }
}

TEST(MarketWorkspacePane, TheFailureTextsAreTheClientsOwn) {
  WorkspaceRig rig;
  rig.serve("/AAPL?", kErrorAnswer);
  PaneHarness pane(rig);
  ASSERT_TRUE(waitFor([&] { return pane.pane->error().has_value(); }));
  // rfind from position 0 tests for a prefix: the message may go on, but it has to start like
  // this.
  EXPECT_EQ(pane.pane->error()->rfind("Market provider error: 1m data not available", 0), 0u) << *pane.pane->error();

  // The comparison's refusal is named as the comparison's, never as the pane's own candles.
  WorkspaceRig compared;
  // route hands the recording out unchanged, so it still names AAPL. The failure test above gives
  // the same fixture to serve, and there it is accepted for SPY.
  compared.http->route("/SPY?", 200, chartFixture(kAaplDaily)); // AAPL's answer, as recorded
  PaneHarness comparedPane(compared);
  ASSERT_TRUE(waitFor([&] { return comparedPane.pane->error().has_value(); }));
  EXPECT_EQ(comparedPane.store().chartCandles().size(), 126u);
  EXPECT_EQ(*comparedPane.pane->error(), "Compare SPY unavailable: Market provider returned candles for AAPL, not SPY.");

  WorkspaceRig blank;
  // The blank benchmark is set before the first load. The ticker's part still succeeds, and the
  // failure comes from the comparison alone.
  PaneHarness noBenchmark(blank, true, [](MarketPaneConfiguration &config) { config.benchmark.clear(); });
  ASSERT_TRUE(waitFor([&] { return noBenchmark.pane->error().has_value(); }));
  EXPECT_EQ(noBenchmark.store().chartCandles().size(), 126u) << "the ticker's candles stay";
  // Searching for "icker" accepts both "Ticker" and "ticker" and leaves the rest of the wording
  // open.
  EXPECT_NE(noBenchmark.pane->error()->find("icker"), std::string::npos) << *noBenchmark.pane->error();
}

TEST(MarketWorkspacePane, TheReplayStripFollowsTheStoreOnTheOneSecondTick) {
  WorkspaceRig rig;
  PaneHarness pane(rig, true, [](MarketPaneConfiguration &config) {
    // Anchored on the last bar: hidden while replay stands before it.
    config.drawings = {sampleDrawing("late", ChartDrawingSyncScope::chart, "AAPL", "2025-08-22", "2025-08-25")};
  });
  ASSERT_TRUE(pane.loaded());
  QWidget *root = pane.pane.get();
  auto *strip = child(root, "pane_replay_strip");
  auto *play = child<QPushButton>(root, "pane_replay_play");
  auto *slider = child<QSlider>(root, "pane_replay_slider");
  auto *live = child<QPushButton>(root, "pane_replay_live");
  EXPECT_TRUE(strip->isVisibleTo(root));
  EXPECT_EQ(play->text(), "Replay");
  EXPECT_FALSE(slider->isVisibleTo(root));
  EXPECT_FALSE(live->isVisibleTo(root));
  EXPECT_EQ(pane.chart().last.drawings.size(), 1u);

  // One step is enough to leave the live view: it turns replay on, and the slider and the Live
  // button appear with it.
  child<QPushButton>(root, "pane_replay_step")->click();
  ASSERT_TRUE(pane.store().replayModeEnabled());
  EXPECT_TRUE(slider->isVisibleTo(root));
  EXPECT_TRUE(live->isVisibleTo(root));
  // 126 candles have the indexes 0 to 125.
  EXPECT_EQ(slider->maximum(), 125);
  // The index the first step lands on is read, not assumed; the later checks count from it.
  const int stepped = pane.store().replayCursorIndex();
  EXPECT_EQ(slider->value(), stepped);
  // The date label, the chart input and the count in the status line must all agree with this one
  // list.
  const auto shown = pane.store().displayedChartCandles();
  EXPECT_EQ(child<QLabel>(root, "pane_replay_date")->text().toStdString(), Fmt::shortDate(shown.back().date))
      << "the cursor's date, read as the Charts slider reads it";
  EXPECT_EQ(pane.chart().last.candles.size(), shown.size());
  const std::string drawnCount = " \u00B7 " + std::to_string(shown.size()) + " candles \u00B7 ";
  EXPECT_NE(child<QLabel>(root, "pane_status")->text().toStdString().find(drawnCount), std::string::npos)
      << "the status line counts the drawn bars: " << child<QLabel>(root, "pane_status")->text().toStdString();
  EXPECT_TRUE(pane.chart().last.drawings.empty()) << "a drawing after the replay date is drawn";

  // The timers move only when told to, so a second of replay costs no waiting and no tick can slip
  // in between two checks.
  rig.timers->advance(std::chrono::seconds(1));
  EXPECT_EQ(pane.store().replayCursorIndex(), stepped) << "ticks move nothing while paused";
  play->click();
  EXPECT_EQ(play->text(), "Pause");
  rig.timers->advance(std::chrono::seconds(1));
  EXPECT_EQ(pane.store().replayCursorIndex(), stepped + 1);
  // Three seconds are three ticks of one candle each, which takes the cursor from stepped + 1 to
  // stepped + 4.
  rig.timers->advance(std::chrono::seconds(3));
  EXPECT_EQ(pane.store().replayCursorIndex(), stepped + 4);
  EXPECT_EQ(slider->value(), stepped + 4);

  // The slider works in both directions: it followed the ticks above, and moving it by hand now
  // sets the store's cursor.
  slider->setValue(10);
  EXPECT_EQ(pane.store().replayCursorIndex(), 10);

  // Read before the click, as the counter only goes up: Live raises it by one, and the chart gets
  // the new value as its request to scroll to the newest bar.
  const int present = pane.pane->presentRequests();
  live->click();
  EXPECT_FALSE(pane.store().replayModeEnabled());
  EXPECT_FALSE(slider->isVisibleTo(root));
  EXPECT_EQ(pane.pane->presentRequests(), present + 1);
  EXPECT_EQ(pane.chart().last.scrollToPresentRequest, present + 1);
  EXPECT_EQ(pane.chart().last.candles.size(), 126u);
  EXPECT_EQ(pane.chart().last.drawings.size(), 1u) << "live draws the late drawing again";

  pane.pane->hide();
  // The toggle goes straight to the store, past the hidden pane. Three seconds on the timers must
  // then leave the cursor where it was.
  pane.store().toggleReplayPlayback();
  const int stopped = pane.store().replayCursorIndex();
  rig.timers->advance(std::chrono::seconds(3));
  EXPECT_EQ(pane.store().replayCursorIndex(), stopped) << "the tick stops with the pane";
}

TEST(MarketWorkspacePane, TheReplayStripNeedsTwoCandles) {
  const std::vector<MarketCandle> bars = {{"2025-08-21", 1, 2, 0.5, 1.5, 10, std::nullopt},
                                          {"2025-08-22", 1.5, 2.5, 1, 2, 12, std::nullopt}};
  for (std::size_t count = 0; count <= 2; ++count) {
    SCOPED_TRACE(count);
    WorkspaceRig rig;
    PaneHarness pane(rig, false);
    // Sets the first count bars directly in the store, so no recorded answer decides how many
    // there are.
    pane.store().setChartData(std::vector<MarketCandle>(bars.begin(), bars.begin() + static_cast<long>(count)));
    QWidget *root = pane.pane.get();
    // Two is the lowest count at which replay has an earlier bar to stand on. The slider stays
    // hidden throughout, because replay itself is never turned on here.
    EXPECT_EQ(child(root, "pane_replay_strip")->isVisibleTo(root), count == 2);
    EXPECT_FALSE(child(root, "pane_replay_slider")->isVisibleTo(root));
  }
}

TEST(MarketWorkspacePane, ReportsItsIntervalOnceAndItsSubmittedTickerUpperCased) {
  WorkspaceRig rig;
  PaneHarness pane(rig);
  ASSERT_TRUE(pane.loaded());
  auto *interval = child<QComboBox>(pane.pane.get(), "pane_interval");
  interval->setCurrentIndex(interval->findText("1wk"));
  EXPECT_EQ(pane.intervals, std::vector<std::string>{"1wk"});
  EXPECT_EQ(pane.config.interval, "1wk");
  // Writes the value the configuration already holds: a report follows a change of value, not the
  // write itself.
  pane.write([](MarketPaneConfiguration &config) { config.interval = "1wk"; });
  EXPECT_EQ(pane.intervals.size(), 1u) << "an equal value reports nothing";
  pane.write([](MarketPaneConfiguration &config) { config.interval = "1h"; });
  EXPECT_EQ(pane.intervals, (std::vector<std::string>{"1wk", "1h"})) << "the window's change reports too";
  EXPECT_EQ(interval->currentText(), "1h");
  settle(rig);

  struct Case {
    const char *typed;
    const char *stored;
  };
  // Only the case is changed. The leading blank of " nvda" is stored and reported as typed.
  for (const Case &c : {Case{"msft", "MSFT"}, Case{" nvda", " NVDA"}}) {
    SCOPED_TRACE(c.typed);
    pane.submitTicker(QString::fromLatin1(c.typed));
    EXPECT_EQ(pane.config.ticker, c.stored);
    EXPECT_EQ(pane.symbols.back(), c.stored);
  }
  settle(rig);
  // Taken after the last load has settled, so an equal count later proves that the repeated ticker
  // sent no request.
  const std::size_t requests = rig.http->requestCount();
  pane.submitTicker(" nvda");
  settle(rig);
  // Two reports from the loop and one from the repeated submit.
  EXPECT_EQ(pane.symbols.size(), 3u) << "the same ticker is reported again";
  EXPECT_EQ(rig.http->requestCount(), requests) << "but not loaded again";
  // Interval and ticker changes have their own reports and are not sent as chart sync events.
  EXPECT_TRUE(pane.events.empty());
}

TEST(MarketWorkspacePane, ReportsWhoChangedItsDrawings) {
  WorkspaceRig rig;
  PaneHarness pane(rig);
  ASSERT_TRUE(pane.loaded());
  const ChartAnchor anchor{"2025-08-01", 210};
  pane.chart().callbacks.onChartClick(anchor);
  EXPECT_TRUE(pane.drawings.empty()) << "a click without a tool does nothing";

  QAbstractButton *note = buttonNamed(pane.pane->drawingToolbar(), "Note");
  ASSERT_NE(note, nullptr);
  // The Note tool is complete after one click on the chart, so the single click below already
  // yields a stored drawing and one report.
  note->click();
  pane.chart().callbacks.onChartClick(anchor);
  ASSERT_EQ(pane.drawings.size(), 1u);
  EXPECT_EQ(pane.drawings[0].origin, PaneDrawingChange::user);
  ASSERT_EQ(pane.config.drawings.size(), 1u);
  EXPECT_EQ(pane.config.drawings[0].symbol, "AAPL");

  // The edit callback takes the whole drawing in its new state, so a copy with changed prices
  // stands for a drag on the chart.
  ChartDrawing moved = pane.config.drawings[0];
  moved.start.price = moved.end.price = 215;
  pane.chart().callbacks.onDrawingEdit(moved);
  ASSERT_EQ(pane.drawings.size(), 2u);
  EXPECT_EQ(pane.drawings[1].origin, PaneDrawingChange::user);
  EXPECT_EQ(pane.config.drawings[0].start.price, 215);

  // A negative price makes the anchor invalid. The edit is refused as a whole: no report, the
  // stored drawing stays at 215, and the reason goes to the error line.
  ChartDrawing broken = moved;
  broken.start.price = -1;
  pane.chart().callbacks.onDrawingEdit(broken);
  EXPECT_EQ(pane.drawings.size(), 2u);
  EXPECT_EQ(pane.config.drawings[0], moved);
  ASSERT_TRUE(pane.pane->error().has_value());
  EXPECT_NE(pane.pane->error()->find("Invalid drawing anchors or style."), std::string::npos);

  // A change written from outside is reported too, but with the origin window, which lets a
  // listener tell it from a user's edit.
  pane.write([](MarketPaneConfiguration &config) { config.drawings[0].locked = true; });
  ASSERT_EQ(pane.drawings.size(), 3u);
  EXPECT_EQ(pane.drawings[2].origin, PaneDrawingChange::window);
  ChartDrawing lockedEdit = pane.config.drawings[0];
  lockedEdit.end.price = 230;
  pane.chart().callbacks.onDrawingEdit(lockedEdit);
  EXPECT_EQ(pane.drawings.size(), 3u) << "a locked drawing ignores chart edits";
}

TEST(MarketWorkspacePane, HandsTheChartOnlyOtherPanesEventsAndReportsItsOwn) {
  WorkspaceRig rig;
  PaneHarness pane(rig);
  ASSERT_TRUE(pane.loaded());
  // Both events carry the same range and crosshair, so only the source id can decide that the pane
  // holds back its own and hands on the other.
  const ChartSyncEvent own = ChartSyncEvent::make(pane.config.id, 1.0, 2.0, 1.5);
  pane.pane->setEvent(own);
  EXPECT_EQ(pane.chart().last.syncEvent, std::nullopt);
  const ChartSyncEvent other = ChartSyncEvent::make("OTHER", 1.0, 2.0, 1.5);
  pane.pane->setEvent(other);
  EXPECT_EQ(pane.chart().last.syncEvent, other);

  // The chart reports under the source "page". The pane passes the range on under its own id and
  // with a fresh event id, which is how it can recognise the event when it comes back.
  ChartSyncEvent reported = ChartSyncEvent::make("page", 10.0, 20.0, std::nullopt);
  pane.chart().callbacks.onSync(reported);
  ASSERT_EQ(pane.events.size(), 1u);
  EXPECT_EQ(pane.events[0].source, pane.config.id);
  EXPECT_EQ(pane.events[0].from, 10.0);
  EXPECT_EQ(pane.events[0].to, 20.0);
  EXPECT_EQ(pane.events[0].crosshair, std::nullopt);
  EXPECT_NE(pane.events[0].id, reported.id);
}

TEST(MarketWorkspacePane, ComputesEnabledStudiesAndNamesFailingOnes) {
  WorkspaceRig rig;
  PaneHarness pane(rig, true, [](MarketPaneConfiguration &config) {
    ChartStudyConfig sma;
    sma.id = "sma";
    ChartStudyConfig off = sma;
    off.id = "off";
    off.enabled = false;
    off.period = 0; // would fail, but is never computed
    config.studies = {sma, off};
  });
  ASSERT_TRUE(pane.loaded());
  EXPECT_FALSE(pane.pane->studySeries().empty());
  EXPECT_TRUE(pane.pane->studyMessages().empty()) << "the disabled study says nothing";
  EXPECT_EQ(pane.chart().last.studies.size(), pane.pane->studySeries().size());

  pane.write([](MarketPaneConfiguration &config) { config.studies[0].period = 0; });
  EXPECT_TRUE(pane.pane->studySeries().empty());
  ASSERT_EQ(pane.pane->studyMessages().size(), 1u);
  std::string refusal;
  // Asks the study itself for its refusal, so the expected message follows the validation text
  // instead of repeating it here.
  try {
    pane.config.studies[0].validate();
  } catch (const std::exception &error) {
    refusal = error.what();
  }
  // Without this check a validate that did not throw would leave only a title and a colon to
  // compare with.
  ASSERT_FALSE(refusal.empty());
  EXPECT_EQ(pane.pane->studyMessages()[0], std::string(title(ChartStudyKind::sma)) + ": " + refusal);
  EXPECT_EQ(pane.pane->error(), std::nullopt) << "a failing study leaves the error line alone";
}

TEST(MarketWorkspacePane, DenseCutsTheStatusLineToOneLine) {
  WorkspaceRig rig;
  PaneHarness pane(rig, false);
  auto *status = child<QLabel>(pane.pane.get(), "pane_status");
  EXPECT_TRUE(status->wordWrap());
  pane.pane->setDense(true);
  EXPECT_FALSE(status->wordWrap());
  // The cap is one line of text plus 2 pixels. Wrapping has to be off as well, or a long text
  // would break and lose everything after its first line.
  EXPECT_LE(status->maximumHeight(), status->fontMetrics().lineSpacing() + 2);
}

} // namespace
} // namespace lv::testing

namespace lv::testing {
namespace {

TEST(MarketWorkspacePane, TheStudySheetHandsItsSelectionBackWhenItCloses) {
  WorkspaceRig rig;
  ChartStudyConfig sma;
  sma.id = "sma";
  MarketWorkspaceServices services = rig.services();
  ChartStore *sheetStore = nullptr;
  // Keeps the address of the store it is handed, to show later that the sheet works on the pane's
  // own store. The plain widget belongs to the given parent, which deletes it.
  services.studyLibrary = [&sheetStore](ChartStore &store, QWidget *parent) -> QWidget * {
    sheetStore = &store;
    return new QWidget(parent);
  };
  MarketPaneConfiguration config = MarketPaneConfiguration::makeNew();
  config.studies = {sma};
  // Built without the harness because the services are changed first. The two lambdas read and
  // write the local config by reference, so config is declared before the pane and outlives it.
  MarketWorkspacePane pane({[&] { return config; }, [&](MarketPaneConfiguration value) { config = std::move(value); }},
                           {}, services);
  pane.show();
  // The comparison candles come last in a load, so their arrival means that both requests are
  // done.
  ASSERT_TRUE(waitFor([&] { return !pane.store().comparisonCandles().empty(); }));
  auto *studies = child<QPushButton>(&pane, "pane_studies");
  ASSERT_TRUE(studies->isEnabled());
  studies->click();
  auto *sheet = child<QDialog>(&pane, "pane_study_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->size(), QSize(900, 650));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  ASSERT_EQ(sheetStore, &pane.store());
  EXPECT_EQ(pane.store().selectedStudies(), config.studies) << "the sheet opens on the pane's studies";

  const std::size_t drawn = pane.studySeries().size();
  ChartStudyConfig ema = sma;
  ema.id = "ema";
  ema.kind = ChartStudyKind::ema;
  // Stands for a choice made in the sheet. It changes the store's selection only; the
  // configuration and the drawn series wait for the sheet to close.
  pane.store().selectedStudies.set({sma, ema});
  EXPECT_EQ(config.studies.size(), 1u);
  EXPECT_EQ(pane.studySeries().size(), drawn) << "the chart keeps the old studies while the sheet is open";

  // Even reject hands the selection over, so closing the dialog with Escape keeps the changes.
  sheet->reject();
  EXPECT_EQ(config.studies, (std::vector<ChartStudyConfig>{sma, ema}));
  EXPECT_GT(pane.studySeries().size(), drawn);
}

TEST(MarketWorkspacePane, WithoutAStudyLibraryTheButtonIsOff) {
  WorkspaceRig rig;
  PaneHarness pane(rig, false);
  // The rig's services carry no study library of their own; the test above has to add one before
  // the button works.
  EXPECT_FALSE(child<QPushButton>(pane.pane.get(), "pane_studies")->isEnabled());
}

} // namespace
} // namespace lv::testing
