// What may stand where a store's data file belongs, and a guarded run of a store operation against it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::hazard {

enum class Kind { danglingLink, fifo, folder };

struct Case {
  const char *description;
  Kind kind;
};

// The three, for tables of store tests.
inline constexpr Case kCases[] = {
    {"a link whose target's volume is away", Kind::danglingLink},
    {"a FIFO, which would block a plain open for ever", Kind::fifo},
    {"a folder", Kind::folder},
};

// Puts the hazard at `at` (its folder is created).
inline void place(Kind kind, const std::filesystem::path &at) {
  std::filesystem::create_directories(at.parent_path());
  switch (kind) {
  case Kind::danglingLink:
    std::filesystem::create_symlink(at.parent_path() / "unmounted-volume" / at.filename(), at);
    return;
  case Kind::fifo:
    ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    return;
  case Kind::folder:
    std::filesystem::create_directory(at);
    return;
  }
}

// True while the hazard is still what place() put there: a refusing store replaced nothing.
inline bool stillThere(Kind kind, const std::filesystem::path &at) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(at, error);
  switch (kind) {
  case Kind::danglingLink:
    return std::filesystem::is_symlink(status);
  case Kind::fifo:
    return std::filesystem::is_fifo(status);
  case Kind::folder:
    return std::filesystem::is_directory(status);
  }
  return false;
}

// The text `operation` threw, or "(no error)". An operation still running after the guard is
// reported as a failure (it waits on a FIFO) and is then let go by opening the FIFO's other end.
inline std::string outcomeOf(const std::filesystem::path &at, const std::function<void()> &operation) {
  auto run = std::async(std::launch::async, [&]() -> std::string {
    try {
      operation();
    } catch (const std::exception &error) {
      return error.what();
    }
    return "(no error)";
  });
  if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "still blocked on " << at;
    const int writer = ::open(at.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
      ::close(writer);
  }
  return run.get();
}

// The refusal every store gives for the hazard at `at`.
inline std::string refusal(Kind kind, const std::filesystem::path &at) {
  const std::string name = at.filename().string();
  return kind == Kind::danglingLink ? "Could not read " + name + "." : "Could not read " + name + ": it is not a regular file.";
}

} // namespace lv::hazard
