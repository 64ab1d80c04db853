// The SIMD kernels for MLX-packed rows and the input layout they read, behind the linear kernels.
#include "core/llm/PackedKernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lv {

PackedRow packedRow(const QuantizedMatrix &m, std::int64_t row) {
  const std::int64_t groups = m.cols / m.groupSize;
  return {m.packed + row * (m.cols * m.bits / 32), m.scales + row * groups, m.biases + row * groups};
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2,fma"))) float horizontalSum(__m256 v) {
  const __m128 low = _mm256_castps256_ps128(v);
  const __m128 high = _mm256_extractf128_ps(v, 1);
  __m128 sum = _mm_add_ps(low, high);
  sum = _mm_hadd_ps(sum, sum);
  sum = _mm_hadd_ps(sum, sum);
  return _mm_cvtss_f32(sum);
}

template <bool Bf16> __attribute__((target("avx2,fma,f16c"))) inline float scaleOf(std::uint16_t bits) {
  if constexpr (Bf16) {
    const std::uint32_t wide = static_cast<std::uint32_t>(bits) << 16;
    float value;
    std::memcpy(&value, &wide, 4);
    return value;
  } else {
    return _cvtsh_ss(bits);
  }
}

template <bool Bf16> __attribute__((target("avx2,fma,f16c"))) inline __m256 eightScales(const std::uint16_t *bits) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bits));
  if constexpr (Bf16)
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(raw), 16));
  else
    return _mm256_cvtph_ps(raw);
}

// One scale in every lane, straight from its 16 bits.
template <bool Bf16> __attribute__((target("avx2,fma,f16c"))) inline __m256 broadcastScale(const std::uint16_t *bits) {
  const __m256i wide = _mm256_set1_epi16(static_cast<short>(*bits));
  if constexpr (Bf16)
    return _mm256_castsi256_ps(_mm256_slli_epi32(wide, 16));
  else
    return _mm256_cvtph_ps(_mm256_castsi256_si128(wide));
}

// Sum over groups of bias[g] * groupSum[g]: the bias half of the affine dequantization.
template <bool Bf16>
__attribute__((target("avx2,fma,f16c"))) float biasDot(const std::uint16_t *biases, const float *sums, std::int64_t groups) {
  __m256 acc = _mm256_setzero_ps();
  std::int64_t g = 0;
  for (; g + 8 <= groups; g += 8)
    acc = _mm256_fmadd_ps(eightScales<Bf16>(biases + g), _mm256_loadu_ps(sums + g), acc);
  float total = horizontalSum(acc);
  for (; g < groups; ++g)
    total += scaleOf<Bf16>(biases[g]) * sums[g];
  return total;
}

// How far ahead of its loads a packed kernel asks for a row's words; the hardware prefetcher
// stops at page boundaries, which a row crosses every few kilobytes.
constexpr int kPrefetchBytes = 6144;

