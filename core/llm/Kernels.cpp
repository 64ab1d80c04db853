// Matrix-vector kernels of the CPU runtime: dense float rows and MLX affine-quantized rows.
#include "core/llm/Kernels.hpp"

#include "core/llm/IntegerKernels.hpp"
#include "core/llm/PackedKernels.hpp"
#include "core/llm/SafeTensors.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lv {

namespace {

// Computes linear layers, gated MLP inputs and single-head attention on the CPU, picking a kernel
// from the instruction set, the weight layout and the requested input mode. The linear products
// first try the integer and packed kernels, then fall back to expanding quantized rows to floats
// or to plain dense dot products. Inputs are prepared once on the calling thread, then pool chunks
// each write their own rows of the token-major output. This atomic cap is the one setting shared
// by all calls, and every choice of path goes through it.
std::atomic<KernelPath> pathLimit{KernelPath::widest};

// The processor is queried once, in the initializer of a function-local static, which C++ makes
// thread-safe; later calls just read the stored path.
KernelPath processorPath() {
#if defined(__x86_64__)
  static const KernelPath path = [] {
    // All three features are required together, because the vector functions below are compiled
    // for AVX2 and FMA and would hit an illegal instruction on a processor lacking them.
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma") || !__builtin_cpu_supports("f16c"))
      return KernelPath::portable;
    // AVX-512F is tested first, so a processor that has it never reports an AVX2 step. Without
    // both VNNI and BW it stays at plain avx512.
    if (__builtin_cpu_supports("avx512f"))
      return __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw") ? KernelPath::avx512Vnni : KernelPath::avx512;
    return __builtin_cpu_supports("avxvnni") ? KernelPath::avx2Vnni : KernelPath::avx2;
  }();
  return path;
#else
  return KernelPath::portable;
#endif
}

// std::min works because the enumerators are declared narrowest first, so a cap can only narrow
// the path and never raises it above what the processor reports.
KernelPath currentPath() { return std::min(processorPath(), pathLimit.load()); }

// Rows a pool chunk covers: about 1 MB of weights, at least 16 rows (one cache line of outputs),
// and small enough that every participant gets several chunks. Each chunk starts its thread on a new
// stretch of memory, which costs the stream its pace: with chunks of 128 KB two threads decoded a
// token in 54 ms, with 1 MB in 42.
std::int64_t rowGrain(std::int64_t rows, std::int64_t rowBytes, const WorkerPool &pool) {
  // The inner max keeps the division from failing on a zero row size. For 4-bit rows of 4096
  // columns in groups of 64, a row is 2304 bytes, so 1 MB gives 455 rows.
  std::int64_t grain = std::max<std::int64_t>(16, (std::int64_t{1} << 20) / std::max<std::int64_t>(1, rowBytes));
  // Aims at four chunks per pool member. With 4096 rows and a pool of 8 this caps the 455 at 4096
  // / 32 = 128.
  grain = std::min(grain, std::max<std::int64_t>(16, rows / (static_cast<std::int64_t>(pool.size()) * 4)));
  // Rounds up to a multiple of 16, so 455 would become 464. Sixteen floats are 64 bytes, which
  // limits how often two threads write to the same cache line.
  return (grain + 15) / 16 * 16;
}

// The second term is the two 16-bit values, scale and bias, stored for each group: 4096 columns at
// 4 bits in groups of 64 give 2048 + 256 bytes.
std::int64_t quantizedRowBytes(const QuantizedMatrix &m) { return m.cols * m.bits / 8 + 4 * (m.cols / m.groupSize); }

// Scales and biases share one 16-bit storage type, so the matrix's flag decides how the bits are
// read; the wrong choice would give wrong numbers without any error.
float groupValue(const QuantizedMatrix &m, std::size_t index, const std::uint16_t *values) {
  return m.bfloat16 ? bfloat16ToFloat(values[index]) : halfToFloat(values[index]);
}

float denseDotPortable(const float *a, const float *b, std::int64_t n) {
  float total = 0;
  for (std::int64_t i = 0; i < n; ++i)
    total += a[i] * b[i];
  return total;
}

// Relies on the enum order: every path from avx2 upward implies AVX2 and FMA. Callers read it once
// per call and pass the result down to the dot products.
bool vectorPathAvailable() { return currentPath() >= KernelPath::avx2; }

#if defined(__x86_64__)
// Folds the upper half onto the lower, then adds neighbours twice. Lanes 1 to 8 become 6, 8, 10,
// 12, then 14, 22, 14, 22, and finally 36.
__attribute__((target("avx2,fma"))) float horizontalSum(__m256 v) {
  const __m128 low = _mm256_castps256_ps128(v);
  const __m128 high = _mm256_extractf128_ps(v, 1);
  __m128 sum = _mm_add_ps(low, high);
  sum = _mm_hadd_ps(sum, sum);
  sum = _mm_hadd_ps(sum, sum);
  return _mm_cvtss_f32(sum);
}

// Two accumulators let one multiply-add start before the previous one has finished. For n = 30 the
// first loop takes 16 values, the second 8 and the scalar loop the last 6. The order of additions
// differs from the portable version, so the last bits of the sum may differ too.
__attribute__((target("avx2,fma"))) float denseDotVector(const float *a, const float *b, std::int64_t n) {
  __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
  }
  for (; i + 8 <= n; i += 8)
    acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
  float total = horizontalSum(_mm256_add_ps(acc0, acc1));
  for (; i < n; ++i)
    total += a[i] * b[i];
  return total;
}

