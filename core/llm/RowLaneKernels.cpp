// The integer products with weight rows in lanes, for prompts of many tokens.
//
// Layout: a register holds sixteen weight rows, four values of each (32-bit lane l: row l's values
// 4q to 4q + 3 of one block); an input token's same four values are broadcast to every lane, so one
// vpdpbusd adds four products to each of sixteen rows. A tile is two such registers (32 rows) by up
// to ten tokens: twenty sums in registers, each loaded weight register serving ten tokens. After a
// block's sixteen quads the sums take their scales and the weights' bias term lane by lane and land
// in the results, rows already in order, so nothing is summed across lanes:
//   sum(w * x) = sw * dx * sum(q * k) + bias * dx * sum(k)   per block, with w = sw * q + bias.
// A block is a whole group of weights (64 values) where it can be, which halves the scale work
// against blocks of 32; that work, not the products, is what bounds these kernels. The 256-bit
// kernels read the same layout half a tile at a time, two registers of eight rows each: with AVX-VNNI
// by six tokens, with AVX2 alone by four, its inputs stored as unsigned bytes (k + 128) so that
// vpmaddubsw's sums need no vpmaddwd to widen them. AVX-512 without VNNI takes those unsigned inputs
// and vpmaddubsw on 512-bit registers, the whole tile's 32 rows at once.

#include "core/llm/RowLaneKernels.hpp"

#include "core/llm/SafeTensors.hpp"
#include "core/llm/WorkerPool.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lv::rowlanes {

