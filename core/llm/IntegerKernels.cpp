// Products of 4-bit weights with inputs rounded to 8-bit integers, for prompts of many tokens.
//
// Layout: a row is cut into blocks of 32 values; `lanes` blocks (8 for 256-bit registers, 16 for
// 512-bit ones) form a stripe. Within a stripe the kernels read eight registers; 32-bit lane l of
// register k holds values 4k to 4k + 3 of block l. So one multiply-add of bytes into 32-bit lanes
// (vpdpbusd, or vpmaddubsw and vpmaddwd) adds four products of each block into its own lane, eight
// registers finish every block of the stripe, and the per-block scales then apply lane by lane:
// sum(w * x) = sw * dx * sum(q * k) + bias * dx * sum(k) per block, with w = sw * q + bias and
// x rounded to dx * k. Weights are written out in this layout a few dozen rows at a time (they stay
// in the second-level cache while every token passes over them); inputs once per product.
#include "core/llm/IntegerKernels.hpp"

#include "core/llm/SafeTensors.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lv {

namespace {

constexpr int kBlock = 32;
// Rows written out in the kernels' layout at a time: 32 rows of 8,192 values are 256 KB.
constexpr std::int64_t kChunkRows = 32;

enum class Flavor { none, maddubs256, vnni256, vnni512 };

Flavor flavorFor(KernelPath path) {
#if defined(__x86_64__)
  if (path >= KernelPath::avx512Vnni)
    return Flavor::vnni512;
  static const bool avxVnni = __builtin_cpu_supports("avxvnni");
  if (path >= KernelPath::avx2Vnni && avxVnni)
    return Flavor::vnni256;
  if (path >= KernelPath::avx2)
    return Flavor::maddubs256;
#else
  (void)path;
#endif
  return Flavor::none;
}

int lanesOf(Flavor flavor) { return flavor == Flavor::vnni512 ? 16 : 8; }

// Where value j of a row sits in the layout of `lanes` blocks per stripe.
inline std::int64_t layoutIndex(std::int64_t j, int lanes) {
  const std::int64_t stripe = kBlock * lanes;
  const std::int64_t within = j % stripe;
  return j - within + (within % kBlock) / 4 * (4 * lanes) + within / kBlock * 4 + j % 4;
}

// Inputs rounded to 8-bit integers in the layout; tokens beyond the real ones are zero.
struct RoundedInputs {
  std::vector<std::int8_t> values;  // [token][cols]
  std::vector<float> scales;        // [token][blocks]: dx
  std::vector<float> sums;          // [token][blocks]: dx * sum(k)
  std::int64_t cols = 0;
  std::int64_t blocks = 0;
};

// Weight rows in the layout, with each block's scale and bias as floats.
struct LaidOutRows {
  std::vector<std::uint8_t> values;  // [row][cols]
  std::vector<float> scales;         // [row][blocks]
  std::vector<float> biases;         // [row][blocks]
};

float storedValue(const QuantizedMatrix &m, const std::uint16_t *values, std::int64_t index) {
  return m.bfloat16 ? bfloat16ToFloat(values[index]) : halfToFloat(values[index]);
}

#if defined(__x86_64__)

// One token's values rounded per block: dx = max |x| / 127, k = round(x / dx).
__attribute__((target("avx2,fma"))) void roundToken(const float *x, std::int64_t cols, int lanes, std::int8_t *values, float *scales,
                                                    float *sums) {
  const __m256 signBits = _mm256_set1_ps(-0.0f);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (std::int64_t b = 0; b < cols / kBlock; ++b) {
    const float *in = x + b * kBlock;
    __m256 v[4];
    __m256 highest = _mm256_setzero_ps();
    for (int i = 0; i < 4; ++i) {
      v[i] = _mm256_loadu_ps(in + 8 * i);
      highest = _mm256_max_ps(highest, _mm256_andnot_ps(signBits, v[i]));
    }
    __m128 top = _mm_max_ps(_mm256_castps256_ps128(highest), _mm256_extractf128_ps(highest, 1));
    top = _mm_max_ps(top, _mm_movehl_ps(top, top));
    top = _mm_max_ss(top, _mm_shuffle_ps(top, top, 1));
    const float amax = _mm_cvtss_f32(top);
    const float scale = amax / 127.0f;
    const __m256 inverse = _mm256_set1_ps(amax > 0 ? 127.0f / amax : 0.0f);
    __m256i k[4];
    for (int i = 0; i < 4; ++i)
      k[i] = _mm256_cvtps_epi32(_mm256_round_ps(_mm256_mul_ps(v[i], inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    const __m256i total = _mm256_add_epi32(_mm256_add_epi32(k[0], k[1]), _mm256_add_epi32(k[2], k[3]));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    // Bytes in value order, then each group of four to its register of the stripe.
    const __m256i bytes = _mm256_permutevar8x32_epi32(
        _mm256_packs_epi16(_mm256_packs_epi32(k[0], k[1]), _mm256_packs_epi32(k[2], k[3])), order);
    alignas(32) std::int32_t quads[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(quads), bytes);
    std::int8_t *out = values + layoutIndex(b * kBlock, lanes);
    for (int q = 0; q < 8; ++q)
      std::memcpy(out + q * 4 * lanes, &quads[q], 4);
    scales[b] = scale;
    sums[b] = scale * static_cast<float>(_mm_cvtsi128_si32(sum));
  }
}

// One weight row's 4-bit values as bytes in the layout.
__attribute__((target("avx2,fma"))) void layOutRow(const std::uint8_t *packed, std::int64_t cols, int lanes, std::uint8_t *out) {
  const __m128i low = _mm_set1_epi8(0x0F);
  for (std::int64_t b = 0; b < cols / kBlock; ++b) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(packed + b * kBlock / 2));
    const __m128i even = _mm_and_si128(raw, low);
    const __m128i odd = _mm_and_si128(_mm_srli_epi16(raw, 4), low);
    alignas(16) std::int32_t quads[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(quads), _mm_unpacklo_epi8(even, odd));
    _mm_store_si128(reinterpret_cast<__m128i *>(quads + 4), _mm_unpackhi_epi8(even, odd));
    std::uint8_t *to = out + layoutIndex(b * kBlock, lanes);
    for (int q = 0; q < 8; ++q)
      std::memcpy(to + q * 4 * lanes, &quads[q], 4);
  }
}

// GCC 12 warns about the undefined-value idiom inside its own AVX-512 headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// R rows by T tokens over whole rows: results[t * R + r]. The 32-bit sums of a stripe turn into
// floats once per stripe.
template <int R, int T>
__attribute__((target("avx512f,avx512bw,avx512vnni,avx2,fma"))) void tileVnni512(const std::uint8_t *w, const float *sw,
                                                                              const float *bw, const std::int8_t *x,
                                                                              const float *dx, const float *sx,
                                                                              std::int64_t cols, float *results) {
  constexpr int lanes = 16;
  const std::int64_t blocks = cols / kBlock;
  __m512 total[R][T];
  for (int r = 0; r < R; ++r)
    for (int t = 0; t < T; ++t)
      total[r][t] = _mm512_setzero_ps();
  for (std::int64_t s = 0; s < cols / (kBlock * lanes); ++s) {
    __m512i acc[R][T];
    for (int r = 0; r < R; ++r)
      for (int t = 0; t < T; ++t)
        acc[r][t] = _mm512_setzero_si512();
    const std::int64_t base = s * kBlock * lanes;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      __m512i weights[R];
      for (int r = 0; r < R; ++r)
        weights[r] = _mm512_loadu_si512(w + r * cols + base + k * 64);
      for (int t = 0; t < T; ++t) {
        const __m512i input = _mm512_loadu_si512(x + t * cols + base + k * 64);
        for (int r = 0; r < R; ++r)
          acc[r][t] = _mm512_dpbusd_epi32(acc[r][t], weights[r], input);
      }
    }
    for (int r = 0; r < R; ++r) {
      const __m512 scale = _mm512_loadu_ps(sw + r * blocks + s * lanes);
      const __m512 bias = _mm512_loadu_ps(bw + r * blocks + s * lanes);
      for (int t = 0; t < T; ++t) {
        const __m512 both = _mm512_mul_ps(scale, _mm512_loadu_ps(dx + t * blocks + s * lanes));
        total[r][t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc[r][t]), both, total[r][t]);
        total[r][t] = _mm512_fmadd_ps(bias, _mm512_loadu_ps(sx + t * blocks + s * lanes), total[r][t]);
      }
    }
  }
  for (int t = 0; t < T; ++t)
    for (int r = 0; r < R; ++r)
      results[t * R + r] = _mm512_reduce_add_ps(total[r][t]);
}

