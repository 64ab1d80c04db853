// The evidence drawer offscreen: from building it for a recommendation of 1,000 evidence items to
// its first paint, next to one of 3 items in the same iterations.
#include "app/research/EvidenceDrawerView.hpp"
#include "bench/ScreenBenchMain.hpp"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures how long an evidence drawer takes from construction to its first paint, and whether
// that time grows with the number of evidence items. Each iteration opens a sheet for a long
// recommendation and then one for a short one; openDrawer() builds the sheet, lets settleDrawer()
// deliver the events, reads the clock and tears everything down again. The long opening alone is
// the benchmark's reported time, while the short one appears in the counters and in their ratio.
lv::Recommendation drawerBenchRecommendation(int evidenceItems) {
  lv::Recommendation made;
  made.id = "bench-AAPL";
  made.ticker = "AAPL";
  made.action = lv::RecommendationAction::buy;
  made.confidence = 72;
  made.reasoning = "Closes held above the 50-day average through the last twenty sessions.";
  made.catalyst = "Quarterly report and guidance revision expected within two weeks.";
  made.currentPrice = 228.375;
  made.scoreDelta = 1.25;
  made.marketTag = "trend-up";
  for (int item = 0; item < evidenceItems; ++item) {
    lv::EvidenceItem evidence;
    evidence.id = "evidence-" + std::to_string(item);
    evidence.title = "Daily close observation " + std::to_string(item);
    evidence.source = item % 4 == 0 ? "Volume Monitor" : "Chart provider";
    evidence.url = "https://www.example" + std::to_string(item % 3) + ".com/quotes/AAPL/" + std::to_string(item);
    evidence.snippet = "The close of the session was recorded with its volume and the provider's timestamp.";
    evidence.capturedAt = "2025-08-25T20:00:00Z";
    // The marks recur at different steps, so they combine in many ways. The 3-item drawer has no
    // degraded item, as the first is item 3; the 1,000-item one has 143.
    evidence.provenanceStatus = item % 7 == 3 ? "degraded" : "captured";
    evidence.sourceType = item % 5 == 0 ? "primary" : "supporting";
    evidence.extractionConfidence = 0.8;
    evidence.captureArtifactURL = item % 2 == 0 ? "https://captures.example.com/" + std::to_string(item) : "";
    made.evidence.push_back(std::move(evidence));
  }
  return made;
}

// Delivers the posted layout requests, the grid's queued card making and the paint they cause.
void settleDrawer() {
  // Handling one event may post another, so a single pass could stop short of the paint.
  for (int turn = 0; turn < 4; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

struct DrawerOpening {
  double ms = 0;
  std::size_t cards = 0;
};

// A sheet as the desk makes it, holding a fresh drawer, from construction to its first paint.
DrawerOpening openDrawer(const lv::Recommendation &recommendation) {
  QElapsedTimer timer;
  timer.start();
  auto sheet = std::make_unique<QDialog>();
  auto *column = new QVBoxLayout(sheet.get());
  column->setContentsMargins(0, 0, 0, 0);
  // The sheet owns the drawer, so this pointer is dead once the sheet is reset.
  auto *drawer = new lv::EvidenceDrawerView(recommendation, sheet.get());
  column->addWidget(drawer);
  sheet->resize(860, 620);
  sheet->show();
  settleDrawer();
  // Read before the teardown, which therefore stays out of the time. Braces evaluate from left to
  // right, so the clock is read before the card count is asked for.
  DrawerOpening opening{static_cast<double>(timer.nsecsElapsed()) / 1e6, drawer->builtCardCount()};
  sheet.reset();
  // processEvents() does not deliver deferred deletions here, so they are sent by name; otherwise
  // leftovers of this opening would pile up across the iterations.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return opening;
}

void BM_DrawerOpenToFirstPaint(benchmark::State &state) {
  const lv::Recommendation large = drawerBenchRecommendation(1000);
  const lv::Recommendation small = drawerBenchRecommendation(3);
  openDrawer(large); // the first opening loads fonts and icons for both
  double largeMs = 0;
  double smallMs = 0;
  double worstMs = 0;
  std::size_t cards = 0;
  for (auto _ : state) {
    const DrawerOpening big = openDrawer(large);
    const DrawerOpening few = openDrawer(small);
    // Manual time is given in seconds, so 12 ms goes in as 0.012.
    state.SetIterationTime(big.ms / 1000);
    largeMs += big.ms;
    smallMs += few.ms;
    worstMs = std::max(worstMs, big.ms);
    cards = big.cards;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["large_ms"] = largeMs / iterations;
  state.counters["small_ms"] = smallMs / iterations;
  // The quotient of the sums equals that of the means, as both sides ran equally often. A value
  // near 1 means that the item count hardly matters.
  state.counters["ratio"] = largeMs / smallMs;
  state.counters["worst_ms"] = worstMs;
  state.counters["frame_ms"] = 1000.0 / 60.0;
  // Taken from the last long opening; compared with 1,000 it tells how many cards existed by the
  // first paint.
  state.counters["cards_made"] = static_cast<double>(cards);
}

// UseManualTime() relies on the loop calling SetIterationTime() in each iteration.
BENCHMARK(BM_DrawerOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
