// A coordinator on fakes for the strategy operations: a real workspace file and run archive in a scratch
// folder, chart answers per ticker, and a hand-driven clock set just after the answers' last bar.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/AppCoordinatorStrategy.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::testing {

// The first bar of every hand-made series: 2025-01-01T14:30:00Z.
inline constexpr std::int64_t kSeriesStart = 1735741800;
inline constexpr std::int64_t kDay = 86400;

inline std::string seriesDate(std::size_t index) {
  return formatDayGMT(dateFromUnixSeconds(static_cast<double>(kSeriesStart + kDay * static_cast<std::int64_t>(index))));
}

// One bar per calendar day from kSeriesStart. A close of 0 marks a bar the backtest skips while its
// adjusted close (the previous close) still counts as a session for the walk-forward validation.
inline std::string dailyChartAnswer(const std::vector<double> &closes) {
  Json timestamps = Json::array();
  Json prices = Json::array();
  Json adjusted = Json::array();
  Json volumes = Json::array();
  double last = 100;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    timestamps.push_back(kSeriesStart + kDay * static_cast<std::int64_t>(i));
    prices.push_back(closes[i]);
    if (closes[i] > 0)
      last = closes[i];
    adjusted.push_back(last);
    volumes.push_back(1000);
  }
  Json quote = {{"open", prices}, {"high", prices}, {"low", prices}, {"close", prices}, {"volume", volumes}};
  Json result = {{"meta", {{"currency", "USD"}, {"dataGranularity", "1d"}}},
                 {"timestamp", timestamps},
                 {"indicators", {{"quote", Json::array({quote})}, {"adjclose", Json::array({{{"adjclose", adjusted}}})}}}};
  return Json{{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}}.dump();
}

// Closes that rise 3 % and fall 2 % by turns, from 100; bars whose index is in `skipped` get a close of 0
// and do not take a turn.
inline std::vector<double> alternatingCloses(std::size_t count, const std::vector<std::size_t> &skipped = {}) {
  std::vector<double> closes;
  double price = 100;
  bool up = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::find(skipped.begin(), skipped.end(), i) != skipped.end()) {
      closes.push_back(0);
      continue;
    }
    closes.push_back(price);
    price *= up ? 1.03 : 0.98;
    up = !up;
  }
  return closes;
}

struct StrategyRig {
  CoordinatorRig base;
  std::filesystem::path workspaceFile = base.folder.path / "support/workspace.json";
  std::shared_ptr<NativeWorkspaceStore> workspace =
      std::make_shared<NativeWorkspaceStore>(workspaceFile, base.folder.path / "no-legacy.sqlite3", *base.clock);
  std::shared_ptr<NativeStrategyRunStore> runs = std::make_shared<NativeStrategyRunStore>(base.folder.path / "runs");
  std::unique_ptr<AppCoordinator> coordinator;

  // Not started: the strategy operations need no start-up, and no candle request is made behind the
  // tests' backs. `now` is the wall time the backtests see.
  explicit StrategyRig(std::int64_t now = kSeriesStart + 130 * kDay) {
    base.clock->setWall(dateFromUnixSeconds(static_cast<double>(now)));
    AppDependencies deps = base.dependencies();
    deps.workspace = workspace;
    deps.strategyRuns = runs;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
  }

  AppCoordinator &app() { return *coordinator; }
  ResearchStore &research() { return coordinator->researchStore; }

  void routeChart(const std::string &ticker, std::string body, int status = 200) {
    base.http->route(std::string(kChartPath) + ticker + "?", status, std::move(body));
  }
  std::size_t chartRequests() const { return base.chartRequests(); }

  // Runs one operation to its end.
  void run(Async<void> operation) {
    const TaskHandle handle = coordinator->tasks().spawn(std::move(operation));
    EXPECT_TRUE(runUntil([&] { return !handle.isActive(); }));
  }

  void settle() {
    for (int round = 0; round < 10; ++round)
      drainEvents();
  }

  // Moves the hand-driven clock (and every sleep on it) forward, then lets the woken work finish.
  void advance(std::chrono::milliseconds by) {
    settle(); // tasks spawned just now start their sleeps before the clock moves
    base.timers->advance(by);
    settle();
  }

  std::optional<ToastState> toast() const { return coordinator->toast(); }
};

} // namespace lv::testing
