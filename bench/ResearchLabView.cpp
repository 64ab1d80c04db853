// The research lab's decisions tab offscreen over a large notebook: a reload with the list rebuild,
// and one scroll step repainted.
#include "app/researchlab/LabLineList.hpp"
#include "app/researchlab/ResearchLabController.hpp"
#include "app/researchlab/ResearchNotebookView.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/selection/SelectionRunStore.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Times three uses of the notebook screen over a large generated archive: reloading it, opening a
// second screen on it, and scrolling it. The archive is written to a temporary file, and one
// shared page holds the store, the coordinator and the view that read it. Work is timed up to the
// finished repaint, which requires waiting for background tasks and then delivering posted events.
// The budgets are only reported as counters and do not fail a run. The shared page holds a widget,
// so main passes a callback that drops it.
constexpr int kNotebookTheses = 1000;
constexpr int kNotebookObservations = 1000;
constexpr int kNotebookTrials = 500;
constexpr double kReloadBudgetMs = 100;
// Half of a 60 Hz frame, about 8.3 ms.
constexpr double kScrollBudgetMs = 1000.0 / 60 / 2;

// Turns an index into a valid date by using 28-day months, so a year has 336 days. Index 0 is
// 2020-01-01, 335 is 2020-12-28, 336 is 2021-01-01 and 999 is 2022-12-20.
std::string notebookBenchDay(int index) {
  char day[16];
  std::snprintf(day, sizeof day, "20%02d-%02d-%02d", 20 + index / 336, 1 + (index / 28) % 12, 1 + index % 28);
  return day;
}

lv::ResearchNotebookArchive notebookBenchArchive() {
  lv::ResearchNotebookArchive archive;
  for (int index = 0; index < kNotebookTheses; ++index) {
    lv::ResearchThesis thesis;
    thesis.id = "THESIS-" + std::to_string(index);
    thesis.createdAt = notebookBenchDay(index) + "T14:05:09Z";
    thesis.question = "Does company " + std::to_string(index) + " keep its margin through the cycle?";
    thesis.mode = "selection";
    thesis.universe = {"AAA", "BBB", "CCC"};
    thesis.selectionRunID = "RUN-1";
    // Every fourth conclusion gets an extra sentence, so the entries do not all have the same text
    // length.
    thesis.conclusion = "Operating margin held above the peer median for eight quarters while revenue grew; "
                        "the filings show no one-off gains behind it." +
                        std::string(index % 4 == 0 ? " The cash conversion cycle shortened in each of the last "
                                                     "three years, which the bull case leans on heavily."
                                                   : "");
    thesis.counterEvidence = "Input costs are rising.";
    thesis.invalidation = "Two quarters of margin below the peer median.";
    thesis.action = index % 2 == 0 ? "Observe" : "Review";
    thesis.status = "documented hypothesis";
    archive.theses.push_back(std::move(thesis));
  }
  for (int index = 0; index < kNotebookObservations; ++index) {
    lv::PaperObservation observation;
    observation.id = "OBS-" + std::to_string(index);
    observation.runID = "RUN-1";
    observation.ticker = index % 2 == 0 ? "AAA" : "BBB";
    observation.observedAt = notebookBenchDay(index) + "T20:00:00Z";
    observation.entryPrice = 100 + index % 17;
    // Every third observation, starting with the first, stays without exit and benchmark prices.
    // The same test below marks it pending, so status and prices agree.
    if (index % 3 != 0) {
      observation.exitPrice = 110 + index % 13;
      observation.benchmarkEntry = 400;
      observation.benchmarkExit = 420 + index % 7;
    }
    observation.status = index % 3 == 0 ? "pending" : "measured";
    observation.detail = index % 3 == 0 ? "Horizon matures on 2026-01-01; no future return is fabricated."
                                        : "Observed price return only; dividends, fees and an investable "
                                          "portfolio were not evaluated. Benchmark: SPY. Source: chart.";
    archive.observations.push_back(std::move(observation));
  }
  lv::FactorResearchProtocol protocol;
  protocol.id = "PROTOCOL-1";
  protocol.createdAt = "2025-03-01T14:05:09Z";
  protocol.hypothesis = "Margins rank returns";
  protocol.universe = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  protocol.trainEnd = "2020-12-31";
  protocol.validationEnd = "2023-12-31";
  protocol.testEnd = "2025-12-31";
  protocol.minimumRankIC = 0.05;
  // Higher than the 500 trials generated below, so the archive stays within its protocol's limit.
  protocol.maxTrials = 1000;
  protocol.dataSource = "vendor";
  protocol.dataRightsEvidence = "licence";
  protocol.pointInTimeEvidence = "pit";
  archive.protocols.push_back(protocol);
  for (int index = 0; index < kNotebookTrials; ++index) {
    lv::FactorResearchTrial trial;
    trial.id = "TRIAL-" + std::to_string(index);
    // All trials belong to the one protocol added above.
    trial.protocolID = protocol.id;
    trial.createdAt = notebookBenchDay(index) + "T10:00:00Z";
    trial.dataHash = std::string(64, 'a');
    trial.split = "train";
    trial.rowCount = 250 + index;
    // Every fifth trial has no rank IC and is marked FAIL below, which makes 100 of the 500. The
    // others cycle through 0.00 to 0.10.
    if (index % 5 != 0)
      trial.rankIC = 0.01 * (index % 11);
    trial.status = index % 5 == 0 ? "FAIL" : "PASS";
    trial.detail = "Mean rank IC over the split's dates.";
    archive.trials.push_back(std::move(trial));
  }
  return archive;
}

