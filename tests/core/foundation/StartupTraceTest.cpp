// The start-up trace's reading of the process start time.
#include "core/foundation/StartupTrace.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace lv {
namespace {

// Twenty fields after the name: state, then 1..19, so field 22 is the last one written here.
std::string statLine(const std::string &name, const std::string &start) {
  // Counted from the state as the first, the start time is the twentieth field after the closing
  // parenthesis.
  return "4242 (" + name + ") S 1 4242 4242 0 -1 4194560 100 0 0 0 3 1 0 0 20 0 1 0 " + start +
         " 123456 789 18446744073709551615";
}

// The name may itself hold blanks and parentheses, so the fields have to be counted from the last
// closing parenthesis. Counted from the first one in "a) S 1 2 (b", the twentieth field would be
// 20 instead of 5150. A number with trailing letters, such as "12x", gives no value rather than
// 12.
TEST(StartupTrace, ReadsTheStartTimeAfterTheCommandName) {
  const struct {
    const char *description;
    std::string line;
    std::optional<long long> ticks;
  } cases[] = {
      {"a plain name", statLine("lumbrevault", "883712"), 883712},
      {"blanks in the name", statLine("web engine", "17"), 17},
      {"parentheses in the name", statLine("a) S 1 2 (b", "5150"), 5150},
      {"no name at all", "4242 S 1 4242", std::nullopt},
      {"cut short before the start time", "4242 (lumbrevault) S 1 4242 4242", std::nullopt},
      {"a start time that is not a number", statLine("lumbrevault", "12x"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(processStartTicks(c.line), c.ticks);
  }
}

TEST(StartupTrace, TheLiveProcessHasAStartAndTimeRunsForwardFromIt) {
  std::ifstream stat("/proc/self/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(processStartTicks(line).has_value()) << line;
  const double first = millisecondsSinceProcessStart();
  EXPECT_GE(first, 0.0);
  // Equality is allowed because two calls in a row may get the same clock reading.
  EXPECT_GE(millisecondsSinceProcessStart(), first);
}

} // namespace
} // namespace lv
