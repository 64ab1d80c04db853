// The program's logger: one line per message to stderr, or to a test sink.
#include "core/foundation/Log.hpp"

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

std::string escapeForLog(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '\n':
      out += "\\n";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case '\t':
      out += "\\t";
      continue;
    default:
      break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\u{";
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0x0F]);
      out += "}";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

} // namespace lv
