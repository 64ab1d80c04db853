// A year of use: the user-facing operations on a heavy user's data folder beside the same operations
// on an empty one, each in a process of its own, with the goals they are held to.
//
//   bench_YearOfUse generate FOLDER [FRACTION=1]   writes FOLDER/year and FOLDER/empty
//   bench_YearOfUse operations FOLDER             the writes, each in a child, both folders
//   bench_YearOfUse window FOLDER [ROUNDS=3]      the offscreen main window, both folders, medians
// Run both under `taskset -c 0,1` (bench/year-of-use.sh does, and times the real program's start).
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppDependencies.hpp"
#include "app/core/AppScenes.hpp"
#include "app/core/MainWindow.hpp"
#include "app/core/ResearchStore.hpp"
#include "app/kit/KitImages.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "bench/YearOfUseData.hpp"
#include "core/alerts/NativeAlertService.hpp"
#include "core/settings/InMemorySecretStore.hpp"
#include "core/settings/Sidebar.hpp"

#include <QApplication>
#include <QPixmap>
#include <QThreadPool>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace lv;
namespace fs = std::filesystem;

// Only differences between two readings of the same clock mean anything to the timings here:
// CLOCK_MONOTONIC for elapsed time, CLOCK_PROCESS_CPUTIME_ID for the CPU time of all threads
// together. CLOCK_REALTIME serves to make run ids.
double seconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A figure of a /proc/self file: the number after "key" ("VmRSS:" in kB, "wchar:" in bytes).
long long procFigure(const char *file, const std::string &key) {
  // The key must start the line. atoll skips the blanks after it and stops at the unit, so "VmRSS:
  // 204800 kB" gives 204800, which residentMB() turns into 200.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
      return std::atoll(line.c_str() + key.size());
  // An unreadable file and an absent key both end here, so -1 means "no figure", not a measured
  // value.
  return -1;
}
double residentMB() { return static_cast<double>(procFigure("/proc/self/status", "VmRSS:")) / 1024; }
// VmHWM is the highest resident size since the process started or since the last resetPeak().
double peakMB() { return static_cast<double>(procFigure("/proc/self/status", "VmHWM:")) / 1024; }
// A running total of the bytes handed to write calls, whether or not they reached the disk;
// callers subtract two readings.
long long bytesWritten() { return procFigure("/proc/self/io", "wchar:"); }
// Writing 5 to clear_refs sets the kernel's peak back to the present resident size. The temporary
// stream closes at the end of the statement, so the reset has taken place before the function
// returns.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Fixed clock time for the year's end: the generated history ends an hour before it.
Date yearEnd() { return std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now()) - std::chrono::hours(1); }

// Must agree with windowChild(), which points XDG_DATA_HOME at folder/data; the operations open
// the same files directly through this path.
fs::path dataRoot(const fs::path &folder) { return folder / "data" / "Lumbrevault"; }

// ---- generate --------------------------------------------------------------------------------

void writeDefaults(const fs::path &folder) {
  // Every origin at a closed loopback port: offline at once, nothing leaves the machine.
  const std::string origin = "https://127.0.0.1:9";
  Json defaults = Json::object();
  for (const char *key : {"marketData.chartOrigin", "macro.fredBaseURL", "macro.ecbOrigin", "intelligence.gdeltBaseURL",
                          "intelligence.polymarketBaseURL", "research.chatCompletionsOrigin"})
    defaults[key] = Json{{"kind", "text"}, {"value", origin}};
  // These two settings take a host and port without a scheme, unlike the origins above.
  for (const char *key : {"sec.dataHost", "sec.mainHost"})
    defaults[key] = Json{{"kind", "text"}, {"value", "127.0.0.1:9"}};
  // The config and home folders are the ones windowChild() passes as XDG_CONFIG_HOME and HOME, so
  // all three trees must exist under these names.
  fs::create_directories(folder / "config" / "Lumbrevault");
  fs::create_directories(folder / "home");
  fs::create_directories(dataRoot(folder));
  writeFileAtomically(folder / "config" / "Lumbrevault" / "defaults.json", defaults.dump());
}