// out = sum over p of weights[p] * rows[p] (headDim a multiple of 64), accumulated in registers
// 64 values at a time.
__attribute__((target("avx2,fma"))) void weightedSumVector(const float *rows, std::int64_t stride, std::int64_t count,
                                                           std::int64_t width, const float *weights, float *out) {
  // Each pass stores a full 64 floats, so a width that is not a multiple of 64 would write past
  // the end of out; attendHead checks this before calling. With a count of zero it stores zeros.
  for (std::int64_t i = 0; i < width; i += 64) {
    __m256 acc[8];
    for (auto &a : acc)
      a = _mm256_setzero_ps();
    for (std::int64_t p = 0; p < count; ++p) {
      // One weight is spread over all eight lanes, and the eight accumulators stay live across
      // every row, so out is written once per 64 columns instead of once per row.
      const __m256 w = _mm256_broadcast_ss(weights + p);
      const float *row = rows + p * stride + i;
      for (int k = 0; k < 8; ++k)
        acc[k] = _mm256_fmadd_ps(w, _mm256_loadu_ps(row + 8 * k), acc[k]);
    }
    for (int k = 0; k < 8; ++k)
      _mm256_storeu_ps(out + i + 8 * k, acc[k]);
  }
}

// Four dense rows against one input, sharing each load of the input.
__attribute__((target("avx2,fma"))) void denseDot4Vector(const float *rows, std::int64_t stride, const float *x, std::int64_t n,
                                                         float *out) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 v = _mm256_loadu_ps(x + i);
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(rows + i), v, a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(rows + stride + i), v, a1);
    a2 = _mm256_fmadd_ps(_mm256_loadu_ps(rows + 2 * stride + i), v, a2);
    a3 = _mm256_fmadd_ps(_mm256_loadu_ps(rows + 3 * stride + i), v, a3);
  }
  // The sums must be stored before the scalar tail runs, since the tail adds the remaining columns
  // onto out.
  out[0] = horizontalSum(a0);
  out[1] = horizontalSum(a1);
  out[2] = horizontalSum(a2);
  out[3] = horizontalSum(a3);
  for (; i < n; ++i)
    for (int r = 0; r < 4; ++r)
      out[r] += rows[r * stride + i] * x[i];
}

#endif

// Matrices that pass can share one kernel choice and one set of prepared inputs. Row counts are
// not compared, because targets of one fused call may differ in height.
bool sameLayout(const QuantizedMatrix &a, const QuantizedMatrix &b) {
  return a.bits == b.bits && a.groupSize == b.groupSize && a.bfloat16 == b.bfloat16 && a.cols == b.cols;
}

