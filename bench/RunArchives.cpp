// The two run archives at a heavy user's size: listing their headers as start-up does, opening one
// run, Run Backtest's save and a research run's append, beside writing the file's bytes once and
// beside the whole-file decode and rewrite the archives did before.
//
//   bench_RunArchives [backtests=150] [research runs=150] [whole=1]
// whole=0 leaves out the whole-file rewrite, which at 1,000 runs takes tens of seconds and gigabytes.
// Figures at 150 and 1,000 runs of 560 KB on 2 cores (taskset -c 0,1), warm page cache:
//   150:   headers 0.16 s, open 0.013 s, save 0.08-0.10 s CPU (writing the file once 0.17 s),
//          whole-file save 4.8 s CPU and +543 MB; research list 0.11 s, append 0.06 s CPU
//   1,000: headers 1.18 s, open 0.021 s, save 0.46-0.59 s CPU (writing once 0.50 s), peak +0 MB;
//          research list 0.96 s, append 0.27-0.31 s CPU
#include "core/backtest/NativeStrategyBacktest.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/backtest/WalkForwardValidation.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/research/NativeResearchService.hpp"
#include "bench/BenchArchive.hpp"
#include "bench/BenchRunArchives.hpp"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lv;
using bench::backtestID;

double seconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Kilobytes of a /proc/self/status line ("VmRSS", "VmHWM").
long statusKB(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + std::string(key).size() + 1);
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Figures {
  double wall = 0;
  double cpu = 0;
  long peakAboveMB = 0;
  long residentAfterMB = 0;
};

Figures measure(const std::function<void()> &work) {
  const long before = statusKB("VmRSS");
  resetPeak();
  const double wall = seconds(CLOCK_MONOTONIC);
  const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  work();
  return {seconds(CLOCK_MONOTONIC) - wall, seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu,
          (statusKB("VmHWM") - before) / 1024, statusKB("VmRSS") / 1024};
}

void print(const char *what, const Figures &f) {
  std::printf("%-44s wall %8.3f s  cpu %8.3f s  peak +%5ld MB  resident %5ld MB\n", what, f.wall, f.cpu, f.peakAboveMB,
              f.residentAfterMB);
}

} // namespace

int main(int argc, char **argv) {
  const int backtests = argc > 1 ? std::atoi(argv[1]) : 150;
  const int researchRuns = argc > 2 ? std::atoi(argv[2]) : 150;
  const bool whole = argc > 3 ? std::atoi(argv[3]) != 0 : true;
  const std::filesystem::path folder = bench::benchArchiveFolder("lv-run-archives");

  BacktestSummary summary = bench::realisticBacktest();
  summary.runID = backtestID(0);
  const std::string one = encodeJsonText(summary);
  std::printf("one backtest: %zu bytes; %d stored\n", one.size(), backtests);
  {
    std::ofstream out(folder / kNativeStrategyRunsFileName, std::ios::binary);
    out << '[';
    for (int i = backtests; i >= 1; --i) {
      summary.runID = backtestID(i);
      out << (i == backtests ? "" : ",") << encodeJsonText(summary);
    }
    out << ']';
  }
  const auto fileSize = std::filesystem::file_size(folder / kNativeStrategyRunsFileName);
  std::printf("native-strategy-runs.json: %.1f MB; resident before: %ld MB\n", fileSize / 1e6, statusKB("VmRSS") / 1024);

  NativeStrategyRunStore store(folder);
  std::vector<BacktestSummary> headers;
  print("backtest headers at start", measure([&] { headers = store.headers(); }));
  print("backtest opened (middle run)", measure([&] { store.run(backtestID(backtests / 2)); }));
  summary.runID = backtestID(backtests + 1);
  print("Run Backtest's save", measure([&] { store.save(summary); }));
  summary.runID = backtestID(backtests + 2);
  print("Run Backtest's save, again", measure([&] { store.save(summary); }));
  {
    const std::string bytes(std::filesystem::file_size(folder / kNativeStrategyRunsFileName), 'x');
    print("writing the file's bytes once", measure([&] { writeFileAtomically(folder / "once.bin", bytes); }));
  }
  std::filesystem::remove(folder / "once.bin");
  if (whole) {
    const std::filesystem::path file = folder / kNativeStrategyRunsFileName;
    print("whole-file save (decode all, encode all)", measure([&] {
            auto all = decodeJsonText<std::vector<BacktestSummary>>(readFile(file));
            summary.runID = backtestID(backtests + 3);
            all.insert(all.begin(), summary);
            writeFileAtomically(file, encodeJsonText(all), archiveFileByteLimit());
          }));
  }
  headers.clear();
  headers.shrink_to_fit();

  // Research runs keep their frozen prices: the backtest's snapshot of five tickers stands in.
  FakeHttpClient http;
  ManualClock clock;
  const std::filesystem::path researchFolder = folder / "research";
  RunDetail detail = bench::researchRunOver(summary);
  {
    Json response = toJson(detail);
    response.erase("request");
    std::filesystem::create_directories(researchFolder);
    std::ofstream out(researchFolder / kResearchArchiveFileName, std::ios::binary);
    out << "{\"runs\":[";
    for (int i = 0; i < researchRuns; ++i) {
      response["runID"] = "R" + std::to_string(100000 + i);
      out << (i == 0 ? "" : ",") << writeJsonCompact(Json{{"request", toJson(detail.request)}, {"response", response}});
    }
    out << "],\"version\":1}";
  }
  std::printf("research-runs.json: %.1f MB (%d runs)\n",
              std::filesystem::file_size(researchFolder / kResearchArchiveFileName) / 1e6, researchRuns);
  NativeResearchService research(http, clock, nullptr, researchFolder, folder / "absent.sqlite3");
  print("research run list at start", measure([&] { research.nativeRuns(); }));
  print("research run opened", measure([&] { research.detail("R" + std::to_string(100000 + researchRuns / 2)); }));
  detail.runID = "NEW-1";
  print("research run appended", measure([&] { research.importRuns({detail}); }));
  detail.runID = "NEW-2";
  print("research run appended, again", measure([&] { research.importRuns({detail}); }));
  // LV_BENCH_KEEP=1 keeps the archives, to walk the program over them.
  if (const char *keep = std::getenv("LV_BENCH_KEEP"); keep && std::string(keep) == "1")
    std::printf("archives kept in %s\n", folder.c_str());
  else
    std::filesystem::remove_all(folder);
  return 0;
}
