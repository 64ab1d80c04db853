// Products of 4-bit weights with inputs rounded to 8-bit integers, for prompts of many tokens.
//
// The AVX-512 kernels lay rows out their own way (RowLaneKernels.cpp); these are the 256-bit ones.
//
// Layout: a row is cut into blocks of 32 values; 8 blocks form a stripe of eight registers, and
// 32-bit lane l of register k holds values 4k to 4k + 3 of block l. So one multiply-add of bytes
// into 32-bit lanes (vpdpbusd, or vpmaddubsw and vpmaddwd) adds four products of each block into its
// own lane, eight registers finish every block of the stripe, and the per-block scales then apply
// lane by lane: sum(w * x) = sw * dx * sum(q * k) per block, plus bias * dx * sum(k) per group,
// with w = sw * q + bias and x rounded to dx * k.
//
// A kernel computes a tile of a few rows by a few tokens, each loaded register serving every row or
// token of the tile, so rows and tokens are stored tile by tile, a tile's rows (or tokens)
// interleaved register by register: one pointer walks each side. Weights are written out in this
// layout a few dozen rows at a time (they stay in the second-level cache while every token passes
// over them), inputs once per product; long rows are taken a part at a time, so the tile's inputs
// and weights of one part stay in the first-level cache.

#include "core/llm/IntegerKernels.hpp"

#include "core/llm/RowLaneKernels.hpp"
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
constexpr int kQuads = kBlock / 4;  // registers per stripe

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

constexpr int kLanes = 8;

// Where values 4q to 4q + 3 of block b of item i (a row or a token) sit when items are stored in
// tiles of `tile`, interleaved register by register.
inline std::int64_t quadAt(std::int64_t i, std::int64_t b, int q, int tile, std::int64_t cols) {
  const std::int64_t reg = b / kLanes * kQuads + q;
  return i / tile * tile * cols + (reg * tile + i % tile) * 4 * kLanes + b % kLanes * 4;
}

// Where block b's scale of item i sits: per stripe, the tile's items one after another.
inline std::int64_t scaleAt(std::int64_t i, std::int64_t b, int tile, std::int64_t blocks) {
  return i / tile * tile * blocks + (b / kLanes * tile + i % tile) * kLanes + b % kLanes;
}

// Inputs rounded to 8-bit integers in the layout; tokens beyond the real ones are zero.
struct RoundedInputs {
  std::vector<std::int8_t> values;  // tiles of tokens
  std::vector<float> scales;        // tiles of tokens: dx per block
  std::vector<float> sums;          // [token][groups]: dx * sum(k) over the group's blocks
  std::int64_t cols = 0;
  std::int64_t blocks = 0;
  std::int64_t groups = 0;
};

// Weight rows in the layout, with each block's scale and each group's bias as floats.
struct LaidOutRows {
  std::vector<std::uint8_t> values;  // tiles of rows
  std::vector<float> scales;         // tiles of rows, per block
  std::vector<float> biases;         // [row][groups]
};

float storedValue(const QuantizedMatrix &m, const std::uint16_t *values, std::int64_t index) {
  return m.bfloat16 ? bfloat16ToFloat(values[index]) : halfToFloat(values[index]);
}

// What a kernel computes: results[t * resultStride + r] for its tile of rows and tokens, over a part
// of the row (`stripes` stripes, `groupCount` groups), added to what is there when `accumulate`.
struct TileArgs {
  const std::uint8_t *w;
  const float *sw;
  const std::int8_t *x;
  const float *dx;
  std::int64_t stripes;
  const float *bias;  // the tile's first row, its groups `groupStride` apart
  const float *sums;  // the tile's first token, the same
  std::int64_t groupStride;
  std::int64_t groupCount;
  float *results;
  std::int64_t resultStride;
  bool accumulate;
};

#if defined(__x86_64__)