namespace {

constexpr int kTileTokens = 10;



// What a kernel computes: results[t * resultStride + r] for 32 rows and its tokens over `blocks`
// blocks, added to what is there when `accumulate`.
struct TileArgs {
  const std::uint8_t *w;
  const std::int8_t *x;
  std::int64_t xStride;
  const float *sw;
  const float *bias;
  const std::int32_t *offsets;
  const float *dx;
  const float *sums;
  std::int64_t dxStride;
  std::int64_t blocks;
  float *results;
  std::int64_t resultStride;
  bool accumulate;
};

using TileKernel = void (*)(const TileArgs &args);

#if defined(__x86_64__)

// GCC 12 warns about the undefined-value idiom inside its own AVX-512 headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// One token's values rounded per block: dx = max |x| / 127, k = round(x / dx), to the nearest even;
// with `asUnsigned` each value is stored as k + 128.
__attribute__((target("avx512f,avx512bw"))) void roundToken(const float *x, std::int64_t cols, int block, bool asUnsigned,
                                                           std::int8_t *values, float *scales, float *sums) {
  const int registers = block / 16;
  const __m128i flip = _mm_set1_epi8(asUnsigned ? static_cast<char>(0x80) : 0);
  for (std::int64_t b = 0; b < cols / block; ++b) {
    const float *in = x + b * block;
    __m512 highest = _mm512_setzero_ps();
    for (int i = 0; i < registers; ++i)
      highest = _mm512_max_ps(highest, _mm512_abs_ps(_mm512_loadu_ps(in + 16 * i)));
    const float amax = _mm512_reduce_max_ps(highest);
    const float scale = amax / 127.0f;
    const __m512 inverse = _mm512_set1_ps(amax > 0 ? 127.0f / amax : 0.0f);
    __m512i total = _mm512_setzero_si512();
    for (int i = 0; i < registers; ++i) {
      const __m512i k = _mm512_cvtps_epi32(
          _mm512_roundscale_ps(_mm512_mul_ps(_mm512_loadu_ps(in + 16 * i), inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
      total = _mm512_add_epi32(total, k);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(values + b * block + 16 * i), _mm_xor_si128(_mm512_cvtepi32_epi8(k), flip));
    }
    scales[b] = scale;
    sums[b] = scale * static_cast<float>(_mm512_reduce_add_epi32(total));
  }
}

// Row `item` of the tiles: each block's 4-bit values as bytes, four at a time into the row's lane;
// with `offsets`, -128 times each block's sum of values lands there (a row of the tile's layout).
__attribute__((target("avx2"))) void layOutRow(const std::uint8_t *packed, std::int64_t item, std::int64_t cols, int block,
                                               std::uint8_t *values, std::int32_t *offsets) {
  const int quads = block / 4;
  const int lane = static_cast<int>(item % kTileRows);
  std::uint8_t *base = values + item / kTileRows * kTileRows * cols + lane / 16 * 64 + lane % 16 * 4;
  const __m128i low = _mm_set1_epi8(0x0F);
  alignas(64) std::uint8_t bytes[64];
  for (std::int64_t b = 0; b < cols / block; ++b) {
    __m128i total = _mm_setzero_si128();
    for (int half = 0; half < block / 32; ++half) {
      const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(packed + b * block / 2 + half * 16));
      const __m128i even = _mm_and_si128(raw, low);
      const __m128i odd = _mm_and_si128(_mm_srli_epi16(raw, 4), low);
      total = _mm_add_epi64(total, _mm_add_epi64(_mm_sad_epu8(even, _mm_setzero_si128()), _mm_sad_epu8(odd, _mm_setzero_si128())));
      _mm_store_si128(reinterpret_cast<__m128i *>(bytes + half * 32), _mm_unpacklo_epi8(even, odd));
      _mm_store_si128(reinterpret_cast<__m128i *>(bytes + half * 32 + 16), _mm_unpackhi_epi8(even, odd));
    }
    if (offsets)
      offsets[b * kTileRows] = -128 * (_mm_cvtsi128_si32(total) + _mm_extract_epi32(total, 2));
    std::uint8_t *out = base + b * quads * 128;
    for (int q = 0; q < quads; ++q)
      std::memcpy(out + q * 128, bytes + 4 * q, 4);
  }
}

// Sixteen rows starting at a register's first lane, blocks of 64: each block's values of the sixteen
// rows, a register a row, turn into a register a quad by a transpose of 32-bit lanes (two lanes,
// then pairs, then 128-bit quarters). With `offsets`, -128 times each row's block sum lands there
// (the sixteen rows' lanes of the tile's row of offsets).
__attribute__((target("avx512f,avx512bw"))) void layOutSixteen(const std::uint8_t *const *packed, std::int64_t item,
                                                              std::int64_t cols, std::uint8_t *values, std::int32_t *offsets) {
  std::uint8_t *base = values + item / kTileRows * kTileRows * cols + item % kTileRows / 16 * 64;
  const __m512i low = _mm512_set1_epi16(0x000F);
  const __m512i high = _mm512_set1_epi16(0x0F00);
  for (std::int64_t b = 0; b < cols / 64; ++b) {
    __m512i r[16], t[16];
    for (int i = 0; i < 16; ++i) {
      // Each packed byte to a 16-bit lane, its low value in the low byte and its high one above.
      const __m512i bytes = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(packed[i] + b * 32)));
      r[i] = _mm512_or_si512(_mm512_and_si512(bytes, low), _mm512_and_si512(_mm512_slli_epi16(bytes, 4), high));
    }
    for (int i = 0; i < 16; i += 2) {
      t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
      t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 16; i += 4) {
      r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
      r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
      r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
      r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    // r[4k + j], quarter L: value quad 4L + j of rows 4k to 4k + 3.
    std::uint8_t *out = base + b * 16 * 128;
    // Byte by byte over the sixteen quads: at most 16 * 15, so the sums fit a byte.
    __m512i total = _mm512_setzero_si512();
    for (int j = 0; j < 4; ++j) {
      const __m512i front0 = _mm512_shuffle_i32x4(r[j], r[4 + j], 0x44);
      const __m512i front1 = _mm512_shuffle_i32x4(r[8 + j], r[12 + j], 0x44);
      const __m512i back0 = _mm512_shuffle_i32x4(r[j], r[4 + j], 0xEE);
      const __m512i back1 = _mm512_shuffle_i32x4(r[8 + j], r[12 + j], 0xEE);
      const __m512i quads[4] = {_mm512_shuffle_i32x4(front0, front1, 0x88), _mm512_shuffle_i32x4(front0, front1, 0xDD),
                                _mm512_shuffle_i32x4(back0, back1, 0x88), _mm512_shuffle_i32x4(back0, back1, 0xDD)};
      for (int k = 0; k < 4; ++k) {
        _mm512_storeu_si512(out + (4 * k + j) * 128, quads[k]);
        total = _mm512_add_epi8(total, quads[k]);
      }
    }
    if (offsets) {
      const __m512i perRow = _mm512_madd_epi16(_mm512_maddubs_epi16(total, _mm512_set1_epi8(1)), _mm512_set1_epi16(1));
      _mm512_storeu_si512(offsets + b * kTileRows, _mm512_mullo_epi32(perRow, _mm512_set1_epi32(-128)));
    }
  }
}

// 32 rows by T tokens, blocks of 4 Q values.
template <int Q, int T>
__attribute__((target("avx512f,avx512bw,avx512vnni,fma"))) void tile(const TileArgs &a) {
  const std::uint8_t *w = a.w;
  for (std::int64_t b = 0; b < a.blocks; ++b) {
    __m512i acc[2][T];
    for (int t = 0; t < T; ++t)
      acc[0][t] = acc[1][t] = _mm512_setzero_si512();
    const std::int8_t *x = a.x + b * Q * 4;
#pragma GCC unroll 16
    for (int q = 0; q < Q; ++q) {
      const __m512i first = _mm512_loadu_si512(w + q * 128);
      const __m512i second = _mm512_loadu_si512(w + q * 128 + 64);
      for (int t = 0; t < T; ++t) {
        std::int32_t four;
        std::memcpy(&four, x + t * a.xStride + q * 4, 4);
        const __m512i input = _mm512_set1_epi32(four);
        acc[0][t] = _mm512_dpbusd_epi32(acc[0][t], first, input);
        acc[1][t] = _mm512_dpbusd_epi32(acc[1][t], second, input);
      }
    }
    const __m512 scale[2] = {_mm512_loadu_ps(a.sw + b * kTileRows), _mm512_loadu_ps(a.sw + b * kTileRows + 16)};
    const __m512 bias[2] = {_mm512_loadu_ps(a.bias + b * kTileRows), _mm512_loadu_ps(a.bias + b * kTileRows + 16)};
    const bool fresh = b == 0 && !a.accumulate;
    for (int t = 0; t < T; ++t) {
      const __m512 dx = _mm512_set1_ps(a.dx[t * a.dxStride + b]);
      const __m512 sum = _mm512_set1_ps(a.sums[t * a.dxStride + b]);
      float *out = a.results + t * a.resultStride;
      for (int i = 0; i < 2; ++i) {
        __m512 total = fresh ? _mm512_setzero_ps() : _mm512_loadu_ps(out + 16 * i);
        total = _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc[i][t]), _mm512_mul_ps(scale[i], dx), total);
        _mm512_storeu_ps(out + 16 * i, _mm512_fmadd_ps(bias[i], sum, total));
      }
    }
    w += Q * 128;
  }
}

