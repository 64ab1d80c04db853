// The worker pool and the linear kernels: every index once, every path equal to the plain product.
#include "core/llm/Kernels.hpp"
#include "core/llm/IntegerKernels.hpp"
#include "core/llm/PackedKernels.hpp"
#include "core/llm/RowLaneKernels.hpp"
#include "core/llm/SafeTensors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
    std::int64_t grain;
  };
  const Case cases[] = {{"one thread", 1, 1000, 0},           {"more threads than items", 8, 3, 0},
                        {"many items", 8, 100'003, 0},        {"more chunks than the claim word holds", 4, 100'003, 1},
                        {"empty", 4, 0, 0},                   {"single item", 4, 1, 0},
                        {"grain larger than the count", 4, 10, 64},
                        {"a tapered tail, as a projection cuts its rows", 8, 5120, 80}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    WorkerPool pool(c.threads);
    for (int round = 0; round < 20; ++round) {
      std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
      pool.run(c.count, c.grain, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
          visits[static_cast<std::size_t>(i)].fetch_add(1);
      });
      for (std::int64_t i = 0; i < c.count; ++i)
        ASSERT_EQ(visits[static_cast<std::size_t>(i)].load(), 1) << "index " << i << " round " << round;
    }
  }
}

// The plan covers the run once, in order, within the claim word's bound, and only the last
// threads' worth of a run comes in short chunks.
TEST(KernelsTest, ChunkPlanCutsOnlyTheTailShort) {
  struct Case {
    const char *description;
    std::int64_t count;
    std::int64_t grain;
    unsigned threads;
    std::int64_t maxChunks;
    std::int64_t chunks;
    std::int64_t small;
  };
  const Case cases[] = {
      {"projection rows on eight threads", 5120, 80, 8, 0xFFFF, 56 + 32, 20},
      {"an uneven last chunk", 1000, 64, 4, 0xFFFF, 12 + 15, 16},
      {"no more chunks than threads: left whole", 96, 16, 8, 0xFFFF, 6, 16},
      {"a grain too small to cut", 100, 3, 4, 0xFFFF, 34, 3},
      {"the claim word's bound keeps whole chunks", 100'000, 2, 4, 50'000, 50'000, 2},
      {"a grain raised to the claim word's bound", 100'003, 1, 4, 0xFFFF, 50'002, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const ChunkPlan plan = planChunks(c.count, c.grain, c.threads, c.maxChunks);
    EXPECT_EQ(plan.chunks, c.chunks);
    EXPECT_EQ(plan.small, c.small);
    EXPECT_LE(plan.chunks, c.maxChunks);
    std::int64_t expectedBegin = 0;
    for (std::int64_t i = 0; i < plan.chunks; ++i) {
      const auto [begin, end] = plan.range(i);
      ASSERT_EQ(begin, expectedBegin) << "chunk " << i;
      ASSERT_LT(begin, end) << "chunk " << i;
      ASSERT_LE(end - begin, i < plan.head ? plan.grain : plan.small) << "chunk " << i;
      expectedBegin = end;
    }
    EXPECT_EQ(expectedBegin, c.count);
    EXPECT_LE(c.count - plan.head * plan.grain, static_cast<std::int64_t>(c.threads) * plan.grain);
  }
}

// Runs of different sizes back to back, as a decoded token issues them: a worker still leaving one
// run must never take part in the next with the wrong bounds. More workers than processors, so
// workers are descheduled at every point of a run.
TEST(KernelsTest, WorkerPoolKeepsBackToBackRunsApart) {
  WorkerPool pool(24);
  const std::int64_t sizes[] = {192, 256, 24, 107, 64, 1, 3};
  std::vector<std::atomic<int>> visits(256);
  for (int round = 0; round < 3000; ++round) {
    const std::int64_t count = sizes[round % std::size(sizes)];
    for (std::int64_t i = 0; i < count; ++i)
      visits[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
    pool.run(count, 1, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i)
        visits[static_cast<std::size_t>(i)].fetch_add(1, std::memory_order_relaxed);
    });
    for (std::int64_t i = 0; i < count; ++i)
      ASSERT_EQ(visits[static_cast<std::size_t>(i)].load(std::memory_order_relaxed), 1) << "index " << i << " round " << round;
  }
}

// A participant stuck inside its chunk keeps only that chunk: the others take every other one, so the
// run ends as soon as the stuck chunk does. Without free claiming, the stuck worker's share would
// wait for it and its wait below would run out.
TEST(KernelsTest, WorkerPoolLeavesNoChunkBehindAStuckWorker) {
  struct Case {
    const char *description;
    unsigned threads;
    std::int64_t count;
  };
  const Case cases[] = {{"the caller and one worker", 2, 40}, {"four threads", 4, 64}, {"more threads than processors", 24, 500}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    WorkerPool pool(c.threads);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> stuck{false};
    bool othersFinished = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto waitFor = [&](auto ready) {
      while (!ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      return ready();
    };
    pool.run(c.count, 1, [&](std::int64_t begin, std::int64_t end) {
      if (std::this_thread::get_id() != caller && !stuck.exchange(true)) {
        othersFinished = waitFor([&] { return done.load() == c.count - 1; });
      } else if (std::this_thread::get_id() == caller) {
        // Keep the caller from taking every chunk before any worker is stuck.
        waitFor([&] { return stuck.load(); });
      }
      for (std::int64_t i = begin; i < end; ++i)
        visits[static_cast<std::size_t>(i)].fetch_add(1);
      done.fetch_add(end - begin);
    });
    EXPECT_TRUE(stuck.load());
    EXPECT_TRUE(othersFinished);
    for (std::int64_t i = 0; i < c.count; ++i)
      ASSERT_EQ(visits[static_cast<std::size_t>(i)].load(), 1) << "index " << i;
  }
}

// The width a decision picks holds from the next run on: exactly that many threads take part (each
// participant holds its first chunk until all of them are in), none beyond it, and workers left out
// come back when it grows. Every batch is one run here, so the decision is asked after each.
TEST(KernelsTest, WorkerPoolRunsAtTheWidthItsDecisionPicks) {
  struct Case {
    const char *description;
    unsigned threads;
    std::vector<unsigned> picks;  // what the decision returns, batch after batch
    std::vector<unsigned> widths; // the width of each run after the first
  };
  const Case cases[] = {
      {"down and back up", 6, {3, 1, 2, 6, 4, 6}, {3, 1, 2, 6, 4, 6}},
      {"picks outside the pool are kept within it", 4, {0, 9, 2, 100}, {1, 4, 2, 4}},
      {"the caller alone", 1, {3, 1}, {1, 1}},
      {"more threads than processors", 24, {12, 24, 17, 1, 24}, {12, 24, 17, 1, 24}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<PoolBatch> batches;
    std::size_t pick = 0;
    WorkerPool pool(
        c.threads,
        [&](const PoolBatch &batch) {
          batches.push_back(batch);
          return pick < c.picks.size() ? c.picks[pick++] : batch.width;
        },
        1);
    std::vector<unsigned> ranAt{pool.width()};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::size_t round = 0; round <= c.widths.size(); ++round) {
      const unsigned width = pool.width();
      if (round > 0) {
        ASSERT_EQ(width, c.widths[round - 1]) << "run " << round;
        ranAt.push_back(width);
      }
      std::mutex mutex;
      std::set<std::thread::id> participants;
      std::vector<std::atomic<int>> visits(64);
      pool.run(64, 1, [&](std::int64_t begin, std::int64_t end) {
        const auto entered = [&] {
          const std::lock_guard lock(mutex);
          participants.insert(std::this_thread::get_id());
          return participants.size();
        };
        entered();
        while (entered() < width && std::chrono::steady_clock::now() < deadline)
          std::this_thread::yield();
        for (std::int64_t i = begin; i < end; ++i)
          visits[static_cast<std::size_t>(i)].fetch_add(1);
      });
      EXPECT_EQ(participants.size(), width) << "run " << round;
      for (std::size_t i = 0; i < visits.size(); ++i)
        ASSERT_EQ(visits[i].load(), 1) << "index " << i << " run " << round;
    }
    // Each decision saw the one run before it, at the width that run had.
    if (c.threads > 1) {
      ASSERT_EQ(batches.size(), ranAt.size());
      for (std::size_t i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i].width, ranAt[i]) << "batch " << i;
        EXPECT_EQ(batches[i].runs, 1) << "batch " << i;
        EXPECT_GE(batches[i].tailNanoseconds, 0) << "batch " << i;
        EXPECT_LE(batches[i].tailNanoseconds, batches[i].runNanoseconds) << "batch " << i;
        EXPECT_GE(batches[i].busyCpuNanoseconds, 0) << "batch " << i;
        EXPECT_LE(batches[i].busyCpuNanoseconds, batches[i].busyNanoseconds) << "batch " << i;
      }
      EXPECT_EQ(pool.totals().runs, static_cast<std::int64_t>(ranAt.size()));
    }
  }
}