// One token's values rounded per block: dx = max |x| / 127, k = round(x / dx).
__attribute__((target("avx2,fma"))) void roundToken(const float *x, std::int64_t token, const RoundedInputs &shape, int tile,
                                                    int groupSize, std::int8_t *values, float *scales, float *sums) {
  const __m256 signBits = _mm256_set1_ps(-0.0f);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  float *groupSums = sums + token * shape.groups;
  std::fill_n(groupSums, shape.groups, 0.0f);
  for (std::int64_t b = 0; b < shape.blocks; ++b) {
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
    for (int q = 0; q < kQuads; ++q)
      std::memcpy(values + quadAt(token, b, q, tile, shape.cols), &quads[q], 4);
    scales[scaleAt(token, b, tile, shape.blocks)] = scale;
    groupSums[b * kBlock / groupSize] += scale * static_cast<float>(_mm_cvtsi128_si32(sum));
  }
}

// Row `row` of the laid-out rows: its 4-bit values as bytes.
__attribute__((target("avx2,fma"))) void layOutRow(const std::uint8_t *packed, std::int64_t row, std::int64_t cols, int tile,
                                                   std::uint8_t *out) {
  const __m128i low = _mm_set1_epi8(0x0F);
  for (std::int64_t b = 0; b < cols / kBlock; ++b) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(packed + b * kBlock / 2));
    const __m128i even = _mm_and_si128(raw, low);
    const __m128i odd = _mm_and_si128(_mm_srli_epi16(raw, 4), low);
    alignas(16) std::int32_t quads[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(quads), _mm_unpacklo_epi8(even, odd));
    _mm_store_si128(reinterpret_cast<__m128i *>(quads + 4), _mm_unpackhi_epi8(even, odd));
    for (int q = 0; q < kQuads; ++q)
      std::memcpy(out + quadAt(row, b, q, tile, cols), &quads[q], 4);
  }
}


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
__attribute__((target("avx2,fma,avxvnni"))) void tile256(const TileArgs &a) {
  constexpr int bytes = 32;
  const __m256i ones = _mm256_set1_epi16(1);
  const std::uint8_t *w = a.w;
  const std::int8_t *x = a.x;
  const float *sw = a.sw;
  const float *dx = a.dx;
  __m256 total[R][T];
  for (int r = 0; r < R; ++r)
    for (int t = 0; t < T; ++t)
      total[r][t] = _mm256_setzero_ps();
  for (std::int64_t s = 0; s < a.stripes; ++s) {
    __m256i acc[R][T];
    for (int r = 0; r < R; ++r)
      for (int t = 0; t < T; ++t)
        acc[r][t] = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < kQuads; ++k) {
      __m256i weights[R];
      for (int r = 0; r < R; ++r)
        weights[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + (k * R + r) * bytes));
      for (int t = 0; t < T; ++t) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + (k * T + t) * bytes));
        for (int r = 0; r < R; ++r) {
          if constexpr (Vnni)
            acc[r][t] = _mm256_dpbusd_avx_epi32(acc[r][t], weights[r], input);
          else
            acc[r][t] = _mm256_add_epi16(acc[r][t], _mm256_maddubs_epi16(weights[r], input));
        }
      }
    }
    for (int r = 0; r < R; ++r) {
      const __m256 scale = _mm256_loadu_ps(sw + r * kLanes);
      for (int t = 0; t < T; ++t) {
        const __m256i sums = Vnni ? acc[r][t] : _mm256_madd_epi16(acc[r][t], ones);
        total[r][t] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sums), _mm256_mul_ps(scale, _mm256_loadu_ps(dx + t * kLanes)), total[r][t]);
      }
    }
    w += kQuads * R * bytes;
    x += kQuads * T * bytes;
    sw += R * kLanes;
    dx += T * kLanes;
  }
  std::int64_t g = 0;
  for (; g + kLanes <= a.groupCount; g += kLanes)
    for (int r = 0; r < R; ++r) {
      const __m256 bias = _mm256_loadu_ps(a.bias + r * a.groupStride + g);
      for (int t = 0; t < T; ++t)
        total[r][t] = _mm256_fmadd_ps(bias, _mm256_loadu_ps(a.sums + t * a.groupStride + g), total[r][t]);
    }
  for (int t = 0; t < T; ++t)
    for (int r = 0; r < R; ++r) {
      float value = sum256(total[r][t]);
      for (std::int64_t rest = g; rest < a.groupCount; ++rest)
        value += a.bias[r * a.groupStride + rest] * a.sums[t * a.groupStride + rest];
      float &out = a.results[t * a.resultStride + r];
      out = a.accumulate ? out + value : value;
    }
}