// Inputs swept over a group of rows while its words sit in the first-level cache; their prepared
// lanes stay in the second-level cache across the groups of a chunk.
constexpr std::int64_t kTokenBlock = 16;

// Rows [row, stop) of one matrix through the packed kernels, widest first.
void packedRowRange(const PackedKernels &kernels, const QuantizedMatrix &m, std::int64_t first, std::int64_t stop,
                    const PreparedInputs &prepared, std::int64_t tokens, float *out) {
  // Tokens form the outer blocks and rows the inner loop, so all rows of the range are swept for
  // 16 tokens before the next 16 begin.
  for (std::int64_t tokenBegin = 0; tokenBegin < tokens; tokenBegin += kTokenBlock) {
    const std::int64_t tokenEnd = std::min(tokens, tokenBegin + kTokenBlock);
    std::int64_t row = first;
    // Describes up to four rows once, then runs them against each token of the block. Results go
    // through a local array and only count of them are copied out, next to each other because the
    // output keeps a token's rows together.
    const auto step = [&](PackedKernel kernel, int count) {
      PackedRow rows[4];
      for (int i = 0; i < count; ++i)
        rows[i] = packedRow(m, row + i);
      for (std::int64_t t = tokenBegin; t < tokenEnd; ++t) {
        float results[4];
        kernel(rows, m.cols, m.groupSize, prepared.lanesOf(t), prepared.sumsOf(t), results);
        std::copy_n(results, count, out + t * m.rows + row);
      }
      row += count;
    };
    // The four-row kernel is optional. With it, 7 rows run as 4, 2 and 1; without it, as 2, 2, 2
    // and 1.
    if (kernels.four)
      while (row + 4 <= stop)
        step(kernels.four, 4);
    while (row + 2 <= stop)
      step(kernels.two, 2);
    if (row < stop)
      step(kernels.one, 1);
  }
}

// The same through the integer kernels, for rounded tokens.
void roundedRowRange(const RoundedKernels &kernels, const QuantizedMatrix &m, std::int64_t first, std::int64_t stop,
                     const RoundedTokens &rounded, std::int64_t tokens, float *out) {
  // There is no two-row step here: up to three leftover rows go singly. Each kernel writes
  // straight into the token's output, where its rows are adjacent.
  for (std::int64_t t = 0; t < tokens; ++t) {
    const RoundedToken x = rounded.of(t);
    std::int64_t row = first;
    for (; row + 4 <= stop; row += 4) {
      const PackedRow rows[4] = {packedRow(m, row), packedRow(m, row + 1), packedRow(m, row + 2), packedRow(m, row + 3)};
      kernels.four(rows, m.cols, m.groupSize, x, out + t * m.rows + row);
    }
    for (; row < stop; ++row) {
      const PackedRow one = packedRow(m, row);
      kernels.one(&one, m.cols, m.groupSize, x, out + t * m.rows + row);
    }
  }
}

float denseDot(const float *a, const float *b, std::int64_t n, bool vector) {
#if defined(__x86_64__)
  if (vector)
    return denseDotVector(a, b, n);
#endif
  return denseDotPortable(a, b, n);
}

// Rows [first, first + count) of a weight as floats, in a per-thread buffer at `slot` (0 or 1).
const float *expandRows(const LinearWeight &weight, std::int64_t first, std::int64_t count, int slot) {
  // Each thread owns two buffers, so pool workers never share one, and gatedLinear can hold a gate
  // block and an up block at once. The returned pointer is good until the same thread expands into
  // the same slot again.
  thread_local std::vector<float> blocks[2];
  std::vector<float> &block = blocks[slot];
  block.resize(static_cast<std::size_t>(count * weight.cols));
  for (std::int64_t r = 0; r < count; ++r)
    dequantizeRow(weight, first + r, block.data() + r * weight.cols);
  return block.data();
}

