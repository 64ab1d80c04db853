// Products of 4-bit weights with inputs rounded to 8-bit integers, for prompts of many tokens.
#pragma once

#include "core/llm/Kernels.hpp"
#include "core/llm/RowLaneKernels.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace lv {

// The kernel the integer products take on `path`: the class's own where the processor has every
// instruction it needs, else the next narrower one; none below AVX2.
std::optional<rowlanes::Kind> integerKernelKind(KernelPath path);

// Whether the integer kernels serve this matrix on `path`: 4-bit values in groups of a multiple of
// 32, rows of whole blocks, and a processor with AVX2 at least.
bool integerKernelsServe(const QuantizedMatrix &m, KernelPath path);

// How many input values share one rounding scale: a whole group of 64 where the groups allow it,
// else 32 (the same on every path).
int integerInputBlock(const QuantizedMatrix &m, KernelPath path);

// linear() for targets the integer kernels serve (all of one layout): every input is rounded once to
// 8-bit integers per block (integerInputBlock()), one float scale per block, and each block's product with
// the weights' 4-bit values is summed in integers before its scales apply.
void integerLinear(std::span<const LinearTarget> targets, const float *x, std::int64_t tokens, WorkerPool &pool,
                   KernelPath path);

// gatedLinear() the same way.
void integerGatedLinear(const LinearWeight &gate, const LinearWeight &up, const float *x, std::int64_t tokens, float *out,
                        WorkerPool &pool, KernelPath path);

} // namespace lv