#pragma GCC diagnostic pop

__attribute__((target("avx2,fma"))) float sum256(__m256 v) {
  __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
  sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
  return _mm_cvtss_f32(sum);
}

// The same with 256-bit registers. Without VNNI the byte products pair into 16-bit lanes
// (vpmaddubsw: at most 2 * 15 * 127 = 3,810 each), eight of them add up to at most 30,480 without
// saturating, and one vpmaddwd per stripe widens them to the same 32-bit sums vpdpbusd gives.
template <int R, int T, bool Vnni>
__attribute__((target("avx2,fma,avxvnni"))) void tile256(const std::uint8_t *w, const float *sw, const float *bw,
                                                         const std::int8_t *x, const float *dx, const float *sx,
                                                         std::int64_t cols, float *results) {
  constexpr int lanes = 8;
  const std::int64_t blocks = cols / kBlock;
  const __m256i ones = _mm256_set1_epi16(1);
  __m256 total[R][T];
  for (int r = 0; r < R; ++r)
    for (int t = 0; t < T; ++t)
      total[r][t] = _mm256_setzero_ps();
  for (std::int64_t s = 0; s < cols / (kBlock * lanes); ++s) {
    __m256i acc[R][T];
    for (int r = 0; r < R; ++r)
      for (int t = 0; t < T; ++t)
        acc[r][t] = _mm256_setzero_si256();
    const std::int64_t base = s * kBlock * lanes;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      __m256i weights[R];
      for (int r = 0; r < R; ++r)
        weights[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + r * cols + base + k * 32));
      for (int t = 0; t < T; ++t) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + t * cols + base + k * 32));
        for (int r = 0; r < R; ++r) {
          if constexpr (Vnni)
            acc[r][t] = _mm256_dpbusd_avx_epi32(acc[r][t], weights[r], input);
          else
            acc[r][t] = _mm256_add_epi16(acc[r][t], _mm256_maddubs_epi16(weights[r], input));
        }
      }
    }
    for (int r = 0; r < R; ++r) {
      const __m256 scale = _mm256_loadu_ps(sw + r * blocks + s * lanes);
      const __m256 bias = _mm256_loadu_ps(bw + r * blocks + s * lanes);
      for (int t = 0; t < T; ++t) {
        const __m256i sums = Vnni ? acc[r][t] : _mm256_madd_epi16(acc[r][t], ones);
        const __m256 both = _mm256_mul_ps(scale, _mm256_loadu_ps(dx + t * blocks + s * lanes));
        total[r][t] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sums), both, total[r][t]);
        total[r][t] = _mm256_fmadd_ps(bias, _mm256_loadu_ps(sx + t * blocks + s * lanes), total[r][t]);
      }
    }
  }
  for (int t = 0; t < T; ++t)
    for (int r = 0; r < R; ++r)
      results[t * R + r] = sum256(total[r][t]);
}

