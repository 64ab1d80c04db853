// The research desk offscreen: publishing a run of 500 recommendations (10 evidence items each) to
// its first paint, next to a run of 5 on a second desk in the same iterations, and one status-line
// change on the large desk.
#include "app/research/RecommendationFeed.hpp"
#include "app/research/ResearchDeskView.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/support/LayoutRequestCounter.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures how long a research desk takes to show newly published recommendations, and checks that
// a status-line change leaves its panels and first card in place. Generated recommendations go
// into a page's research store, and the page then runs the event loop until the view has been laid
// out and painted. Both benchmarks share two global pages, made on first use. Those pages hold
// widgets, so main passes a callback that drops them.
lv::Recommendation deskBenchRecommendation(int index, int evidenceItems) {
  lv::Recommendation made;
  made.ticker = "T" + std::to_string(index);
  made.id = "bench-" + made.ticker;
  made.action = index % 3 == 0 ? lv::RecommendationAction::buy : lv::RecommendationAction::hold;
  made.confidence = 40 + index % 50;
  made.reasoning = "Closes held above the 50-day average through the last " + std::to_string(10 + index % 20) + " sessions.";
  made.catalyst = "Quarterly report and guidance revision expected within two weeks.";
  made.quantity = 10 + index % 7;
  made.currentPrice = 100.0 + index;
  made.scoreDelta = (index % 11) - 5.0;
  // A repeating seven-step ramp from 3 below to 3 above the base price, so the line is never flat.
  for (int point = 0; point < 30; ++point)
    made.sparkline.push_back(100.0 + index + (point % 7) - 3);
  for (int item = 0; item < evidenceItems; ++item) {
    lv::EvidenceItem evidence;
    evidence.id = made.id + "-evidence-" + std::to_string(item);
    evidence.title = "Daily close observation " + std::to_string(item);
    evidence.source = item % 4 == 0 ? "Volume Monitor" : "Chart provider";
    evidence.url = "https://www.example" + std::to_string(item % 3) + ".com/quotes/" + made.ticker;
    evidence.snippet = "The close of the session was recorded with its volume and the provider's timestamp.";
    evidence.capturedAt = "2025-08-25T20:00:00Z";
    // With ten evidence items, exactly one, the eighth, is degraded.
    evidence.provenanceStatus = item == 7 ? "degraded" : "captured";
    evidence.extractionConfidence = 0.8;
    made.evidence.push_back(std::move(evidence));
  }
  made.priceChange24h = (index % 9) - 4.0;
  made.volatility30d = 20 + index % 30;
  made.marketTag = index % 2 == 0 ? "trend-up" : "range-bound";
  return made;
}

// firstIndex shifts the tickers and ids. The reset run starts at 9000, so its T9000 never matches
// a ticker of the measured runs, which end at T499.
std::vector<lv::Recommendation> deskBenchRun(int count, int evidenceItems, int firstIndex) {
  std::vector<lv::Recommendation> run;
  for (int index = 0; index < count; ++index)
    run.push_back(deskBenchRecommendation(firstIndex + index, evidenceItems));
  return run;
}

using lv::testing::PaintCounter;

// One desk on its own coordinator, scrolled so that the feed's top is at the top of the view.
struct DeskBenchPage {
  // Declared before coordinator because that member's initializer calls rig.make. Members are
  // destroyed in reverse order, so the rig also outlives the coordinator.
  lv::testing::CoordinatorRig rig;
  std::unique_ptr<lv::AppCoordinator> coordinator = rig.make(false);
  std::unique_ptr<lv::ResearchDeskView> desk;
  std::vector<lv::Recommendation> run;
  // A single recommendation published between measurements, so that each measured publish replaces
  // different content.
  std::vector<lv::Recommendation> reset = deskBenchRun(1, 10, 9000);
  PaintCounter viewPaints;

  explicit DeskBenchPage(int count) : run(deskBenchRun(count, 10, 0)) {
    desk = std::make_unique<lv::ResearchDeskView>(*coordinator);
    desk->resize(1280, 900);
    desk->show();
    coordinator->researchStore.recommendations.set(reset);
    // The layout has to be finished before the feed's position is read below; otherwise mapTo
    // could return a stale offset.
    settle();
    QWidget *page = desk->scrollArea()->widget();
    // The feed's top in page coordinates is used directly as the scroll value, which brings it to
    // the top edge of the viewport.
    desk->scrollArea()->verticalScrollBar()->setValue(desk->feed()->mapTo(page, QPoint(0, 0)).y());
    settle();
    // Installed last, so the paints of the setup are not counted.
    desk->scrollArea()->viewport()->installEventFilter(&viewPaints);
  }
  ~DeskBenchPage() {
    // The desk was built on the coordinator, so it goes first.
    desk.reset();
    coordinator.reset();
  }

