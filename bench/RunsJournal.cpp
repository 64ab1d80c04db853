// The runs journal on 2,000 archived runs offscreen: opening to the first paint and one scroll frame,
// each side by side with a bare list view over the same run ids.
#include "app/kit/KitImages.hpp"
#include "app/runs/RunsView.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A shared rig puts synthetic runs into the coordinator's store and their ids into a string model,
// so the journal and a plain list view show the same number of rows. The opening benchmark
// creates, shows and grabs a new widget on every pass, while the scrolling one keeps both widgets
// alive and moves their scroll bars. Each hands its two sides to sideBySide as callables that
// return an int. The entry point creates the application before any benchmark runs, as widgets
// require.
constexpr int kJournalBenchRuns = 2000;

// Ids run from RUN-2026-100000 to RUN-2026-101999, all of one length. The third ticker repeats
// every 97 runs, so run 100 gets T3.
std::vector<lv::RunSummary> journalBenchRuns() {
  std::vector<lv::RunSummary> runs;
  runs.reserve(kJournalBenchRuns);
  for (int i = 0; i < kJournalBenchRuns; ++i) {
    lv::RunSummary run;
    run.runID = "RUN-2026-" + std::to_string(100000 + i);
    run.createdAt = "2026-03-02T14:35:00Z";
    run.tickers = {"AAPL", "MSFT", "T" + std::to_string(i % 97)};
    run.topActions = {"AAPL: BUY", "MSFT: HOLD", "T" + std::to_string(i % 97) + ": OBSERVATION"};
    run.alertCount = i % 4;
    runs.push_back(std::move(run));
  }
  return runs;
}

QStringList journalBenchIds(const std::vector<lv::RunSummary> &runs) {
  QStringList ids;
  for (const lv::RunSummary &run : runs)
    ids.push_back(QString::fromStdString(run.runID));
  return ids;
}

// Handling one event can post another, such as a layout request after a show, so several turns let
// such follow-ups arrive. It does not wait for new events.
void settleJournalBench() {
  for (int turn = 0; turn < 3; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Members initialize in declaration order: the coordinator needs the rig and the model needs the
// runs, so they must not be reordered.
struct JournalBenchRig {
  lv::testing::CoordinatorRig rig;
  std::unique_ptr<lv::AppCoordinator> coordinator = rig.make(false);
  std::vector<lv::RunSummary> runs = journalBenchRuns();
  QStringListModel plainModel{journalBenchIds(runs)};

  JournalBenchRig() {
    lv::ensureKitResources();
    coordinator->researchStore.runs.set(runs);
  }
};

void BM_OpenJournalToFirstPaint(benchmark::State &state) {
  JournalBenchRig bench;
  lv::bench::sideBySide(
      state,
      [&] {
        auto view = std::make_unique<lv::RunsView>(*bench.coordinator);
        view->resize(1280, 900);
        view->show();
        settleJournalBench();
        // Grabbing renders the widget into a pixmap, which forces layout and painting to finish
        // within the pass.
        return view->grab().width();
      },
      [&] {
        auto plain = std::make_unique<QListView>();
        plain->setModel(&bench.plainModel);
        // Lets the list take one row's size for all 2,000 instead of measuring each.
        plain->setUniformItemSizes(true);
        plain->resize(1280, 900);
        plain->show();
        settleJournalBench();
        return plain->grab().width();
      });
}

void BM_ScrollJournalOneFrame(benchmark::State &state) {
  JournalBenchRig bench;
  lv::RunsView view(*bench.coordinator);
  view.resize(1280, 900);
  view.show();
  settleJournalBench();
  QListView plain;
  plain.setModel(&bench.plainModel);
  plain.setUniformItemSizes(true);
  plain.resize(340, 640);
  plain.show();
  settleJournalBench();
  QScrollBar *journalBar = view.runList()->verticalScrollBar();
  QScrollBar *plainBar = plain.verticalScrollBar();
  // A maximum of 0 means every row fits, and the frames would then measure no scrolling.
  if (journalBar->maximum() <= 0)
    state.SkipWithError("the journal's run list does not scroll");
  // One wheel notch a frame, wrapping at the end of the list.
  const auto scrollOne = [](QScrollBar *bar, QWidget *viewport) {
    const int next = bar->value() + 120 > bar->maximum() ? 0 : bar->value() + 120;
    bar->setValue(next);
    // Paints at once, whereas update would queue the paint and could merge it with others.
    viewport->repaint();
    return next;
  };
  lv::bench::sideBySide(
      state, [&] { return scrollOne(journalBar, view.runList()->viewport()); },
      [&] { return scrollOne(plainBar, plain.viewport()); });
  state.counters["list_height"] = view.runList()->viewport()->height();
}

BENCHMARK(BM_OpenJournalToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScrollJournalOneFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