template <int Q> TileKernel kernelFor(int tokens) {
  static constexpr TileKernel kernels[kTileTokens] = {tile<Q, 1>, tile<Q, 2>, tile<Q, 3>, tile<Q, 4>, tile<Q, 5>,
                                                      tile<Q, 6>, tile<Q, 7>, tile<Q, 8>, tile<Q, 9>, tile<Q, 10>};
  return kernels[tokens - 1];
}

// 16 R rows (R registers of sixteen) by T tokens with AVX-512BW and no VNNI, blocks of 4 Q values;
// `a` points at the first row. The AVX2 kernel's unsigned inputs on 512-bit registers: vpmaddubsw
// takes the inputs (k + 128) as its unsigned side and the weights (0 to 15) as its signed one, eight
// quads of non-negative products fit each 16-bit lane, a mask and a shift widen them, and the sums
// start from the block's -128 * sum(q). The integer sums and the float work per lane are those of
// every other kernel, so the results are the same bits.
template <int Q, int R, int T>
__attribute__((target("avx512f,avx512bw,fma"))) void tileUnsigned512(const TileArgs &a) {
  static_assert(Q % 8 == 0);
  const std::uint8_t *w = a.w;
  const __m512i lowHalves = _mm512_set1_epi32(0xFFFF);
  for (std::int64_t b = 0; b < a.blocks; ++b) {
    __m512i acc[R][T];
    for (int i = 0; i < R; ++i) {
      const __m512i offset = _mm512_loadu_si512(a.offsets + b * kTileRows + 16 * i);
      for (int t = 0; t < T; ++t)
        acc[i][t] = offset;
    }
    const std::int8_t *x = a.x + b * Q * 4;
    for (int g = 0; g < Q; g += 8) {
      __m512i part[R][T];
      for (int i = 0; i < R; ++i)
        for (int t = 0; t < T; ++t)
          part[i][t] = _mm512_setzero_si512();
#pragma GCC unroll 8
      for (int q = g; q < g + 8; ++q) {
        __m512i rows[R];
        for (int i = 0; i < R; ++i)
          rows[i] = _mm512_loadu_si512(w + q * 128 + 64 * i);
        for (int t = 0; t < T; ++t) {
          std::int32_t four;
          std::memcpy(&four, x + t * a.xStride + q * 4, 4);
          const __m512i input = _mm512_set1_epi32(four);
          for (int i = 0; i < R; ++i)
            part[i][t] = _mm512_add_epi16(part[i][t], _mm512_maddubs_epi16(input, rows[i]));
        }
        // As in the 256-bit kernel: the sums stay in registers quad by quad.
        for (int i = 0; i < R; ++i)
          for (int t = 0; t < T; ++t)
            __asm__("" : "+v"(part[i][t]));
      }
      for (int i = 0; i < R; ++i)
        for (int t = 0; t < T; ++t)
          acc[i][t] = _mm512_add_epi32(acc[i][t], _mm512_add_epi32(_mm512_and_si512(part[i][t], lowHalves),
                                                                   _mm512_srli_epi32(part[i][t], 16)));
    }
    const bool fresh = b == 0 && !a.accumulate;
    for (int i = 0; i < R; ++i) {
      const __m512 scale = _mm512_loadu_ps(a.sw + b * kTileRows + 16 * i);
      const __m512 bias = _mm512_loadu_ps(a.bias + b * kTileRows + 16 * i);
      for (int t = 0; t < T; ++t) {
        const __m512 dx = _mm512_set1_ps(a.dx[t * a.dxStride + b]);
        const __m512 sum = _mm512_set1_ps(a.sums[t * a.dxStride + b]);
        float *out = a.results + t * a.resultStride + 16 * i;
        __m512 total = fresh ? _mm512_setzero_ps() : _mm512_loadu_ps(out);
        total = _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc[i][t]), _mm512_mul_ps(scale, dx), total);
        _mm512_storeu_ps(out, _mm512_fmadd_ps(bias, sum, total));
      }
    }
    w += Q * 128;
  }
}