// R packed rows against one prepared input (see prepareInputs). A block of 8 words holds
// 8 * perWord values; lane j of the block's register holds values perWord * j + k at bit shift
// bits * k. Masking value k in place (without shifting it down) gives q * 2^(bits * k) exactly in
// a float, and the prepared input carries the matching 2^-(bits * k), so one AND, one conversion and
// one FMA cover eight values. Per group: sum(w * x) = scale * sum(q * x) + bias * sum(x), with the
// group sums of x computed once per input.
template <int Bits, bool Bf16, int R, int Acc>
__attribute__((target("avx2,fma,f16c"))) void packedRowsAvx2(const PackedRow *rows, std::int64_t cols, std::int64_t groupSize,
                                                             const float *lanes, const float *sums, float *results) {
  constexpr int perWord = 32 / Bits;
  constexpr int blockValues = 8 * perWord;
  constexpr std::uint32_t mask = (1u << Bits) - 1;
  const std::int64_t groups = cols / groupSize;
  const std::int64_t blocksPerGroup = groupSize / blockValues;
  const std::uint32_t *words[R];
  __m256 total[R];
  for (int r = 0; r < R; ++r) {
    words[r] = rows[r].words;
    total[r] = _mm256_setzero_ps();
  }
  const float *xs = lanes;
  for (std::int64_t g = 0; g < groups; ++g) {
    // Acc accumulators per row (two or four) keep enough independent FMAs in flight.
    static_assert(Acc == 2 || Acc == 4);
    __m256 acc[R][Acc];
    for (int r = 0; r < R; ++r)
      for (int a = 0; a < Acc; ++a)
        acc[r][a] = _mm256_setzero_ps();
    for (std::int64_t b = 0; b < blocksPerGroup; ++b) {
      __m256i packed[R];
      for (int r = 0; r < R; ++r) {
        _mm_prefetch(reinterpret_cast<const char *>(words[r]) + kPrefetchBytes, _MM_HINT_T0);
        packed[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words[r]));
        words[r] += 8;
      }
#pragma GCC unroll 16
      for (int k = 0; k < perWord; ++k) {
        const __m256 xk = _mm256_loadu_ps(xs + 8 * k);
        for (int r = 0; r < R; ++r) {
          const __m256i q = k == perWord - 1 ? _mm256_srli_epi32(packed[r], Bits * k)
                                             : _mm256_and_si256(packed[r], _mm256_set1_epi32(static_cast<int>(mask << (Bits * k))));
          acc[r][k % Acc] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(q), xk, acc[r][k % Acc]);
        }
      }
      xs += blockValues;
    }
    for (int r = 0; r < R; ++r) {
      const __m256 sum = Acc == 4 ? _mm256_add_ps(_mm256_add_ps(acc[r][0], acc[r][1]), _mm256_add_ps(acc[r][2], acc[r][3]))
                                  : _mm256_add_ps(acc[r][0], acc[r][1]);
      total[r] = _mm256_fmadd_ps(sum, broadcastScale<Bf16>(rows[r].scales + g), total[r]);
    }
  }
  for (int r = 0; r < R; ++r)
    results[r] = horizontalSum(total[r]) + biasDot<Bf16>(rows[r].biases, sums, groups);
}

// GCC 12 warns about the undefined-value idiom inside its own AVX-512 headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

template <bool Bf16> __attribute__((target("avx512f,avx2,fma,f16c"))) inline __m512 twoGroupScales(const std::uint16_t *bits) {
  return _mm512_mask_blend_ps(0xFF00, _mm512_set1_ps(scaleOf<Bf16>(bits[0])), _mm512_set1_ps(scaleOf<Bf16>(bits[1])));
}

// The AVX2 kernel's scheme on 16 words at a time; the prepared input is laid out per 16 words.
// With TwoGroups, each register spans two groups (lanes 0-7 and 8-15), else a group spans whole
// registers.
template <int Bits, bool Bf16, int R, bool TwoGroups>
__attribute__((target("avx512f,avx2,fma,f16c"))) void packedRowsAvx512(const PackedRow *rows, std::int64_t cols,
                                                                       std::int64_t groupSize, const float *lanes,
                                                                       const float *sums, float *results) {
  constexpr int perWord = 32 / Bits;
  constexpr int blockValues = 16 * perWord;
  constexpr std::uint32_t mask = (1u << Bits) - 1;
  const std::int64_t groups = cols / groupSize;
  const std::int64_t blocksPerGroup = TwoGroups ? 1 : groupSize / blockValues;
  const std::int64_t steps = TwoGroups ? groups / 2 : groups;
  const std::uint32_t *words[R];
  __m512 total[R];
  for (int r = 0; r < R; ++r) {
    words[r] = rows[r].words;
    total[r] = _mm512_setzero_ps();
  }
  const float *xs = lanes;
  for (std::int64_t step = 0; step < steps; ++step) {
    __m512 acc[R][2];
    for (int r = 0; r < R; ++r)
      acc[r][0] = acc[r][1] = _mm512_setzero_ps();
    for (std::int64_t b = 0; b < blocksPerGroup; ++b) {
      __m512i packed[R];
      for (int r = 0; r < R; ++r) {
        _mm_prefetch(reinterpret_cast<const char *>(words[r]) + kPrefetchBytes, _MM_HINT_T0);
        packed[r] = _mm512_loadu_si512(words[r]);
        words[r] += 16;
      }
#pragma GCC unroll 16
      for (int k = 0; k < perWord; ++k) {
        const __m512 xk = _mm512_loadu_ps(xs + 16 * k);
        for (int r = 0; r < R; ++r) {
          const __m512i q = k == perWord - 1 ? _mm512_srli_epi32(packed[r], Bits * k)
                                             : _mm512_and_si512(packed[r], _mm512_set1_epi32(static_cast<int>(mask << (Bits * k))));
          acc[r][k % 2] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(q), xk, acc[r][k % 2]);
        }
      }
      xs += blockValues;
    }
    for (int r = 0; r < R; ++r) {
      const __m512 sum = _mm512_add_ps(acc[r][0], acc[r][1]);
      const __m512 scale = TwoGroups ? twoGroupScales<Bf16>(rows[r].scales + 2 * step) : _mm512_set1_ps(scaleOf<Bf16>(rows[r].scales[step]));
      total[r] = _mm512_fmadd_ps(sum, scale, total[r]);
    }
  }
  for (int r = 0; r < R; ++r)
    results[r] = _mm512_reduce_add_ps(total[r]) + biasDot<Bf16>(rows[r].biases, sums, groups);
}