#endif

using TileKernel = void (*)(const std::uint8_t *w, const float *sw, const float *bw, const std::int8_t *x, const float *dx,
                            const float *sx, std::int64_t cols, float *results);

struct Tiles {
  TileKernel kernel = nullptr;
  int rows = 1;
  int tokens = 1;
  int lanes = 8;
};

Tiles tilesFor(Flavor flavor) {
#if defined(__x86_64__)
  switch (flavor) {
  // Tile shapes measured best on one thread of a Zen core for prompts of 512: 4 x 6 keeps 24 of
  // the 32 registers summing (45 against 38 GMAC/s for 4 x 4), 2 x 6 twelve of sixteen.
  case Flavor::vnni512:
    return {tileVnni512<4, 6>, 4, 6, 16};
  case Flavor::vnni256:
    return {tile256<2, 6, true>, 2, 6, 8};
  case Flavor::maddubs256:
    return {tile256<2, 6, false>, 2, 6, 8};
  case Flavor::none:
    break;
  }
#else
  (void)flavor;
#endif
  return {};
}

std::int64_t roundUp(std::int64_t value, std::int64_t step) { return (value + step - 1) / step * step; }

// Every input rounded, in parallel over tokens, into the calling thread's buffer.
const RoundedInputs &roundInputs(const float *x, std::int64_t tokens, std::int64_t cols, const Tiles &tiles, WorkerPool &pool) {
  thread_local RoundedInputs buffer;
  // A named reference: inside the workers' body the thread-local name would be their own buffer.
  RoundedInputs &rounded = buffer;
  const std::int64_t padded = roundUp(tokens, tiles.tokens);
  rounded.cols = cols;
  rounded.blocks = cols / kBlock;
  rounded.values.resize(static_cast<std::size_t>(padded * cols));
  rounded.scales.resize(static_cast<std::size_t>(padded * rounded.blocks));
  rounded.sums.resize(rounded.scales.size());
  std::fill(rounded.values.begin() + tokens * cols, rounded.values.end(), 0);
  std::fill(rounded.scales.begin() + tokens * rounded.blocks, rounded.scales.end(), 0.0f);
  std::fill(rounded.sums.begin() + tokens * rounded.blocks, rounded.sums.end(), 0.0f);
#if defined(__x86_64__)
  pool.run(tokens, 1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t)
      roundToken(x + t * cols, cols, tiles.lanes, rounded.values.data() + t * cols, rounded.scales.data() + t * rounded.blocks,
                 rounded.sums.data() + t * rounded.blocks);
  });
