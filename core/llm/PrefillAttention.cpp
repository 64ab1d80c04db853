// Attention of many tokens at once: blocks of queries against blocks of cached keys.
#include "core/llm/PrefillAttention.hpp"

#include "core/llm/Kernels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lv {

namespace {

// Query rows in a block, one lane each: the query heads of one key-value head over a run of tokens.
// Queries and outputs are kept [d][lane] and scores [key][lane], so the softmax of every row runs
// down the lanes and neither product needs a horizontal sum.
constexpr int kLanes = 32;
// Key positions per step of the running softmax: their scores, keys and values stay in the
// first- and second-level caches while the block's products use them.
constexpr std::int64_t kKeyBlock = 96;

// e^x for x <= 0 as 2^n e^f with |f| <= ln 2 / 2, e^f by its Taylor series to f^7 (the remainder is
// under 6e-9, so float rounding, about 1.5e-7, dominates). Below kExpFloor the result is 0: such a
// weight is under 2e-38 of the largest, which is 1, and masked scores (-inf) land there.
constexpr float kExpFloor = -87.0f;
constexpr float kLog2e = 1.44269504088896341f;
// ln 2 in two parts; n * kLn2High is exact for the |n| <= 126 used here.
constexpr float kLn2High = 0.693145751953125f;
constexpr float kLn2Low = 1.42860682030941723e-6f;
constexpr float kTaylor[8] = {1.0f, 1.0f, 1.0f / 2, 1.0f / 6, 1.0f / 24, 1.0f / 120, 1.0f / 720, 1.0f / 5040};

float expPortable(float x) {
  if (!(x >= kExpFloor))
    return 0.0f;
  const float n = std::nearbyint(x * kLog2e);
  const float f = (x - n * kLn2High) - n * kLn2Low;
  float p = kTaylor[7];
  for (int k = 6; k >= 0; --k)
    p = p * f + kTaylor[k];
  return p * std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
}

// The three steps of a key block, one set per kernel path.
struct BlockKernels {
  // scores[j][lane] = scale * (keys row j . queries[.][lane]) for j < n; key rows are headDim apart.
  void (*scores)(const float *keys, std::int64_t n, std::int64_t headDim, const float *queries, float scale, float *scores);
  // Sets the scores of positions past a lane's last to -inf (only where a position passes
  // `lowestLast`), folds the block into each lane's running maximum and total, and leaves
  // e^(score - maximum) in `scores` and, in `alpha`, the factor for what the earlier blocks summed.
  void (*softmax)(float *scores, std::int64_t n, std::int64_t firstKey, const std::int32_t *last, std::int64_t lowestLast,
                  float *highest, float *total, float *alpha);
  // out[d][lane] = alpha[lane] * out[d][lane] + sum over j < n of values[j][d] * weights[j][lane].
  void (*values)(const float *values, std::int64_t n, std::int64_t headDim, const float *weights, const float *alpha, float *out);
};

void scoresPortable(const float *keys, std::int64_t n, std::int64_t headDim, const float *queries, float scale, float *scores) {
  for (std::int64_t j = 0; j < n; ++j) {
    float sums[kLanes] = {};
    for (std::int64_t d = 0; d < headDim; ++d) {
      const float key = keys[j * headDim + d];
      for (int i = 0; i < kLanes; ++i)
        sums[i] += key * queries[d * kLanes + i];
    }
    for (int i = 0; i < kLanes; ++i)
      scores[j * kLanes + i] = sums[i] * scale;
  }
}

void softmaxPortable(float *scores, std::int64_t n, std::int64_t firstKey, const std::int32_t *last, std::int64_t lowestLast,
                     float *highest, float *total, float *alpha) {
  for (int i = 0; i < kLanes; ++i) {
    float top = highest[i];
    for (std::int64_t j = 0; j < n; ++j) {
      float &score = scores[j * kLanes + i];
      if (firstKey + j > lowestLast && firstKey + j > last[i])
        score = -INFINITY;
      top = std::max(top, score);
    }
    alpha[i] = expPortable(highest[i] - top);
    float sum = 0;
    for (std::int64_t j = 0; j < n; ++j) {
      float &score = scores[j * kLanes + i];
      score = expPortable(score - top);
      sum += score;
    }
    total[i] = total[i] * alpha[i] + sum;
    highest[i] = top;
  }
}

void valuesPortable(const float *values, std::int64_t n, std::int64_t headDim, const float *weights, const float *alpha, float *out) {
  for (std::int64_t d = 0; d < headDim; ++d) {
    float sums[kLanes];
    for (int i = 0; i < kLanes; ++i)
      sums[i] = out[d * kLanes + i] * alpha[i];
    for (std::int64_t j = 0; j < n; ++j) {
      const float value = values[j * headDim + d];
      for (int i = 0; i < kLanes; ++i)
        sums[i] += value * weights[j * kLanes + i];
    }
    std::copy_n(sums, kLanes, out + d * kLanes);
  }
}

#if defined(__x86_64__)

// The intrinsics' headers leave a merge operand undefined on purpose; GCC 12 warns of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Each width's primitives, then the steps built on them (the same file for both).
namespace wide {

#define LV_STEP_TARGET __attribute__((target("avx512f,avx2,fma")))
#define LV_STEP_PS(op) _mm512_##op##_ps

using Floats = __m512;
constexpr int kWidth = 16;
// Twelve key rows keep a score tile's 24 sums in registers with room to spare.
using ScoreTiles = std::integer_sequence<int, 12, 4, 1>;
using ValueTiles = std::integer_sequence<int, 8, 1>;

LV_STEP_TARGET inline Floats broadcast(const float *p) { return _mm512_set1_ps(*p); }
// Each lane's last key position; maskPast sets -inf in the lanes whose last is before `position`.
using Positions = __m512i;
LV_STEP_TARGET inline Positions loadPositions(const std::int32_t *p) { return _mm512_loadu_si512(p); }
LV_STEP_TARGET inline Floats maskPast(Floats score, std::int32_t position, Positions last) {
  const __mmask16 past = _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(position), last);
  return _mm512_mask_mov_ps(score, past, _mm512_set1_ps(-INFINITY));
}

// The exponential's own steps; Live marks the lanes it does not set to 0.
using Live = __mmask16;
LV_STEP_TARGET inline Live atLeast(Floats x, Floats floor) { return _mm512_cmp_ps_mask(x, floor, _CMP_GE_OQ); }
// scalef takes any power, so the exponential's argument needs no clamp.
LV_STEP_TARGET inline Floats intoScaleRange(Floats x, Floats) { return x; }
LV_STEP_TARGET inline Floats roundToInteger(Floats x) { return _mm512_roundscale_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
// p * 2^n in the live lanes, 0 in the others.
LV_STEP_TARGET inline Floats scaleOrZero(Floats p, Floats n, Live live) { return _mm512_maskz_scalef_ps(live, p, n); }

#include "core/llm/PrefillAttentionSteps.inc"

#undef LV_STEP_PS
#undef LV_STEP_TARGET

} // namespace wide

namespace narrow {

#define LV_STEP_TARGET __attribute__((target("avx2,fma")))
#define LV_STEP_PS(op) _mm256_##op##_ps

using Floats = __m256;
constexpr int kWidth = 8;
// Four rows keep a tile's sums in eight of the sixteen registers; with six, GCC stores every sum
// to memory on each step.
using ScoreTiles = std::integer_sequence<int, 4, 1>;
using ValueTiles = std::integer_sequence<int, 4, 1>;

LV_STEP_TARGET inline Floats broadcast(const float *p) { return _mm256_broadcast_ss(p); }
// As for the wide registers, with a compare and a blend in place of a mask.
using Positions = __m256i;
LV_STEP_TARGET inline Positions loadPositions(const std::int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
LV_STEP_TARGET inline Floats maskPast(Floats score, std::int32_t position, Positions last) {
  const __m256i past = _mm256_cmpgt_epi32(_mm256_set1_epi32(position), last);
  return _mm256_blendv_ps(score, _mm256_set1_ps(-INFINITY), _mm256_castsi256_ps(past));
}

// The exponential's own steps, as above; Live is a full-width mask here.
using Live = __m256;
LV_STEP_TARGET inline Live atLeast(Floats x, Floats floor) { return _mm256_cmp_ps(x, floor, _CMP_GE_OQ); }
// The power goes through a 32-bit integer and the exponent field, so it is kept in range.
LV_STEP_TARGET inline Floats intoScaleRange(Floats x, Floats floor) { return _mm256_max_ps(x, floor); }
LV_STEP_TARGET inline Floats roundToInteger(Floats x) { return _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
LV_STEP_TARGET inline Floats scaleOrZero(Floats p, Floats n, Live live) {
  const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_and_ps(_mm256_mul_ps(p, _mm256_castsi256_ps(exponent)), live);
}

#include "core/llm/PrefillAttentionSteps.inc"

#undef LV_STEP_PS
#undef LV_STEP_TARGET

} // namespace narrow

#pragma GCC diagnostic pop

#endif

BlockKernels blockKernels(KernelPath path) {
#if defined(__x86_64__)
  if (path >= KernelPath::avx512)
    return {wide::scores, wide::softmax, wide::values};
  if (path >= KernelPath::avx2)
    return {narrow::scores, narrow::softmax, narrow::values};
#endif
  return {scoresPortable, softmaxPortable, valuesPortable};
}

// A thread's buffers for one block of query rows.
struct BlockScratch {
  std::vector<float> queries, out;  // [headDim][kLanes]
  std::vector<float> scores;        // [kKeyBlock][kLanes]
  float highest[kLanes], total[kLanes], alpha[kLanes];
  std::int32_t last[kLanes];
};

} // namespace

void attendPrompt(const PromptAttention &a, WorkerPool &pool) {
  const BlockKernels kernels = blockKernels(kernelPath());
  const std::int64_t headDim = a.headDim;
  const std::int64_t group = a.heads / a.kvHeads;
  const std::int64_t qDim = a.heads * headDim;
  // Rows of one key-value head, token by token: row r is token r / group, query head r % group.
  const std::int64_t rows = a.count * group;
  const std::int64_t blocks = (rows + kLanes - 1) / kLanes;
  // The last blocks see the most keys, so they are handed out first.
  pool.run(blocks * a.kvHeads, 1, [&](std::int64_t begin, std::int64_t end) {
    thread_local BlockScratch s;
    s.queries.resize(static_cast<std::size_t>(headDim * kLanes));
    s.out.resize(s.queries.size());
    s.scores.resize(static_cast<std::size_t>(kKeyBlock * kLanes));
    for (std::int64_t item = begin; item < end; ++item) {
      const std::int64_t block = blocks - 1 - item / a.kvHeads;
      const std::int64_t kvHead = item % a.kvHeads;
      const std::int64_t firstRow = block * kLanes;
      const std::int64_t lanes = std::min<std::int64_t>(kLanes, rows - firstRow);
      const auto offsetOf = [&](std::int64_t lane) {
        const std::int64_t row = firstRow + lane;
        return row / group * qDim + (kvHead * group + row % group) * headDim;
      };
      // Lanes past the rows take zero queries and the last row's positions, and are not written.
      const float *rowsOf[kLanes];
      for (int i = 0; i < kLanes; ++i) {
        const std::int64_t lane = std::min<std::int64_t>(i, lanes - 1);
        s.last[i] = static_cast<std::int32_t>(a.start + (firstRow + lane) / group);
        rowsOf[i] = a.queries + offsetOf(lane);
        s.highest[i] = -INFINITY;
        s.total[i] = 0;
      }
      for (std::int64_t d = 0; d < headDim; ++d) {
        float *column = s.queries.data() + d * kLanes;
        for (std::int64_t i = 0; i < lanes; ++i)
          column[i] = rowsOf[i][d];
        std::fill(column + lanes, column + kLanes, 0.0f);
      }
      std::fill(s.out.begin(), s.out.end(), 0.0f);
      const float *keys = a.keys + kvHead * a.capacity * headDim;
      const float *values = a.values + kvHead * a.capacity * headDim;
      const std::int64_t visible = s.last[kLanes - 1] + 1;
      // Every lane sees position 0, so the first block leaves every maximum finite.
      for (std::int64_t first = 0; first < visible; first += kKeyBlock) {
        const std::int64_t n = std::min(kKeyBlock, visible - first);
        kernels.scores(keys + first * headDim, n, headDim, s.queries.data(), a.scale, s.scores.data());
        kernels.softmax(s.scores.data(), n, first, s.last, s.last[0], s.highest, s.total, s.alpha);
        kernels.values(values + first * headDim, n, headDim, s.scores.data(), s.alpha, s.out.data());
      }
      float *outRows[kLanes];
      float inverse[kLanes];
      for (std::int64_t i = 0; i < lanes; ++i) {
        outRows[i] = a.out + offsetOf(i);
        inverse[i] = 1.0f / s.total[i];
      }
      for (std::int64_t d = 0; d < headDim; ++d)
        for (std::int64_t i = 0; i < lanes; ++i)
          outRows[i][d] = s.out[static_cast<std::size_t>(d * kLanes + i)] * inverse[i];
    }
  });
}

} // namespace lv
