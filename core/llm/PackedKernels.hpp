// The SIMD kernels for MLX-packed rows and the input layout they read, behind the linear kernels.
#pragma once

#include "core/llm/Kernels.hpp"

#include <cstdint>
#include <vector>

namespace lv {

// One quantized row as the packed kernels read it.
struct PackedRow {
  const std::uint32_t *words;
  const std::uint16_t *scales;
  const std::uint16_t *biases;
};

PackedRow packedRow(const QuantizedMatrix &m, std::int64_t row);

// Rows (four, two or one, by the kernel) against one prepared input: results[r] = row r . x.
using PackedKernel = void (*)(const PackedRow *rows, std::int64_t cols, std::int64_t groupSize, const float *lanes,
                              const float *sums, float *results);

// The packed kernels for a matrix (four, two and one rows at a time; `four` may be absent), with
// the lane width their prepared input uses.
struct PackedKernels {
  PackedKernel four = nullptr;
  PackedKernel two = nullptr;
  PackedKernel one = nullptr;
  int width = 8;
};

// The kernels for the matrix's layout on `path`, or none (all absent) when the path is portable
// or the layout has no fast path.
PackedKernels packedKernelsFor(const QuantizedMatrix &m, KernelPath path);

// Inputs reordered for the packed kernels, with their per-group sums.
struct PreparedInputs {
  std::vector<float> lanes;
  std::vector<float> sums;
  std::int64_t cols = 0;
  std::int64_t groups = 0;
  const float *lanesOf(std::int64_t token) const { return lanes.data() + token * cols; }
  const float *sumsOf(std::int64_t token) const { return sums.data() + token * groups; }
};

// `tokens` inputs of `m` laid out for kernels of lane width `width`, in a per-thread buffer (so a
// decoded token allocates nothing once it has grown). Only for a matrix that has kernels.
const PreparedInputs &prepareInputs(const QuantizedMatrix &m, const float *x, std::int64_t tokens, int width);

// One token's inputs rounded to 8-bit integers per block of 32 values (dx = max |x| / 127, to the
// nearest even), for the integer packed kernels. Per chunk of 2 * width values (one register of
// packed words, width bytes): the chunk's even values, then its odd ones, as the low and high
// halves of the packed bytes hold them; `steps` per chunk: each 32-bit lane's dx (width / 4 lanes);
// `sums` per group: the sum of dx * k over its blocks.
struct RoundedToken {
  const std::int8_t *values;
  const float *steps;
  const float *sums;
};

// Rows (four or one) against one rounded token: results[r] = row r . x.
using RoundedKernel = void (*)(const PackedRow *rows, std::int64_t cols, std::int64_t groupSize, const RoundedToken &x,
                               float *results);

struct RoundedKernels {
  RoundedKernel four = nullptr;
  RoundedKernel one = nullptr;
  int width = 32;  // bytes of packed words a register takes
};

// The integer kernels for 4-bit rows on `path` (groups of a multiple of 64), or none.
RoundedKernels roundedKernelsFor(const QuantizedMatrix &m, KernelPath path);

struct RoundedTokens {
  std::vector<std::int8_t> values;
  std::vector<float> steps;
  std::vector<float> sums;
  std::int64_t cols = 0;
  std::int64_t groups = 0;
  int width = 32;
  RoundedToken of(std::int64_t token) const {
    return {values.data() + token * cols, steps.data() + token * (cols / 8), sums.data() + token * groups};
  }
};

// `tokens` inputs of `m` rounded for kernels of register width `width`, in a per-thread buffer.
const RoundedTokens &roundTokens(const QuantizedMatrix &m, const float *x, std::int64_t tokens, int width);

} // namespace lv