// The whole tile's 32 rows by four tokens: sixteen partial sums, eight running ones, two weight
// registers and the input stay within the 32 registers. Five tokens measured the same, six and
// seven spill and run slower, and sixteen rows by eight or ten tokens load more inputs per product.
constexpr int kUnsigned512Registers = 2;
constexpr int kUnsigned512Rows = 16 * kUnsigned512Registers;
constexpr int kTileTokensUnsigned512 = 4;

template <int Q, int... T> TileKernel kernelUnsigned512From(int tokens, std::integer_sequence<int, T...>) {
  static constexpr TileKernel kernels[] = {tileUnsigned512<Q, kUnsigned512Registers, T + 1>...};
  return kernels[tokens - 1];
}

template <int Q> TileKernel kernelUnsigned512For(int tokens) {
  return kernelUnsigned512From<Q>(tokens, std::make_integer_sequence<int, kTileTokensUnsigned512>());
}

// e^-g as 2^n e^f with |f| <= ln 2 / 2 (a degree-6 polynomial, within 2e-7 of e^f), the sums'
// rounding already being far larger.
__attribute__((target("avx512f,fma"))) void gatedProducts512(const float *gate, const float *up, std::int64_t count, float *out) {
  const __m512 one = _mm512_set1_ps(1.0f);
  for (std::int64_t r = 0; r < count; r += 16) {
    const __mmask16 mask = count - r >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - r)) - 1);
    const __m512 g = _mm512_maskz_loadu_ps(mask, gate + r);
    const __m512 x = _mm512_min_ps(_mm512_max_ps(_mm512_sub_ps(_mm512_setzero_ps(), g), _mm512_set1_ps(-87.0f)), _mm512_set1_ps(88.0f));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 f = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
    f = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), f);
    __m512 p = _mm512_set1_ps(1.9875691500e-4f);
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.3981999507e-3f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(8.3334519073e-3f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(4.1665795894e-2f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.6666665459e-1f));
    p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(5.0000001201e-1f));
    p = _mm512_fmadd_ps(_mm512_mul_ps(p, f), f, _mm512_add_ps(f, one));
    const __m512 e = _mm512_scalef_ps(p, n);
    const __m512 silu = _mm512_div_ps(g, _mm512_add_ps(one, e));
    _mm512_mask_storeu_ps(out + r, mask, _mm512_mul_ps(silu, _mm512_maskz_loadu_ps(mask, up + r)));
  }
}

#pragma GCC diagnostic pop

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
    out[r] = gate[r] / (1.0f + std::exp(-gate[r])) * up[r];
}

