// Coroutines of the GUI thread: work awaited off the thread, sleeps on an injected timer, cancellable tasks.
#include "app/core/Async.hpp"

#include "app/core/TimerSource.hpp"
#include "core/foundation/Log.hpp"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <cassert>
#include <utility>

namespace lv {

namespace {

// Drives coroutines from the event loop through a scope that owns a control block for each live
// task. spawn() wraps the task in a root frame and queues its first step; an awaiter that suspends
// it calls one of the start functions, which record the running task and arrange a wake-up.
// Wake-ups end in resume(), which marks the task as current while it runs and tears it down once
// the root is done. They check the live flag first, since the frame may already be destroyed.
const Logger &asyncLogger() {
  static const Logger log("Tasks");
  return log;
}

// The frame a spawned task starts from: it awaits the task and stays suspended at its end until the
// scope destroys it. An escaping exception is a programming error of the task; it is logged.
struct RootTask {
  struct promise_type {
    RootTask get_return_object() noexcept { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    // Staying suspended at the end keeps the frame valid for the done() check in resume(), which
    // then destroys it.
    std::suspend_always final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept {
      try {
        throw;
      } catch (const std::exception &error) {
        asyncLogger().error(std::string(kDiagnosticPrefix) + " task ended with an uncaught error: " + escapeForLog(error.what()));
      } catch (...) {
        asyncLogger().error(std::string(kDiagnosticPrefix) + " task ended with an uncaught error");
      }
    }
  };
  std::coroutine_handle<promise_type> frame;
};

// The task is a parameter and so lives in this frame; destroying the root frees the task's own
// frame with it.
RootTask runRoot(Async<void> task) { co_await std::move(task); }

} // namespace

TaskScope::TaskScope(QObject &context, TimerSource &timers, Executor executor)
    : context_(context), timers_(timers), executor_(std::move(executor)) {
  if (!executor_) {
    pool_ = std::make_unique<QThreadPool>();
    pool_->setMaxThreadCount(4);
  }
}

TaskScope::~TaskScope() { shutdown(); }

TaskHandle TaskScope::spawn(Async<void> task) {
  auto control = std::make_shared<TaskControl>();
  control->root = runRoot(std::move(task)).frame;
  live_.push_back(control);
  post([this, control] {
    if (control->live)
      resume(control, control->root);
  });
  return TaskHandle(control, this);
}

bool TaskScope::isCancelled() const { return current_ && current_->cancelled; }

void TaskScope::shutdown() {
  assert(!current_ && "a task cannot shut down the scope it runs in");
  // Order matters: the tokens ask running work to stop, the pool is then drained, and the frames
  // go last, because jobs may still use what they borrowed from them.
  for (const auto &control : live_) {
    control->cancelled = true;
    control->token.cancel();
    control->wakeOnCancel = nullptr;
  }
  if (pool_)
    pool_->waitForDone();
  const auto remaining = std::exchange(live_, {});
  for (const auto &control : remaining) {
    // Cleared before the frame goes, so queued resumes and late timers find it false and do
    // nothing.
    control->live = false;
    control->root.destroy();
  }
}

void TaskScope::post(std::function<void()> call) {
  QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
}

void TaskScope::startBackground(std::coroutine_handle<> awaiting, std::function<void(const CancelToken &)> job) {
  assert(current_ && "background work is awaited only inside a spawned task");
  auto control = current_;
  run([this, control, awaiting, job = std::move(job)] {
    job(control->token);
    // This may run on a worker thread, so it only queues; the live flag is read back on the GUI
    // thread.
    post([this, control, awaiting] {
      if (control->live)
        resume(control, awaiting);
    });
  });
}

void TaskScope::startJoin(std::coroutine_handle<> awaiting, const std::shared_ptr<TaskControl> &target) {
  assert(current_ && "a join is awaited only inside a spawned task");
  auto control = current_;
  target->onEnd.push_back([this, control, awaiting] {
    post([this, control, awaiting] {
      if (control->live)
        resume(control, awaiting);
    });
  });
}

void TaskScope::startCompletion(std::coroutine_handle<> awaiting,
                                const std::function<void(std::function<void()>)> &start) {
  assert(current_ && "a completion is awaited only inside a spawned task");
  auto control = current_;
  auto called = std::make_shared<bool>(false);
  // The answer may come after shutdown(), when neither this scope nor the frame may be touched.
  start([this, control, awaiting, called] {
    // A second done() would resume a frame that has moved on to another wait.
    if (std::exchange(*called, true) || !control->live)
      return;
    post([this, control, awaiting] {
      if (control->live)
        resume(control, awaiting);
    });
  });
}

void TaskScope::startSleep(std::coroutine_handle<> awaiting, std::chrono::milliseconds delay) {
  assert(current_ && "a sleep is awaited only inside a spawned task");
  auto control = current_;
  // A 500 ms sleep cancelled after 100 ms wakes on the next turn; the timer firing at 500 finds
  // the flag set and returns.
  auto woken = std::make_shared<bool>(false);
  // Whichever comes first, the timer or a cancellation, resumes the task; the other finds it woken.
  auto wake = [this, control, awaiting, woken] {
    if (*woken || !control->live)
      return;
    *woken = true;
    // The stored wake holds the control block that stores it, so clearing it also breaks that
    // cycle.
    control->wakeOnCancel = nullptr;
    resume(control, awaiting);
  };
  if (control->cancelled) {
    // Queued, not called, because the task is still current here and resume() requires that none
    // is.
    post(wake);
    return;
  }
  control->wakeOnCancel = wake;
  timers_.schedule(delay, wake);
}

void TaskScope::run(std::function<void()> job) {
  if (executor_) {
    executor_(std::move(job));
    return;
  }
  pool_->start(std::move(job));
}

void TaskScope::resume(std::shared_ptr<TaskControl> control, std::coroutine_handle<> frame) {
  assert(!current_ && "tasks never resume one another directly");
  current_ = control;
  frame.resume();
  current_.reset();
  if (!control->root.done())
    return;
  control->live = false;
  control->wakeOnCancel = nullptr;
  std::erase(live_, control);
  control->root.destroy();
  for (const auto &wake : std::exchange(control->onEnd, {}))
    wake();
}

void TaskScope::cancel(const std::shared_ptr<TaskControl> &control) {
  if (control->cancelled)
    return;
  control->cancelled = true;
  control->token.cancel();
  // Queued so that a task may cancel itself or another without one running inside the other.
  if (control->wakeOnCancel)
    post(std::exchange(control->wakeOnCancel, nullptr));
}

} // namespace lv
