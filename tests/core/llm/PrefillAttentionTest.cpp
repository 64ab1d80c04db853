// A prompt's attention in blocks against the same attention head by head.
#include "core/llm/PrefillAttention.hpp"

#include "core/llm/Kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace lv {
namespace {

// Every token and head of a prompt against attendHead over the positions it may see. Each output is a
// weighted mean of values within [-1, 1]. Both ways compute each score to a few float steps of its
// size (summed in another order) and the blocks' exponential is within 2e-7 of e^x, so the weights
// differ by about 1e-6 of themselves and the outputs by about 1e-6 (7e-7 at most on these cases):
// kTolerance leaves room for that and no more. One position too many or too few, or a block folded
// in without rescaling the earlier blocks, moves outputs by 1e-3 and more.
TEST(PrefillAttentionTest, BlocksMatchTheAttentionOfEachHead) {
  constexpr double kTolerance = 5e-6;
  struct Case {
    const char *description;
    std::int64_t heads, kvHeads, headDim, start, count;
  };
  const Case cases[] = {
      {.description = "three query heads per key head, a fresh prompt", .heads = 24, .kvHeads = 8, .headDim = 128, .start = 0, .count = 45},
      {.description = "a second chunk after cached positions", .heads = 4, .kvHeads = 2, .headDim = 16, .start = 37, .count = 29},
      {.description = "one query head per key head, lengths past whole blocks",
       .heads = 4, .kvHeads = 4, .headDim = 64, .start = 0, .count = 100},
      {.description = "eight query heads sharing one key head", .heads = 8, .kvHeads = 1, .headDim = 32, .start = 5, .count = 13},
      {.description = "a head length of no whole tile", .heads = 2, .kvHeads = 1, .headDim = 20, .start = 150, .count = 70},
      {.description = "a single position", .heads = 4, .kvHeads = 2, .headDim = 16, .start = 0, .count = 1},
      {.description = "one token after a long cache", .heads = 6, .kvHeads = 2, .headDim = 128, .start = 250, .count = 1},
  };
  WorkerPool pool(3);
  std::mt19937 random(31);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Room past the prompt holds NaN: a block that read past the last position would spread it.
    const std::int64_t capacity = c.start + c.count + 9;
    const std::int64_t qDim = c.heads * c.headDim;
    std::vector<float> queries(static_cast<std::size_t>(c.count * qDim));
    std::vector<float> keys(static_cast<std::size_t>(c.kvHeads * capacity * c.headDim), NAN), values(keys.size(), NAN);
    // Queries four times the keys' size spread the scores over several units, so later blocks
    // often raise a row's maximum.
    for (float &q : queries)
      q = 4.0f * uniform(random);
    for (std::int64_t h = 0; h < c.kvHeads; ++h)
      for (std::int64_t i = 0; i < (c.start + c.count) * c.headDim; ++i) {
        keys[static_cast<std::size_t>(h * capacity * c.headDim + i)] = uniform(random);
        values[static_cast<std::size_t>(h * capacity * c.headDim + i)] = uniform(random);
      }
    const float scale = 1.0f / std::sqrt(static_cast<float>(c.headDim));
    const std::int64_t group = c.heads / c.kvHeads;
    for (const KernelPath path : {KernelPath::widest, KernelPath::avx2, KernelPath::portable}) {
      limitKernelPath(path);
      SCOPED_TRACE(kernelPathName(kernelPath()));
      std::vector<float> out(queries.size(), NAN);
      attendPrompt({queries.data(), keys.data(), values.data(), out.data(), capacity, c.start, c.count, c.heads, c.kvHeads, c.headDim, scale},
                   pool);
      std::vector<float> scores(static_cast<std::size_t>(capacity)), expected(static_cast<std::size_t>(c.headDim));
      double worst = 0;
      for (std::int64_t t = 0; t < c.count; ++t)
        for (std::int64_t h = 0; h < c.heads; ++h) {
          const std::int64_t cached = h / group * capacity * c.headDim;
          attendHead(queries.data() + t * qDim + h * c.headDim, keys.data() + cached, values.data() + cached, c.headDim, c.start + t + 1,
                     c.headDim, scale, scores.data(), expected.data());
          for (std::int64_t d = 0; d < c.headDim; ++d) {
            const float actual = out[static_cast<std::size_t>(t * qDim + h * c.headDim + d)];
            ASSERT_TRUE(std::isfinite(actual)) << "token " << t << ", head " << h << ", value " << d;
            worst = std::max(worst, std::fabs(static_cast<double>(actual) - expected[static_cast<std::size_t>(d)]));
          }
        }
      EXPECT_LT(worst, kTolerance);
    }
  }
  limitKernelPath(KernelPath::widest);
}

} // namespace
} // namespace lv