#endif

using TileKernel = void (*)(const TileArgs &args);

struct Tiles {
  TileKernel kernel = nullptr;
  int rows = 1;
  int tokens = 1;
  std::int64_t stripeValues() const { return static_cast<std::int64_t>(kBlock) * kLanes; }
};

Tiles tilesFor(Flavor flavor) {
#if defined(__x86_64__)
  switch (flavor) {
  // Tiles whose sums and totals fit the registers: 2 x 3 takes twelve of the sixteen.
  case Flavor::vnni256:
    return {tile256<2, 3, true>, 2, 3};
  case Flavor::maddubs256:
    return {tile256<2, 3, false>, 2, 3};
  case Flavor::vnni512:  // rows in lanes instead (RowLaneKernels.cpp)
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
const RoundedInputs &roundInputs(const float *x, std::int64_t tokens, std::int64_t cols, int groupSize, const Tiles &tiles,
                                 WorkerPool &pool) {
  thread_local RoundedInputs buffer;
  // A named reference: inside the workers' body the thread-local name would be their own buffer.
  RoundedInputs &rounded = buffer;
  const std::int64_t padded = roundUp(tokens, tiles.tokens);
  rounded.cols = cols;
  rounded.blocks = cols / kBlock;
  rounded.groups = cols / groupSize;
  rounded.values.resize(static_cast<std::size_t>(padded * cols));
  rounded.scales.resize(static_cast<std::size_t>(padded * rounded.blocks));
  rounded.sums.resize(static_cast<std::size_t>(padded * rounded.groups));
  // The last tile's tokens past the real ones are zero (its real ones are written below).
  const std::int64_t lastTile = tokens / tiles.tokens * tiles.tokens;
  std::fill(rounded.values.begin() + lastTile * cols, rounded.values.end(), 0);
  std::fill(rounded.scales.begin() + lastTile * rounded.blocks, rounded.scales.end(), 0.0f);
  std::fill(rounded.sums.begin() + tokens * rounded.groups, rounded.sums.end(), 0.0f);
#if defined(__x86_64__)
  pool.run(tokens, 1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t)
      roundToken(x + t * cols, t, rounded, tiles.tokens, groupSize, rounded.values.data(), rounded.scales.data(),
                 rounded.sums.data());
  });
#else
  (void)x;
  (void)pool;
#endif
  return rounded;
}

// Room for `rows` laid-out rows (a multiple of the tile's).
LaidOutRows &laidOutRows(std::int64_t rows, std::int64_t cols, std::int64_t groups) {
  thread_local LaidOutRows laid;
  laid.values.resize(static_cast<std::size_t>(rows * cols));
  laid.scales.resize(static_cast<std::size_t>(rows * (cols / kBlock)));
  laid.biases.resize(static_cast<std::size_t>(rows * groups));
  return laid;
}

// Rows [first, first + count) of `m` written into `rows` from row `at` on (a multiple of the
// tile's); the rest of the last tile is zero.
void layOut(const QuantizedMatrix &m, std::int64_t first, std::int64_t count, std::int64_t at, const Tiles &tiles, LaidOutRows &rows) {
  const std::int64_t cols = m.cols;
  const std::int64_t blocks = cols / kBlock;
  const std::int64_t groups = cols / m.groupSize;
  const std::int64_t blocksPerGroup = m.groupSize / kBlock;
  if (count % tiles.rows != 0) {
    const std::int64_t tile = (at + count) / tiles.rows * tiles.rows;
    std::fill_n(rows.values.begin() + tile * cols, tiles.rows * cols, 0);
    std::fill_n(rows.scales.begin() + tile * blocks, tiles.rows * blocks, 0.0f);
    std::fill_n(rows.biases.begin() + tile * groups, tiles.rows * groups, 0.0f);
  }
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t row = first + i;
    const std::int64_t item = at + i;
#if defined(__x86_64__)
    const auto *packed = reinterpret_cast<const std::uint8_t *>(m.packed + row * (cols / 8));
    layOutRow(packed, item, cols, tiles.rows, rows.values.data());
#endif
    float *biases = rows.biases.data() + item * groups;
    for (std::int64_t g = 0; g < groups; ++g) {
      const float scale = storedValue(m, m.scales, row * groups + g);
      biases[g] = storedValue(m, m.biases, row * groups + g);
      for (std::int64_t b = g * blocksPerGroup; b < (g + 1) * blocksPerGroup; ++b)
        rows.scales[static_cast<std::size_t>(scaleAt(item, b, tiles.rows, blocks))] = scale;
    }
  }
}