// The same rounding on 256-bit registers; with `asUnsigned` each value is stored as k + 128.
__attribute__((target("avx2,fma"))) void roundToken256(const float *x, std::int64_t cols, int block, bool asUnsigned,
                                                       std::int8_t *values, float *scales, float *sums) {
  const __m256 signBits = _mm256_set1_ps(-0.0f);
  const __m256i flip = _mm256_set1_epi8(asUnsigned ? static_cast<char>(0x80) : 0);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (std::int64_t b = 0; b < cols / block; ++b) {
    const float *in = x + b * block;
    __m256 highest = _mm256_setzero_ps();
    for (int i = 0; i < block / 8; ++i)
      highest = _mm256_max_ps(highest, _mm256_andnot_ps(signBits, _mm256_loadu_ps(in + 8 * i)));
    __m128 top = _mm_max_ps(_mm256_castps256_ps128(highest), _mm256_extractf128_ps(highest, 1));
    top = _mm_max_ps(top, _mm_movehl_ps(top, top));
    top = _mm_max_ss(top, _mm_shuffle_ps(top, top, 1));
    const float amax = _mm_cvtss_f32(top);
    const float scale = amax / 127.0f;
    const __m256 inverse = _mm256_set1_ps(amax > 0 ? 127.0f / amax : 0.0f);
    __m256i total = _mm256_setzero_si256();
    for (int i = 0; i < block / 32; ++i) {
      __m256i k[4];
      for (int j = 0; j < 4; ++j) {
        k[j] = _mm256_cvtps_epi32(
            _mm256_round_ps(_mm256_mul_ps(_mm256_loadu_ps(in + 32 * i + 8 * j), inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
        total = _mm256_add_epi32(total, k[j]);
      }
      const __m256i bytes = _mm256_xor_si256(
          _mm256_permutevar8x32_epi32(_mm256_packs_epi16(_mm256_packs_epi32(k[0], k[1]), _mm256_packs_epi32(k[2], k[3])), order),
          flip);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + b * block + 32 * i), bytes);
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    scales[b] = scale;
    sums[b] = scale * static_cast<float>(_mm_cvtsi128_si32(sum));
  }
}

// Sixteen rows (half a tile: two registers of eight rows) by T tokens with AVX-VNNI, blocks of 4 Q
// values; `a` points at the half's first row.
template <int Q, int T>
__attribute__((target("avx2,fma,avxvnni"))) void tile256(const TileArgs &a) {
  const std::uint8_t *w = a.w;
  for (std::int64_t b = 0; b < a.blocks; ++b) {
    __m256i acc[2][T];
    for (int t = 0; t < T; ++t)
      acc[0][t] = acc[1][t] = _mm256_setzero_si256();
    const std::int8_t *x = a.x + b * Q * 4;
#pragma GCC unroll 16
    for (int q = 0; q < Q; ++q) {
      const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + q * 128));
      const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + q * 128 + 32));
      for (int t = 0; t < T; ++t) {
        std::int32_t four;
        std::memcpy(&four, x + t * a.xStride + q * 4, 4);
        const __m256i input = _mm256_set1_epi32(four);
        acc[0][t] = _mm256_dpbusd_avx_epi32(acc[0][t], first, input);
        acc[1][t] = _mm256_dpbusd_avx_epi32(acc[1][t], second, input);
      }
    }
    const __m256 scale[2] = {_mm256_loadu_ps(a.sw + b * kTileRows), _mm256_loadu_ps(a.sw + b * kTileRows + 8)};
    const __m256 bias[2] = {_mm256_loadu_ps(a.bias + b * kTileRows), _mm256_loadu_ps(a.bias + b * kTileRows + 8)};
    const bool fresh = b == 0 && !a.accumulate;
    for (int t = 0; t < T; ++t) {
      const __m256 dx = _mm256_set1_ps(a.dx[t * a.dxStride + b]);
      const __m256 sum = _mm256_set1_ps(a.sums[t * a.dxStride + b]);
      float *out = a.results + t * a.resultStride;
      for (int i = 0; i < 2; ++i) {
        __m256 total = fresh ? _mm256_setzero_ps() : _mm256_loadu_ps(out + 8 * i);
        total = _mm256_fmadd_ps(_mm256_cvtepi32_ps(acc[i][t]), _mm256_mul_ps(scale[i], dx), total);
        _mm256_storeu_ps(out + 8 * i, _mm256_fmadd_ps(bias[i], sum, total));
      }
    }
    w += Q * 128;
  }
}

// Tokens per AVX-VNNI tile: twelve sums and the two weight registers within sixteen.
constexpr int kTileTokensVnni256 = 6;

template <int Q> TileKernel kernelVnni256For(int tokens) {
  static constexpr TileKernel kernels[kTileTokensVnni256] = {tile256<Q, 1>, tile256<Q, 2>, tile256<Q, 3>,
                                                             tile256<Q, 4>, tile256<Q, 5>, tile256<Q, 6>};
  return kernels[tokens - 1];
}

