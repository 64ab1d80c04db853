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

} // namespace lv