std::uint16_t bfloat16(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return static_cast<std::uint16_t>(bits >> 16);
}

// float16 of a value in its normal range, rounded toward zero.
std::uint16_t half(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  if (exponent <= 0)
    return static_cast<std::uint16_t>(sign);
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | ((bits >> 13) & 0x3FF));
}

// A random quantized weight with the storage its matrix points into.
struct RandomWeight {
  std::vector<std::uint32_t> packed;
  std::vector<std::uint16_t> scales, biases;
  LinearWeight weight;

  RandomWeight(std::int64_t rows, std::int64_t cols, int bits, int groupSize, bool bf16, std::mt19937 &random) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    packed.resize(static_cast<std::size_t>(rows * cols * bits / 32));
    for (auto &word : packed)
      word = static_cast<std::uint32_t>(random());
    for (std::int64_t i = 0; i < rows * cols / groupSize; ++i) {
      const float scale = 0.01f + 0.02f * std::fabs(uniform(random));
      const float bias = uniform(random) * 0.1f;
      scales.push_back(bf16 ? bfloat16(scale) : half(scale));
      biases.push_back(bf16 ? bfloat16(bias) : half(bias));
    }
    weight.rows = rows;
    weight.cols = cols;
    weight.quantized = {packed.data(), scales.data(), biases.data(), bf16, rows, cols, bits, groupSize};
  }

  // The products in double precision over the dequantized rows: [token][row].
  std::vector<double> products(const std::vector<float> &x, std::int64_t tokens) const {
    std::vector<double> out(static_cast<std::size_t>(tokens * weight.rows));
    std::vector<float> row(static_cast<std::size_t>(weight.cols));
    for (std::int64_t r = 0; r < weight.rows; ++r) {
      dequantizeRow(weight, r, row.data());
      for (std::int64_t t = 0; t < tokens; ++t) {
        double dot = 0;
        for (std::int64_t j = 0; j < weight.cols; ++j)
          dot += static_cast<double>(row[static_cast<std::size_t>(j)]) * x[static_cast<std::size_t>(t * weight.cols + j)];
        out[static_cast<std::size_t>(t * weight.rows + r)] = dot;
      }
    }
    return out;
  }
};