// 8 R rows (R registers of eight) by T tokens on 256-bit registers without VNNI, blocks of 4 Q values;
// `a` points at the first row. vpmaddubsw takes its unsigned side from the inputs, stored as k + 128,
// and its signed side from the weights (0 to 15), so every 16-bit sum is a sum of non-negative
// products: eight quads of them (at most 8 * 2 * 255 * 15 = 61,200) fit 16 unsigned bits, and they
// are widened once per eight vpmaddubsw by a blend and a shift rather than by vpmaddwd, which would
// take the multiplier again. The sums start from the block's -128 * sum(q) (`offsets`), which takes
// the 128 back out, leaving the same integer sums, and the same float work, as the other 256-bit kernels.
template <int Q, int R, int T>
__attribute__((target("avx2,fma"))) void tileUnsigned256(const TileArgs &a) {
  static_assert(Q % 8 == 0);
  const std::uint8_t *w = a.w;
  const __m256i zero = _mm256_setzero_si256();
  for (std::int64_t b = 0; b < a.blocks; ++b) {
    // The sums start from the block's -128 * sum(q), which takes the inputs' 128 back out.
    __m256i acc[R][T];
    for (int i = 0; i < R; ++i) {
      const __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a.offsets + b * kTileRows + 8 * i));
      for (int t = 0; t < T; ++t)
        acc[i][t] = offset;
    }
    const std::int8_t *x = a.x + b * Q * 4;
    for (int g = 0; g < Q; g += 8) {
      __m256i part[R][T];
      for (int i = 0; i < R; ++i)
        for (int t = 0; t < T; ++t)
          part[i][t] = zero;
#pragma GCC unroll 8
      for (int q = g; q < g + 8; ++q) {
        __m256i rows[R];
        for (int i = 0; i < R; ++i)
          rows[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + q * 128 + 32 * i));
        for (int t = 0; t < T; ++t) {
          std::int32_t four;
          std::memcpy(&four, x + t * a.xStride + q * 4, 4);
          const __m256i input = _mm256_set1_epi32(four);
          for (int i = 0; i < R; ++i)
            part[i][t] = _mm256_add_epi16(part[i][t], _mm256_maddubs_epi16(input, rows[i]));
        }
        // Keeps the sums in registers quad by quad: scheduled across quads they spill to the stack.
        for (int i = 0; i < R; ++i)
          for (int t = 0; t < T; ++t)
            __asm__("" : "+x"(part[i][t]));
      }
      for (int i = 0; i < R; ++i)
        for (int t = 0; t < T; ++t)
          acc[i][t] = _mm256_add_epi32(acc[i][t], _mm256_add_epi32(_mm256_blend_epi16(part[i][t], zero, 0xAA),
                                                                   _mm256_srli_epi32(part[i][t], 16)));
    }
    const bool fresh = b == 0 && !a.accumulate;
    for (int i = 0; i < R; ++i) {
      const __m256 scale = _mm256_loadu_ps(a.sw + b * kTileRows + 8 * i);
      const __m256 bias = _mm256_loadu_ps(a.bias + b * kTileRows + 8 * i);
      for (int t = 0; t < T; ++t) {
        const __m256 dx = _mm256_set1_ps(a.dx[t * a.dxStride + b]);
        const __m256 sum = _mm256_set1_ps(a.sums[t * a.dxStride + b]);
        float *out = a.results + t * a.resultStride + 8 * i;
        __m256 total = fresh ? _mm256_setzero_ps() : _mm256_loadu_ps(out);
        total = _mm256_fmadd_ps(_mm256_cvtepi32_ps(acc[i][t]), _mm256_mul_ps(scale, dx), total);
        _mm256_storeu_ps(out, _mm256_fmadd_ps(bias, sum, total));
      }
    }
    w += Q * 128;
  }
}

// Sixteen rows by four tokens: eight partial sums, two weight registers and a token's input stay in
// registers through the quads (the running sums go to the stack between groups at most).
constexpr int kUnsignedRegisters = 2;
constexpr int kUnsignedRows = 8 * kUnsignedRegisters;
constexpr int kTileTokensUnsigned = 4;

template <int Q> TileKernel kernelUnsignedFor(int tokens) {
  static constexpr TileKernel kernels[kTileTokensUnsigned] = {
      tileUnsigned256<Q, kUnsignedRegisters, 1>, tileUnsigned256<Q, kUnsignedRegisters, 2>, tileUnsigned256<Q, kUnsignedRegisters, 3>,
      tileUnsigned256<Q, kUnsignedRegisters, 4>};
  return kernels[tokens - 1];
}

#endif

} // namespace

