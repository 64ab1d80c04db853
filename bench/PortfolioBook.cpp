// The portfolio page offscreen over a 200-holding book: a sort change and a snapshot replacement,
// each re-laid out and painted in the holdings book and the allocation panel.
#include "app/portfolio/PortfolioBookPanels.hpp"
#include "app/portfolio/PortfolioHoldingsBook.hpp"
#include "app/portfolio/PortfolioScreenModel.hpp"
#include "app/portfolio/PortfolioView.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr int kBookHoldings = 200;

lv::PortfolioSnapshot benchBook(int variant) {
  lv::PortfolioSnapshot snapshot;
  snapshot.dataStatus = "simulated";
  snapshot.cash = 20000 + variant;
  snapshot.profile = lv::PortfolioProfile{};
  snapshot.profile->name = "Bench";
  snapshot.profile->initialCapital = 100000;
  snapshot.updatedAt = "2025-08-25T19:55:00Z";
  double invested = 0;
  for (int i = 0; i < kBookHoldings; ++i) {
    lv::PortfolioHolding holding;
    holding.ticker = "T" + std::to_string(1000 + (i * 37 + variant) % kBookHoldings);
    holding.quantity = 10 + (i + variant) % 9;
    holding.averageCost = 50;
    holding.currentPrice = 40 + (i * 7 + variant) % 30;
    holding.marketValue = holding.quantity * holding.currentPrice;
    holding.unrealizedPnL = holding.marketValue - holding.quantity * holding.averageCost;
    holding.thesis = i % 3 == 0 ? std::string() : "Thesis for holding " + std::to_string(i);
    if (i % 4 != 0)
      holding.dayPnL = (i % 5) - 2.0;
    invested += holding.marketValue;
    snapshot.holdings.push_back(std::move(holding));
  }
  snapshot.equity = snapshot.cash + invested;
  return snapshot;
}

struct BookRig {
  lv::testing::CoordinatorRig rig;
  std::unique_ptr<lv::AppCoordinator> coordinator;
  std::unique_ptr<lv::PortfolioView> view;

  BookRig() {
    rig.clock->setWall(*lv::parseIso8601("2025-08-25T20:00:00Z"));
    coordinator = rig.make(false);
    view = std::make_unique<lv::PortfolioView>(*coordinator);
    view->resize(1440, 900);
    view->show();
    settle();
    // After the first load of the (empty) scratch ledger.
    coordinator->portfolioStore.portfolio.set(benchBook(0));
    settle();
    // The book in view, as a user who scrolled to it sees it.
    view->ensureWidgetVisible(view->holdingsBook(), 0, 0);
    settle();
  }
  ~BookRig() {
    view.reset();
    coordinator.reset();
  }
  static void settle() {
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }
  // Lays out what the change asked for and paints the two panels (and whatever else the change
  // dirtied) in one update of the window, as the next frame would.
  void layOutAndPaint() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view->holdingsBook()->parentWidget()->update();
    view->riskPanel()->parentWidget()->update();
    // One frame: the window paints what is dirty and flushes once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
};

template <class Change> void timeChanges(benchmark::State &state, BookRig &book, Change change) {
  double totalCpu = 0;
  double changeCpu = 0;
  double worstWall = 0;
  int turn = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = lv::bench::threadCpuMilliseconds();
    change(turn++);
    changeCpu += lv::bench::threadCpuMilliseconds() - cpuStart;
    book.layOutAndPaint();
    const double cpu = lv::bench::threadCpuMilliseconds() - cpuStart;
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(wall / 1000);
    totalCpu += cpu;
    worstWall = std::max(worstWall, wall);
    BookRig::settle();
  }
  state.counters["cpu_ms"] = totalCpu / static_cast<double>(state.iterations());
  state.counters["rebuild_cpu_ms"] = changeCpu / static_cast<double>(state.iterations());
  state.counters["worst_wall_ms"] = worstWall;
  state.counters["budget_ms"] = 1000.0 / 60.0;
  state.counters["rows"] = book.view->holdingsBook()->tableModel()->rowCount();
}

void BM_PortfolioBookSortChange(benchmark::State &state) {
  BookRig book;
  timeChanges(state, book, [&book](int turn) {
    const lv::HoldingSort sort = lv::kHoldingSorts[static_cast<std::size_t>(turn + 1) % lv::kHoldingSorts.size()];
    book.view->model().edit([sort](lv::PortfolioScreenModel &m) { m.sort = sort; });
  });
}

void BM_PortfolioBookSnapshotReplacement(benchmark::State &state) {
  BookRig book;
  const lv::PortfolioSnapshot snapshots[] = {benchBook(1), benchBook(0)};
  timeChanges(state, book,
              [&](int turn) { book.coordinator->portfolioStore.portfolio.set(snapshots[turn % 2]); });
}

BENCHMARK(BM_PortfolioBookSortChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_PortfolioBookSnapshotReplacement)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
