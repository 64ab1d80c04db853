// Coroutines of the GUI thread: work awaited off the thread, sleeps on an injected timer, cancellable tasks.
#pragma once

#include "core/foundation/Http.hpp"

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class QObject;
class QThreadPool;

namespace lv {

class TimerSource;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class Promise> std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) const noexcept {
      const std::coroutine_handle<> next = self.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };

  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

} // namespace detail

// A lazy coroutine: it runs when awaited, and awaiting it gives its value or rethrows its exception.
// Started on its own with TaskScope::spawn.
template <class T = void> class [[nodiscard]] Async {
public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type : detail::PromiseBase {
    std::optional<T> value;
    Async get_return_object() noexcept { return Async(Handle::from_promise(*this)); }
    template <class U> void return_value(U &&result) { value.emplace(std::forward<U>(result)); }
  };

  Async(Async &&other) noexcept : frame_(std::exchange(other.frame_, {})) {}
  Async &operator=(Async &&) = delete;
  ~Async() {
    if (frame_)
      frame_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    frame_.promise().continuation = awaiting;
    return frame_;
  }
  T await_resume() {
    auto &promise = frame_.promise();
    if (promise.error)
      std::rethrow_exception(promise.error);
    return std::move(*promise.value);
  }

private:
  explicit Async(Handle frame) : frame_(frame) {}
  Handle frame_;
};

template <> class [[nodiscard]] Async<void> {
public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type : detail::PromiseBase {
    Async get_return_object() noexcept { return Async(Handle::from_promise(*this)); }
    void return_void() const noexcept {}
  };

  Async(Async &&other) noexcept : frame_(std::exchange(other.frame_, {})) {}
  Async &operator=(Async &&) = delete;
  ~Async() {
    if (frame_)
      frame_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    frame_.promise().continuation = awaiting;
    return frame_;
  }
  void await_resume() {
    if (frame_.promise().error)
      std::rethrow_exception(frame_.promise().error);
  }

private:
  explicit Async(Handle frame) : frame_(frame) {}
  Handle frame_;
};

// Awaits a task for its effect alone, so that a task with a result can be spawned.
template <class T> Async<void> ignoringResult(Async<T> task) { co_await std::move(task); }

// What a spawned task's handle, frames and pending wake-ups share. GUI thread only, except `token`,
// which work running off the thread polls.
struct TaskControl {
  bool cancelled = false;
  bool live = true; // false once the task's frames are gone
  CancelToken token;
  std::function<void()> wakeOnCancel; // ends the sleep the task waits in
  std::vector<std::function<void()>> onEnd; // wakes the tasks that join this one
  std::coroutine_handle<> root;
};

class TaskScope;

// The handle a field keeps of a spawned task; empty until a task is stored in it.
class TaskHandle {
public:
  TaskHandle() = default;

  // Asks the task to stop: work it awaits off the thread sees a cancelled token, a sleep it waits in
  // ends on the next turn of the event loop, and its checks of TaskScope::isCancelled() turn true.
  // Does nothing on an empty handle or a finished task.
  void cancel();
  bool isEmpty() const { return !control_; }
  // From spawn until the task's frames are gone; a cancelled task stays active until it returns.
  bool isActive() const { return control_ && control_->live; }
  bool isCancelled() const { return control_ && control_->cancelled; }

private:
  friend class TaskScope;
  TaskHandle(std::shared_ptr<TaskControl> control, TaskScope *scope) : control_(std::move(control)), scope_(scope) {}

  std::shared_ptr<TaskControl> control_;
  TaskScope *scope_ = nullptr;
};

// Runs the coordinator's tasks on the GUI thread of `context`. Work a task awaits with background()
// runs off that thread and the task resumes by a queued call; sleeps come from the timer source.
// The scope owns every live task: shutdown() cancels them, waits for their off-thread work and
// destroys their frames, so nothing resumes into a dead owner.
class TaskScope {
public:
  using Executor = std::function<void(std::function<void()> job)>;

  // Without an executor, work runs on a thread pool of the scope's own. A custom executor must have
  // finished every job before shutdown() returns (an inline executor, say, in tests).
  TaskScope(QObject &context, TimerSource &timers, Executor executor = {});
  ~TaskScope();
  TaskScope(const TaskScope &) = delete;
  TaskScope &operator=(const TaskScope &) = delete;

  // The task starts on the next turn of the event loop, never inside this call.
  TaskHandle spawn(Async<void> task);
  // Whether the task now running was cancelled; false outside a task.
  bool isCancelled() const;

