// A persistent set of worker threads that split index ranges for the model's kernels.
#include "core/llm/WorkerPool.hpp"

#include "core/llm/CpuAllowance.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lv {

namespace {

// How long a worker waits for the next run before it sleeps, and how long the caller waits for
// the last chunks of a run before it sleeps.
constexpr auto kWorkerSpin = std::chrono::microseconds(50);
constexpr auto kCallerSpin = std::chrono::microseconds(20);
constexpr std::int64_t kMaxChunks = 0xFFFF;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until ready() holds or `limit` has passed; true when it holds.
template <class Ready> bool spinUntil(Ready ready, std::chrono::microseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned round = 0;; ++round) {
    if (ready())
      return true;
    relax();
    if (round % 64 == 63 && std::chrono::steady_clock::now() - start > limit)
      return false;
  }
}

std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The calling thread's CPU time; 0 where it cannot be read.
std::int64_t threadCpuNanoseconds() {
  timespec time{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0)
    return 0;
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

ChunkPlan planChunks(std::int64_t count, std::int64_t grain, unsigned threads, std::int64_t maxChunks) {
  ChunkPlan plan;
  plan.count = count;
  plan.grain = std::max(grain, (count + maxChunks - 1) / maxChunks);
  plan.small = plan.grain;
  const std::int64_t whole = (count + plan.grain - 1) / plan.grain;
  plan.head = whole;
  plan.chunks = whole;
  const std::int64_t small = plan.grain / 4;
  if (small < 1 || whole <= static_cast<std::int64_t>(threads))
    return plan;
  const std::int64_t head = whole - threads;
  const std::int64_t tailChunks = (count - head * plan.grain + small - 1) / small;
  if (head + tailChunks > maxChunks)
    return plan;
  plan.head = head;
  plan.small = small;
  plan.chunks = head + tailChunks;
  return plan;
}

unsigned WorkerPool::defaultThreads() { return usableCpus(); }

WorkerPool::WorkerPool(unsigned threads)
    : WorkerPool(threads, [policy = PoolWidthPolicy(std::max(1u, threads))](const PoolBatch &batch) mutable { return policy.next(batch); }) {}

WorkerPool::WorkerPool(unsigned threads, WidthDecision decide, unsigned runsPerBatch)
    : decide_(std::move(decide)), runsPerBatch_(std::max(1u, runsPerBatch)) {
  const unsigned extra = threads > 1 ? threads - 1 : 0;
  helpers_.store(extra);
  batch_.width = totals_.width = extra + 1;
  for (unsigned i = 0; i < extra; ++i)
    workers_.emplace_back([this, i] { work(i); });
}

WorkerPool::~WorkerPool() {
  stopping_.store(true);
  helpers_.store(static_cast<unsigned>(workers_.size()));
  helpers_.notify_all();
  generation_.fetch_add(1);
  generation_.notify_all();
  for (auto &worker : workers_)
    worker.join();
}

void WorkerPool::work(unsigned index) {
  std::uint32_t seen = 0;
  while (true) {
    const auto moved = [&] { return generation_.load(std::memory_order_acquire) != seen; };
    if (!spinUntil(moved, kWorkerSpin))
      while (!moved())
        generation_.wait(seen);
    seen = generation_.load(std::memory_order_acquire);
    // Only after the generation is read: the destructor sets the stop before it moves the generation,
    // so a worker that sees that move sees the stop as well and never takes it for a run (which would
    // find no chunk and wait on a generation that nothing moves any more).
    if (stopping_.load())
      return;
    if (index < helpers_.load(std::memory_order_acquire)) {
      takeChunks(seen);
      continue;
    }
    // Beyond the width: asleep, not spinning, so its CPU is free for the threads taking part.
    for (unsigned helpers = helpers_.load(); index >= helpers && !stopping_.load(); helpers = helpers_.load())
      helpers_.wait(helpers);
  }
}

void WorkerPool::takeChunks(std::uint32_t generation) {
  // The run's fields may already belong to a newer run; the claim below fails in that case, because
  // a newer run starts only once every chunk of this one is done. The chunk count travels in the
  // claim word itself, so the bound is never taken from a newer run.
  void *const object = object_.load(std::memory_order_relaxed);
  const Call call = call_.load(std::memory_order_relaxed);
  ChunkPlan plan;
  plan.count = count_.load(std::memory_order_relaxed);
  plan.grain = grain_.load(std::memory_order_relaxed);
  plan.small = small_.load(std::memory_order_relaxed);
  plan.head = head_.load(std::memory_order_relaxed);
  std::uint64_t claim = claim_.load(std::memory_order_acquire);
  // From the first claim on: the clocks are read once per thread and run, not per chunk.
  std::int64_t firstClaim = 0, firstCpu = 0;
  while (true) {
    const auto chunks = static_cast<std::uint32_t>((claim >> 16) & 0xFFFF);
    const auto next = static_cast<std::uint32_t>(claim & 0xFFFF);
    if (static_cast<std::uint32_t>(claim >> 32) != generation || next >= chunks)
      break;
    if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    if (firstClaim == 0) {
      firstClaim = nowNanoseconds();
      firstCpu = threadCpuNanoseconds();
    }
    if (next + 1 == chunks)
      lastClaim_.store(nowNanoseconds(), std::memory_order_relaxed);
    const auto [begin, end] = plan.range(next);
    call(object, begin, end);
    // Sequentially consistent, like the store that publishes a run, so a sleeper is never missed.
    if (finished_.fetch_add(1) + 1 == chunks)
      finished_.notify_all();
    claim = claim_.load(std::memory_order_acquire);
  }
  if (firstClaim == 0)
    return;
  const std::int64_t cpu = threadCpuNanoseconds() - firstCpu;
  const std::int64_t wall = nowNanoseconds() - firstClaim;
  busy_.fetch_add(wall, std::memory_order_relaxed);
  busyCpu_.fetch_add(std::clamp<std::int64_t>(cpu, 0, wall), std::memory_order_relaxed);
}

void WorkerPool::runErased(std::int64_t count, std::int64_t grain, void *object, Call call) {
  if (count <= 0)
    return;
  if (grain <= 0)
    grain = std::max<std::int64_t>(1, count / (static_cast<std::int64_t>(size()) * 8));
  // The claim word holds the chunk count in 16 bits.
  const ChunkPlan plan = planChunks(count, grain, size(), kMaxChunks);
  const std::int64_t chunks = plan.chunks;
  if (workers_.empty() || chunks == 1) {
    call(object, 0, count);
    return;
  }
  const std::int64_t start = nowNanoseconds();
  if (helpers_.load(std::memory_order_relaxed) == 0) {
    // Nobody to wait for; still measured, so the batch closes and a wider try comes.
    call(object, 0, count);
    measured(nowNanoseconds() - start, 0);
    return;
  }
  object_.store(object, std::memory_order_relaxed);
  call_.store(call, std::memory_order_relaxed);
  count_.store(count, std::memory_order_relaxed);
  grain_.store(plan.grain, std::memory_order_relaxed);
  small_.store(plan.small, std::memory_order_relaxed);
  head_.store(plan.head, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
  claim_.store(static_cast<std::uint64_t>(generation) << 32 | static_cast<std::uint64_t>(chunks) << 16, std::memory_order_release);
  generation_.store(generation);
  generation_.notify_all();
  takeChunks(generation);
  const auto done = [&] { return finished_.load(std::memory_order_acquire) == chunks; };
  if (!spinUntil(done, kCallerSpin))
    for (std::uint32_t seen = finished_.load(std::memory_order_acquire); seen != chunks; seen = finished_.load(std::memory_order_acquire))
      finished_.wait(seen);
  // The last chunk's claim is ordered before its count in finished_, which the wait above read.
  const std::int64_t end = nowNanoseconds();
  measured(end - start, std::max<std::int64_t>(0, end - lastClaim_.load(std::memory_order_relaxed)));
}

void WorkerPool::measured(std::int64_t runNanoseconds, std::int64_t tailNanoseconds) {
  for (PoolBatch *sum : {&batch_, &totals_}) {
    ++sum->runs;
    sum->runNanoseconds += runNanoseconds;
    sum->tailNanoseconds += tailNanoseconds;
  }
  if (batch_.runs < runsPerBatch_)
    return;
  batch_.busyNanoseconds = busy_.exchange(0, std::memory_order_relaxed);
  batch_.busyCpuNanoseconds = busyCpu_.exchange(0, std::memory_order_relaxed);
  totals_.busyNanoseconds += batch_.busyNanoseconds;
  totals_.busyCpuNanoseconds += batch_.busyCpuNanoseconds;
  const PoolBatch batch = batch_;
  setWidth(decide_ ? decide_(batch) : width());
}

void WorkerPool::setWidth(unsigned width) {
  const unsigned helpers = std::clamp(width, 1u, size()) - 1;
  const unsigned before = helpers_.load(std::memory_order_relaxed);
  batch_ = PoolBatch{helpers + 1};
  totals_.width = helpers + 1;
  if (helpers == before)
    return;
  helpers_.store(helpers);
  if (helpers > before)
    helpers_.notify_all();
}

} // namespace lv
