// A persistent set of worker threads that split index ranges for the model's kernels.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lv {

// Workers spin briefly between runs (a decoded token is a few hundred runs in quick succession),
// then sleep. Chunks are claimed one at a time by whoever is free, the caller too, so a worker that
// the system deschedules holds up at most the chunk it is on, and a run finishes as soon as its
// last chunk does.
class WorkerPool {
public:
  // By default one thread per CPU the process may use (affinity mask and cgroup quota): a thread
  // more than that only waits for a processor, mostly while it holds a chunk.
  explicit WorkerPool(unsigned threads = defaultThreads());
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

  static unsigned defaultThreads();

private:
  using Call = void (*)(void *, std::int64_t, std::int64_t);

  void runErased(std::int64_t count, std::int64_t grain, void *object, Call call);
  void work();
  // Claims and runs chunks of run `generation` until none are left or a newer run has started.
  void takeChunks(std::uint32_t generation);

  std::vector<std::thread> workers_;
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