#else
  (void)x;
  (void)pool;
#endif
  return rounded;
}

// Rows [first, first + count) of `m` written into `rows` from row `at` on.
void layOut(const QuantizedMatrix &m, std::int64_t first, std::int64_t count, std::int64_t at, int lanes, LaidOutRows &rows) {
  const std::int64_t cols = m.cols;
  const std::int64_t blocks = cols / kBlock;
  const std::int64_t groups = cols / m.groupSize;
  const std::int64_t blocksPerGroup = m.groupSize / kBlock;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t row = first + i;
#if defined(__x86_64__)
    layOutRow(reinterpret_cast<const std::uint8_t *>(m.packed + row * (cols / 8)), cols, lanes,
              rows.values.data() + (at + i) * cols);
#endif
    float *scales = rows.scales.data() + (at + i) * blocks;
    float *biases = rows.biases.data() + (at + i) * blocks;
    for (std::int64_t g = 0; g < groups; ++g) {
      const float scale = storedValue(m, m.scales, row * groups + g);
      const float bias = storedValue(m, m.biases, row * groups + g);
      for (std::int64_t b = 0; b < blocksPerGroup; ++b) {
        scales[g * blocksPerGroup + b] = scale;
        biases[g * blocksPerGroup + b] = bias;
      }
    }
  }
}

// Room for `rows` laid-out rows, the rows past those written set to zero.
LaidOutRows &laidOutRows(std::int64_t rows, std::int64_t cols) {
  thread_local LaidOutRows laid;
  laid.values.assign(static_cast<std::size_t>(rows * cols), 0);
  laid.scales.assign(static_cast<std::size_t>(rows * (cols / kBlock)), 0.0f);
  laid.biases.assign(laid.scales.size(), 0.0f);
  return laid;
}

// results[t * rows + r] for every padded token and laid-out row (rows a multiple of the tile's).
void products(const Tiles &tiles, const LaidOutRows &laid, std::int64_t rows, const RoundedInputs &in, std::int64_t tokens,
              float *results) {
  const std::int64_t cols = in.cols;
  const std::int64_t blocks = in.blocks;
  float tile[64];
  for (std::int64_t t0 = 0; t0 < roundUp(tokens, tiles.tokens); t0 += tiles.tokens)
    for (std::int64_t r0 = 0; r0 < rows; r0 += tiles.rows) {
      tiles.kernel(laid.values.data() + r0 * cols, laid.scales.data() + r0 * blocks, laid.biases.data() + r0 * blocks,
                   in.values.data() + t0 * cols, in.scales.data() + t0 * blocks, in.sums.data() + t0 * blocks, cols, tile);
      for (int t = 0; t < tiles.tokens; ++t)
        for (int r = 0; r < tiles.rows; ++r)
          results[(t0 + t) * rows + r0 + r] = tile[t * tiles.rows + r];
    }
}