int blockFor(int groupSize) { return groupSize % 64 == 0 ? 64 : 32; }

const Inputs &roundInputs(const float *x, std::int64_t tokens, std::int64_t cols, int block, WorkerPool &pool, Kind kind) {
  thread_local Inputs buffer;
  // A named reference: inside the workers' body the thread-local name would be their own buffer.
  Inputs &rounded = buffer;
  rounded.cols = cols;
  rounded.block = block;
  rounded.blocks = cols / block;
  rounded.values.resize(static_cast<std::size_t>(tokens * cols));
  rounded.scales.resize(static_cast<std::size_t>(tokens * rounded.blocks));
  rounded.sums.resize(static_cast<std::size_t>(tokens * rounded.blocks));
#if defined(__x86_64__)
  pool.run(tokens, 1, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t)
      if (kind == Kind::avx512Vnni || kind == Kind::avx512)
        roundToken(x + t * cols, cols, block, kind == Kind::avx512, rounded.values.data() + t * cols,
                   rounded.scales.data() + t * rounded.blocks, rounded.sums.data() + t * rounded.blocks);
      else
        roundToken256(x + t * cols, cols, block, kind == Kind::avx2, rounded.values.data() + t * cols,
                      rounded.scales.data() + t * rounded.blocks, rounded.sums.data() + t * rounded.blocks);
  });
#else
  (void)x;
  (void)pool;
  (void)kind;
#endif
  return rounded;
}

Rows &rowsBuffer(std::int64_t rows, std::int64_t cols, int block) {
  thread_local Rows laid;
  laid.values.resize(static_cast<std::size_t>(rows * cols));
  laid.scales.resize(static_cast<std::size_t>(rows * (cols / block)));
  laid.biases.resize(static_cast<std::size_t>(rows * (cols / block)));
  laid.offsets.resize(static_cast<std::size_t>(rows * (cols / block)));
  return laid;
}

void layOut(const QuantizedMatrix &m, std::int64_t first, std::int64_t count, std::int64_t at, int block, Rows &rows, Kind kind) {
  const std::int64_t cols = m.cols;
  const std::int64_t blocks = cols / block;
  const std::int64_t groups = cols / m.groupSize;
  const std::int64_t blocksPerGroup = m.groupSize / block;
  if (count % kTileRows != 0) {
    const std::int64_t last = (at + count) / kTileRows * kTileRows;
    std::fill_n(rows.values.begin() + last * cols, kTileRows * cols, 0);
    std::fill_n(rows.scales.begin() + last * blocks, kTileRows * blocks, 0.0f);
    std::fill_n(rows.biases.begin() + last * blocks, kTileRows * blocks, 0.0f);
    std::fill_n(rows.offsets.begin() + last * blocks, kTileRows * blocks, 0);
  }
#if defined(__x86_64__)
  const auto packedRow = [&](std::int64_t row) { return reinterpret_cast<const std::uint8_t *>(m.packed + row * (cols / 8)); };
  // The weights come from memory once per prompt: asked for all at once they arrive at the memory's
  // rate, where the sixteen rows read side by side would wait on each line in turn.
  for (std::int64_t i = 0; i < count; ++i)
    for (std::int64_t offset = 0; offset < cols / 2; offset += 64)
      _mm_prefetch(reinterpret_cast<const char *>(packedRow(first + i) + offset), _MM_HINT_T1);
  for (std::int64_t i = 0; i < count;) {
    const std::int64_t item = at + i;
    // Without VNNI the inputs are unsigned and each block's sums start from its offset.
    std::int32_t *offsets = kind == Kind::avx2 || kind == Kind::avx512
                                ? rows.offsets.data() + item / kTileRows * kTileRows * blocks + item % kTileRows
                                : nullptr;
    if ((kind == Kind::avx512Vnni || kind == Kind::avx512) && block == 64 && item % 16 == 0 && i + 16 <= count) {
      const std::uint8_t *sixteen[16];
      for (int k = 0; k < 16; ++k)
        sixteen[k] = packedRow(first + i + k);
      layOutSixteen(sixteen, item, cols, rows.values.data(), offsets);
      i += 16;
    } else {
      layOutRow(packedRow(first + i), item, cols, block, rows.values.data(), offsets);
      ++i;
    }
  }
#else
  (void)kind;
#endif
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t row = first + i;
    const std::int64_t item = at + i;
    float *scales = rows.scales.data() + item / kTileRows * kTileRows * blocks + item % kTileRows;
    float *biases = rows.biases.data() + (scales - rows.scales.data());
    const std::uint16_t *storedScales = m.scales + row * groups;
    const std::uint16_t *storedBiases = m.biases + row * groups;
    for (std::int64_t g = 0; g < groups; ++g) {
      const float scale = m.bfloat16 ? bfloat16ToFloat(storedScales[g]) : halfToFloat(storedScales[g]);
      const float bias = m.bfloat16 ? bfloat16ToFloat(storedBiases[g]) : halfToFloat(storedBiases[g]);
      for (std::int64_t b = g * blocksPerGroup; b < (g + 1) * blocksPerGroup; ++b) {
        scales[b * kTileRows] = scale;
        biases[b * kTileRows] = bias;
      }
    }
  }
}

