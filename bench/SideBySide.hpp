// Times a library call and its plain peer in every iteration on this thread's CPU clock, so both
// see the same machine load; reports their means and ratio as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

namespace lv::bench {

inline double threadCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename Library, typename Plain>
void sideBySide(benchmark::State &bench, Library library, Plain plain) {
  double libraryMs = 0;
  double plainMs = 0;
  for (auto _ : bench) {
    const double start = threadCpuMilliseconds();
    auto fromLibrary = library();
    const double middle = threadCpuMilliseconds();
    auto fromPlain = plain();
    const double end = threadCpuMilliseconds();
    benchmark::DoNotOptimize(fromLibrary);
    benchmark::DoNotOptimize(fromPlain);
    libraryMs += middle - start;
    plainMs += end - middle;
  }
  const double iterations = static_cast<double>(bench.iterations());
  bench.counters["library_ms"] = libraryMs / iterations;
  bench.counters["plain_ms"] = plainMs / iterations;
  bench.counters["ratio"] = libraryMs / plainMs;
}

} // namespace lv::bench