  // `co_await scope.background(work)`: runs a copy of `work()` or `work(const CancelToken &)` off the
  // GUI thread and gives its result back on it, rethrowing what it threw. The work must not touch
  // widgets or stores. Only inside a spawned task. `work` must be a named callable: GCC 12 destroys a
  // lambda or aggregate temporary inside a co_await expression twice, so a lambda written in place
  // would free its captures twice. (Do not pass braced aggregates to awaited calls either.)
  template <class Work> auto background(Work &&work);
  // `co_await scope.sleep(delay)`: resumes after the delay, or early (on the next turn of the event
  // loop) when the task is cancelled. Only inside a spawned task.
  auto sleep(std::chrono::milliseconds delay);
  // `co_await scope.join(handle)`: resumes once that task has ended, at once for an empty or ended
  // handle. Cancelling the waiting task does not end the wait. Only inside a spawned task.
  auto join(const TaskHandle &handle);

  // `co_await scope.completion(start)`: calls `start(done)` on the GUI thread and resumes on a later turn
  // of its event loop once `done()` has been called there (during `start` or later; later calls do
  // nothing). Cancelling the task does not end the wait. `start` must be a named callable, as for
  // background(). Only inside a spawned task.
  template <class Start> auto completion(Start &&start);

  // Cancels every task, waits for their off-thread work and destroys them. Idempotent.
  void shutdown();
  std::size_t activeCount() const { return live_.size(); }
  // Calls `call` on the context's thread on a later turn of its event loop; dropped with the context.
  void post(std::function<void()> call);

private:
  friend class TaskHandle;

  template <class R> struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
    R take() {
      if (error)
        std::rethrow_exception(error);
      return std::move(*value);
    }
  };

  template <class R> struct BackgroundAwaiter {
    TaskScope &scope;
    std::function<R(const CancelToken &)> work;
    std::shared_ptr<Outcome<std::conditional_t<std::is_void_v<R>, bool, R>>> outcome =
        std::make_shared<Outcome<std::conditional_t<std::is_void_v<R>, bool, R>>>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      scope.startBackground(awaiting, [work = std::move(work), outcome = outcome](const CancelToken &token) {
        try {
          if constexpr (std::is_void_v<R>) {
            work(token);
            outcome->value.emplace(true);
          } else {
            outcome->value.emplace(work(token));
          }
        } catch (...) {
          outcome->error = std::current_exception();
        }
      });
    }
    R await_resume() {
      if constexpr (std::is_void_v<R>)
        outcome->take();
      else
        return outcome->take();
    }
  };

  struct SleepAwaiter {
    TaskScope &scope;
    std::chrono::milliseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) { scope.startSleep(awaiting, delay); }
    void await_resume() const noexcept {}
  };

  struct CompletionAwaiter {
    TaskScope &scope;
    std::function<void(std::function<void()>)> start;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) { scope.startCompletion(awaiting, start); }
    void await_resume() const noexcept {}
  };

  struct JoinAwaiter {
    TaskScope &scope;
    std::shared_ptr<TaskControl> target;
    bool await_ready() const noexcept { return !target || !target->live; }
    void await_suspend(std::coroutine_handle<> awaiting) { scope.startJoin(awaiting, target); }
    void await_resume() const noexcept {}
  };

  void startBackground(std::coroutine_handle<> awaiting, std::function<void(const CancelToken &)> job);
  void startJoin(std::coroutine_handle<> awaiting, const std::shared_ptr<TaskControl> &target);
  void startCompletion(std::coroutine_handle<> awaiting, const std::function<void(std::function<void()>)> &start);
  void startSleep(std::coroutine_handle<> awaiting, std::chrono::milliseconds delay);
  void run(std::function<void()> job);
  void resume(std::shared_ptr<TaskControl> control, std::coroutine_handle<> frame);
  void cancel(const std::shared_ptr<TaskControl> &control);

  QObject &context_;
  TimerSource &timers_;
  Executor executor_;
  std::unique_ptr<QThreadPool> pool_;
  std::vector<std::shared_ptr<TaskControl>> live_;
  std::shared_ptr<TaskControl> current_;
};

template <class Work> auto TaskScope::background(Work &&work) {
  static_assert(std::is_lvalue_reference_v<Work>,
                "name the work before co_await: GCC 12 destroys a lambda temporary inside co_await twice");
  using Callable = std::remove_cvref_t<Work>;
  if constexpr (std::is_invocable_v<const Callable &, const CancelToken &>) {
    using R = std::invoke_result_t<const Callable &, const CancelToken &>;
    return BackgroundAwaiter<R>{*this, work};
  } else {
    using R = std::invoke_result_t<const Callable &>;
    return BackgroundAwaiter<R>{*this, [copy = Callable(work)](const CancelToken &) { return copy(); }};
  }
}

inline auto TaskScope::sleep(std::chrono::milliseconds delay) { return SleepAwaiter{*this, delay}; }

inline auto TaskScope::join(const TaskHandle &handle) { return JoinAwaiter{*this, handle.control_}; }

template <class Start> auto TaskScope::completion(Start &&start) {
  static_assert(std::is_lvalue_reference_v<Start>,
                "name the start before co_await: GCC 12 destroys a lambda temporary inside co_await twice");
  return CompletionAwaiter{*this, start};
}

inline void TaskHandle::cancel() {
  if (control_ && control_->live)
    scope_->cancel(control_);
}

} // namespace lv
