// The pool's width policy over given measurements: when it steps down, when it comes back, what it keeps.
#include "core/llm/PoolWidthPolicy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

constexpr unsigned kWait = PoolWidthPolicy::kFirstWait;

std::vector<double> repeat(double share, unsigned batches) { return std::vector<double>(batches, share); }
std::vector<unsigned> repeat(unsigned width, unsigned batches) { return std::vector<unsigned>(batches, width); }

template <class T> std::vector<T> join(std::initializer_list<std::vector<T>> parts) {
  std::vector<T> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Feeds one batch per share (tail share of the run time) at the policy's current width and
// returns the width after each.
std::vector<unsigned> widthsAfter(unsigned full, const std::vector<double> &shares) {
  PoolWidthPolicy policy(full);
  std::vector<unsigned> widths;
  for (const double share : shares) {
    const PoolBatch batch{policy.width(), 256, 1'000'000, static_cast<std::int64_t>(share * 1'000'000)};
    widths.push_back(policy.next(batch));
  }
  return widths;
}

TEST(PoolWidthPolicyTest, StepsFollowTheUsefulWidth) {
  struct Case {
    const char *description;
    unsigned full;
    std::vector<double> shares;
    std::vector<unsigned> expected;
  };
  const Case cases[] = {
      {"a quiet machine keeps every thread", 8, repeat(0.08, 12), repeat(8u, 12)},
      {"stragglers: one fewer, kept when the batch at seven does more", 8, {0.30, 0.05, 0.05}, {7, 7, 7}},
      {"one fewer that does no better goes back", 8, {0.30, 0.29}, {7, 8}},
      // After the failed step down, the next waits kFirstWait batches, then twice as long.
      {"a failed step down waits before the next",
       8,
       join({{0.40, 0.40}, repeat(0.40, kWait), {0.40}, repeat(0.40, 2 * kWait)}),
       join({{7, 8}, repeat(8u, kWait - 1), {7, 8}, repeat(8u, 2 * kWait - 1), {7}})},
      {"one fewer that does exactly as much goes back", 8, {0.30, 0.20}, {7, 8}},
      {"stragglers that stay: a step down at a time while each does more, to half the width",
       8,
       {0.40, 0.25, 0.25, 0.10, 0.40, 0.0, 0.50, 0.0, 0.50, 0.50},
       {7, 7, 6, 6, 5, 5, 4, 4, 4, 4}},
      {"an odd width stops at its larger half", 5, {0.40, 0.20, 0.40, 0.0, 0.60}, {4, 4, 3, 3, 3}},
      {"one thread has nowhere to go", 1, {0.90, 0.90}, {1, 1}},
      {"two threads go down to one, whose batches have no tail", 2, {0.60, 0.0}, {1, 1}},
      // At seven a step up every kFirstWait batches; it fails while the busy core stays busy
      // (doubling the wait), and holds once the other process has ended.
      {"back to full width once the busy core is free",
       8,
       join({{0.30, 0.05}, repeat(0.05, kWait), {0.30}, repeat(0.05, 2 * kWait), {0.06}}),
       join({{7, 7}, repeat(7u, kWait - 1), {8, 7}, repeat(7u, 2 * kWait - 1), {8, 8}})},
      // The smoothed share falls to the threshold on the third batch, which clears the wait.
      {"calm batches make the next stragglers worth a step down at once",
       8,
       {0.40, 0.40, 0.0, 0.0, 0.40, 0.05},
       {7, 8, 8, 8, 7, 7}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_EQ(c.shares.size(), c.expected.size());
    EXPECT_EQ(widthsAfter(c.full, c.shares), c.expected);
  }
}

// Time off the CPU while holding work is lost like a tail: lost = 1 - (1 - tail) * (1 - off-CPU).
TEST(PoolWidthPolicyTest, TimeOffTheCpuCountsAsLost) {
  struct Step {
    double tail;
    double offCpu;
    unsigned expected;
  };
  struct Case {
    const char *description;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"threads off their CPU without a tail: one fewer, kept when the rest stay on theirs", {{0.05, 0.30, 7}, {0.05, 0.02, 7}}},
      {"tail and time off the CPU, neither alone over the threshold, add up", {{0.12, 0.12, 7}, {0.05, 0.0, 7}}},
      {"a little of each stays at full width", {{0.08, 0.05, 8}, {0.08, 0.05, 8}, {0.08, 0.05, 8}}},
      {"one fewer that loses as much off the CPU goes back", {{0.05, 0.30, 7}, {0.05, 0.29, 8}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    PoolWidthPolicy policy(8);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step &step = c.steps[i];
      const PoolBatch batch{policy.width(), 256, 1'000'000, static_cast<std::int64_t>(step.tail * 1'000'000), 4'000'000,
                            static_cast<std::int64_t>((1.0 - step.offCpu) * 4'000'000)};
      EXPECT_EQ(policy.next(batch), step.expected) << "batch " << i;
    }
  }
}

TEST(PoolWidthPolicyTest, TheWaitForAStepUpStopsGrowing) {
  PoolWidthPolicy policy(8);
  const auto feed = [&](double share) {
    return policy.next(PoolBatch{policy.width(), 256, 1'000'000, static_cast<std::int64_t>(share * 1'000'000)});
  };
  ASSERT_EQ(feed(0.30), 7u);
  ASSERT_EQ(feed(0.05), 7u);
  // Every step up fails: the gaps between tries grow to kLongestWait batches and stay there.
  std::vector<unsigned> gaps;
  unsigned since = 0;
  for (int batch = 0; batch < 2000; ++batch) {
    const bool trying = policy.width() == 8;
    const unsigned width = feed(trying ? 0.30 : 0.05);
    if (trying) {
      ASSERT_EQ(width, 7u);
      gaps.push_back(since);
      since = 0;
    } else {
      ++since;
    }
  }
  ASSERT_GE(gaps.size(), 6u);
  EXPECT_EQ(gaps.back(), PoolWidthPolicy::kLongestWait);
  EXPECT_EQ(gaps[gaps.size() - 2], PoolWidthPolicy::kLongestWait);
}

TEST(PoolWidthPolicyTest, IgnoresBatchesItCannotJudge) {
  struct Case {
    const char *description;
    PoolBatch batch;
  };
  const Case cases[] = {
      {"no run time", {8, 0, 0, 0}},
      {"negative run time", {8, 3, -5, 0}},
      {"measured at another width", {5, 256, 1'000'000, 900'000}},
      {"busy time without run time", {8, 256, 0, 0, 1'000'000, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    PoolWidthPolicy policy(8);
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(policy.next(c.batch), 8u);
    // Nothing of it was kept: the first batch of stragglers brings the first step down.
    EXPECT_EQ(policy.next(PoolBatch{8, 256, 1'000'000, 400'000}), 7u);
  }
}

} // namespace
} // namespace lv