void products(const Rows &laid, std::int64_t rows, const Inputs &in, std::int64_t tokens, float *results, std::int64_t stride,
              Kind kind) {
#if defined(__x86_64__)
  const std::int64_t cols = in.cols;
  const std::int64_t blocks = in.blocks;
  const int quads = in.block / 4;
  const bool wide = kind == Kind::avx512Vnni;
  const bool unsignedInputs = kind == Kind::avx2;
  const bool unsignedWide = kind == Kind::avx512;
  const int tileTokens = wide ? kTileTokens : unsignedInputs ? kTileTokensUnsigned : unsignedWide ? kTileTokensUnsigned512 : kTileTokensVnni256;
  // A long row is taken in parts of at most 16 KB of a token tile's inputs, so they stay in the
  // first-level cache while the weights stream past; each part over every token and row.
  const std::int64_t widest = std::max<std::int64_t>(1, 16384 / (tileTokens * in.block));
  const std::int64_t parts = (blocks + widest - 1) / widest;
  const std::int64_t part = (blocks + parts - 1) / parts;
  for (std::int64_t b0 = 0; b0 < blocks; b0 += part) {
    const std::int64_t count = std::min(part, blocks - b0);
    for (std::int64_t t0 = 0; t0 < tokens; t0 += tileTokens) {
      const int width = static_cast<int>(std::min<std::int64_t>(tileTokens, tokens - t0));
      TileKernel kernel;
      if (wide)
        kernel = quads == 16 ? kernelFor<16>(width) : kernelFor<8>(width);
      else if (unsignedInputs)
        kernel = quads == 16 ? kernelUnsignedFor<16>(width) : kernelUnsignedFor<8>(width);
      else if (unsignedWide)
        kernel = quads == 16 ? kernelUnsigned512For<16>(width) : kernelUnsigned512For<8>(width);
      else
        kernel = quads == 16 ? kernelVnni256For<16>(width) : kernelVnni256For<8>(width);
      // A kernel of fewer rows than a tile takes it piece by piece: a 256-bit one rows 0 to 15, then 16 to 31.
      const int pieces = wide ? 1 : unsignedInputs ? kTileRows / kUnsignedRows : unsignedWide ? kTileRows / kUnsigned512Rows : 2;
      const int pieceRows = kTileRows / pieces;
      for (std::int64_t r0 = 0; r0 < rows; r0 += kTileRows)
        for (int piece = 0; piece < pieces; ++piece) {
          const std::int64_t first = r0 + piece * pieceRows;
          const TileArgs args{laid.values.data() + r0 * cols + b0 * quads * 128 + piece * pieceRows * 4,
                              in.values.data() + t0 * cols + b0 * in.block,
                              cols,
                              laid.scales.data() + r0 * blocks + b0 * kTileRows + piece * pieceRows,
                              laid.biases.data() + r0 * blocks + b0 * kTileRows + piece * pieceRows,
                              laid.offsets.data() + r0 * blocks + b0 * kTileRows + piece * pieceRows,
                              in.scales.data() + t0 * blocks + b0,
                              in.sums.data() + t0 * blocks + b0,
                              blocks,
                              count,
                              results + t0 * stride + first,
                              stride,
                              b0 > 0};
          kernel(args);
        }
    }
  }
#else
  (void)laid;
  (void)rows;
  (void)in;
  (void)tokens;
  (void)results;
  (void)stride;
  (void)kind;
#endif
}

void gatedProducts(const float *gate, const float *up, std::int64_t count, float *out, Kind kind) {
#if defined(__x86_64__)
  // AVX-512 without VNNI keeps the AVX2 silu, so that the two classes give the same bits.
  if (kind == Kind::avx512Vnni)
    gatedProducts512(gate, up, count, out);
  else
    gatedProducts256(gate, up, count, out);
#else
  (void)kind;
  (void)gate;
  (void)up;
  (void)count;
  (void)out;
#endif
}

} // namespace lv::rowlanes
