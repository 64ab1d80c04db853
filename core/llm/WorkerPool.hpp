// A persistent set of worker threads that split index ranges for the model's kernels.
#pragma once

#include "core/llm/PoolWidthPolicy.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lv {

// How a run's [0, count) is cut: `head` chunks of `grain` indices, then the rest in chunks of
// `small`, so the last chunks of a run, which the others wait for, are short.
struct ChunkPlan {
  std::int64_t count = 0;
  std::int64_t grain = 1;
  std::int64_t small = 1;
  std::int64_t head = 0;
  std::int64_t chunks = 0;
  // Chunk `index`'s [begin, end); chunks lie in order and cover [0, count) once.
  std::pair<std::int64_t, std::int64_t> range(std::int64_t index) const {
    if (index < head)
      return {index * grain, std::min(count, index * grain + grain)};
    const std::int64_t begin = head * grain + (index - head) * small;
    return {begin, std::min(count, begin + small)};
  }
};

// Chunks of `grain` indices except over the last `threads` chunks' worth, which is cut into
// quarters (when the grain allows), with no more than `maxChunks` chunks in all.
ChunkPlan planChunks(std::int64_t count, std::int64_t grain, unsigned threads, std::int64_t maxChunks);

// Workers spin briefly between runs (a decoded token is a few hundred runs in quick succession),
// then sleep. Chunks are claimed one at a time by whoever is free, the caller too, so a worker that
// the system deschedules holds up at most the chunk it is on, and a run finishes as soon as its
// last chunk does. When one of the threads has no CPU of its own (another process shares it), a run
// still waits for the chunk the system took it off in; so the number of threads taking part (the
// width) follows what the runs measure, and workers beyond it sleep until it grows again.
class WorkerPool {
public:
  // Takes what a batch of runs measured and returns the width for the next batch (kept within 1 to
  // size()). Called on the thread that calls run().
  using WidthDecision = std::function<unsigned(const PoolBatch &)>;
  static constexpr unsigned kRunsPerBatch = 256;  // about two decoded tokens

  // By default one thread per CPU the process may use (affinity mask and cgroup quota): a thread
  // more than that only waits for a processor, mostly while it holds a chunk. The width follows a
  // PoolWidthPolicy.
  explicit WorkerPool(unsigned threads = defaultThreads());
  // The width follows `decide`, asked after every `runsPerBatch` runs that reached the pool.
  WorkerPool(unsigned threads, WidthDecision decide, unsigned runsPerBatch = kRunsPerBatch);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Calls body(begin, end) over [0, count) in chunks of `grain` indices, the last few of them
  // shorter (planChunks; 0 picks a size from the count and size(), never from the width, so a run
  // splits the same way at any width), on the calling thread and the workers within the width. Returns when every
  // chunk is done. One run at a time per pool; the body must not throw.
  template <class Body> void run(std::int64_t count, std::int64_t grain, Body &&body) {
    using Plain = std::remove_reference_t<Body>;
    runErased(count, grain, const_cast<void *>(static_cast<const void *>(&body)),
              [](void *object, std::int64_t begin, std::int64_t end) { (*static_cast<Plain *>(object))(begin, end); });
  }
  template <class Body> void run(std::int64_t count, Body &&body) { run(count, 0, std::forward<Body>(body)); }

  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }
  // Threads taking part in the next run, the caller included.
  unsigned width() const { return helpers_.load(std::memory_order_relaxed) + 1; }
  // What every run measured so far, at any width (width: the current one). Read it on the thread
  // that calls run().
  const PoolBatch &totals() const { return totals_; }

  static unsigned defaultThreads();

private:
  using Call = void (*)(void *, std::int64_t, std::int64_t);

  void runErased(std::int64_t count, std::int64_t grain, void *object, Call call);
  void work(unsigned index);
  // Counts a finished run into the batch and asks for the next width when the batch is full.
  void measured(std::int64_t runNanoseconds, std::int64_t tailNanoseconds);
  void setWidth(unsigned width);
  // Claims and runs chunks of run `generation` until none are left or a newer run has started.
  void takeChunks(std::uint32_t generation);

  std::vector<std::thread> workers_;
  WidthDecision decide_;
  unsigned runsPerBatch_;
  PoolBatch batch_;
  PoolBatch totals_;
  // The current run: written by the caller before it publishes the generation.
  std::atomic<void *> object_{nullptr};
  std::atomic<Call> call_{nullptr};
  std::atomic<std::int64_t> count_{0};
  std::atomic<std::int64_t> grain_{1};
  std::atomic<std::int64_t> small_{1};
  std::atomic<std::int64_t> head_{0};
  // Bits 32-63: the run's generation; 16-31: its chunk count; 0-15: the next unclaimed chunk.
  alignas(64) std::atomic<std::uint64_t> claim_{0};
  alignas(64) std::atomic<std::uint32_t> finished_{0};
  alignas(64) std::atomic<std::uint32_t> generation_{0};
  // Workers taking part: those with an index below this.
  std::atomic<unsigned> helpers_{0};
  // When the run's last chunk was claimed (steady clock, nanoseconds).
  std::atomic<std::int64_t> lastClaim_{0};
  // The threads' busy time on the clock and on their CPU, added as each leaves a run; taken into
  // the batch when it closes, so a worker still leaving a run counts in the next batch.
  alignas(64) std::atomic<std::int64_t> busy_{0};
  std::atomic<std::int64_t> busyCpu_{0};
  std::atomic<bool> stopping_{false};
};

} // namespace lv