// results[t * rows + r] for every padded token and laid-out row. A long row is taken in parts of
// at most 16 KB of a token tile's inputs, each part over every token and row before the next.
void products(const Tiles &tiles, const LaidOutRows &laid, std::int64_t rows, const RoundedInputs &in, std::int64_t tokens,
              int groupSize, float *results, std::int64_t stride) {
  const std::int64_t cols = in.cols;
  const std::int64_t blocks = in.blocks;
  const std::int64_t groups = in.groups;
  const std::int64_t stripeValues = tiles.stripeValues();
  const std::int64_t stripes = cols / stripeValues;
  const std::int64_t widest = std::max<std::int64_t>(1, 16384 / (tiles.tokens * stripeValues));
  std::int64_t part = (stripes + (stripes + widest - 1) / widest - 1) / ((stripes + widest - 1) / widest);
  if (part * stripeValues % groupSize != 0)
    part = stripes;
  const std::int64_t padded = roundUp(tokens, tiles.tokens);
  for (std::int64_t s0 = 0; s0 < stripes; s0 += part) {
    const std::int64_t count = std::min(part, stripes - s0);
    const std::int64_t g0 = s0 * stripeValues / groupSize;
    for (std::int64_t t0 = 0; t0 < padded; t0 += tiles.tokens)
      for (std::int64_t r0 = 0; r0 < rows; r0 += tiles.rows) {
        const TileArgs args{laid.values.data() + r0 * cols + s0 * stripeValues * tiles.rows,
                            laid.scales.data() + r0 * blocks + s0 * tiles.rows * kLanes,
                            in.values.data() + t0 * cols + s0 * stripeValues * tiles.tokens,
                            in.scales.data() + t0 * blocks + s0 * tiles.tokens * kLanes,
                            count,
                            laid.biases.data() + r0 * groups + g0,
                            in.sums.data() + t0 * groups + g0,
                            groups,
                            count * stripeValues / groupSize,
                            results + t0 * stride + r0,
                            stride,
                            s0 > 0};
        tiles.kernel(args);
      }
  }
}

std::vector<float> &resultBuffer(std::int64_t size) {
  thread_local std::vector<float> results;
  if (results.size() < static_cast<std::size_t>(size))
    results.resize(static_cast<std::size_t>(size));
  return results;
}

// Rows of a pool chunk: about 192 KB of laid-out weights, a whole number of tiles.
std::int64_t chunkRows(std::int64_t cols, std::int64_t tileRows) {
  return std::clamp<std::int64_t>(196608 / cols / tileRows * tileRows, tileRows, 64);
}

float silu(float value) { return value / (1.0f + std::exp(-value)); }

#if defined(__x86_64__)
// out[r] = silu(gate[r]) * up[r], eight at a time: e^-g as 2^n e^f with |f| <= ln 2 / 2 (a degree-6
// polynomial, within 2e-7 of e^f), 2^n built in the exponent bits; the rest one by one.
__attribute__((target("avx2,fma"))) void gatedProducts256(const float *gate, const float *up, std::int64_t count, float *out) {
  const __m256 one = _mm256_set1_ps(1.0f);
  std::int64_t r = 0;
  for (; r + 8 <= count; r += 8) {
    const __m256 g = _mm256_loadu_ps(gate + r);
    const __m256 x = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(_mm256_setzero_ps(), g), _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 f = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    f = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), f);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(_mm256_mul_ps(p, f), f, _mm256_add_ps(f, one));
    // n lies in [-126, 127] here, so 2^n is a normal float written straight into the exponent bits.
    const __m256 power = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23));
    const __m256 e = _mm256_mul_ps(p, power);
    _mm256_storeu_ps(out + r, _mm256_mul_ps(_mm256_div_ps(g, _mm256_add_ps(one, e)), _mm256_loadu_ps(up + r)));
  }
  for (; r < count; ++r)
    out[r] = silu(gate[r]) * up[r];
}
#endif

