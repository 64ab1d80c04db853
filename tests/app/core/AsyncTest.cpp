// The task scope: work off the GUI thread, resumption on it, cancellation of sleeps, shutdown of live tasks.
#include "app/core/Async.hpp"
#include "app/core/TimerSource.hpp"
#include "core/foundation/Clock.hpp"

#include "tests/app/core/CoordinatorRig.hpp"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <stdexcept>

namespace lv {
namespace {

using namespace lv::testing;

// Drives coroutines through a task scope whose clock and timers are moved by hand, so a sleep of
// an hour costs no real time. A test spawns a coroutine that writes what it sees through a
// pointer, turns the event loop with runUntil or drainEvents, then compares that record with the
// expected one. The order of the members matters: timers is built from clock and tasks from
// context and timers, and destruction runs the other way round.
struct Scope {
  QObject context;
  ManualClock clock;
  ManualTimerSource timers{clock};
  TaskScope tasks{context, timers};
};

// Leaves one entry from inside the work and one from after the await, so the order of the vector
// tells which thread ran which half. The entries need no lock, as the second is written only once
// the awaited work has returned.
Async<int> offThreadSum(TaskScope &tasks, std::vector<std::string> *threads) {
  const auto work = [threads] {
    threads->push_back(QThread::currentThread() == qApp->thread() ? "gui" : "worker");
    return 40;
  };
  const int first = co_await tasks.background(work);
  threads->push_back(QThread::currentThread() == qApp->thread() ? "gui" : "worker");
  co_return first + 2;
}

// Wraps a task with a value as one without, the form the tests hand to spawn; out stays empty
// until the inner task has returned.
Async<void> record(Async<int> task, std::optional<int> *out) { *out = co_await std::move(task); }

TEST(TaskScope, WorkRunsOffTheGuiThreadAndTheTaskResumesOnIt) {
  Scope scope;
  std::vector<std::string> threads;
  std::optional<int> result;
  scope.tasks.spawn(record(offThreadSum(scope.tasks, &threads), &result));
  EXPECT_FALSE(result) << "a spawned task starts on a later turn of the event loop";
  ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, 42);
  EXPECT_EQ(threads, (std::vector<std::string>{"worker", "gui"}));
}

Async<void> failing(TaskScope &tasks, std::string *caught) {
  // The return type is spelled out because a lambda that only throws would be deduced as void.
  const auto work = []() -> int { throw std::runtime_error("disk unreadable"); };
  try {
    co_await tasks.background(work);
  } catch (const std::runtime_error &error) {
    *caught = error.what();
  }
}

TEST(TaskScope, WhatTheWorkThrowsReachesTheTask) {
  Scope scope;
  std::string caught;
  const TaskHandle handle = scope.tasks.spawn(failing(scope.tasks, &caught));
  ASSERT_TRUE(runUntil([&] { return !handle.isActive(); }));
  EXPECT_EQ(caught, "disk unreadable");
}

// A cancelled sleep returns instead of throwing, so the coroutine goes on and has to ask
// isCancelled why it woke.
Async<void> sleeper(TaskScope &tasks, std::vector<std::string> *log) {
  co_await tasks.sleep(std::chrono::seconds(60));
  log->push_back(tasks.isCancelled() ? "woke cancelled" : "woke on time");
}

TEST(TaskScope, CancellingEndsASleepEarlyAndOnTimeOtherwise) {
  struct Case {
    const char *description;
    bool cancel;
    double advance;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"left alone, before its time", false, 59, {}},
      {"left alone, at its time", false, 60, {"woke on time"}},
      {"cancelled", true, 0, {"woke cancelled"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Scope scope;
    std::vector<std::string> log;
    TaskHandle handle = scope.tasks.spawn(sleeper(scope.tasks, &log));
    // Lets the task reach its sleep before the time moves; the sixty seconds count from here, so
    // 59 leaves it asleep and 60 wakes it.
    drainEvents();
    if (c.cancel)
      handle.cancel();
    scope.timers.advance(std::chrono::duration<double>(c.advance));
    drainEvents();
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(handle.isActive(), c.log.empty());
    EXPECT_EQ(handle.isCancelled(), c.cancel);
  }
}

// As a local of a coroutine it lives in the frame, so its destructor records when the frame goes.
struct Witness {
  std::vector<std::string> *log;
  ~Witness() { log->push_back("frame destroyed"); }
};

Async<void> holdsAWitness(TaskScope &tasks, std::vector<std::string> *log) {
  Witness witness{log};
  co_await tasks.sleep(std::chrono::hours(1));
  log->push_back("resumed");
}

TEST(TaskScope, ShutdownDestroysSuspendedTasksWithoutResumingThem) {
  // Declared before the scope because the witness still writes to it while the scope is being shut
  // down.
  std::vector<std::string> log;
  auto scope = std::make_unique<Scope>();
  const TaskHandle handle = scope->tasks.spawn(holdsAWitness(scope->tasks, &log));
  drainEvents();
  scope->tasks.shutdown();
  EXPECT_EQ(log, (std::vector<std::string>{"frame destroyed"}));
  EXPECT_FALSE(handle.isActive());
  scope->timers.advance(std::chrono::hours(2));
  drainEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"frame destroyed"})) << "a late timer finds the task gone";
  EXPECT_EQ(scope->tasks.activeCount(), 0u);
}

} // namespace
} // namespace lv
