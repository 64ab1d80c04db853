// Attention of many tokens at once: blocks of queries against blocks of cached keys.
#include "core/llm/PrefillAttention.hpp"

#include "core/llm/Kernels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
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

__attribute__((target("avx512f,avx2,fma"))) inline __m512 exp512(__m512 x) {
  const __mmask16 live = _mm512_cmp_ps_mask(x, _mm512_set1_ps(kExpFloor), _CMP_GE_OQ);
  const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(kLog2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m512 f = _mm512_fnmadd_ps(n, _mm512_set1_ps(kLn2Low), _mm512_fnmadd_ps(n, _mm512_set1_ps(kLn2High), x));
  __m512 p = _mm512_set1_ps(kTaylor[7]);
  for (int k = 6; k >= 0; --k)
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(kTaylor[k]));
  return _mm512_maskz_scalef_ps(live, p, n);
}

// KT key rows against all 32 lanes: 2 * KT accumulators over the whole head.
template <int KT>
__attribute__((target("avx512f,avx2,fma"))) void scoreTile512(const float *keys, std::int64_t headDim, const float *queries, float scale,
                                                              float *scores) {
  __m512 sums[KT][2];
  for (int k = 0; k < KT; ++k)
    sums[k][0] = sums[k][1] = _mm512_setzero_ps();
  for (std::int64_t d = 0; d < headDim; ++d) {
    const __m512 low = _mm512_loadu_ps(queries + d * kLanes);
    const __m512 high = _mm512_loadu_ps(queries + d * kLanes + 16);
    for (int k = 0; k < KT; ++k) {
      const __m512 key = _mm512_set1_ps(keys[k * headDim + d]);
      sums[k][0] = _mm512_fmadd_ps(key, low, sums[k][0]);
      sums[k][1] = _mm512_fmadd_ps(key, high, sums[k][1]);
    }
  }
  const __m512 factor = _mm512_set1_ps(scale);
  for (int k = 0; k < KT; ++k) {
    _mm512_storeu_ps(scores + k * kLanes, _mm512_mul_ps(sums[k][0], factor));
    _mm512_storeu_ps(scores + k * kLanes + 16, _mm512_mul_ps(sums[k][1], factor));
  }
}

__attribute__((target("avx512f,avx2,fma"))) void scores512(const float *keys, std::int64_t n, std::int64_t headDim, const float *queries,
                                                           float scale, float *scores) {
  std::int64_t j = 0;
  for (; j + 12 <= n; j += 12)
    scoreTile512<12>(keys + j * headDim, headDim, queries, scale, scores + j * kLanes);
  for (; j + 4 <= n; j += 4)
    scoreTile512<4>(keys + j * headDim, headDim, queries, scale, scores + j * kLanes);
  for (; j < n; ++j)
    scoreTile512<1>(keys + j * headDim, headDim, queries, scale, scores + j * kLanes);
}

__attribute__((target("avx512f,avx2,fma"))) void softmax512(float *scores, std::int64_t n, std::int64_t firstKey, const std::int32_t *last,
                                                            std::int64_t lowestLast, float *highest, float *total, float *alpha) {
  for (int half = 0; half < kLanes; half += 16) {
    const __m512i lastPositions = _mm512_loadu_si512(last + half);
    const __m512 before = _mm512_loadu_ps(highest + half);
    __m512 top = before;
    for (std::int64_t j = 0; j < n; ++j) {
      float *row = scores + j * kLanes + half;
      __m512 score = _mm512_loadu_ps(row);
      if (firstKey + j > lowestLast) {
        const __mmask16 past = _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(static_cast<std::int32_t>(firstKey + j)), lastPositions);
        score = _mm512_mask_mov_ps(score, past, _mm512_set1_ps(-INFINITY));
        _mm512_storeu_ps(row, score);
      }
      top = _mm512_max_ps(top, score);
    }
    const __m512 factor = exp512(_mm512_sub_ps(before, top));
    __m512 sum = _mm512_setzero_ps();
    for (std::int64_t j = 0; j < n; ++j) {
      float *row = scores + j * kLanes + half;
      const __m512 weight = exp512(_mm512_sub_ps(_mm512_loadu_ps(row), top));
      _mm512_storeu_ps(row, weight);
      sum = _mm512_add_ps(sum, weight);
    }
    _mm512_storeu_ps(total + half, _mm512_fmadd_ps(_mm512_loadu_ps(total + half), factor, sum));
    _mm512_storeu_ps(highest + half, top);
    _mm512_storeu_ps(alpha + half, factor);
  }
}