// The 256-bit kernels: blocks of 32 in the lanes of a register.
struct BlockLanes {
  Tiles tiles;
  int groupSize;
  std::int64_t tileRows() const { return tiles.rows; }
  std::int64_t paddedTokens(std::int64_t tokens) const { return roundUp(tokens, tiles.tokens); }
  const RoundedInputs &round(const float *x, std::int64_t tokens, std::int64_t cols, WorkerPool &pool) const {
    return roundInputs(x, tokens, cols, groupSize, tiles, pool);
  }
  LaidOutRows &rows(std::int64_t count, std::int64_t cols) const { return laidOutRows(count, cols, cols / groupSize); }
  void layOut(const QuantizedMatrix &m, std::int64_t first, std::int64_t count, std::int64_t at, LaidOutRows &rows) const {
    lv::layOut(m, first, count, at, tiles, rows);
  }
  void products(const LaidOutRows &laid, std::int64_t rows, const RoundedInputs &in, std::int64_t tokens, float *results,
                std::int64_t stride) const {
    lv::products(tiles, laid, rows, in, tokens, groupSize, results, stride);
  }
  void gated(const float *gate, const float *up, std::int64_t count, float *out) const {
#if defined(__x86_64__)
    gatedProducts256(gate, up, count, out);
#else
    for (std::int64_t r = 0; r < count; ++r)
      out[r] = silu(gate[r]) * up[r];
#endif
  }
};

// The AVX-512 kernels: rows in the lanes of a register.
struct RowLanes {
  int block;
  std::int64_t tileRows() const { return rowlanes::kTileRows; }
  std::int64_t paddedTokens(std::int64_t tokens) const { return tokens; }
  const rowlanes::Inputs &round(const float *x, std::int64_t tokens, std::int64_t cols, WorkerPool &pool) const {
    return rowlanes::roundInputs(x, tokens, cols, block, pool);
  }
  rowlanes::Rows &rows(std::int64_t count, std::int64_t cols) const { return rowlanes::rowsBuffer(count, cols, block); }
  void layOut(const QuantizedMatrix &m, std::int64_t first, std::int64_t count, std::int64_t at, rowlanes::Rows &rows) const {
    rowlanes::layOut(m, first, count, at, block, rows);
  }
  void products(const rowlanes::Rows &laid, std::int64_t rows, const rowlanes::Inputs &in, std::int64_t tokens, float *results,
                std::int64_t stride) const {
    rowlanes::products(laid, rows, in, tokens, results, stride);
  }
  void gated(const float *gate, const float *up, std::int64_t count, float *out) const {
    rowlanes::gatedProducts(gate, up, count, out);
  }
};

