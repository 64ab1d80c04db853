// The program's logger: one line per message to stderr, or to a test sink.
#include "core/foundation/Log.hpp"

#include "core/foundation/Text.hpp"

#include <cstdio>
#include <mutex>

namespace lv {

namespace {

std::mutex &sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

LogSink &currentSink() {
  static LogSink sink;
  return sink;
}

const char *levelName(LogLevel level) {
  switch (level) {
  case LogLevel::debug:
    return "debug";
  case LogLevel::info:
    return "info";
  case LogLevel::notice:
    return "notice";
  case LogLevel::error:
    return "error";
  case LogLevel::fault:
    return "fault";
  }
  return "info";
}

} // namespace

Logger::Logger(std::string category) : category_(std::move(category)) {}

void Logger::write(LogLevel level, std::string_view message) const {
  const std::string text(message);
  std::lock_guard lock(sinkMutex());
  if (currentSink()) {
    currentSink()(category_, level, text);
    return;
  }
  std::fprintf(stderr, "%.*s [%s] %s: %s\n", static_cast<int>(kLogSubsystem.size()), kLogSubsystem.data(), category_.c_str(),
               levelName(level), text.c_str());
}

std::string escapeForLog(std::string_view text) { return escapedControlCharacters(text); }

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

} // namespace lv