// Dot products of `count` float rows (stride cols) with one input.
void denseRows(const float *rows, std::int64_t count, std::int64_t cols, const float *input, float *out, bool vector) {
  std::int64_t r = 0;
#if defined(__x86_64__)
  // Takes rows in fours while it can; what is left, or every row when vector is false, goes
  // through denseDot one at a time.
  if (vector)
    for (; r + 4 <= count; r += 4)
      denseDot4Vector(rows + r * cols, cols, input, cols, out + r);
#endif
  for (; r < count; ++r)
    out[r] = denseDot(rows + r * cols, input, cols, vector);
}

// Also the size of the stack arrays that receive a block's results, and a multiple of four, so a
// full block needs no single-row step on the vector path.
constexpr std::int64_t kPrefillBlock = 16;

// Quantized rows without a fast path: a block of rows is expanded once, then every input is swept
// over it, so each input is read once per block rather than once per row.
void quantizedPrefill(const LinearWeight &weight, const float *x, std::int64_t tokens, float *out, WorkerPool &pool) {
  const std::int64_t rows = weight.rows;
  const std::int64_t cols = weight.cols;
  const bool vector = vectorPathAvailable();
  // The pool hands out block numbers, not rows. The division rounds up: 100 rows make 7 blocks,
  // and the last holds only 4 rows, which the min below accounts for.
  pool.run((rows + kPrefillBlock - 1) / kPrefillBlock, 1, [&](std::int64_t begin, std::int64_t end) {
    float results[kPrefillBlock];
    for (std::int64_t b = begin; b < end; ++b) {
      const std::int64_t first = b * kPrefillBlock;
      const std::int64_t count = std::min(kPrefillBlock, rows - first);
      const float *block = expandRows(weight, first, count, 0);
      for (std::int64_t t = 0; t < tokens; ++t) {
        denseRows(block, count, cols, x + t * cols, results, vector);
        std::copy_n(results, count, out + t * rows + first);
      }
    }
  });
}

// For strongly negative input the exponential overflows to infinity and the quotient becomes
// negative zero, so no NaN arises for finite values.
float silu(float value) { return value / (1.0f + std::exp(-value)); }

} // namespace

KernelPath kernelPath() { return currentPath(); }
// Applies to the whole process, since all calls read the same cap.
void limitKernelPath(KernelPath widest) { pathLimit.store(widest); }

// The widest enumerator needs no case, being the same value as avx512Vnni. The final return covers
// a value outside the enumerators.
const char *kernelPathName(KernelPath path) {
  switch (path) {
  case KernelPath::portable:
    return "portable";
  case KernelPath::avx2:
    return "AVX2/FMA";
  case KernelPath::avx2Vnni:
    return "AVX2/AVX-VNNI";
  case KernelPath::avx512:
    return "AVX-512";
  case KernelPath::avx512Vnni:
    return "AVX-512/VNNI";
  }
  return "portable";
}

// Scores every key, turns the scores into softmax weights in place and sums the values with them.
// On return, scores holds the weights. Zero positions give an all-zero out.
void attendHead(const float *query, const float *keys, const float *values, std::int64_t stride, std::int64_t positions,
                std::int64_t headDim, float scale, float *scores, float *out) {
  const bool vector = vectorPathAvailable();
  float highest = -INFINITY;
  for (std::int64_t p = 0; p < positions; ++p) {
    scores[p] = denseDot(query, keys + p * stride, headDim, vector) * scale;
    highest = std::max(highest, scores[p]);
  }
  float total = 0;
  for (std::int64_t p = 0; p < positions; ++p) {
    // Subtracting the highest score makes the largest exponential exactly 1, so finite scores
    // cannot overflow and the total is at least 1. Scores 1000 and 999 become 1 and 0.368, giving
    // weights 0.731 and 0.269.
    scores[p] = std::exp(scores[p] - highest);
    total += scores[p];
  }
  for (std::int64_t p = 0; p < positions; ++p)
    scores[p] /= total;
#if defined(__x86_64__)
  if (vector && headDim % 64 == 0) {
    weightedSumVector(values, stride, positions, headDim, scores, out);
    return;
  }
#endif
  // The plain loop adds into out, so it has to be cleared first; the vector version overwrites it
  // instead.
  std::fill_n(out, headDim, 0.0f);
  for (std::int64_t p = 0; p < positions; ++p)
    for (std::int64_t i = 0; i < headDim; ++i)
      out[i] += scores[p] * values[p * stride + i];
}