int generate(const fs::path &folder, double fraction) {
  const bench::YearLoad load = bench::YearLoad::scaled(fraction);
  const Date now = yearEnd();
  // Both folders are deleted and built anew, so a repeated generate never adds to an earlier
  // history. Afterwards "empty" holds only the defaults and bare directories.
  fs::remove_all(folder / "empty");
  fs::remove_all(folder / "year");
  writeDefaults(folder / "empty");
  writeDefaults(folder / "year");
  const fs::path root = dataRoot(folder / "year");
  const double start = seconds(CLOCK_MONOTONIC);
  // The writers run while the arguments of this call are evaluated, so the line appears once its
  // part is written. The seconds count from the start of generation, not from the previous part.
  const auto report = [&](const char *what, std::uint64_t bytes, const std::string &more) {
    std::printf("%-28s %10.1f MB  %s  (%.0f s)\n", what, static_cast<double>(bytes) / 1e6, more.c_str(),
                seconds(CLOCK_MONOTONIC) - start);
    std::fflush(stdout);
  };
  // One summary is the pattern for both the stored backtests and the research runs built over it,
  // and its encoded size is what the report line prints.
  BacktestSummary summary = bench::realisticBacktest();
  report(kNativeStrategyRunsFileName, bench::writeStrategyRuns(root, load.backtests, summary),
         std::to_string(load.backtests) + " backtests of " + std::to_string(encodeJsonText(summary).size()) + " bytes");
  report(kResearchArchiveFileName, bench::writeResearchRuns(root, load.researchRuns, bench::researchRunOver(summary), now),
         std::to_string(load.researchRuns) + " research runs of 5 tickers with frozen candles");
  // Kept in a variable because the report's text needs the counts that come out of the writing.
  const bench::WorkbenchWritten workbench = bench::writeWorkbench(root, load.workbenchBytes, now, load.refreshesSinceUserWrite);
  report("intelligence/ (archive, journal)", workbench.bytes,
         std::to_string(workbench.refreshes) + " refreshes of one 20-market feed, " +
             std::to_string(workbench.bytesPerRefresh) + " bytes each, a source file each, the last " +
             std::to_string(std::min(load.refreshesSinceUserWrite, workbench.refreshes - 1)) + " through the store");
  report("alerts.json", bench::writeAlerts(root, load, now),
         std::to_string(load.alertRules) + " rules, their checks, " + std::to_string(load.journaledTriggers) + " journaled triggers");
  report("portfolio.json", bench::writeLedger(root, load, now),
         std::to_string(load.holdings) + " holdings, " + std::to_string(load.days) + " daily refreshes");
  std::printf("written to %s\n", folder.c_str());
  return 0;
}

// ---- one operation in a child ------------------------------------------------------------------

struct OperationFigures {
  double wallMs = 0;
  double cpuMs = 0;
  // Resident size after setup and before the work; peakAboveMB is measured from here.
  double steadyMB = 0;
  double peakAboveMB = 0;
  double writtenMB = 0;
  // This and writeOnceMs stay 0 when the operation leaves no file at the given path.
  double fileMB = 0;
  // The yardstick for cpuMs: the time to write as many bytes as the whole file holds, once, with
  // no encoding or parsing.
  double writeOnceMs = 0;
  std::string note;
};