// Plain, fused (two weights over one input) and gated products against the dequantized rows, on every
// kernel path the processor has.
TEST(KernelsTest, LinearMatchesThePlainProductOnEveryPath) {
  struct Case {
    const char *description;
    int bits;
    int groupSize;
    std::int64_t rows;
    std::int64_t tokens;
    std::int64_t cols;
    bool bf16 = true;
  };
  const Case cases[] = {
      {"4-bit, one input", 4, 64, 37, 1, 256},
      {"4-bit, three inputs", 4, 64, 37, 3, 256},
      {"4-bit, an odd number of 8-word blocks", 4, 64, 11, 1, 192},
      {"4-bit groups of 128", 4, 128, 13, 2, 256},
      {"4-bit float16 scales", 4, 64, 10, 1, 256, false},
      {"4-bit, prefill with ragged rows", 4, 64, 37, 6, 256},
      {"4-bit, prefill longer than a token block", 4, 64, 9, 21, 256},
      {"4-bit groups of 32", 4, 32, 19, 1, 256},
      {"8-bit, one input", 8, 64, 21, 1, 256},
      {"8-bit groups of 32, one input", 8, 32, 6, 1, 256},
      {"8-bit, prefill", 8, 32, 21, 5, 256},
      {"8-bit float16 scales", 8, 64, 7, 2, 256, false},
      {"2-bit", 2, 128, 9, 2, 256},
  };
  std::mt19937 random(3);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  WorkerPool pool(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const RandomWeight first(c.rows, c.cols, c.bits, c.groupSize, c.bf16, random);
    const RandomWeight second(c.rows + 5, c.cols, c.bits, c.groupSize, c.bf16, random);
    const RandomWeight up(c.rows, c.cols, c.bits, c.groupSize, c.bf16, random);
    std::vector<float> x(static_cast<std::size_t>(c.tokens * c.cols));
    for (float &v : x)
      v = uniform(random);
    const std::vector<double> expected = first.products(x, c.tokens);
    const std::vector<double> expectedSecond = second.products(x, c.tokens);
    const std::vector<double> expectedUp = up.products(x, c.tokens);
    for (const KernelPath path : {KernelPath::portable, KernelPath::avx2, KernelPath::avx512}) {
      SCOPED_TRACE(kernelPathName(path));
      limitKernelPath(path);
      std::vector<float> out(expected.size(), NAN);
      linear(first.weight, x.data(), c.tokens, out.data(), pool);
      for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-4) << "output " << i;

      std::vector<float> fusedFirst(expected.size(), NAN), fusedSecond(expectedSecond.size(), NAN);
      const LinearTarget targets[] = {{&first.weight, fusedFirst.data()}, {&second.weight, fusedSecond.data()}};
      linear(targets, x.data(), c.tokens, pool);
      for (std::size_t i = 0; i < fusedFirst.size(); ++i)
        ASSERT_NEAR(fusedFirst[i], expected[i], 1e-4) << "fused first, output " << i;
      for (std::size_t i = 0; i < fusedSecond.size(); ++i)
        ASSERT_NEAR(fusedSecond[i], expectedSecond[i], 1e-4) << "fused second, output " << i;

      std::vector<float> gated(expected.size(), NAN);
      gatedLinear(first.weight, up.weight, x.data(), c.tokens, gated.data(), pool);
      for (std::size_t i = 0; i < gated.size(); ++i) {
        const double product = expected[i] / (1.0 + std::exp(-expected[i])) * expectedUp[i];
        ASSERT_NEAR(gated[i], product, 1e-4 * std::max(1.0, std::fabs(product))) << "gated, output " << i;
      }
    }
    limitKernelPath(KernelPath::widest);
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

// Each input rounded to 8-bit integers per block (a group of 64 where the groups allow, else 32)
// moves it by at most half a step (max |x| / 127 / 2 of its block), so a product with rounded
// inputs stays within the sum over the row of |w| times that half step of the exact product (plus
// float rounding); a value in the wrong place or a wrong scale falls far outside it, and the product
// equals that of the rounded inputs taken exactly to float precision. Every prompt kernel sums the
// same integers and applies the same float steps in the same order, so each gives the bits of a
// plain loop doing that, and the AVX2, AVX-VNNI and AVX-512 kernels without VNNI agree to the bit.
TEST(KernelsTest, RoundedInputsStayWithinTheirRoundingBound) {
  struct Case {
    const char *description;
    std::int64_t rows;
    std::int64_t tokens;
    std::int64_t cols;
    int groupSize;
    bool bf16 = true;
    // Every weight 15 and every input its block's largest, positive in even tokens and negative in
    // odd ones: the largest and smallest sums the kernels' narrow integer lanes must hold.
    bool extreme = false;
  };
  const Case cases[] = {
      {"two tokens, rows of 512", 8, 2, 512, 64},
      {"a prompt of seven, ragged rows", 37, 7, 1024, 64},
      {"a prompt longer than a chunk of rows", 70, 21, 512, 64},
      {"groups of 128", 13, 5, 1024, 128},
      {"groups of 32, float16 scales", 11, 4, 512, 32, false},
      {"rows of 256", 9, 6, 256, 64},
      {"rows long enough to be taken in parts", 5, 12, 2048, 64},
      {"rows long enough to be taken in parts by four-token tiles", 5, 6, 8192, 64},
      {"one token, rows of 3,072", 19, 1, 3072, 64},
      {"one token, float16 scales", 6, 1, 512, 64, false},
      {"every weight and input at its extreme", 40, 9, 1024, 64, true, true},
      {"every weight and input at its extreme, groups of 32", 21, 5, 512, 32, true, true},
  };
  std::mt19937 random(17);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  WorkerPool pool(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    RandomWeight first(c.rows, c.cols, 4, c.groupSize, c.bf16, random);
    RandomWeight second(c.rows + 3, c.cols, 4, c.groupSize, c.bf16, random);
    RandomWeight up(c.rows, c.cols, 4, c.groupSize, c.bf16, random);
    std::vector<float> x(static_cast<std::size_t>(c.tokens * c.cols));
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = uniform(random) * (i % 97 == 0 ? 8.0f : 1.0f);  // a few large values widen their blocks' steps
    if (c.extreme) {
      for (RandomWeight *weight : {&first, &second, &up})
        std::fill(weight->packed.begin(), weight->packed.end(), 0xFFFFFFFFu);
      for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = i / static_cast<std::size_t>(c.cols) % 2 == 0 ? 0.75f : -0.75f;
    }
    // Half a rounding step of every input value, and the inputs as rounded: k = round(x * 127 / max)
    // in float, to the nearest even on a tie, then k * max / 127; per block of the path's size.
    std::vector<double> halfStep(x.size());
    std::vector<float> rounded(x.size());
    const auto roundPerBlock = [&](std::size_t block) {
      for (std::size_t b = 0; b < x.size(); b += block) {
        float highest = 0;
        for (std::size_t j = b; j < b + block; ++j)
          highest = std::max(highest, std::fabs(x[j]));
        const float inverse = highest > 0 ? 127.0f / highest : 0.0f;
        for (std::size_t j = b; j < b + block; ++j) {
          halfStep[j] = static_cast<double>(highest) / 127 / 2;
          rounded[j] = std::nearbyint(x[j] * inverse) * (highest / 127.0f);
        }
      }
    };
    // The prompt kernels' sums one by one, [token][row]: per block the integer sum of q * k, then
    // total = fma(sum, sw * dx, total) and total = fma(bias, dx * sum(k), total), from total = 0.
    const auto integerSums = [&](const RandomWeight &weight, std::int64_t block) {
      const QuantizedMatrix &m = weight.weight.quantized;
      std::vector<float> out(static_cast<std::size_t>(c.tokens * m.rows));
      for (std::int64_t t = 0; t < c.tokens; ++t) {
        const float *xt = x.data() + t * c.cols;
        for (std::int64_t r = 0; r < m.rows; ++r) {
          float total = 0;
          for (std::int64_t b = 0; b < c.cols / block; ++b) {
            float highest = 0;
            for (std::int64_t j = b * block; j < (b + 1) * block; ++j)
              highest = std::max(highest, std::fabs(xt[j]));
            const float dx = highest / 127.0f, inverse = highest > 0 ? 127.0f / highest : 0.0f;
            std::int32_t products = 0, values = 0;
            for (std::int64_t j = b * block; j < (b + 1) * block; ++j) {
              const auto k = static_cast<std::int32_t>(std::nearbyint(xt[j] * inverse));
              const auto q = static_cast<std::int32_t>(m.packed[(r * c.cols + j) / 8] >> (4 * (j % 8)) & 15u);
              products += q * k;
              values += k;
            }
            const std::size_t group = static_cast<std::size_t>(r * (c.cols / c.groupSize) + b * block / c.groupSize);
            const float sw = m.bfloat16 ? bfloat16ToFloat(m.scales[group]) : halfToFloat(m.scales[group]);
            const float bias = m.bfloat16 ? bfloat16ToFloat(m.biases[group]) : halfToFloat(m.biases[group]);
            const float step = sw * dx, sum = dx * static_cast<float>(values);
            total = std::fma(static_cast<float>(products), step, total);
            total = std::fma(bias, sum, total);
          }
          out[static_cast<std::size_t>(t * m.rows + r)] = total;
        }
      }
      return out;
    };
    // Exact products and their bounds: [token][row].
    const auto bounded = [&](const RandomWeight &weight) {
      std::vector<double> bound(static_cast<std::size_t>(c.tokens * weight.weight.rows));
      std::vector<float> row(static_cast<std::size_t>(c.cols));
      for (std::int64_t r = 0; r < weight.weight.rows; ++r) {
        dequantizeRow(weight.weight, r, row.data());
        for (std::int64_t t = 0; t < c.tokens; ++t) {
          double total = 0;
          for (std::int64_t j = 0; j < c.cols; ++j)
            total += std::fabs(static_cast<double>(row[static_cast<std::size_t>(j)])) * halfStep[static_cast<std::size_t>(t * c.cols + j)];
          bound[static_cast<std::size_t>(t * weight.weight.rows + r)] = total * 1.001 + 1e-4;
        }
      }
      return bound;
    };
    const std::vector<double> expected = first.products(x, c.tokens), expectedSecond = second.products(x, c.tokens),
                              expectedUp = up.products(x, c.tokens);
    // Prompts' kernels (weights laid out per call) and decoded tokens' (weights read in place; blocks of 32).
    for (const Inputs inputs : {Inputs::rounded, Inputs::roundedToken}) {
      SCOPED_TRACE(inputs == Inputs::rounded ? "prompt kernels" : "token kernels");
      std::map<KernelPath, std::vector<float>> outputs;
      for (const KernelPath path : {KernelPath::avx2, KernelPath::avx2Vnni, KernelPath::avx512, KernelPath::avx512Vnni}) {
        limitKernelPath(path);
        const bool served = inputs == Inputs::rounded ? integerKernelsServe(first.weight.quantized, path)
                                                      : roundedKernelsFor(first.weight.quantized, path).one != nullptr;
        if (kernelPath() != path || !served)
          continue;  // the processor lacks it, or the kernels do not take this layout
        SCOPED_TRACE(kernelPathName(path));
        roundPerBlock(inputs == Inputs::rounded ? static_cast<std::size_t>(integerInputBlock(first.weight.quantized, path)) : 32);
        const std::vector<double> ofRounded = first.products(rounded, c.tokens);
        const std::vector<double> bound = bounded(first), boundSecond = bounded(second), boundUp = bounded(up);
        std::vector<float> out(expected.size(), NAN);
        linear(first.weight, x.data(), c.tokens, out.data(), pool, inputs);
        for (std::size_t i = 0; i < out.size(); ++i) {
          ASSERT_NEAR(out[i], expected[i], bound[i]) << "output " << i;
          // The integer sums are exact: what is left is float rounding of the scales and totals.
          ASSERT_NEAR(out[i], ofRounded[i], 1e-5 * std::max(1.0, std::fabs(ofRounded[i]))) << "rounded inputs, output " << i;
        }

        std::vector<float> fusedFirst(expected.size(), NAN), fusedSecond(expectedSecond.size(), NAN);
        const LinearTarget targets[] = {{&first.weight, fusedFirst.data()}, {&second.weight, fusedSecond.data()}};
        linear(targets, x.data(), c.tokens, pool, inputs);
        for (std::size_t i = 0; i < fusedFirst.size(); ++i)
          ASSERT_EQ(fusedFirst[i], out[i]) << "fused first, output " << i;
        for (std::size_t i = 0; i < fusedSecond.size(); ++i)
          ASSERT_NEAR(fusedSecond[i], expectedSecond[i], boundSecond[i]) << "fused second, output " << i;
        if (inputs == Inputs::rounded) {
          const std::int64_t block = integerInputBlock(first.weight.quantized, path);
          const std::vector<float> sums = integerSums(first, block), sumsSecond = integerSums(second, block);
          for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(std::memcmp(&out[i], &sums[i], sizeof(float)), 0) << "output " << i << ": " << out[i] << " vs " << sums[i];
          for (std::size_t i = 0; i < fusedSecond.size(); ++i)
            ASSERT_EQ(std::memcmp(&fusedSecond[i], &sumsSecond[i], sizeof(float)), 0) << "fused second, output " << i;
        }

        // silu(g) * u moves by at most |d silu/dg| <= 1.1 times g's error times |u|, plus |silu(g)| times u's.
        std::vector<float> gated(expected.size(), NAN);
        gatedLinear(first.weight, up.weight, x.data(), c.tokens, gated.data(), pool, inputs);
        for (std::size_t i = 0; i < gated.size(); ++i) {
          const double g = expected[i], u = expectedUp[i];
          const double product = g / (1.0 + std::exp(-g)) * u;
          const double reach = 1.1 * bound[i] * (std::fabs(u) + boundUp[i]) + (std::fabs(g) + bound[i]) * boundUp[i] + 1e-4;
          ASSERT_NEAR(gated[i], product, reach) << "gated, output " << i;
        }
        out.insert(out.end(), gated.begin(), gated.end());
        outputs[path] = out;
      }
      limitKernelPath(KernelPath::widest);
      for (const KernelPath path : {KernelPath::avx2Vnni, KernelPath::avx512})
        if (outputs.count(KernelPath::avx2) && outputs.count(path)) {
          EXPECT_EQ(std::memcmp(outputs[KernelPath::avx2].data(), outputs[path].data(), outputs[KernelPath::avx2].size() * sizeof(float)), 0)
              << kernelPathName(path);
        }
      // The token kernels take groups of a multiple of 64 only.
      if (inputs == Inputs::rounded || c.groupSize % 64 == 0) {
        EXPECT_FALSE(outputs.empty()) << "no integer kernel ran";
      }
    }
  }
}

// Every class above the portable one has an integer prompt kernel, each its own where the processor
// has the class's instructions: a cap to AVX-512 without VNNI must keep VNNI out even where the
// processor has it, and a class whose instructions are missing takes the next narrower kernel.
TEST(KernelsTest, EveryProcessorClassTakesItsOwnPromptKernel) {
  using rowlanes::Kind;
  struct Case {
    const char *description;
    KernelPath path;
    bool complete;  // the processor has the instructions the class's kernel takes beyond the class below
    Kind own;
    Kind narrower;
  };
  const Case cases[] = {
      {"AVX2/FMA", KernelPath::avx2, true, Kind::avx2, Kind::avx2},
      {"AVX2 with AVX-VNNI", KernelPath::avx2Vnni, __builtin_cpu_supports("avxvnni") != 0, Kind::avx2Vnni, Kind::avx2},
      {"AVX-512F/BW without VNNI", KernelPath::avx512, __builtin_cpu_supports("avx512bw") != 0, Kind::avx512, Kind::avx2},
      {"AVX-512 with VNNI", KernelPath::avx512Vnni, true, Kind::avx512Vnni, Kind::avx512Vnni},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    limitKernelPath(c.path);
    if (kernelPath() != c.path) {
      EXPECT_LT(kernelPath(), c.path);  // the processor lacks the class
      continue;
    }
    const std::optional<Kind> kind = integerKernelKind(c.path);
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(*kind, c.complete ? c.own : c.narrower);
  }
  limitKernelPath(KernelPath::widest);
  EXPECT_FALSE(integerKernelKind(KernelPath::portable).has_value());
}

// How the rows are split among threads, and how many of them take part, changes no bit of any output.
TEST(KernelsTest, LinearGivesTheSameBitsOnAnyPoolSize) {
  struct Case {
    const char *description;
    std::int64_t tokens;
    Inputs inputs = Inputs::exact;
  };
  const Case cases[] = {{"one decoded token", 1},
                        {"a short prompt", 6},
                        {"a prompt, inputs rounded", 9, Inputs::rounded},
                        {"one decoded token, inputs rounded", 1, Inputs::roundedToken}};
  std::mt19937 random(11);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  const RandomWeight first(1000, 512, 4, 64, true, random);
  const RandomWeight second(312, 512, 4, 64, true, random);
  const RandomWeight up(1000, 512, 4, 64, true, random);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<float> x(static_cast<std::size_t>(c.tokens * 512));
    for (float &v : x)
      v = uniform(random);
    // A pool whose width is set to `width` by a first, empty run.
    const auto outputs = [&](unsigned threads, unsigned width) {
      WorkerPool pool(threads, [width](const PoolBatch &) { return width; }, 1);
      pool.run(2, 1, [](std::int64_t, std::int64_t) {});
      EXPECT_EQ(pool.width(), std::min(width, pool.size()));
      std::vector<float> fusedFirst(static_cast<std::size_t>(c.tokens * 1000)), fusedSecond(static_cast<std::size_t>(c.tokens * 312)),
          gated(fusedFirst.size());
      const LinearTarget targets[] = {{&first.weight, fusedFirst.data()}, {&second.weight, fusedSecond.data()}};
      linear(targets, x.data(), c.tokens, pool, c.inputs);
      gatedLinear(first.weight, up.weight, x.data(), c.tokens, gated.data(), pool, c.inputs);
      fusedFirst.insert(fusedFirst.end(), fusedSecond.begin(), fusedSecond.end());
      fusedFirst.insert(fusedFirst.end(), gated.begin(), gated.end());
      return fusedFirst;
    };
    const std::vector<float> single = outputs(1, 1);
    // Every size, and every width the pool's policy may pick for it (half the size to all of it).
    for (const unsigned threads : {2u, 3u, 8u, 24u})
      for (unsigned width = 1; width <= threads; ++width) {
        if (width < PoolWidthPolicy(threads).floorWidth() && width != 1)
          continue;
        SCOPED_TRACE(std::to_string(threads) + " threads, width " + std::to_string(width));
        const std::vector<float> shared = outputs(threads, width);
        ASSERT_EQ(shared.size(), single.size());
        for (std::size_t i = 0; i < single.size(); ++i)
          ASSERT_EQ(std::memcmp(&shared[i], &single[i], sizeof(float)), 0) << "output " << i << ": " << shared[i] << " vs " << single[i];
      }
  }
}

