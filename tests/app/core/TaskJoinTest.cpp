// Joining a task: the waiting task resumes once the joined one has ended, and goes on as itself.
#include "app/core/Async.hpp"
#include "app/core/TimerSource.hpp"
#include "core/foundation/Clock.hpp"

#include "tests/app/core/CoordinatorRig.hpp"

#include <QObject>
#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

struct JoinScope {
  QObject context;
  ManualClock clock;
  ManualTimerSource timers{clock};
  TaskScope tasks{context, timers};
};

Async<void> sleepThenLog(TaskScope &tasks, std::vector<std::string> *log) {
  co_await tasks.sleep(std::chrono::seconds(60));
  log->push_back("slept");
}

// Joins, then awaits work of its own, which only a task that resumed as itself can do.
Async<void> joinThenWork(TaskScope &tasks, const TaskHandle *target, std::vector<std::string> *log) {
  co_await tasks.join(*target);
  log->push_back(tasks.isCancelled() ? "joined (cancelled)" : "joined");
  const auto work = [] { return std::string("worked"); };
  log->push_back(co_await tasks.background(work));
}

TEST(TaskJoin, TheWaitEndsOnlyWhenTheJoinedTaskHasEnded) {
  struct Case {
    const char *description;
    bool startTarget;
    bool cancelWaiter;
    std::vector<std::string> beforeEnd; // the log while the target sleeps
    std::vector<std::string> afterEnd;
  };
  const Case cases[] = {
      {"an empty handle is joined at once", false, false, {"joined", "worked"}, {"joined", "worked"}},
      {"a sleeping task is waited for", true, false, {}, {"slept", "joined", "worked"}},
      {"cancelling the waiter does not end the wait", true, true, {}, {"slept", "joined (cancelled)", "worked"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    JoinScope scope;
    std::vector<std::string> log;
    TaskHandle target;
    if (c.startTarget)
      target = scope.tasks.spawn(sleepThenLog(scope.tasks, &log));
    TaskHandle waiter = scope.tasks.spawn(joinThenWork(scope.tasks, &target, &log));
    drainEvents();
    if (c.cancelWaiter)
      waiter.cancel();
    drainEvents();
    EXPECT_TRUE(runUntil([&] { return log == c.beforeEnd; })) << "the work runs on a pool thread";
    scope.timers.advance(std::chrono::seconds(60));
    ASSERT_TRUE(runUntil([&] { return !waiter.isActive(); }));
    EXPECT_EQ(log, c.afterEnd);
  }
}

} // namespace
} // namespace lv