// The prepared-input reorder with gathers: for each block and shift k, lane j takes x[j * perWord + k].
__attribute__((target("avx512f"))) void reorderLanes16(const float *xs, float *xt, std::int64_t blocks, int perWord,
                                                       const float *factors) {
  const __m512i index = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(perWord));
  const std::int64_t block = 16 * perWord;
  for (std::int64_t b = 0; b < blocks; ++b)
    for (int k = 0; k < perWord; ++k) {
      const __m512 values = _mm512_i32gather_ps(index, xs + b * block + k, 4);
      _mm512_storeu_ps(xt + b * block + k * 16, _mm512_mul_ps(values, _mm512_set1_ps(factors[k])));
    }
}
#pragma GCC diagnostic pop

__attribute__((target("avx2,fma"))) void reorderLanes8(const float *xs, float *xt, std::int64_t blocks, int perWord,
                                                       const float *factors) {
  const __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(perWord));
  const std::int64_t block = 8 * perWord;
  for (std::int64_t b = 0; b < blocks; ++b)
    for (int k = 0; k < perWord; ++k) {
      const __m256 values = _mm256_i32gather_ps(xs + b * block + k, index, 4);
      _mm256_storeu_ps(xt + b * block + k * 8, _mm256_mul_ps(values, _mm256_set1_ps(factors[k])));
    }
}

// Sums of each group of `groupSize` consecutive values (a multiple of 8).
__attribute__((target("avx2,fma"))) void groupSumsVector(const float *xs, float *sums, std::int64_t groups, std::int64_t groupSize) {
  for (std::int64_t g = 0; g < groups; ++g) {
    __m256 acc = _mm256_setzero_ps();
    for (std::int64_t j = 0; j < groupSize; j += 8)
      acc = _mm256_add_ps(acc, _mm256_loadu_ps(xs + g * groupSize + j));
    sums[g] = horizontalSum(acc);
  }
}


