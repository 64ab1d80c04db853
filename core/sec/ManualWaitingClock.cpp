// The hand-driven waiting clock.
#include "core/sec/ManualWaitingClock.hpp"

#include "core/foundation/Http.hpp"
#include "core/sec/TaskCancelled.hpp"

namespace lv {
namespace {

// A blocked wait looks at its cancel token this often; the clock itself never moves by it.
constexpr std::chrono::milliseconds kManualCancelPoll{1};
// Bounds awaitWaiters() in real time, so a test whose waiters never arrive gets an answer instead
// of hanging.
constexpr std::chrono::seconds kManualWaiterPatience{5};

} // namespace

ManualWaitingClock::ManualWaitingClock(bool jumpOnWait)
    : jumpOnWait_(jumpOnWait), start_(std::chrono::steady_clock::now()), now_(start_) {}

SteadyTime ManualWaitingClock::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

void ManualWaitingClock::waitUntil(SteadyTime deadline, const CancelToken *cancel) const {
  std::unique_lock lock(mutex_);
  if (jumpOnWait_) {
    // Cancellation is checked before the jump, so a cancelled wait leaves the clock where it was.
    throwIfCancelled(cancel);
    if (now_ < deadline)
      now_ = deadline;
    return;
  }
  ++waiters_;
  changed_.notify_all();
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->isCancelled(); };
  // The wait is timed because cancelling the token does not signal `changed_`; it also releases
  // the mutex, which lets advance() in.
  while (now_ < deadline && !cancelled())
    changed_.wait_for(lock, kManualCancelPoll);
  --waiters_;
  changed_.notify_all();
  // A cancel wins even when the deadline was reached in the same round.
  if (cancelled())
    throw TaskCancelled();
}

void ManualWaitingClock::advance(std::chrono::duration<double> by) {
  const std::lock_guard lock(mutex_);
  now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
  changed_.notify_all();
}

double ManualWaitingClock::elapsed() const {
  const std::lock_guard lock(mutex_);
  return std::chrono::duration<double>(now_ - start_).count();
}

std::size_t ManualWaitingClock::waiterCount() const {
  const std::lock_guard lock(mutex_);
  return waiters_;
}

bool ManualWaitingClock::awaitWaiters(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // The count must match exactly: with three callers blocked, asking for two runs into the
  // time-out. Jumping waits return before they are counted.
  return changed_.wait_for(lock, kManualWaiterPatience, [&] { return waiters_ == count; });
}

} // namespace lv