// DT output rows (head values d .. d + DT - 1) for all 32 lanes over n key positions.
template <int DT>
__attribute__((target("avx512f,avx2,fma"))) void valueTile512(const float *values, std::int64_t n, std::int64_t headDim, const float *weights,
                                                              const float *alpha, float *out) {
  const __m512 lowAlpha = _mm512_loadu_ps(alpha);
  const __m512 highAlpha = _mm512_loadu_ps(alpha + 16);
  __m512 sums[DT][2];
  for (int k = 0; k < DT; ++k) {
    sums[k][0] = _mm512_mul_ps(_mm512_loadu_ps(out + k * kLanes), lowAlpha);
    sums[k][1] = _mm512_mul_ps(_mm512_loadu_ps(out + k * kLanes + 16), highAlpha);
  }
  for (std::int64_t j = 0; j < n; ++j) {
    const __m512 low = _mm512_loadu_ps(weights + j * kLanes);
    const __m512 high = _mm512_loadu_ps(weights + j * kLanes + 16);
    for (int k = 0; k < DT; ++k) {
      const __m512 value = _mm512_set1_ps(values[j * headDim + k]);
      sums[k][0] = _mm512_fmadd_ps(value, low, sums[k][0]);
      sums[k][1] = _mm512_fmadd_ps(value, high, sums[k][1]);
    }
  }
  for (int k = 0; k < DT; ++k) {
    _mm512_storeu_ps(out + k * kLanes, sums[k][0]);
    _mm512_storeu_ps(out + k * kLanes + 16, sums[k][1]);
  }
}

__attribute__((target("avx512f,avx2,fma"))) void values512(const float *values, std::int64_t n, std::int64_t headDim, const float *weights,
                                                           const float *alpha, float *out) {
  std::int64_t d = 0;
  for (; d + 8 <= headDim; d += 8)
    valueTile512<8>(values + d, n, headDim, weights, alpha, out + d * kLanes);
  for (; d < headDim; ++d)
    valueTile512<1>(values + d, n, headDim, weights, alpha, out + d * kLanes);
}

__attribute__((target("avx2,fma"))) inline __m256 exp256(__m256 x) {
  const __m256 floor = _mm256_set1_ps(kExpFloor);
  const __m256 live = _mm256_cmp_ps(x, floor, _CMP_GE_OQ);
  const __m256 clamped = _mm256_max_ps(x, floor);
  const __m256 n = _mm256_round_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(kLog2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 f = _mm256_fnmadd_ps(n, _mm256_set1_ps(kLn2Low), _mm256_fnmadd_ps(n, _mm256_set1_ps(kLn2High), clamped));
  __m256 p = _mm256_set1_ps(kTaylor[7]);
  for (int k = 6; k >= 0; --k)
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(kTaylor[k]));
  const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_and_ps(_mm256_mul_ps(p, _mm256_castsi256_ps(exponent)), live);
}

// KT key rows against the 16 lanes at `queries` (rows kLanes apart). Four rows keep the sums in
// eight of the sixteen registers; with six, GCC stores every sum to memory on each step.
template <int KT>
__attribute__((target("avx2,fma"))) void scoreTile256(const float *keys, std::int64_t headDim, const float *queries, float scale,
                                                      float *scores) {
  __m256 sums[KT][2];
  for (int k = 0; k < KT; ++k)
    sums[k][0] = sums[k][1] = _mm256_setzero_ps();
  for (std::int64_t d = 0; d < headDim; ++d) {
    const __m256 low = _mm256_loadu_ps(queries + d * kLanes);
    const __m256 high = _mm256_loadu_ps(queries + d * kLanes + 8);
    for (int k = 0; k < KT; ++k) {
      const __m256 key = _mm256_broadcast_ss(keys + k * headDim + d);
      sums[k][0] = _mm256_fmadd_ps(key, low, sums[k][0]);
      sums[k][1] = _mm256_fmadd_ps(key, high, sums[k][1]);
    }
  }
  const __m256 factor = _mm256_set1_ps(scale);
  for (int k = 0; k < KT; ++k) {
    _mm256_storeu_ps(scores + k * kLanes, _mm256_mul_ps(sums[k][0], factor));
    _mm256_storeu_ps(scores + k * kLanes + 8, _mm256_mul_ps(sums[k][1], factor));
  }
}

