// The hand-driven test clock and the shared real clocks.
#include "core/foundation/Clock.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lv {
namespace {

using std::chrono::duration;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(ManualClock, FacesMoveOnlyWhenTold) {
  struct Step {
    const char *description;
    bool setsWall;
    double seconds;          // advance by, or the wall's new Unix time
    double expectedWall;     // Unix seconds
    double expectedSteady;   // seconds since the first reading
  };
  const Step steps[] = {
      {"untouched", false, 0, 1'700'000'000, 0},
      {"advance moves both faces", false, 1.5, 1'700'000'001.5, 1.5},
      {"wall set back leaves steady alone", true, 1'600'000'000, 1'600'000'000, 1.5},
      {"advance after a wall jump", false, 0.25, 1'600'000'000.25, 1.75},
      {"wall set forward", true, 1'800'000'000, 1'800'000'000, 1.75},
  };
  ManualClock clock;
  const SteadyTime origin = clock.steadyNow();
  EXPECT_NE(origin, SteadyTime{});
  for (const auto &step : steps) {
    SCOPED_TRACE(step.description);
    if (step.setsWall)
      clock.setWall(dateFromUnixSeconds(step.seconds));
    else
      clock.advance(duration<double>(step.seconds));
    EXPECT_EQ(unixSeconds(clock.now()), step.expectedWall);
    EXPECT_EQ(duration<double>(clock.steadyNow() - origin).count(), step.expectedSteady);
    EXPECT_EQ(clock.steady().now(), clock.steadyNow());
    const WallClock &wall = clock;
    EXPECT_EQ(wall.now(), clock.now());
  }
}

TEST(ManualClock, ConcurrentAdvancesAreNotLost) {
  ManualClock clock(dateFromUnixSeconds(0));
  const SteadyTime origin = clock.steadyNow();
  constexpr int kThreads = 4;
  constexpr int kSteps = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&clock] {
      for (int i = 0; i < kSteps; ++i) {
        clock.advance(milliseconds(1));
        (void)clock.now();
        (void)clock.steady().now();
      }
    });
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(clock.steadyNow() - origin, nanoseconds(milliseconds(kThreads * kSteps)));
  EXPECT_NEAR(unixSeconds(clock.now()), kThreads * kSteps / 1000.0, 1e-9);
}

TEST(SystemClocks, SharedInstancesReadTheRealClocks) {
  EXPECT_EQ(&systemWallClock(), &systemWallClock());
  EXPECT_EQ(&systemSteadyClock(), &systemSteadyClock());

  const double before = unixSeconds(Date(std::chrono::system_clock::now()));
  const double reading = unixSeconds(systemWallClock().now());
  const double after = unixSeconds(Date(std::chrono::system_clock::now()));
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);

  const SteadyTime first = systemSteadyClock().now();
  const SteadyTime second = systemSteadyClock().now();
  EXPECT_LE(first, second);
}

} // namespace
} // namespace lv
