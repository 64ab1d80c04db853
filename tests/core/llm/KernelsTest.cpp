// The worker pool and the linear kernels: every index once, every path equal to the plain product.
#include "core/llm/Kernels.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>

namespace lv {
namespace {

TEST(KernelsTest, WorkerPoolVisitsEveryIndexOnce) {
  struct Case {
    const char *description;
    unsigned threads;
    std::int64_t count;
  };
  const Case cases[] = {{"one thread", 1, 1000}, {"more threads than items", 8, 3}, {"many items", 8, 100'003},
                        {"empty", 4, 0}, {"single item", 4, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    WorkerPool pool(c.threads);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
      pool.run(c.count, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
          visits[static_cast<std::size_t>(i)].fetch_add(1);
      });
      for (std::int64_t i = 0; i < c.count; ++i)
        ASSERT_EQ(visits[static_cast<std::size_t>(i)].load(), 1) << "index " << i << " round " << round;
    }
  }
}

std::uint16_t bfloat16(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return static_cast<std::uint16_t>(bits >> 16);
}

TEST(KernelsTest, LinearMatchesThePlainProductOnEveryPath) {
  struct Case {
    const char *description;
    int bits;
    int groupSize;
    std::int64_t rows;
    std::int64_t tokens;
  };
  const Case cases[] = {
      {"4-bit, one input", 4, 64, 37, 1},   {"4-bit, three inputs", 4, 64, 37, 3}, {"4-bit, prefill with ragged rows", 4, 64, 37, 6},
      {"4-bit groups of 32", 4, 32, 19, 1}, {"8-bit, one input", 8, 64, 21, 1},    {"8-bit, prefill", 8, 32, 21, 5},
      {"2-bit", 2, 128, 9, 2},
  };
  std::mt19937 random(3);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  WorkerPool pool(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const std::int64_t cols = 256;
    const int perWord = 32 / c.bits;
    std::vector<std::uint32_t> packed(static_cast<std::size_t>(c.rows * cols / perWord));
    for (auto &word : packed)
      word = static_cast<std::uint32_t>(random());
    std::vector<std::uint16_t> scales, biases;
    for (std::int64_t i = 0; i < c.rows * cols / c.groupSize; ++i) {
      scales.push_back(bfloat16(0.01f + 0.02f * std::fabs(uniform(random))));
      biases.push_back(bfloat16(uniform(random) * 0.1f));
    }
    LinearWeight weight;
    weight.rows = c.rows;
    weight.cols = cols;
    weight.quantized = {packed.data(), scales.data(), biases.data(), true, c.rows, cols, c.bits, c.groupSize};
    std::vector<float> x(static_cast<std::size_t>(c.tokens * cols));
    for (float &v : x)
      v = uniform(random);
    std::vector<float> expected(static_cast<std::size_t>(c.tokens * c.rows));
    std::vector<float> row(static_cast<std::size_t>(cols));
    for (std::int64_t r = 0; r < c.rows; ++r) {
      dequantizeRow(weight, r, row.data());
      for (std::int64_t t = 0; t < c.tokens; ++t) {
        double dot = 0;
        for (std::int64_t j = 0; j < cols; ++j)
          dot += static_cast<double>(row[static_cast<std::size_t>(j)]) * x[static_cast<std::size_t>(t * cols + j)];
        expected[static_cast<std::size_t>(t * c.rows + r)] = static_cast<float>(dot);
      }
    }
    for (const bool portable : {false, true}) {
      SCOPED_TRACE(portable ? "portable" : "vector when available");
      setPortableKernelsOnly(portable);
      std::vector<float> out(expected.size(), NAN);
      linear(weight, x.data(), c.tokens, out.data(), pool);
      for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-4) << "output " << i;
    }
    setPortableKernelsOnly(false);
  }
  // The first value of a row sits in the lowest bits of its word.
  const std::uint32_t word = 0x87654321u;
  const std::uint16_t one = bfloat16(1.0f), zero = bfloat16(0.0f);
  LinearWeight tiny;
  tiny.rows = 1;
  tiny.cols = 8;
  tiny.quantized = {&word, &one, &zero, true, 1, 8, 4, 8};
  float values[8];
  dequantizeRow(tiny, 0, values);
  EXPECT_EQ(std::vector<float>(values, values + 8), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

} // namespace
} // namespace lv
