// The alert center's answer to a new snapshot: 200 rules and 500 journaled triggers re-laid and painted offscreen.
#include "app/alerts/AlertCenterView.hpp"
#include "app/alerts/AlertCenterRows.hpp"
#include "app/kit/KitImages.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using lv::AlertCenterSnapshot;

// Two snapshots that differ in every row: statuses, checks, values and delivery texts.
AlertCenterSnapshot benchSnapshot(bool flipped) {
  AlertCenterSnapshot snapshot;
  for (int i = 0; i < 200; ++i) {
    lv::PriceAlert rule;
    rule.id = "alert-" + std::to_string(i);
    rule.ticker = "T" + std::to_string(i % 57);
    rule.condition = i % 2 ? "above" : "below";
    rule.metric = i % 3 == 0 ? "rsi" : (i % 3 == 1 ? "volume" : "price");
    rule.interval = "1d";
    rule.targetPrice = 30 + i + (flipped ? 0.5 : 0);
    rule.status = (i % 4 == 0) != flipped ? "triggered" : "active";
    rule.note = i % 5 == 0 ? "Level from the weekly chart, watch the close" : "";
    rule.createdAt = "2026-03-02T14:35:00Z";
    snapshot.alerts.push_back(rule);
    lv::AlertCheckRecord check{"2026-03-02T14:40:00Z", 31.0 + i, "2026-03-02T14:35:00Z", "Yahoo Finance direct 5m close",
                               std::nullopt};
    if ((i % 7 == 0) != flipped)
      check.error = "No recent market observation: T returned no intraday bar.";
    snapshot.checks[rule.id] = check;
  }
  for (int i = 0; i < 500; ++i)
    snapshot.events.push_back({"fire-" + std::to_string(i), "alert-" + std::to_string(i % 200), "T" + std::to_string(i % 57),
                               "price", "above", 100.0 + i, 101.0 + i + (flipped ? 1 : 0), "2026-03-02T14:35:00Z",
                               "2026-03-02T14:40:00Z", "Yahoo Finance direct 5m close",
                               flipped ? "delivered"
                                       : "accepted by the desktop notification service; visible presentation not verified"});
  return snapshot;
}

void BM_AlertCenterSnapshotChange(benchmark::State &state) {
  lv::ensureKitResources();
  lv::testing::CoordinatorRig rig;
  std::unique_ptr<lv::AppCoordinator> coordinator = rig.make(false);
  lv::AlertCenterView view(*coordinator);
  view.resize(1280, 900);
  view.show();
  // Showing the center loads the alerts of the (empty) store; that load must land before the bench
  // snapshots, or it replaces one of them mid-run and the next change rebuilds every row.
  while (coordinator->tasks().activeCount() > 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  QCoreApplication::processEvents();
  const AlertCenterSnapshot snapshots[2] = {benchSnapshot(false), benchSnapshot(true)};
  coordinator->researchStore.alertCenter.set(snapshots[1]);
  QCoreApplication::processEvents();
  (void)view.grab();
  // Every change must update the same 200 rows in place.
  const std::vector<lv::AlertRuleRow *> firstRows = view.ruleRows();

  bool flip = false;
  double worstMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    coordinator->researchStore.alertCenter.set(snapshots[flip ? 1 : 0]);
    // Layout requests and deferred deletions are posted; deliver them, then paint the whole window.
    QCoreApplication::sendPostedEvents();
    QPixmap frame = view.grab();
    benchmark::DoNotOptimize(frame);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    worstMs = std::max(worstMs, ms);
    state.SetIterationTime(ms / 1000);
    flip = !flip;
  }
  if (view.ruleRows() != firstRows || firstRows.size() != 200)
    state.SkipWithError("a snapshot change rebuilt the rule rows");
  state.counters["worst_ms"] = worstMs;
  state.counters["budget_ms"] = 1000.0 / 60.0 * 2;
}
BENCHMARK(BM_AlertCenterSnapshotChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