// What a capture freezes: a news page of about 60 KB.
std::string capturedPage() {
  std::string html = "<html><head><title>Quarterly outlook</title></head><body>";
  // The size is tested before each paragraph is added, so the page ends slightly above 60,000
  // bytes. It is the same text on each run.
  for (int i = 0; html.size() < 60'000; ++i)
    html += "<p>Paragraph " + std::to_string(i) + ": guidance was raised on stronger services revenue and margins.</p>";
  return html + "</body></html>";
}

// Runs `setup` (the program's state before the user acts), then times `work` alone, then writes the
// bytes of `file` once beside it for the peer.
OperationFigures measureOperation(const std::function<void()> &setup, const std::function<std::string()> &work,
                                  const fs::path &file) {
  // Loading and first-day preparation happen here, outside all the figures, so the work starts
  // with its store already read.
  setup();
  OperationFigures figures;
  figures.steadyMB = residentMB();
  // Must follow setup: without it, a peak reached while loading would be charged to the work.
  resetPeak();
  // The byte count is read outside the two clocks, so reading /proc adds nothing to the times.
  const long long writtenBefore = bytesWritten();
  const double wall = seconds(CLOCK_MONOTONIC);
  const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  figures.note = work();
  figures.wallMs = (seconds(CLOCK_MONOTONIC) - wall) * 1e3;
  figures.cpuMs = (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e3;
  // Taken before the filler string below is allocated; that string is as large as the file and
  // would otherwise raise the peak.
  figures.peakAboveMB = peakMB() - figures.steadyMB;
  figures.writtenMB = static_cast<double>(bytesWritten() - writtenBefore) / 1e6;
  // The error_code overload turns an absent file into a skipped comparison instead of an
  // exception.
  std::error_code missing;
  const auto size = fs::file_size(file, missing);
  if (!missing) {
    figures.fileMB = static_cast<double>(size) / 1e6;
    // Filled before its clock starts, so only the write is timed. The copy lands in the file's own
    // folder, to meet the same file system, and is removed afterwards.
    const std::string bytes(size, 'x');
    const fs::path once = file.parent_path() / "write-once.bin";
    const double onceStart = seconds(CLOCK_MONOTONIC);
    writeFileAtomically(once, bytes);
    figures.writeOnceMs = (seconds(CLOCK_MONOTONIC) - onceStart) * 1e3;
    fs::remove(once);
  }
  return figures;
}

// A run id no earlier run of the benchmark used, so each save stores a new run.
std::string uniqueSuffix() {
  // Milliseconds and process id, such as "1767225600123-4242". Two calls within one millisecond of
  // one process would agree, but a child asks for only one suffix.
  return std::to_string(static_cast<long long>(seconds(CLOCK_REALTIME) * 1e3)) + "-" + std::to_string(::getpid());
}

// Each branch builds its store over `root`, then hands measureOperation() a setup and a work step.
// The lambdas capture locals by reference, which holds because both have run before the branch
// returns.
OperationFigures runOperation(const std::string &name, const fs::path &root) {
  // yearEnd() follows the system clock, so this time lies 55 minutes behind the real one at the
  // moment the child starts.
  ManualClock clock(yearEnd() + std::chrono::minutes(5));
  if (name == "backtest-save") {
    auto store = std::make_shared<NativeStrategyRunStore>(root);
    BacktestSummary summary = bench::realisticBacktest();
    summary.runID = "native-bt-" + uniqueSuffix();
    // Asking for the headers first leaves the reading of stored runs out of the timed save.
    return measureOperation([&] { store->headers(); }, [&] { store->save(summary); return std::string(); },
                            root / kNativeStrategyRunsFileName);
  }
  if (name == "research-append") {
    FakeHttpClient http;
    NativeResearchService research(http, clock, nullptr, root, root / "none.sqlite3");
    RunDetail detail = bench::researchRunOver(bench::realisticBacktest());
    detail.runID = "R-" + uniqueSuffix();
    detail.createdAt = formatIso8601(clock.now());
    return measureOperation([&] { research.nativeRuns(); }, [&] { research.importRuns({detail}); return std::string(); },
                            root / kResearchArchiveFileName);
  }
  // Both operations use the same store and setup and report on the same file; only the timed step
  // differs. The fake client answers the feed's request, so no network time enters the figures.
  if (name == "feed-refresh" || name == "capture") {
    auto http = std::make_shared<FakeHttpClient>();
    http->route("/markets", 200, bench::twentyMarketAnswer());
    auto wall = std::make_shared<ManualClock>(clock.now());
    IntelligenceWorkbenchStore store(root / "intelligence", bench::feedSeams(http, wall));
    // The year's folder already has its feed, so only the empty one gets the declaration, and that
    // write falls outside the measurement.
    const auto setup = [&] {
      // A first day's user has just declared the feed the year's user refreshes.
      if (store.load().feeds.empty())
        store.addFeed(bench::yearFeed(store.endpoints()));
      store.load();
    };
    const fs::path file = root / "intelligence" / "workbench.json";
    if (name == "capture") {
      const std::string page = capturedPage();
      return measureOperation(setup, [&] {
        store.capture(page, "Quarterly outlook", "https://news.example.com/outlook", "text/html");
        return std::string();
      }, file);
    }
    // Warnings are joined into the note, which the parent prints in brackets after the row. They
    // do not change the child's exit status.
    return measureOperation(setup, [&] {
      std::string warnings;
      for (const std::string &warning : store.refreshMonitoredFeeds())
        warnings += warning + "; ";
      return warnings;
    }, file);
  }
  if (name == "alert-pass") {
    auto wall = std::make_shared<ManualClock>(clock.now());
    // Answers at once with fixed values, 55 for "rsi" and 150 for other metrics, each stamped two
    // minutes before the clock. The pass therefore costs only the service's own work.
    const NativeAlertService::Observe observe = [wall](const std::string &, const std::string &metric, const std::string &,
                                                       const CancelToken *) {
      return AlertObservation{metric == "rsi" ? 55.0 : 150.0, wall->now() - std::chrono::minutes(2), "Yahoo chart 5m"};
    };
    NativeAlertService alerts(root / "alerts.json", observe, wall);
    // The pass fires rules; the file goes back as it was, so the next run checks the same rules.
    const std::optional<std::string> kept = readFileIfExists(root / "alerts.json");
    // The destructor runs once the figures have been taken, and also when the work throws, so its
    // write is not counted. It holds a reference to `kept`, which must be declared before it. If
    // there was no file at the start, nothing is put back.
    struct PutBack {
      fs::path file;
      const std::optional<std::string> &bytes;
      ~PutBack() {
        if (bytes)
          writeFileAtomically(file, *bytes);
      }
    } putBack{root / "alerts.json", kept};
    // The first-day rule asks for a price above 300 while the observation gives 150, so it is
    // checked without a reason to fire.
    const auto setup = [&] {
      // A first day's user has made one rule.
      if (alerts.snapshot().alerts.empty())
        alerts.create("AAPL", "price", "above", 300, "1d", "");
      alerts.snapshot();
    };
    return measureOperation(setup, [&] {
      const AlertCheckResult result = alerts.check();
      return std::to_string(result.activeRules) + " active rules, " + std::to_string(result.triggered.size()) + " fired";
    }, root / "alerts.json");
  }
  throw std::invalid_argument("unknown operation " + name);
}

int operationChild(const std::string &name, const fs::path &folder) {
  const OperationFigures f = runOperation(name, dataRoot(folder));
  // This line is the protocol with runChild(): words of key=value parted by spaces. The note may
  // contain spaces, so it travels on a line of its own.
  std::printf("wallMs=%.3f cpuMs=%.3f steadyMB=%.1f peakAboveMB=%.1f writtenMB=%.3f fileMB=%.3f writeOnceMs=%.3f\n",
              f.wallMs, f.cpuMs, f.steadyMB, f.peakAboveMB, f.writtenMB, f.fileMB, f.writeOnceMs);
  if (!f.note.empty())
    std::printf("note=%s\n", f.note.c_str());
  return 0;
}

// ---- the parent: children, tables and goals ----------------------------------------------------

using Figures = std::map<std::string, std::string>;

// Runs this program again with `arguments` and reads its "key=value" words.
Figures runChild(const std::vector<std::string> &arguments) {
  // Resolved here in the parent, because inside the shell that popen starts /proc/self would name
  // the shell. The quotes keep paths with spaces in one piece.
  std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "'";
  for (const std::string &argument : arguments)
    command += " '" + argument + "'";
  Figures figures;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return figures;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (text.rfind("note=", 0) == 0) {
      // Drops the five characters of "note=" and the closing newline: "note=ok\n" has 8
      // characters, so 2 are kept, "ok".
      figures["note"] = text.substr(5, text.size() - 6);
      continue;
    }
    // "wallMs=12.5 cpuMs=3.0" becomes two entries. Words without "=" are passed over, and a
    // repeated key keeps its last value.
    std::istringstream words(text);
    std::string word;
    while (words >> word)
      if (const auto at = word.find('='); at != std::string::npos)
        figures[word.substr(0, at)] = word.substr(at + 1);
  }
  // pclose gives the wait status, not the bare exit code: a child that returns 1 appears as "256".
  // Only "0" means a normal, successful end.
  figures["status"] = std::to_string(::pclose(pipe));
  return figures;
}

// Gives -1 for a missing key, which goal() then counts as not met when the figure is passed on
// directly.
double number(const Figures &figures, const std::string &key) {
  const auto found = figures.find(key);
  return found == figures.end() ? -1 : std::atof(found->second.c_str());
}

// The limit itself still passes, a negative figure does not. The verdict is only printed; it does
// not affect the program's exit status.
void goal(const char *what, double figure, const char *unit, double limit, const char *limitText) {
  std::printf("goal  %-58s %10.2f %-3s  goal %-18s %s\n", what, figure, unit, limitText,
              figure >= 0 && figure <= limit ? "met" : "NOT MET");
}

int operations(const fs::path &folder) {
  struct Row {
    const char *name;
    const char *title;
  };
  const Row rows[] = {{"backtest-save", "Run Backtest's save"},
                      {"research-append", "a research run's append"},
                      {"feed-refresh", "a feed refresh (monitored)"},
                      {"alert-pass", "an alert pass"},
                      {"capture", "a capture"}};
  std::printf("%-28s | %-40s | %-62s | %s\n", "operation", "empty: wall / cpu / peak+ / written",
              "year: wall / cpu / peak+ / written / file / written once", "year ÷ empty");
  // Keeps the year's figures by operation name, since the goals are printed after the whole table.
  std::map<std::string, Figures> year;
  for (const Row &row : rows) {
    // The empty folder is made again for each operation, so each starts on a first day.
    const fs::path empty = folder / "empty-run";
    fs::remove_all(empty);
    fs::copy(folder / "empty", empty, fs::copy_options::recursive);
    const Figures e = runChild({"op", row.name, empty.string()});
    // Runs on the year folder itself, not on a copy, so the saved run, the appended research run,
    // the refresh and the capture stay there for later operations and later calls.
    const Figures y = runChild({"op", row.name, (folder / "year").string()});
    year[row.name] = y;
    std::printf("%-28s | %8.1f ms %8.1f ms %6.1f MB %7.3f MB | %8.1f ms %8.1f ms %6.1f MB %8.3f MB %7.1f MB %8.1f ms | %6.1f×",
                row.title, number(e, "wallMs"), number(e, "cpuMs"), number(e, "peakAboveMB"), number(e, "writtenMB"),
                number(y, "wallMs"), number(y, "cpuMs"), number(y, "peakAboveMB"), number(y, "writtenMB"),
                number(y, "fileMB"), number(y, "writeOnceMs"), number(y, "wallMs") / number(e, "wallMs"));
    if (y.count("note"))
      std::printf("  [%s]", y.at("note").c_str());
    if (y.at("status") != "0" || e.at("status") != "0")
      std::printf("  (a child failed: empty %s, year %s)", e.at("status").c_str(), y.at("status").c_str());
    std::printf("\n");
    fs::remove_all(empty);
  }
  std::printf("\n");
  for (const Row &row : rows) {
    const Figures &y = year[row.name];
    goal((std::string(row.title) + ": peak above steady state").c_str(), number(y, "peakAboveMB"), "MB", 64, "<= 64 MB");
    // The floor of 0.001 ms keeps the division defined when there was no file to write once. With
    // 30 ms of CPU and 20 ms for the plain write the figure is 1.5, within the goal.
    goal((std::string(row.title) + ": CPU ÷ writing its file once").c_str(),
         number(y, "cpuMs") / std::max(number(y, "writeOnceMs"), 1e-3), "×", 2, "<= 2×");
  }
  const Figures &refresh = year["feed-refresh"];
  goal("a feed refresh: time", number(refresh, "wallMs"), "ms", 100, "<= 100 ms");
  goal("a feed refresh: bytes written", number(refresh, "writtenMB"), "MB", 1, "<= 1 MB");
  return 0;
}

// ---- the offscreen main window -----------------------------------------------------------------

double msSince(double start) { return (seconds(CLOCK_MONOTONIC) - start) * 1e3; }

// One frame: what is queued for the GUI thread, then a paint of the whole window.
void frame(QWidget &window) {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // grab() paints the widgets into a pixmap at once, so the cost of painting is included although
  // nothing reaches a screen.
  QPixmap shot = window.grab();
  (void)shot;
}

// Frames until `settled` holds with no worker busy for `quiet` ms, or `limit` ms pass; the time it took.
double settle(QWidget &window, const std::function<bool()> &settled, double quiet, double limit) {
  // Returns when the calm began, not when it was confirmed: calm from 120 ms on with `quiet` 1000
  // returns 120 at about 1120 ms. With `quiet` 0 two calm frames in a row are still needed.
  // Reaching the limit gives -1.
  const double start = seconds(CLOCK_MONOTONIC);
  double calmSince = -1;
  while (msSince(start) < limit) {
    frame(window);
    const bool calm = settled() && QThreadPool::globalInstance()->activeThreadCount() == 0;
    if (!calm) {
      // One busy frame discards the calm so far, so the quiet time has to be unbroken.
      calmSince = -1;
    } else if (calmSince < 0) {
      calmSince = msSince(start);
    } else if (msSince(start) - calmSince >= quiet) {
      return calmSince;
    }
    // Gives busy workers up to 5 ms before the next frame and returns at once when there are none.
    QThreadPool::globalInstance()->waitForDone(5);
  }
  return -1;
}

int windowChild(const fs::path &folder, int argc, char **argv) {
  // What the journal lists, read from the files before the clock starts: its rows are the sign it opened.
  const std::size_t backtests = NativeStrategyRunStore(dataRoot(folder)).headers().size();
  // Starts before the environment and QApplication are set up, so homePaintedMs includes them,
  // while fromWindowMs starts only once the dependencies are built.
  const double start = seconds(CLOCK_MONOTONIC);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("LUMBREVAULT_SKIP_ONBOARDING", "1", 1);
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ensureKitResources();
  AppDependencies dependencies = productionDependencies({});
  // Replaces the production secret store before the coordinator takes the dependencies, so this
  // run keeps its secrets in memory.
  dependencies.secretStore = std::make_shared<InMemorySecretStore>();
  const double built = seconds(CLOCK_MONOTONIC);
  auto coordinator = std::make_unique<AppCoordinator>(true, std::move(dependencies));
  auto scenes = std::make_unique<AppScenes>(*coordinator, LaunchOptions{}, defaultSceneContents(), std::function<void()>{});
  MainWindow &window = scenes->mainWindow();
  window.resize(1180, 760);
  coordinator->chartStore.chartRenderer.set(ChartRenderer::native);
  scenes->show();
  frame(window);
  std::printf("homePaintedMs=%.1f fromWindowMs=%.1f\n", msSince(start), msSince(built));
  // Counted from the end of the first frame. The start is over once the bootstrap task is inactive
  // and the window has stayed calm for a second, within 30 seconds.
  const double started = settle(window, [&] { return !coordinator->bootstrapTask.isActive(); }, 1000, 30'000);
  std::printf("startSettledMs=%.1f residentAfterStartMB=%.1f\n", started, residentMB());

  ResearchStore &research = coordinator->researchStore;
  // Taken before the selection changes, so sinceClickMs includes what set() does synchronously.
  // journalOpenedMs counts from after it, inside settle().
  const double journalStart = seconds(CLOCK_MONOTONIC);
  coordinator->selectedSidebar.set(SidebarItem::runs);
  const double journal = settle(window, [&] { return research.backtestRuns().size() >= backtests; }, 0, 60'000);
  std::printf("journalOpenedMs=%.1f journalRows=%zu researchRows=%zu sinceClickMs=%.1f\n", journal,
              research.backtestRuns().size(), research.runs().size(), msSince(journalStart));
  for (const SidebarItem item : sidebarNavigationOrder()) {
    coordinator->selectedSidebar.set(item);
    // With no condition of its own, a screen counts as arrived when the thread pool begins 300 ms
    // of idleness. The screens are visited in one process, so each memory figure includes what
    // earlier visits left behind.
    const double visited = settle(window, [] { return true; }, 300, 60'000);
    std::string key(title(item));
    // runChild() splits its input at spaces, so a title of two words would break the key apart.
    std::erase_if(key, [](char c) { return c == ' '; });
    std::printf("visit.%s=%.1f rss.%s=%.1f\n", key.c_str(), visited, key.c_str(), residentMB());
  }
  std::printf("residentAfterVisitsMB=%.1f peakMB=%.1f\n", residentMB(), peakMB());
  // Output to a pipe is buffered; flushing here hands the figures to the parent before the
  // teardown begins.
  std::fflush(stdout);
  // The scenes were built over a reference to the coordinator, so they go first. Remaining pool
  // work is then awaited while the QApplication still exists.
  scenes.reset();
  coordinator.reset();
  QThreadPool::globalInstance()->waitForDone();
  return 0;
}

// The median of each figure over the runs; "status" the first failing one's.
Figures medians(const std::vector<Figures> &runs) {
  Figures result{{"status", "0"}};
  for (const Figures &run : runs)
    if (run.count("status") && run.at("status") != "0")
      result["status"] = run.at("status");
  // The first run decides which keys appear, so `runs` must not be empty; main() keeps the rounds
  // at 1 or more. A key that another run lacks enters as -1.
  for (const auto &[key, value] : runs.front()) {
    if (key == "status")
      continue;
    std::vector<double> values;
    for (const Figures &run : runs)
      values.push_back(number(run, key));
    std::sort(values.begin(), values.end());
    // The middle value for an odd count; for an even one the upper of the two middle values, so 1,
    // 2, 3, 4 gives 3.
    result[key] = std::to_string(values[values.size() / 2]);
  }
  return result;
}

int windowRuns(const fs::path &folder, int rounds) {
  std::vector<Figures> empties, years;
  // Alternated, so a change of the machine's load meets both folders alike.
  for (int round = 0; round < rounds; ++round) {
    empties.push_back(runChild({"window-one", (folder / "empty").string()}));
    years.push_back(runChild({"window-one", (folder / "year").string()}));
  }
  const Figures e = medians(empties);
  const Figures y = medians(years);
  std::printf("%-34s %12s %12s %8s   (medians of %d)\n", "offscreen main window", "empty", "year", "ratio", rounds);
  for (const auto &[key, value] : y) {
    if (key == "status")
      continue;
    // The ratio is printed as 0 when the empty folder's figure is missing or not positive, which
    // avoids a meaningless division.
    const double a = number(e, key), b = std::atof(value.c_str());
    std::printf("%-34s %12.1f %12.1f %8.2f\n", key.c_str(), a, b, a > 0 ? b / a : 0);
  }
  if (e.at("status") != "0" || y.at("status") != "0")
    std::printf("a child failed: empty %s, year %s\n", e.at("status").c_str(), y.at("status").c_str());
  std::printf("\n");
  goal("start to home painted (offscreen), year ÷ empty", number(y, "homePaintedMs") / number(e, "homePaintedMs"), "×",
       1.1, "<= 1.1×");
  goal("resident memory after start, year ÷ empty", number(y, "residentAfterStartMB") / number(e, "residentAfterStartMB"),
       "×", 1.3, "<= 1.3×");
  // A journal that did not open within its minute reports -1, which counts as not met.
  goal("the journal opened", number(y, "journalOpenedMs"), "ms", 200, "<= 200 ms");
  return 0;
}

} // namespace

// "op" and "window-one" are the commands the program gives its own children through runChild();
// the usage text leaves them out.
int main(int argc, char **argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "generate" && argc >= 3)
      return generate(argv[2], argc > 3 ? std::atof(argv[3]) : 1.0);
    if (command == "operations" && argc >= 3)
      return operations(argv[2]);
    if (command == "op" && argc >= 4)
      return operationChild(argv[2], argv[3]);
    // Text that is not a number reads as 0 and is raised to one round.
    if (command == "window" && argc >= 3)
      return windowRuns(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
    if (command == "window-one" && argc >= 3)
      return windowChild(argv[2], argc, argv);
  } catch (const std::exception &error) {
    // An exception in a child ends here with exit code 1, which the parent sees as a status other
    // than "0".
    std::fprintf(stderr, "%s: %s\n", command.c_str(), error.what());
    return 1;
  }
  // Reached by an unknown command and by a known one with too few arguments.
  std::fprintf(stderr, "usage: %s generate FOLDER [FRACTION] | operations FOLDER | window FOLDER [ROUNDS]\n", argv[0]);
  return 2;
}
