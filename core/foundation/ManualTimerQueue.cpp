// Callbacks due on a ManualClock's steady face, fired only when a test moves the clock past them.
#include "core/foundation/ManualTimerQueue.hpp"

#include <algorithm>

namespace lv {

void ManualTimerQueue::schedule(std::chrono::milliseconds delay, std::function<void()> fire,
                                std::function<bool()> alive) {
  pending_.push_back({clock_.steadyNow() + delay, nextOrder_++, std::move(fire), std::move(alive)});
}

void ManualTimerQueue::advance(std::chrono::duration<double> by) {
  const SteadyTime target = clock_.steadyNow() + std::chrono::round<SteadyTime::duration>(by);
  while (true) {
    const auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending &a, const Pending &b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == pending_.end() || next->due > target)
      break;
    if (next->due > clock_.steadyNow())
      clock_.advance(next->due - clock_.steadyNow());
    Pending due = std::move(*next);
    pending_.erase(next);
    if (!due.alive || due.alive())
      due.fire();
  }
  if (target > clock_.steadyNow())
    clock_.advance(target - clock_.steadyNow());
}

std::size_t ManualTimerQueue::pendingCount() const {
  return static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(),
                                                [](const Pending &pending) { return !pending.alive || pending.alive(); }));
}

} // namespace lv
