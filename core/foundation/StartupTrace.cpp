// Start-up timestamps on request, measured from the process's own start as the kernel keeps it.
#include "core/foundation/StartupTrace.hpp"

#include "core/foundation/Log.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

#include <unistd.h>

namespace lv {

namespace {

// Built on first use, which traceStartupPhase reaches only once the trace is known to be
// requested.
const Logger &traceLogger() {
  static const Logger log("Startup");
  return log;
}

// CLOCK_BOOTTIME keeps counting through suspend, as the kernel's process start time does, so the
// two can be subtracted.
double bootClockMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The start in boot-clock milliseconds, or empty when /proc is not there.
std::optional<double> processStartOnBootClock() {
  std::ifstream stat("/proc/self/stat");
  // Reads to the end rather than one line, since a command name may hold a newline; a file that
  // did not open gives empty text, which processStartTicks refuses.
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::optional<long long> ticks = processStartTicks(line);
  const long perSecond = sysconf(_SC_CLK_TCK);
  if (!ticks || perSecond <= 0)
    return std::nullopt;
  // With 100 ticks per second, 12345 ticks become 123450 ms, so the start is known only to 10 ms.
  return static_cast<double>(*ticks) * 1000.0 / static_cast<double>(perSecond);
}

} // namespace

bool startupTraceRequested() {
  static const bool requested = [] {
    const char *value = std::getenv("LUMBREVAULT_TRACE_STARTUP");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return requested;
}

std::optional<long long> processStartTicks(std::string_view statLine) {
  // The last ')' ends the name even when the name holds one: in "7 (a) b) S 1" the fields resume
  // at " S 1".
  const std::size_t close = statLine.rfind(')');
  // A missing '(' gives npos, which is larger than any position, so it is refused here too.
  if (close == std::string_view::npos || statLine.find('(') > close)
    return std::nullopt;
  // After the name come the state (field 3) and the numbers; the start time is field 22.
  std::string_view rest = statLine.substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(begin);
    // For the last field find gives npos, and min cuts that to what remains.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (field == 22) {
      long long ticks = 0;
      const std::string_view digits = rest.substr(0, end);
      const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ticks);
      // The whole field must be a number: "12x" stops early and is refused.
      if (error != std::errc() || last != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
      return ticks;
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

double millisecondsSinceProcessStart() {
  static const std::optional<double> start = processStartOnBootClock();
  // Fixed on the first call, so without a start time that call returns about zero and later ones
  // count from it.
  static const double firstCall = bootClockMilliseconds();
  return bootClockMilliseconds() - start.value_or(firstCall);
}

void traceStartupPhase(std::string_view phase) {
  if (!startupTraceRequested())
    return;
  static std::mutex mutex;
  static std::set<std::string, std::less<>> logged;
  {
    const std::lock_guard lock(mutex);
    // Insertion under the lock picks one winner among threads naming the same phase; logging then
    // happens outside the lock.
    if (!logged.emplace(phase).second)
      return;
  }
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.0f", millisecondsSinceProcessStart());
  traceLogger().notice("startup: " + std::string(phase) + " " + elapsed);
}

} // namespace lv