void dequantizeRow(const LinearWeight &weight, std::int64_t row, float *out) {
  if (!weight.isQuantized()) {
    std::copy_n(weight.dense.data() + row * weight.cols, weight.cols, out);
    return;
  }
  const QuantizedMatrix &m = weight.quantized;
  // Rows are taken to start on a word boundary and to consist of whole groups, so cols must be a
  // multiple of both perWord and groupSize.
  const std::int64_t perWord = 32 / m.bits;
  const std::uint32_t mask = (1u << m.bits) - 1;
  const std::int64_t groups = m.cols / m.groupSize;
  const std::uint32_t *words = m.packed + row * (m.cols / perWord);
  for (std::int64_t g = 0; g < groups; ++g) {
    // Scales and biases run row by row: with 64 groups per row, group 3 of row 2 is entry 131.
    const std::size_t at = static_cast<std::size_t>(row * groups + g);
    const float scale = groupValue(m, at, m.scales);
    const float bias = groupValue(m, at, m.biases);
    for (std::int64_t j = g * m.groupSize; j < (g + 1) * m.groupSize; ++j) {
      // Lower columns sit in lower bits. At 4 bits a word holds 8 values, so column 10 is in word
      // 1, shifted right by 8.
      const std::uint32_t q = (words[j / perWord] >> ((j % perWord) * m.bits)) & mask;
      out[j] = scale * static_cast<float>(q) + bias;
    }
  }
}

void linear(const LinearWeight &weight, const float *x, std::int64_t tokens, float *out, WorkerPool &pool, Inputs inputs) {
  const LinearTarget target{&weight, out};
  linear(std::span(&target, 1), x, tokens, pool, inputs);
}

// Tries the routes in order: whole-call integer product, per-token rounded kernels, packed
// float-input kernels, then one target at a time. The output buffers must not overlap x, which is
// still being read while they are written.
void linear(std::span<const LinearTarget> targets, const float *x, std::int64_t tokens, WorkerPool &pool, Inputs inputs) {
  if (targets.empty() || tokens <= 0)
    return;
  const bool vector = vectorPathAvailable();
  const LinearWeight &first = *targets.front().weight;
  // Every target is compared with the first, whose layout then stands for all when kernels are
  // chosen and inputs prepared.
  const bool quantized = std::all_of(targets.begin(), targets.end(), [&](const LinearTarget &t) {
    return t.weight->isQuantized() && sameLayout(t.weight->quantized, first.quantized);
  });
  if (quantized && inputs == Inputs::rounded && integerKernelsServe(first.quantized, currentPath())) {
    integerLinear(targets, x, tokens, pool, currentPath());
    return;
  }
  const RoundedKernels integer =
      quantized && inputs == Inputs::roundedToken ? roundedKernelsFor(first.quantized, currentPath()) : RoundedKernels{};
  // At most one of the two kernel sets is filled. The checks on integer.one and kernels.two below
  // tell which route is open.
  const PackedKernels kernels = quantized && !integer.one ? packedKernelsFor(first.quantized, currentPath()) : PackedKernels{};
  if (!kernels.two && !integer.one) {
    // Dense weights or a layout without a fast path: one weight at a time.
    for (const LinearTarget &target : targets) {
      const LinearWeight &weight = *target.weight;
      const std::int64_t rows = weight.rows;
      const std::int64_t cols = weight.cols;
      // Quantized rows are expanded for any count, so a token's result does not depend on it.
      if (weight.isQuantized()) {
        quantizedPrefill(weight, x, tokens, target.out, pool);
        continue;
      }
      pool.run(rows, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r)
          for (std::int64_t t = 0; t < tokens; ++t)
            target.out[t * rows + r] = denseDot(weight.dense.data() + r * cols, x + t * cols, cols, vector);
      });
    }
    return;
  }
  // One index space over the rows of every target, in order.
  std::int64_t starts[8];
  std::int64_t totalRows = 0;
  const std::size_t count = targets.size();
  // The starts array holds eight targets. A longer list is sent one by one through the
  // single-weight overload, which comes back here with a count of 1, so the recursion ends.
  if (count > std::size(starts)) {
    for (const LinearTarget &target : targets)
      linear(*target.weight, x, tokens, target.out, pool, inputs);
    return;
  }
  // Inputs are converted once, before the pool starts, and all chunks read the same result. Only
  // the form the chosen kernels need is made; the other pointer stays null.
  const PreparedInputs *prepared = integer.one ? nullptr : &prepareInputs(first.quantized, x, tokens, kernels.width);
  const RoundedTokens *rounded = integer.one ? &roundTokens(first.quantized, x, tokens, integer.width) : nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    // Row counts of 2048, 512 and 512 give starts 0, 2048 and 2560 and a total of 3072.
    starts[i] = totalRows;
    totalRows += targets[i].weight->rows;
  }
  const std::int64_t grain = rowGrain(totalRows, quantizedRowBytes(first.quantized), pool);
  pool.run(totalRows, grain, [&](std::int64_t begin, std::int64_t end) {
    std::size_t which = 0;
    std::int64_t row = begin;
    while (row < end) {
      // A chunk may begin in or cross into any target, and this loop also steps over targets
      // without rows. With the starts above, chunk [2000, 2608) covers rows 2000 to 2047 of the
      // first target, all of the second and rows 0 to 47 of the third.
      while (row >= starts[which] + targets[which].weight->rows)
        ++which;
      const QuantizedMatrix &m = targets[which].weight->quantized;
      const std::int64_t local = row - starts[which];
      const std::int64_t stop = std::min(end - starts[which], m.rows);
      if (rounded != nullptr)
        roundedRowRange(integer, m, local, stop, *rounded, tokens, targets[which].out);
      else
        packedRowRange(kernels, m, local, stop, *prepared, tokens, targets[which].out);
      row = starts[which] + stop;
    }
  });
}