template <class Path>
void linearWith(const Path &path, std::span<const LinearTarget> targets, const float *x, std::int64_t tokens, WorkerPool &pool) {
  const std::int64_t cols = targets.front().weight->quantized.cols;
  const auto &in = path.round(x, tokens, cols, pool);
  std::vector<std::int64_t> starts;
  std::int64_t totalRows = 0;
  for (const LinearTarget &target : targets) {
    starts.push_back(totalRows);
    totalRows += target.weight->rows;
  }
  const std::int64_t chunk = chunkRows(cols, path.tileRows());
  pool.run(totalRows, chunk, [&](std::int64_t begin, std::int64_t end) {
    std::size_t which = 0;
    for (std::int64_t row = begin; row < end;) {
      while (row >= starts[which] + targets[which].weight->rows)
        ++which;
      const QuantizedMatrix &m = targets[which].weight->quantized;
      const std::int64_t local = row - starts[which];
      const std::int64_t count = std::min({end - row, m.rows - local, chunk});
      const std::int64_t padded = roundUp(count, path.tileRows());
      auto &laid = path.rows(padded, cols);
      path.layOut(m, local, count, 0, laid);
      float *out = targets[which].out;
      if (padded == count && path.paddedTokens(tokens) == tokens) {
        // Whole tiles and no padded tokens: straight into the output.
        path.products(laid, padded, in, tokens, out + local, m.rows);
      } else {
        std::vector<float> &results = resultBuffer(path.paddedTokens(tokens) * padded);
        path.products(laid, padded, in, tokens, results.data(), padded);
        for (std::int64_t t = 0; t < tokens; ++t)
          std::copy_n(results.data() + t * padded, count, out + t * m.rows + local);
      }
      row += count;
    }
  });
}

template <class Path>
void gatedLinearWith(const Path &path, const LinearWeight &gate, const LinearWeight &up, const float *x, std::int64_t tokens,
                     float *out, WorkerPool &pool) {
  const std::int64_t rows = gate.rows;
  const std::int64_t cols = gate.cols;
  const auto &in = path.round(x, tokens, cols, pool);
  const std::int64_t tileRows = path.tileRows();
  const std::int64_t chunk = std::max(tileRows, chunkRows(cols, tileRows) / 2 / tileRows * tileRows);
  pool.run(rows, chunk, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t row = begin; row < end;) {
      const std::int64_t count = std::min(end - row, chunk);
      // Gate rows first, up rows from `half` on.
      const std::int64_t half = roundUp(count, tileRows);
      auto &laid = path.rows(2 * half, cols);
      path.layOut(gate.quantized, row, count, 0, laid);
      path.layOut(up.quantized, row, count, half, laid);
      std::vector<float> &results = resultBuffer(path.paddedTokens(tokens) * 2 * half);
      path.products(laid, 2 * half, in, tokens, results.data(), 2 * half);
      for (std::int64_t t = 0; t < tokens; ++t) {
        const float *gated = results.data() + t * 2 * half;
        path.gated(gated, gated + half, count, out + t * rows + row);
      }
      row += count;
    }
  });
}

} // namespace

bool integerKernelsServe(const QuantizedMatrix &m, KernelPath path) {
  const Flavor flavor = flavorFor(path);
  if (flavor == Flavor::none || m.bits != 4 || m.groupSize % kBlock != 0)
    return false;
  if (flavor == Flavor::vnni512)
    return m.cols % rowlanes::blockFor(m.groupSize) == 0;
  return m.cols % (kBlock * kLanes) == 0;
}

int integerInputBlock(const QuantizedMatrix &m, KernelPath path) {
  return flavorFor(path) == Flavor::vnni512 ? rowlanes::blockFor(m.groupSize) : kBlock;
}

void integerLinear(std::span<const LinearTarget> targets, const float *x, std::int64_t tokens, WorkerPool &pool, KernelPath path) {
  if (targets.empty() || tokens <= 0)
    return;
  const Flavor flavor = flavorFor(path);
  const int groupSize = targets.front().weight->quantized.groupSize;
  if (flavor == Flavor::vnni512)
    linearWith(RowLanes{rowlanes::blockFor(groupSize)}, targets, x, tokens, pool);
  else
    linearWith(BlockLanes{tilesFor(flavor), groupSize}, targets, x, tokens, pool);
}

void integerGatedLinear(const LinearWeight &gate, const LinearWeight &up, const float *x, std::int64_t tokens, float *out,
                        WorkerPool &pool, KernelPath path) {
  if (tokens <= 0)
    return;
  const Flavor flavor = flavorFor(path);
  const int groupSize = gate.quantized.groupSize;
  if (flavor == Flavor::vnni512)
    gatedLinearWith(RowLanes{rowlanes::blockFor(groupSize)}, gate, up, x, tokens, out, pool);
  else
    gatedLinearWith(BlockLanes{tilesFor(flavor), groupSize}, gate, up, x, tokens, out, pool);
}

} // namespace lv
