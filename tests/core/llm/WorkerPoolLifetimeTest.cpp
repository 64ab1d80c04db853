// The worker pool's end: a pool destroyed right after its last run lets every worker go, under load.
#include "core/llm/WorkerPool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace lv {
namespace {

// Keeps processors busy beside the pools, so their threads are taken off their CPU at any point, the
// points between a worker's wake-up and its look at what woke it included.
class BusyLoops {
public:
  explicit BusyLoops(unsigned count) {
    for (unsigned i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        std::uint64_t spin = 0;
        while (!stop_.load(std::memory_order_relaxed))
          spin = spin * 6364136223846793005u + 1442695040888963407u;
        sink_.fetch_add(spin, std::memory_order_relaxed);
      });
  }
  ~BusyLoops() {
    stop_.store(true);
    for (auto &thread : threads_)
      thread.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

// Pools made, run a few times and destroyed at once, by several threads side by side. A destructor
// that waits for a worker which took the stop for a run never returns; the watchdog sees no pool
// finish for far longer than one takes on a loaded machine and fails the test then, rather than
// letting the suite hang.
TEST(WorkerPoolLifetimeTest, APoolDestroyedRightAfterItsLastRunAlwaysFinishes) {
  struct Case {
    const char *description;
    unsigned makers; // threads that each make, run and destroy pools
    unsigned threads;
    int runs;
    int pools; // per maker
  };
  const unsigned cpus = std::max(2u, std::thread::hardware_concurrency());
  const Case cases[] = {
      {"one worker, many pools at once", 8, 2, 1, 1000},
      {"a few workers, a few runs", 4, 4, 3, 300},
      {"more threads than processors", 2, 3 * cpus, 1, 20},
  };
  const BusyLoops load(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::mutex mutex;
    std::condition_variable progressed;
    long finished = 0;
    unsigned makersDone = 0;
    std::atomic<std::int64_t> visited{0};
    std::vector<std::thread> makers;
    for (unsigned m = 0; m < c.makers; ++m)
      makers.emplace_back([&] {
        for (int pool = 0; pool < c.pools; ++pool) {
          {
            WorkerPool workers(c.threads);
            for (int run = 0; run < c.runs; ++run)
              workers.run(2 * c.threads, 1, [&](std::int64_t begin, std::int64_t end) {
                visited.fetch_add(end - begin, std::memory_order_relaxed);
              });
          }
          std::lock_guard lock(mutex);
          ++finished;
          progressed.notify_one();
        }
        std::lock_guard lock(mutex);
        ++makersDone;
        progressed.notify_one();
      });
    constexpr auto kStall = std::chrono::seconds(10);
    std::unique_lock lock(mutex);
    while (makersDone < c.makers) {
      const long before = finished;
      const unsigned doneBefore = makersDone;
      if (!progressed.wait_for(lock, kStall, [&] { return finished != before || makersDone != doneBefore; })) {
        ADD_FAILURE() << "no pool finished for " << kStall.count() << " s after " << finished
                      << " pools: a destructor waits for ever";
        std::fflush(stdout);
        // The hung thread cannot be joined; end here, so the failure is reported instead of a hang.
        std::_Exit(EXIT_FAILURE);
      }
    }
    lock.unlock();
    for (auto &maker : makers)
      maker.join();
    EXPECT_EQ(visited.load(), static_cast<std::int64_t>(c.makers) * c.pools * c.runs * 2 * c.threads);
  }
}

} // namespace
} // namespace lv