// Follows the same order of routes as linear, but pairs each gate row with its up row so the
// product is formed as soon as both sums exist. Both weights must have the same rows and cols;
// only the gate's are read for the loop bounds.
void gatedLinear(const LinearWeight &gate, const LinearWeight &up, const float *x, std::int64_t tokens, float *out,
                 WorkerPool &pool, Inputs inputs) {
  if (tokens <= 0)
    return;
  const std::int64_t rows = gate.rows;
  const std::int64_t cols = gate.cols;
  const bool vector = vectorPathAvailable();
  const bool quantized = gate.isQuantized() && up.isQuantized() && sameLayout(gate.quantized, up.quantized);
  if (quantized && inputs == Inputs::rounded && integerKernelsServe(gate.quantized, currentPath())) {
    integerGatedLinear(gate, up, x, tokens, out, pool, currentPath());
    return;
  }
  const RoundedKernels integer =
      quantized && inputs == Inputs::roundedToken ? roundedKernelsFor(gate.quantized, currentPath()) : RoundedKernels{};
  if (integer.one) {
    const RoundedTokens &rounded = roundTokens(gate.quantized, x, tokens, integer.width);
    // The row size is doubled because each output row reads one gate row and one up row.
    const std::int64_t grain = rowGrain(rows, 2 * quantizedRowBytes(gate.quantized), pool);
    pool.run(rows, grain, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t t = 0; t < tokens; ++t) {
        const RoundedToken input = rounded.of(t);
        for (std::int64_t r = begin; r < end; r += 2) {
          const int count = r + 2 <= end ? 2 : 1;
          PackedRow four[4];
          for (int i = 0; i < count; ++i) {
            // Rows alternate gate, up, gate, up, so results[2 * i] is the gate sum and results[2 *
            // i + 1] the up sum of row r + i.
            four[2 * i] = packedRow(gate.quantized, r + i);
            four[2 * i + 1] = packedRow(up.quantized, r + i);
          }
          float results[4];
          if (count == 2) {
            integer.four(four, cols, gate.quantized.groupSize, input, results);
          } else {
            // The last row of an odd range has just two descriptors filled, so the four-row kernel
            // cannot be used and each is run singly.
            integer.one(four, cols, gate.quantized.groupSize, input, results);
            integer.one(four + 1, cols, gate.quantized.groupSize, input, results + 1);
          }
          for (int i = 0; i < count; ++i)
            out[t * rows + r + i] = silu(results[2 * i]) * results[2 * i + 1];
        }
      }
    });
    return;
  }
  const PackedKernels kernels = quantized ? packedKernelsFor(gate.quantized, currentPath()) : PackedKernels{};
  if (kernels.two) {
    const PreparedInputs &prepared = prepareInputs(gate.quantized, x, tokens, kernels.width);
    const std::int64_t groupSize = gate.quantized.groupSize;
    const std::int64_t grain = rowGrain(rows, 2 * quantizedRowBytes(gate.quantized), pool);
    pool.run(rows, grain, [&](std::int64_t begin, std::int64_t end) {
      // Gate and up rows side by side: two row pairs at a time where the kernels allow.
      const int pairs = kernels.four ? 2 : 1;
      for (std::int64_t tokenBegin = 0; tokenBegin < tokens; tokenBegin += kTokenBlock) {
        const std::int64_t tokenEnd = std::min(tokens, tokenBegin + kTokenBlock);
        for (std::int64_t r = begin; r < end; r += pairs) {
          const int count = r + pairs <= end ? pairs : 1;
          PackedRow four[4];
          for (int i = 0; i < count; ++i) {
            four[2 * i] = packedRow(gate.quantized, r + i);
            four[2 * i + 1] = packedRow(up.quantized, r + i);
          }
          // A count of 2 occurs only when pairs is 2, which means kernels.four exists. A single
          // pair is two rows, gate and up, and so fits kernels.two.
          const PackedKernel kernel = count == 2 ? kernels.four : kernels.two;
          for (std::int64_t t = tokenBegin; t < tokenEnd; ++t) {
            float results[4];
            kernel(four, cols, groupSize, prepared.lanesOf(t), prepared.sumsOf(t), results);
            for (int i = 0; i < count; ++i)
              out[t * rows + r + i] = silu(results[2 * i]) * results[2 * i + 1];
          }
        }
      }
    });
    return;
  }
  if (quantized) {
    pool.run((rows + kPrefillBlock - 1) / kPrefillBlock, 1, [&](std::int64_t begin, std::int64_t end) {
      float gated[kPrefillBlock];
      float raised[kPrefillBlock];
      for (std::int64_t b = begin; b < end; ++b) {
        const std::int64_t first = b * kPrefillBlock;
        const std::int64_t count = std::min(kPrefillBlock, rows - first);
        // The two slots must differ, or expanding the up rows would overwrite the gate block
        // before it is used.
        const float *gateBlock = expandRows(gate, first, count, 0);
        const float *upBlock = expandRows(up, first, count, 1);
        for (std::int64_t t = 0; t < tokens; ++t) {
          denseRows(gateBlock, count, cols, x + t * cols, gated, vector);
          denseRows(upBlock, count, cols, x + t * cols, raised, vector);
          for (std::int64_t r = 0; r < count; ++r)
            out[t * rows + first + r] = silu(gated[r]) * raised[r];
        }
      }
    });
    return;
  }
  // Dense weights or a layout without a fast path.
  thread_local std::vector<float> raised;
  // Holds the up products of all tokens, since out is taken by the gate products until the final
  // loop. Being per thread, it keeps its capacity between calls.
  raised.resize(static_cast<std::size_t>(tokens * rows));
  // Two weights with different layouts also arrive here, and each may still find a fast path of
  // its own inside linear.
  linear(gate, x, tokens, out, pool, inputs);
  linear(up, x, tokens, raised.data(), pool, inputs);
  for (std::int64_t i = 0; i < tokens * rows; ++i)
    out[i] = silu(out[i]) * raised[static_cast<std::size_t>(i)];
}

} // namespace lv