// The order of the members matters. Paths are built from files, the notebook from its path and the
// coordinator from rig, so each must follow what it uses. Destruction runs in reverse: the view
// goes first, while its store and coordinator still exist, and the temporary folder goes after
// them.
struct NotebookBenchPage {
  lv::testing::CoordinatorRig rig;
  lv::testing::TempFolder files;
  std::unique_ptr<lv::AppCoordinator> coordinator = rig.make(false);
  std::filesystem::path notebookFile = files.path / "research-notebook.json";
  std::filesystem::path runFolder = files.path / "selection-runs";
  lv::ResearchNotebookStore notebook{notebookFile};
  std::unique_ptr<lv::ResearchNotebookView> view;

  NotebookBenchPage() {
    // The file has to exist before the view is made, so that the first load finds the full
    // archive.
    lv::writeFileAtomically(notebookFile, lv::SelectionHash::data(lv::toJson(notebookBenchArchive())));
    view = std::make_unique<lv::ResearchNotebookView>(*coordinator, notebook, runFolder);
    view->resize(1100, 900);
    view->show();
    settle();
  }

  // Lets the reload's task end, delivers the layout requests and paints what is in view.
  void settle() {
    // The wait comes first because the end of a task can post the layout and update events that
    // the loop below delivers.
    lv::testing::runUntil([&] { return coordinator->tasks().activeCount() == 0; });
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    // repaint paints at once instead of queuing an update, so the painting falls inside the
    // caller's timed stretch.
    view->repaint();
  }
};

std::unique_ptr<NotebookBenchPage> notebookBench; // made and dropped while the application object lives

// Builds the page on the first call and returns the same one afterwards, so the archive is
// generated and written once for all three benchmarks.
NotebookBenchPage &notebookBenchPage() {
  if (!notebookBench)
    notebookBench = std::make_unique<NotebookBenchPage>();
  return *notebookBench;
}