__attribute__((target("avx2,fma"))) void scores256(const float *keys, std::int64_t n, std::int64_t headDim, const float *queries, float scale,
                                                   float *scores) {
  for (int half = 0; half < kLanes; half += 16) {
    std::int64_t j = 0;
    for (; j + 4 <= n; j += 4)
      scoreTile256<4>(keys + j * headDim, headDim, queries + half, scale, scores + j * kLanes + half);
    for (; j < n; ++j)
      scoreTile256<1>(keys + j * headDim, headDim, queries + half, scale, scores + j * kLanes + half);
  }
}

__attribute__((target("avx2,fma"))) void softmax256(float *scores, std::int64_t n, std::int64_t firstKey, const std::int32_t *last,
                                                    std::int64_t lowestLast, float *highest, float *total, float *alpha) {
  for (int quarter = 0; quarter < kLanes; quarter += 8) {
    const __m256i lastPositions = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(last + quarter));
    const __m256 before = _mm256_loadu_ps(highest + quarter);
    __m256 top = before;
    for (std::int64_t j = 0; j < n; ++j) {
      float *row = scores + j * kLanes + quarter;
      __m256 score = _mm256_loadu_ps(row);
      if (firstKey + j > lowestLast) {
        const __m256i past = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(firstKey + j)), lastPositions);
        score = _mm256_blendv_ps(score, _mm256_set1_ps(-INFINITY), _mm256_castsi256_ps(past));
        _mm256_storeu_ps(row, score);
      }
      top = _mm256_max_ps(top, score);
    }
    const __m256 factor = exp256(_mm256_sub_ps(before, top));
    __m256 sum = _mm256_setzero_ps();
    for (std::int64_t j = 0; j < n; ++j) {
      float *row = scores + j * kLanes + quarter;
      const __m256 weight = exp256(_mm256_sub_ps(_mm256_loadu_ps(row), top));
      _mm256_storeu_ps(row, weight);
      sum = _mm256_add_ps(sum, weight);
    }
    _mm256_storeu_ps(total + quarter, _mm256_fmadd_ps(_mm256_loadu_ps(total + quarter), factor, sum));
    _mm256_storeu_ps(highest + quarter, top);
    _mm256_storeu_ps(alpha + quarter, factor);
  }
}

// DT output rows for the 16 lanes at `out` (rows kLanes apart), four at a time as above.
template <int DT>
__attribute__((target("avx2,fma"))) void valueTile256(const float *values, std::int64_t n, std::int64_t headDim, const float *weights,
                                                      const float *alpha, float *out) {
  const __m256 lowAlpha = _mm256_loadu_ps(alpha);
  const __m256 highAlpha = _mm256_loadu_ps(alpha + 8);
  __m256 sums[DT][2];
  for (int k = 0; k < DT; ++k) {
    sums[k][0] = _mm256_mul_ps(_mm256_loadu_ps(out + k * kLanes), lowAlpha);
    sums[k][1] = _mm256_mul_ps(_mm256_loadu_ps(out + k * kLanes + 8), highAlpha);
  }
  for (std::int64_t j = 0; j < n; ++j) {
    const __m256 low = _mm256_loadu_ps(weights + j * kLanes);
    const __m256 high = _mm256_loadu_ps(weights + j * kLanes + 8);
    for (int k = 0; k < DT; ++k) {
      const __m256 value = _mm256_broadcast_ss(values + j * headDim + k);
      sums[k][0] = _mm256_fmadd_ps(value, low, sums[k][0]);
      sums[k][1] = _mm256_fmadd_ps(value, high, sums[k][1]);
    }
  }
  for (int k = 0; k < DT; ++k) {
    _mm256_storeu_ps(out + k * kLanes, sums[k][0]);
    _mm256_storeu_ps(out + k * kLanes + 8, sums[k][1]);
  }
}

__attribute__((target("avx2,fma"))) void values256(const float *values, std::int64_t n, std::int64_t headDim, const float *weights,
                                                   const float *alpha, float *out) {
  for (int half = 0; half < kLanes; half += 16) {
    std::int64_t d = 0;
    for (; d + 4 <= headDim; d += 4)
      valueTile256<4>(values + d, n, headDim, weights + half, alpha + half, out + d * kLanes + half);
    for (; d < headDim; ++d)
      valueTile256<1>(values + d, n, headDim, weights + half, alpha + half, out + d * kLanes + half);
  }
}

#pragma GCC diagnostic pop

#endif

BlockKernels blockKernels(KernelPath path) {
#if defined(__x86_64__)
  if (path >= KernelPath::avx512)
    return {scores512, softmax512, values512};
  if (path >= KernelPath::avx2)
    return {scores256, softmax256, values256};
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
