// A persistent set of worker threads that split index ranges for the model's kernels.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lv {

// How long a worker stays out after the system took its processor away in the middle of a chunk.
struct WorkerRest {
  // A chunk that took longer than this, with a preemption in between, counts as held up.
  std::chrono::microseconds heldUp{1000};
  std::chrono::milliseconds first{20};
  std::chrono::milliseconds longest{640};
};

// The next rest of a worker held up again `sinceBack` after its last rest of `previous` ended
// (zero: none before): twice as long when the processor it came back to was still contended,
// the first length otherwise.
std::chrono::milliseconds nextRest(std::chrono::milliseconds previous, std::chrono::nanoseconds sinceBack, const WorkerRest &rest);

// Workers spin briefly between runs (a decoded token is a few hundred runs in quick succession),
// then sleep. Chunks are claimed one at a time by whoever is free (the caller too), so the others
// take what a descheduled worker has not started, and a run finishes as soon as its last chunk
// does. A worker that was preempted inside a chunk (its processor is shared with another busy
// process) sits out for a while, so it does not hold up every run after it; at most half of them
// rest at once.
class WorkerPool {
public:
  // By default, one thread per CPU the process may use (affinity mask and cgroup quota).
  explicit WorkerPool(unsigned threads = defaultThreads(), WorkerRest rest = {});
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Calls body(begin, end) over [0, count) in chunks of `grain` indices (the last may be shorter;
  // 0 picks a size from the count), on the workers and the calling thread. Returns when every
  // chunk is done. One run at a time per pool; the body must not throw.
  template <class Body> void run(std::int64_t count, std::int64_t grain, Body &&body) {
    using Plain = std::remove_reference_t<Body>;
    runErased(count, grain, const_cast<void *>(static_cast<const void *>(&body)),
              [](void *object, std::int64_t begin, std::int64_t end) { (*static_cast<Plain *>(object))(begin, end); });
  }
  template <class Body> void run(std::int64_t count, Body &&body) { run(count, 0, std::forward<Body>(body)); }

  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }
  // Workers sitting out at the moment.
  unsigned resting() const { return resting_.load(std::memory_order_relaxed); }

  static unsigned defaultThreads();

private:
  using Call = void (*)(void *, std::int64_t, std::int64_t);
  struct Worker;

  void runErased(std::int64_t count, std::int64_t grain, void *object, Call call);
  void work(Worker &self);
  // Claims and runs chunks of run `generation` until none are left, a newer run has started or
  // `self` (absent for the caller) was held up in one.
  void takeChunks(std::uint32_t generation, Worker *self);
  bool startRest(Worker &self);
  void rest(Worker &self);

  WorkerRest rest_;
  std::vector<std::unique_ptr<Worker>> state_;
  std::vector<std::thread> workers_;
  std::atomic<unsigned> resting_{0};
  std::mutex restMutex_;
  std::condition_variable restEnded_;
  // The current run: written by the caller before it publishes the generation.
  std::atomic<void *> object_{nullptr};
  std::atomic<Call> call_{nullptr};
  std::atomic<std::int64_t> count_{0};
  std::atomic<std::int64_t> grain_{1};
  // Bits 32-63: the run's generation; 16-31: its chunk count; 0-15: the next unclaimed chunk.
  alignas(64) std::atomic<std::uint64_t> claim_{0};
  alignas(64) std::atomic<std::uint32_t> finished_{0};
  alignas(64) std::atomic<std::uint32_t> generation_{0};
  std::atomic<bool> stopping_{false};
};

} // namespace lv