std::vector<float> &resultBuffer(std::int64_t size) {
  thread_local std::vector<float> results;
  if (results.size() < static_cast<std::size_t>(size))
    results.resize(static_cast<std::size_t>(size));
  return results;
}

float silu(float value) { return value / (1.0f + std::exp(-value)); }

} // namespace

bool integerKernelsServe(const QuantizedMatrix &m, KernelPath path) {
  const Flavor flavor = flavorFor(path);
  return flavor != Flavor::none && m.bits == 4 && m.groupSize % kBlock == 0 && m.cols % (kBlock * lanesOf(flavor)) == 0;
}

void integerLinear(std::span<const LinearTarget> targets, const float *x, std::int64_t tokens, WorkerPool &pool, KernelPath path) {
  if (targets.empty() || tokens <= 0)
    return;
  const Tiles tiles = tilesFor(flavorFor(path));
  const std::int64_t cols = targets.front().weight->cols;
  const RoundedInputs &in = roundInputs(x, tokens, cols, tiles, pool);
  std::vector<std::int64_t> starts;
  std::int64_t totalRows = 0;
  for (const LinearTarget &target : targets) {
    starts.push_back(totalRows);
    totalRows += target.weight->rows;
  }
  pool.run(totalRows, kChunkRows, [&](std::int64_t begin, std::int64_t end) {
    std::size_t which = 0;
    for (std::int64_t row = begin; row < end;) {
      while (row >= starts[which] + targets[which].weight->rows)
        ++which;
      const QuantizedMatrix &m = targets[which].weight->quantized;
      const std::int64_t local = row - starts[which];
      const std::int64_t count = std::min({end - row, m.rows - local, kChunkRows});
      const std::int64_t padded = roundUp(count, tiles.rows);
      LaidOutRows &laid = laidOutRows(padded, cols);
      layOut(m, local, count, 0, tiles.lanes, laid);
      std::vector<float> &results = resultBuffer(roundUp(tokens, tiles.tokens) * padded);
      products(tiles, laid, padded, in, tokens, results.data());
      float *out = targets[which].out;
      for (std::int64_t t = 0; t < tokens; ++t)
        std::copy_n(results.data() + t * padded, count, out + t * m.rows + local);
      row += count;
    }
  });
}

void integerGatedLinear(const LinearWeight &gate, const LinearWeight &up, const float *x, std::int64_t tokens, float *out,
                        WorkerPool &pool, KernelPath path) {
  if (tokens <= 0)
    return;
  const Tiles tiles = tilesFor(flavorFor(path));
  const std::int64_t rows = gate.rows;
  const std::int64_t cols = gate.cols;
  const RoundedInputs &in = roundInputs(x, tokens, cols, tiles, pool);
  pool.run(rows, kChunkRows / 2, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t row = begin; row < end;) {
      const std::int64_t count = std::min(end - row, kChunkRows / 2);
      // Gate rows first, up rows from `half` on.
      const std::int64_t half = roundUp(count, tiles.rows);
      LaidOutRows &laid = laidOutRows(2 * half, cols);
      layOut(gate.quantized, row, count, 0, tiles.lanes, laid);
      layOut(up.quantized, row, count, half, tiles.lanes, laid);
      std::vector<float> &results = resultBuffer(roundUp(tokens, tiles.tokens) * 2 * half);
      products(tiles, laid, 2 * half, in, tokens, results.data());
      for (std::int64_t t = 0; t < tokens; ++t) {
        const float *gated = results.data() + t * 2 * half;
        for (std::int64_t r = 0; r < count; ++r)
          out[t * rows + row + r] = silu(gated[r]) * gated[half + r];
      }
      row += count;
    }
  });
}

} // namespace lv
