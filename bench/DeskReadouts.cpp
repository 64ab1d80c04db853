// The research desk's read-outs offscreen over 500 recommendations of 20 evidence items: one store
// change and the read-outs' refresh, next to a plain loop computing the same three evidence counts
// over the same items in the same iteration.
#include "app/research/DeskReadouts.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include "core/foundation/Text.hpp"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Times DeskReadouts::refresh() after a single store write, with a hand-written count of the
// evidence as the yardstick in the same iteration. Both benchmarks share one page, built on first
// use, whose store holds the generated recommendations; they write to that store, refresh, and
// take the number of changed panels that refresh() returns. That number is also the check: a run
// whose refreshes change an unexpected number of panels is marked as failed. The page holds
// widgets, so main hands the runner a callback that drops it.
lv::Recommendation readoutBenchRecommendation(int index) {
  lv::Recommendation made;
  made.ticker = "T" + std::to_string(index);
  made.id = "readout-" + made.ticker;
  made.action = index % 3 == 0 ? lv::RecommendationAction::buy : index % 3 == 1 ? lv::RecommendationAction::sell
                                                                                 : lv::RecommendationAction::hold;
  made.confidence = 40 + index % 50;
  made.reasoning = "Closes held above the 50-day average.";
  // Of the 20 items, item 7 alone is degraded and items 0, 4, 8, 12 and 16 are primary, so 500
  // recommendations give a total of 10,000, with 500 degraded and 2,500 primary.
  for (int item = 0; item < 20; ++item) {
    lv::EvidenceItem evidence;
    evidence.id = made.id + "-evidence-" + std::to_string(item);
    evidence.title = "Daily close observation " + std::to_string(item);
    evidence.source = item % 4 == 0 ? "SEC EDGAR" : "Chart provider";
    evidence.url = "https://www.example" + std::to_string(item % 3) + ".com/quotes/" + made.ticker;
    evidence.snippet = "The close of the session was recorded with its volume.";
    evidence.capturedAt = "2025-08-25T20:00:00Z";
    evidence.provenanceStatus = item == 7 ? "Degraded capture" : "captured";
    evidence.sourceType = item % 4 == 0 ? "Primary" : "supporting";
    evidence.extractionConfidence = 0.4 + 0.02 * item;
    made.evidence.push_back(std::move(evidence));
  }
  return made;
}

struct ReadoutBenchCounts {
  std::size_t total = 0;
  std::size_t degraded = 0;
  std::size_t primary = 0;
};

// The peer: the same three counts by the same rules, written out over the store's list.
ReadoutBenchCounts plainEvidenceCounts(const std::vector<lv::Recommendation> &recommendations) {
  ReadoutBenchCounts counts;
  for (const lv::Recommendation &recommendation : recommendations)
    for (const lv::EvidenceItem &item : recommendation.evidence) {
      ++counts.total;
      // An item counts once however many of the three signs it shows. The status is lower-cased
      // and searched, not compared, so "Degraded capture" matches.
      if (!item.warningCode.empty() || !item.warningMessage.empty() ||
          lv::lowerCased(item.provenanceStatus).find("degraded") != std::string::npos)
        ++counts.degraded;
      if (lv::lowerCased(item.sourceType) == "primary")
        ++counts.primary;
    }
  return counts;
}

struct ReadoutBenchPage {
  // rig must stay declared before coordinator, whose initializer calls rig.make().
  lv::testing::CoordinatorRig rig;
  std::unique_ptr<lv::AppCoordinator> coordinator = rig.make(false);
  std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
  lv::DeskReadouts *readouts = nullptr;

  ReadoutBenchPage() {
    std::vector<lv::Recommendation> run;
    for (int index = 0; index < 500; ++index)
      run.push_back(readoutBenchRecommendation(index));
    coordinator->researchStore.recommendations.set(std::move(run));
    // holder is the parent and deletes the read-outs, so this raw pointer only borrows them.
    readouts = new lv::DeskReadouts(*coordinator, holder.get());
    // Takes in the 500 recommendations before any timing, so a timed refresh meets just the change
    // of its own iteration.
    readouts->refresh();
  }
  // The read-outs go with holder, ahead of the coordinator they were given by reference.
  ~ReadoutBenchPage() {
    holder.reset();
    coordinator.reset();
  }
};

std::unique_ptr<ReadoutBenchPage> readoutPage; // made and dropped while the application object lives

ReadoutBenchPage &readoutBenchPage() {
  if (!readoutPage)
    readoutPage = std::make_unique<ReadoutBenchPage>();
  return *readoutPage;
}

// A status-line write: no figure changes, so no panel may change.
void BM_RefreshAfterStatusLine(benchmark::State &state) {
  ReadoutBenchPage &page = readoutBenchPage();
  lv::ResearchStore &research = page.coordinator->researchStore;
  int turn = 0;
  int changed = 0;
  lv::bench::sideBySide(
      state,
      [&] {
        // The text differs from the previous one at each call, 49 being followed by 0, so the
        // write really changes the line.
        research.statusLine.set("Measuring " + std::to_string(turn++ % 50));
        const int panels = page.readouts->refresh();
        changed += panels;
        return panels;
      },
      [&] { return plainEvidenceCounts(research.recommendations()).total; });
  state.counters["panels_changed"] = changed;
  if (changed != 0)
    state.SkipWithError("a panel changed though no figure did");
}

// One evidence item past the ledger's six recommendations turns degraded and back: the trust and
// quick-view strips change (two panels), nothing else.
void BM_RefreshAfterOneEvidenceChange(benchmark::State &state) {
  ReadoutBenchPage &page = readoutBenchPage();
  lv::ResearchStore &research = page.coordinator->researchStore;
  bool warned = false;
  int wrong = 0;
  lv::bench::sideBySide(
      state,
      [&] {
        warned = !warned;
        // Item 3 starts as "captured" with no warning, so setting the code lifts the degraded
        // count from 500 to 501 and clearing it brings back 500.
        research.recommendations.modify([&](auto &all) { all[250].evidence[3].warningCode = warned ? "stale" : ""; });
        const int panels = page.readouts->refresh();
        // Counts wrong turns and not a sum of panels, so that a refresh changing three cannot be
        // balanced by one changing a single panel.
        wrong += panels == 2 ? 0 : 1;
        return panels;
      },
      [&] { return plainEvidenceCounts(research.recommendations()).degraded; });
  if (wrong != 0)
    state.SkipWithError("a change of the evidence counts changed other than the two strips");
}

BENCHMARK(BM_RefreshAfterStatusLine)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_RefreshAfterOneEvidenceChange)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char **argv) {
  return lv::bench::runScreenBenchmarks(argc, argv, [] {
    readoutPage.reset();
  });
}
