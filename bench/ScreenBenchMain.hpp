// The entry of a screen benchmark: an offscreen application around Google Benchmark's run.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

namespace lv::bench {

// `beforeExit` drops what the benchmarks kept alive while the application still exists.
template <typename BeforeExit>
int runScreenBenchmarks(int argc, char **argv, BeforeExit beforeExit) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  beforeExit();
  return 0;
}

inline int runScreenBenchmarks(int argc, char **argv) {
  return runScreenBenchmarks(argc, argv, [] {});
}

} // namespace lv::bench
