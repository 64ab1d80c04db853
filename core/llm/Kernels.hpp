// Matrix-vector kernels of the CPU runtime: dense float rows and MLX affine-quantized rows.
#pragma once

#include "core/llm/WorkerPool.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lv {

// An MLX affine-quantized matrix: rows x cols values, `bits` each, packed little-end first into
// uint32 words; value = scale * q + bias with one scale and bias (float16 or bfloat16) per group.
struct QuantizedMatrix {
  const std::uint32_t *packed = nullptr;
  const std::uint16_t *scales = nullptr;
  const std::uint16_t *biases = nullptr;
  bool bfloat16 = false;
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  int bits = 4;
  int groupSize = 64;
};

// A weight of a linear layer: dense rows (float) or a quantized matrix.
struct LinearWeight {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::vector<float> dense;  // rows * cols, empty when quantized
  QuantizedMatrix quantized;
  bool isQuantized() const { return dense.empty(); }
};

// Row `row` of the weight written out as floats into `out` (cols values).
void dequantizeRow(const LinearWeight &weight, std::int64_t row, float *out);

// How the inputs of a product are taken. `exact`: as floats. `rounded`: 4-bit weights on a processor
// with the integer kernels take every input rounded to 8-bit integers per block of 32 values (one
// float scale per block, |error| at most half a step per value), which a long prompt reads several
// times faster; a token's result does not depend on how many tokens share the call. `roundedToken`:
// the same rounding per block of 32, with the weights read where they lie rather than laid out per
// call, for a decoded token; its sums are taken in another order, so its bits are its own.
enum class Inputs { exact, rounded, roundedToken };

// out[t * rows + r] = dot(row r, x[t * cols ...]) for `tokens` input vectors.
void linear(const LinearWeight &weight, const float *x, std::int64_t tokens, float *out, WorkerPool &pool,
            Inputs inputs = Inputs::exact);

// One product of a fused call: `out` receives what linear() would write for `weight`.
struct LinearTarget {
  const LinearWeight *weight = nullptr;
  float *out = nullptr;
};

// Every target over the same inputs in one pass of the pool (the query, key and value projections).
// All weights have the same column count.
void linear(std::span<const LinearTarget> targets, const float *x, std::int64_t tokens, WorkerPool &pool,
            Inputs inputs = Inputs::exact);

// The gated MLP input: out[t * rows + r] = silu(gate row r . x_t) * (up row r . x_t), with gate and up
// of one shape, computed side by side so each input is read once per row pair.
void gatedLinear(const LinearWeight &gate, const LinearWeight &up, const float *x, std::int64_t tokens, float *out,
                 WorkerPool &pool, Inputs inputs = Inputs::exact);

// One query head's attention over `positions` cached keys and values (position p at keys + p * stride):
// out = sum over p of softmax(scale * query . key_p) * value_p. `scores` holds `positions` floats.
void attendHead(const float *query, const float *keys, const float *values, std::int64_t stride, std::int64_t positions,
                std::int64_t headDim, float scale, float *scores, float *out);

// The instruction sets the kernels use, narrowest first. The widest the processor supports is
// chosen at run time; AVX-512 serves the quantized products, AVX2/FMA everything else. The VNNI
// steps add byte dot products to the rounded-input kernels (AVX-VNNI only where the processor has it).
enum class KernelPath { portable, avx2, avx2Vnni, avx512, avx512Vnni, widest = avx512Vnni };

// The path the kernels take now: the processor's widest, capped by limitKernelPath().
KernelPath kernelPath();
// Caps the path (tests compare every path with the plain product); KernelPath::widest lifts the cap.
void limitKernelPath(KernelPath widest);
const char *kernelPathName(KernelPath path);

} // namespace lv