  // Delivers the posted layout requests, the feed's queued card making and the paint they cause
  // (the window's update request is painted as it is delivered).
  void settle() {
    // Handling one event can post others, such as a layout request that leads to an update, so one
    // pass is not enough.
    for (int turn = 0; turn < 4; ++turn) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }
  // Returns the milliseconds from setting the store to the end of settle, so layout, card making
  // and painting are all included.
  double publish(const std::vector<lv::Recommendation> &recommendations) {
    QElapsedTimer timer;
    timer.start();
    coordinator->researchStore.recommendations.set(recommendations);
    settle();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }
};

std::unique_ptr<DeskBenchPage> largeDesk; // made and dropped while the application object lives
std::unique_ptr<DeskBenchPage> smallDesk;

void makeDeskBenchPages() {
  // Made once and kept, because a benchmark function can be entered more than once and both
  // benchmarks use these pages.
  if (!largeDesk)
    largeDesk = std::make_unique<DeskBenchPage>(500);
  if (!smallDesk)
    smallDesk = std::make_unique<DeskBenchPage>(5);
}

void BM_PublishToFirstPaint(benchmark::State &state) {
  makeDeskBenchPages();
  double largeMs = 0;
  double smallMs = 0;
  double worstMs = 0;
  int paints = 0;
  for (auto _ : state) {
    // The reported time is the one given to SetIterationTime. Pausing keeps the two resets out of
    // the library's own CPU timing as well.
    state.PauseTiming();
    largeDesk->publish(largeDesk->reset);
    smallDesk->publish(smallDesk->reset);
    state.ResumeTiming();
    const int paintsBefore = largeDesk->viewPaints.count;
    const double large = largeDesk->publish(largeDesk->run);
    // Taken as a difference, because the filter also counts the paints caused by the reset above.
    paints += largeDesk->viewPaints.count - paintsBefore;
    const double small = smallDesk->publish(smallDesk->run);
    // SetIterationTime expects seconds. Only the large desk sets the iteration time; the small one
    // appears in the counters.
    state.SetIterationTime(large / 1000);
    largeMs += large;
    smallMs += small;
    worstMs = std::max(worstMs, large);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["large_ms"] = largeMs / iterations;
  state.counters["small_ms"] = smallMs / iterations;
  // Both totals cover the same iterations, so their quotient equals the ratio of the means.
  state.counters["ratio"] = largeMs / smallMs;
  state.counters["worst_ms"] = worstMs;
  state.counters["frame_ms"] = 1000.0 / 60.0;
  state.counters["cards_made"] = static_cast<double>(largeDesk->desk->feed()->column()->madeCardCount());
  state.counters["view_paints"] = paints / iterations;
}

void BM_StatusLineChange(benchmark::State &state) {
  makeDeskBenchPages();
  DeskBenchPage &page = *largeDesk;
  // The page may still show other content, or be newly made with only the reset run, so the 500
  // recommendations are published before the baseline is taken.
  page.publish(page.run);
  const int rebuilds = page.desk->rebuildCount();
  const lv::RecommendationCard *firstCard = page.desk->feed()->column()->cardAt(0);
  int turn = 0;
  double totalMs = 0;
  for (auto _ : state) {
    // The number cycles through 0 to 49, so two consecutive lines always differ, even at the wrap
    // from 49 to 0.
    const std::string line = "Measuring " + std::to_string(turn++ % 50) + " of 500";
    QElapsedTimer timer;
    timer.start();
    page.coordinator->researchStore.statusLine.set(line);
    page.settle();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000);
    totalMs += ms;
  }
  state.counters["mean_ms"] = totalMs / static_cast<double>(state.iterations());
  state.counters["panels_rebuilt"] = page.desk->rebuildCount() - rebuilds;
  // Comparing the card's address detects a card that was replaced even if the rebuild count stayed
  // the same. A null first card also counts as an error, since two nulls would otherwise compare
  // equal.
  if (page.desk->rebuildCount() != rebuilds || page.desk->feed()->column()->cardAt(0) != firstCard || !firstCard)
    state.SkipWithError("a status-line change rebuilt a panel or a card");
}

BENCHMARK(BM_PublishToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StatusLineChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) {
  // Drops the pages through the callback. Left to static destruction, their widgets would be
  // destroyed only after main had returned.
  return lv::bench::runScreenBenchmarks(argc, argv, [] {
    largeDesk.reset();
    smallDesk.reset();
  });
}