// The screen's reload and list rebuild against the plain peer: the two stores' loads alone.
void BM_ReloadAndRebuild(benchmark::State &state) {
  NotebookBenchPage &page = notebookBenchPage();
  lv::SelectionRunStore runs(page.runFolder);
  double worst = 0;
  lv::bench::sideBySide(
      state,
      [&] {
        // A timer of its own, used to keep the slowest single reload for the worst_wall_ms
        // counter.
        QElapsedTimer wall;
        wall.start();
        lv::ResearchLabController &lab = page.view->controller();
        lab.reload();
        // The reload finishes in a task, so stopping the clock right after reload() would miss the
        // list rebuild and the paint.
        page.settle();
        worst = std::max(worst, static_cast<double>(wall.nsecsElapsed()) / 1e6);
        return page.view->recordList()->lines().size();
      },
      [&] { return page.notebook.load().theses.size() + runs.load().size(); });
  const std::size_t lines = page.view->recordList()->lines().size();
  // Expects at least three lines per thesis and one per observation, 4,000 in all. A list that
  // stayed empty or partial would otherwise pass as a fast result.
  if (lines < static_cast<std::size_t>(kNotebookTheses * 3 + kNotebookObservations))
    state.SkipWithError("the notebook's entries are not listed");
  state.counters["record_lines"] = static_cast<double>(lines);
  state.counters["worst_wall_ms"] = worst;
  state.counters["budget_ms"] = kReloadBudgetMs;
}

// A new screen over the same notebook: its first reload, with nothing measured yet, and its paint.
void BM_OpenScreen(benchmark::State &state) {
  NotebookBenchPage &page = notebookBenchPage();
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer wall;
    wall.start();
    // The clock is already running, so construction, first load, layout and paint all count. The
    // new view shares the coordinator, store and run folder of the long-lived page.
    auto fresh = std::make_unique<lv::ResearchNotebookView>(*page.coordinator, page.notebook, page.runFolder);
    fresh->resize(1100, 900);
    fresh->show();
    // Repeats the steps of settle() by hand, because that method would repaint the shared page's
    // view and not this one.
    lv::testing::runUntil([&] { return page.coordinator->tasks().activeCount() == 0; });
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    fresh->repaint();
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    worst = std::max(worst, elapsed);
    state.SetIterationTime(elapsed / 1e3);
    state.PauseTiming();
    // Destroyed after the iteration time is set and with the library's timing paused, so closing
    // the screen is not part of the measurement.
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = worst;
}

// One scroll step of the page and the repaint of the scroll area's viewport, timed by hand.
void BM_ScrollStep(benchmark::State &state) {
  NotebookBenchPage &page = notebookBenchPage();
  QScrollBar *bar = page.view->scrollArea()->verticalScrollBar();
  QWidget *viewport = page.view->scrollArea()->viewport();
  // Starting in the middle leaves room to scroll both ways; settling afterwards keeps this first
  // jump out of the timed steps.
  bar->setValue(bar->maximum() / 2);
  page.settle();
  int direction = 1;
  double worst = 0;
  for (auto _ : state) {
    // Turns round when a move of three single steps would pass either end, since a clamped move
    // would repaint less. With a maximum of 1000 and a step of 20, a value of 950 reverses and
    // goes to 890, from where the next step down to 830 fits.
    if (bar->value() + bar->singleStep() * 3 > bar->maximum() || bar->value() - bar->singleStep() * 3 < 0)
      direction = -direction;
    QElapsedTimer wall;
    wall.start();
    bar->setValue(bar->value() + direction * bar->singleStep() * 3);
    // Painting happens inside this call, so the elapsed time covers the scroll and its repaint
    // without the event loop.
    viewport->repaint();
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    worst = std::max(worst, elapsed);
    state.SetIterationTime(elapsed / 1e3);
  }
  state.counters["worst_ms"] = worst;
  state.counters["budget_ms"] = kScrollBudgetMs;
  // The bar's maximum is the scrollable distance, that is the page's height less the height of the
  // viewport.
  state.counters["page_height"] = static_cast<double>(bar->maximum());
}

BENCHMARK(BM_ReloadAndRebuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

} // namespace

int main(int argc, char **argv) {
  // Drops the page through the callback. As a global it would otherwise be destroyed only after
  // main had returned.
  return lv::bench::runScreenBenchmarks(argc, argv, [] {
    notebookBench.reset();
  });
}
