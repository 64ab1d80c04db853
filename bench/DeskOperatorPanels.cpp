// The research desk's allocation field offscreen: one keystroke, from the key event until the desk's
// re-read of the stores, the draft's write and the field's paint have been delivered, with the draft
// kept in a defaults file written behind the GUI thread, in a defaults file waited for on every
// keystroke (as every write was before it moved behind), and in memory, side by side in one run.
#include "app/backtest/BacktestChartView.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/research/DeskBacktestPanel.hpp"
#include "app/research/ResearchDeskView.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

lv::BacktestSummary benchSummary() {
  lv::BacktestSummary summary = lv::defaultBacktestSummary();
  summary.strategyName = "Momentum";
  for (int day = 0; day < 250; ++day) {
    lv::BacktestPoint point;
    point.date = "2024-" + std::string(day / 28 + 1 < 10 ? "0" : "") + std::to_string(day / 28 + 1) + "-" +
                 std::string(day % 28 + 1 < 10 ? "0" : "") + std::to_string(day % 28 + 1);
    point.equity = 100000 + 40.0 * day + (day % 9) * 120.0;
    point.benchmarkEquity = 100000 + 30.0 * day;
    summary.points.push_back(point);
  }
  return summary;
}

enum class DraftKeeping { writtenBehind, waitedFor, inMemory };

// One desk on its own coordinator, scrolled to the backtest panel.
struct KeystrokeDesk {
  lv::testing::CoordinatorRig rig;
  std::unique_ptr<lv::AppCoordinator> coordinator;
  std::unique_ptr<lv::ResearchDeskView> desk;
  QLineEdit *edit = nullptr;
  DraftKeeping keeping;

  explicit KeystrokeDesk(DraftKeeping given) : keeping(given) {
    if (keeping != DraftKeeping::inMemory)
      rig.defaults = std::make_shared<lv::UserDefaults>(rig.folder.path / "defaults.json");
    coordinator = rig.make(false);
    coordinator->researchStore.lastBacktest.set(benchSummary());
    desk = std::make_unique<lv::ResearchDeskView>(*coordinator);
    desk->resize(1280, 900);
    desk->show();
    settle();
    QWidget *page = desk->scrollArea()->widget();
    desk->scrollArea()->verticalScrollBar()->setValue(desk->backtestPanel()->mapTo(page, QPoint(0, 0)).y());
    settle();
    edit = desk->backtestPanel()->allocationField()->lineEdit();
  }
  void focus() {
    QApplication::setActiveWindow(desk.get());
    edit->setFocus(Qt::OtherFocusReason);
    settle();
  }
  ~KeystrokeDesk() {
    desk.reset();
    coordinator.reset();
  }

  void settle() {
    for (int turn = 0; turn < 4; ++turn) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }
  double type(QChar character) {
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(edit, &press);
    QCoreApplication::sendEvent(edit, &release);
    settle();
    if (keeping == DraftKeeping::waitedFor)
      rig.defaults->flush();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
  }
};

std::unique_ptr<KeystrokeDesk> fileDesk; // made and dropped while the application object lives
std::unique_ptr<KeystrokeDesk> waitedDesk;
std::unique_ptr<KeystrokeDesk> memoryDesk;

void makeKeystrokeDesks() {
  if (!fileDesk)
    fileDesk = std::make_unique<KeystrokeDesk>(DraftKeeping::writtenBehind);
  if (!waitedDesk)
    waitedDesk = std::make_unique<KeystrokeDesk>(DraftKeeping::waitedFor);
  if (!memoryDesk)
    memoryDesk = std::make_unique<KeystrokeDesk>(DraftKeeping::inMemory);
  // One active window at a time: the desk with the file is the one typed in as a user would.
  fileDesk->focus();
}

// Each iteration types the same character into the three desks; a 15-character allocation is typed over
// and over, the field cleared between rounds outside the timing.
void BM_AllocationKeystroke(benchmark::State &state) {
  makeKeystrokeDesks();
  const QString allocation = QStringLiteral("AAPL=80, BND=20");
  const int rebuilds = fileDesk->desk->rebuildCount();
  const lv::BacktestChartView *chart = fileDesk->desk->backtestPanel()->chartView();
  int typed = 0;
  double fileMs = 0;
  double waitedMs = 0;
  double memoryMs = 0;
  double worstMs = 0;
  double worstWaitedMs = 0;
  for (auto _ : state) {
    if (typed % allocation.size() == 0) {
      state.PauseTiming();
      fileDesk->edit->clear();
      waitedDesk->edit->clear();
      memoryDesk->edit->clear();
      fileDesk->settle();
      state.ResumeTiming();
    }
    const QChar character = allocation.at(typed++ % allocation.size());
    const double onDisk = fileDesk->type(character);
    const double waited = waitedDesk->type(character);
    const double inMemory = memoryDesk->type(character);
    state.SetIterationTime(onDisk / 1000);
    fileMs += onDisk;
    waitedMs += waited;
    memoryMs += inMemory;
    worstMs = std::max(worstMs, onDisk);
    worstWaitedMs = std::max(worstWaitedMs, waited);
  }
  // The draft's write alone, as each keystroke makes it, on the three sides.
  const auto writeMs = [](KeystrokeDesk &desk) {
    constexpr int kWrites = 50;
    QElapsedTimer timer;
    timer.start();
    for (int write = 0; write < kWrites; ++write) {
      desk.coordinator->researchStore.persistDraftNow();
      if (desk.keeping == DraftKeeping::waitedFor)
        desk.rig.defaults->flush();
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / kWrites;
  };
  state.counters["draft_write_file_ms"] = writeMs(*fileDesk);
  state.counters["draft_write_waited_ms"] = writeMs(*waitedDesk);
  state.counters["draft_write_memory_ms"] = writeMs(*memoryDesk);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["file_ms"] = fileMs / iterations;
  state.counters["waited_ms"] = waitedMs / iterations;
  state.counters["memory_ms"] = memoryMs / iterations;
  state.counters["worst_file_ms"] = worstMs;
  state.counters["worst_waited_ms"] = worstWaitedMs;
  state.counters["frame_ms"] = 1000.0 / 60.0;
  state.counters["panels_rebuilt"] = fileDesk->desk->rebuildCount() - rebuilds;
  if (!chart || fileDesk->desk->backtestPanel()->chartView() != chart)
    state.SkipWithError("the backtest chart was not made or was replaced");
  if (!fileDesk->edit->hasFocus())
    state.SkipWithError("the allocation field lost focus");
  const std::string stored = fileDesk->coordinator->backtestAllocationInput();
  fileDesk->rig.defaults->flush();
  if (lv::UserDefaults(fileDesk->rig.folder.path / "defaults.json").textValue("draft.backtestAllocation") != stored)
    state.SkipWithError("the defaults file does not hold the typed allocation");
}

BENCHMARK(BM_AllocationKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char **argv) {
  return lv::bench::runScreenBenchmarks(argc, argv, [] {
    fileDesk.reset();
    waitedDesk.reset();
    memoryDesk.reset();
  });
}
