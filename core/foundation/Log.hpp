// The program's logger: subsystem "com.quillmerek.app", one category per component, to stderr.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lv {

enum class LogLevel { debug, info, notice, error, fault };

class Logger {
public:
  explicit Logger(std::string category);
  void debug(std::string_view message) const { write(LogLevel::debug, message); }
  void info(std::string_view message) const { write(LogLevel::info, message); }
  void notice(std::string_view message) const { write(LogLevel::notice, message); }
  void error(std::string_view message) const { write(LogLevel::error, message); }
  void write(LogLevel level, std::string_view message) const;
  const std::string &category() const { return category_; }

private:
  std::string category_;
};

inline constexpr std::string_view kLogSubsystem = "com.quillmerek.app";
inline constexpr std::string_view kDiagnosticPrefix = "[Quillmerek]";

// Escapes control characters of outside text before it is logged ("\n" -> "\\n", others "\\u{..}").
std::string escapeForLog(std::string_view text);

// Tests capture log lines: the sink receives (category, level, message) of every line.
using LogSink = std::function<void(const std::string &category, LogLevel level, const std::string &message)>;
// Installs a sink (empty restores stderr); returns the previous one.
LogSink setLogSink(LogSink sink);

} // namespace lv