// R packed 4-bit rows against one rounded token, a register of words at a time (W bytes: 32 or
// 64). The low and high halves of each byte are the chunk's even and odd values, which the rounded
// token holds in the same order, so a byte product of each half (vpdpbusd, or vpmaddubsw, a 16-bit
// add and vpmaddwd) leaves in every 32-bit lane the integer sum over eight values of one block. Its
// scale sw * dx then applies lane by lane; the bias term is sum over groups of bias * dx * sum(k).
// Both instruction sets sum the same integers and round the same floats, so they agree to the bit.
#define LV_ROUNDED_TARGET "avx2,fma,f16c,avxvnni"
template <bool Bf16, int R, bool Vnni>
__attribute__((target(LV_ROUNDED_TARGET))) void roundedRowsAvx2(const PackedRow *rows, std::int64_t cols, std::int64_t groupSize,
                                                                const RoundedToken &x, float *results) {
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i ones = _mm256_set1_epi16(1);
  const std::int64_t groups = cols / groupSize;
  const std::int64_t chunksPerGroup = groupSize / 64;
  const std::uint8_t *words[R];
  __m256 acc[R];
  for (int r = 0; r < R; ++r) {
    words[r] = reinterpret_cast<const std::uint8_t *>(rows[r].words);
    acc[r] = _mm256_setzero_ps();
  }
  const std::int8_t *values = x.values;
  const float *steps = x.steps;
  for (std::int64_t g = 0; g < groups; ++g) {
    __m256 scale[R];
    for (int r = 0; r < R; ++r)
      scale[r] = broadcastScale<Bf16>(rows[r].scales + g);
    for (std::int64_t c = 0; c < chunksPerGroup; ++c) {
      const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values));
      const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + 32));
      const __m256 dx = _mm256_loadu_ps(steps);
      for (int r = 0; r < R; ++r) {
        _mm_prefetch(reinterpret_cast<const char *>(words[r]) + kPrefetchBytes, _MM_HINT_T0);
        const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words[r]));
        const __m256i lo = _mm256_and_si256(packed, low);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(packed, 4), low);
        __m256i sums;
        if constexpr (Vnni)
          sums = _mm256_dpbusd_avx_epi32(_mm256_dpbusd_avx_epi32(_mm256_setzero_si256(), lo, even), hi, odd);
        else
          sums = _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(lo, even), _mm256_maddubs_epi16(hi, odd)), ones);
        acc[r] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sums), _mm256_mul_ps(scale[r], dx), acc[r]);
        words[r] += 32;
      }
      values += 64;
      steps += 8;
    }
  }
  for (int r = 0; r < R; ++r)
    results[r] = horizontalSum(acc[r]) + biasDot<Bf16>(rows[r].biases, x.sums, groups);
}
#undef LV_ROUNDED_TARGET

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The same on 64 bytes of words: a chunk of 128 values spans two groups of 64 (lanes 0-7 and
// 8-15) or lies in one group.
template <bool Bf16, int R, bool TwoGroups>
__attribute__((target("avx512f,avx512bw,avx512vnni,avx2,fma,f16c"))) void roundedRowsAvx512(const PackedRow *rows, std::int64_t cols,
                                                                                           std::int64_t groupSize,
                                                                                           const RoundedToken &x, float *results) {
  const __m512i low = _mm512_set1_epi8(0x0F);
  const std::int64_t groups = cols / groupSize;
  const std::int64_t chunks = cols / 128;
  const std::int64_t chunksPerGroup = TwoGroups ? 1 : groupSize / 128;
  const std::uint8_t *words[R];
  __m512 acc[R];
  for (int r = 0; r < R; ++r) {
    words[r] = reinterpret_cast<const std::uint8_t *>(rows[r].words);
    acc[r] = _mm512_setzero_ps();
  }
  const std::int8_t *values = x.values;
  const float *steps = x.steps;
  for (std::int64_t c = 0; c < chunks; ++c) {
    const __m512i even = _mm512_loadu_si512(values);
    const __m512i odd = _mm512_loadu_si512(values + 64);
    const __m512 dx = _mm512_loadu_ps(steps);
    for (int r = 0; r < R; ++r) {
      _mm_prefetch(reinterpret_cast<const char *>(words[r]) + kPrefetchBytes, _MM_HINT_T0);
      const __m512i packed = _mm512_loadu_si512(words[r]);
      const __m512i lo = _mm512_and_si512(packed, low);
      const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(packed, 4), low);
      const __m512i sums = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo, even), hi, odd);
      const __m512 scale = TwoGroups ? twoGroupScales<Bf16>(rows[r].scales + 2 * c)
                                     : _mm512_set1_ps(scaleOf<Bf16>(rows[r].scales[c / chunksPerGroup]));
      acc[r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sums), _mm512_mul_ps(scale, dx), acc[r]);
      words[r] += 64;
    }
    values += 128;
    steps += 16;
  }
  for (int r = 0; r < R; ++r)
    results[r] = _mm512_reduce_add_ps(acc[r]) + biasDot<Bf16>(rows[r].biases, x.sums, groups);
}