TEST(KernelsTest, AttendHeadIsTheSoftmaxWeightedSum) {
  struct Case {
    const char *description;
    std::int64_t headDim;
    std::int64_t positions;
    std::int64_t stride;
  };
  const Case cases[] = {{"one position", 128, 1, 128}, {"head of 128 over 37 positions", 128, 37, 128},
                        {"rows further apart than a head", 64, 9, 200}, {"small head", 16, 5, 16}};
  std::mt19937 random(5);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<float> query(static_cast<std::size_t>(c.headDim)), keys(static_cast<std::size_t>(c.positions * c.stride)),
        values(keys.size());
    for (auto *v : {&query, &keys, &values})
      for (float &x : *v)
        x = uniform(random);
    const float scale = 0.3f;
    std::vector<double> weights(static_cast<std::size_t>(c.positions));
    double total = 0;
    for (std::int64_t p = 0; p < c.positions; ++p) {
      double dot = 0;
      for (std::int64_t i = 0; i < c.headDim; ++i)
        dot += static_cast<double>(query[static_cast<std::size_t>(i)]) * keys[static_cast<std::size_t>(p * c.stride + i)];
      weights[static_cast<std::size_t>(p)] = std::exp(dot * scale);
      total += weights[static_cast<std::size_t>(p)];
    }
    for (const KernelPath path : {KernelPath::portable, KernelPath::avx512}) {
      SCOPED_TRACE(kernelPathName(path));
      limitKernelPath(path);
      std::vector<float> scores(static_cast<std::size_t>(c.positions)), out(static_cast<std::size_t>(c.headDim), NAN);
      attendHead(query.data(), keys.data(), values.data(), c.stride, c.positions, c.headDim, scale, scores.data(), out.data());
      for (std::int64_t i = 0; i < c.headDim; ++i) {
        double expected = 0;
        for (std::int64_t p = 0; p < c.positions; ++p)
          expected += weights[static_cast<std::size_t>(p)] / total * values[static_cast<std::size_t>(p * c.stride + i)];
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], expected, 1e-5) << "value " << i;
      }
    }
    limitKernelPath(KernelPath::widest);
  }
}

} // namespace
} // namespace lv