#pragma GCC diagnostic pop

// One token rounded per block of 32 (see RoundedToken), `width` bytes of words to a register.
__attribute__((target("avx2,fma"))) void roundToken(const float *x, std::int64_t cols, std::int64_t groupSize, int width,
                                                    std::int8_t *values, float *steps, float *sums) {
  const __m256 signBits = _mm256_set1_ps(-0.0f);
  const std::int64_t chunk = 2 * width;
  std::fill_n(sums, cols / groupSize, 0.0f);
  for (std::int64_t b = 0; b < cols / 32; ++b) {
    const float *in = x + b * 32;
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
    const float dx = amax / 127.0f;
    const __m256 inverse = _mm256_set1_ps(amax > 0 ? 127.0f / amax : 0.0f);
    alignas(32) std::int32_t k[32];
    for (int i = 0; i < 4; ++i)
      _mm256_store_si256(reinterpret_cast<__m256i *>(k + 8 * i),
                         _mm256_cvtps_epi32(_mm256_round_ps(_mm256_mul_ps(v[i], inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
    // Value j of the block is value 32 * (b % (chunk / 32)) + j of its chunk.
    const std::int64_t at = b / (chunk / 32) * chunk;
    const std::int64_t offset = b % (chunk / 32) * 16;
    int total = 0;
    for (int j = 0; j < 32; ++j) {
      values[at + (j % 2) * width + offset + j / 2] = static_cast<std::int8_t>(k[j]);
      total += k[j];
    }
    for (int lane = 0; lane < 4; ++lane)
      steps[b * 4 + lane] = dx;
    sums[b * 32 / groupSize] += dx * static_cast<float>(total);
  }
}
} // namespace
#endif

PackedKernels packedKernelsFor(const QuantizedMatrix &m, KernelPath path) {
#if defined(__x86_64__)
  const int blockValues = 256 / m.bits;
  if (path < KernelPath::avx2 || m.groupSize % blockValues != 0)
    return {};
  const auto pick = [&]<int Bits>() -> PackedKernels {
    // 16 words at a time need an even number of 8-word blocks per row, and groups that either
    // fill a register's halves or span whole registers.
    const bool twoGroups = m.groupSize == blockValues;
    const bool wide = path >= KernelPath::avx512 && (m.cols / blockValues) % 2 == 0 &&
                      (twoGroups || m.groupSize % (2 * blockValues) == 0);
    if (wide && twoGroups) {
      if (m.bfloat16)
        return {packedRowsAvx512<Bits, true, 4, true>, packedRowsAvx512<Bits, true, 2, true>, packedRowsAvx512<Bits, true, 1, true>, 16};
      return {packedRowsAvx512<Bits, false, 4, true>, packedRowsAvx512<Bits, false, 2, true>, packedRowsAvx512<Bits, false, 1, true>, 16};
    }
    if (wide) {
      if (m.bfloat16)
        return {packedRowsAvx512<Bits, true, 4, false>, packedRowsAvx512<Bits, true, 2, false>, packedRowsAvx512<Bits, true, 1, false>, 16};
      return {packedRowsAvx512<Bits, false, 4, false>, packedRowsAvx512<Bits, false, 2, false>, packedRowsAvx512<Bits, false, 1, false>, 16};
    }
    // Two rows at a time with two accumulators each keep the AVX2 kernel within its sixteen
    // registers (masks, words, sums); four rows spill and run at half the rate.
    if (m.bfloat16)
      return {nullptr, packedRowsAvx2<Bits, true, 2, 2>, packedRowsAvx2<Bits, true, 1, 4>, 8};
    return {nullptr, packedRowsAvx2<Bits, false, 2, 2>, packedRowsAvx2<Bits, false, 1, 4>, 8};
  };
  switch (m.bits) {
  case 2:
    return pick.template operator()<2>();
  case 4:
    return pick.template operator()<4>();
  case 8:
    return pick.template operator()<8>();
  }
#endif
  return {};
}

// Per block of `width` words, lanes[k * width + lane] = x[lane * perWord + k] times the factor that
// undoes the kernels' in-place masking.
const PreparedInputs &prepareInputs(const QuantizedMatrix &m, const float *x, std::int64_t tokens, int width) {
  thread_local PreparedInputs prepared;
  const int perWord = 32 / m.bits;
  const std::int64_t block = width * perWord;
  prepared.cols = m.cols;
  prepared.groups = m.cols / m.groupSize;
  prepared.lanes.resize(static_cast<std::size_t>(tokens * m.cols));
  prepared.sums.resize(static_cast<std::size_t>(tokens * prepared.groups));
  float factors[32];
  for (int k = 0; k < perWord; ++k)
    factors[k] = k == perWord - 1 ? 1.0f : std::ldexp(1.0f, -m.bits * k);
#if defined(__x86_64__)
  for (std::int64_t t = 0; t < tokens; ++t) {
    const float *xs = x + t * m.cols;
    float *xt = prepared.lanes.data() + t * m.cols;
    if (width == 16)
      reorderLanes16(xs, xt, m.cols / block, perWord, factors);
    else
      reorderLanes8(xs, xt, m.cols / block, perWord, factors);
    groupSumsVector(xs, prepared.sums.data() + t * prepared.groups, prepared.groups, m.groupSize);
  }
#else
  (void)x;
  (void)block;
#endif
  return prepared;
}

RoundedKernels roundedKernelsFor(const QuantizedMatrix &m, KernelPath path) {
#if defined(__x86_64__)
  if (path < KernelPath::avx2 || m.bits != 4 || m.groupSize % 64 != 0 || m.cols % 64 != 0)
    return {};
  if (path >= KernelPath::avx512Vnni && m.cols % 128 == 0 && (m.groupSize == 64 || m.groupSize % 128 == 0)) {
    if (m.groupSize == 64)
      return m.bfloat16 ? RoundedKernels{roundedRowsAvx512<true, 4, true>, roundedRowsAvx512<true, 1, true>, 64}
                        : RoundedKernels{roundedRowsAvx512<false, 4, true>, roundedRowsAvx512<false, 1, true>, 64};
    return m.bfloat16 ? RoundedKernels{roundedRowsAvx512<true, 4, false>, roundedRowsAvx512<true, 1, false>, 64}
                      : RoundedKernels{roundedRowsAvx512<false, 4, false>, roundedRowsAvx512<false, 1, false>, 64};
  }
  static const bool avxVnni = __builtin_cpu_supports("avxvnni");
  if (path >= KernelPath::avx2Vnni && avxVnni)
    return m.bfloat16 ? RoundedKernels{roundedRowsAvx2<true, 4, true>, roundedRowsAvx2<true, 1, true>, 32}
                      : RoundedKernels{roundedRowsAvx2<false, 4, true>, roundedRowsAvx2<false, 1, true>, 32};
  return m.bfloat16 ? RoundedKernels{roundedRowsAvx2<true, 4, false>, roundedRowsAvx2<true, 1, false>, 32}
                    : RoundedKernels{roundedRowsAvx2<false, 4, false>, roundedRowsAvx2<false, 1, false>, 32};
#else
  (void)m;
  (void)path;
  return {};
#endif
}

const RoundedTokens &roundTokens(const QuantizedMatrix &m, const float *x, std::int64_t tokens, int width) {
  thread_local RoundedTokens rounded;
  rounded.cols = m.cols;
  rounded.groups = m.cols / m.groupSize;
  rounded.width = width;
  rounded.values.resize(static_cast<std::size_t>(tokens * m.cols));
  rounded.steps.resize(static_cast<std::size_t>(tokens * m.cols / 8));
  rounded.sums.resize(static_cast<std::size_t>(tokens * rounded.groups));
#if defined(__x86_64__)
  for (std::int64_t t = 0; t < tokens; ++t)
    roundToken(x + t * m.cols, m.cols, m.groupSize, width, rounded.values.data() + t * m.cols, rounded.steps.data() + t * (m.cols / 8),
               rounded.sums.data() + t * rounded.groups);
#else
  (void)x;
#endif
  return rounded;
}

} // namespace lv
