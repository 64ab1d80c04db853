// Products of 4-bit weights with inputs rounded to 8-bit integers, for prompts of many tokens.
//
// The kernels lay rows out with weight rows in the lanes of a register (RowLaneKernels.cpp); this
// file rounds the inputs once per product, lays out a chunk of rows at a time (they stay in the
// second-level cache while every token passes over them) and hands the chunks to the pool.

#include "core/llm/IntegerKernels.hpp"

#include "core/llm/RowLaneKernels.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace lv {

namespace {

std::int64_t roundUp(std::int64_t value, std::int64_t step) { return (value + step - 1) / step * step; }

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

// Rows in the lanes of a register.
struct RowLanes {
  int block;
  rowlanes::Kind kind;
  std::int64_t tileRows() const { return rowlanes::kTileRows; }
  std::int64_t paddedTokens(std::int64_t tokens) const { return tokens; }
  const rowlanes::Inputs &round(const float *x, std::int64_t tokens, std::int64_t cols, WorkerPool &pool) const {
    return rowlanes::roundInputs(x, tokens, cols, block, pool, kind);
  }
  rowlanes::Rows &rows(std::int64_t count, std::int64_t cols) const { return rowlanes::rowsBuffer(count, cols, block); }
  void layOut(const QuantizedMatrix &m, std::int64_t first, std::int64_t count, std::int64_t at, rowlanes::Rows &rows) const {
    rowlanes::layOut(m, first, count, at, block, rows, kind);
  }
  void products(const rowlanes::Rows &laid, std::int64_t rows, const rowlanes::Inputs &in, std::int64_t tokens, float *results,
                std::int64_t stride) const {
    rowlanes::products(laid, rows, in, tokens, results, stride, kind);
  }
  void gated(const float *gate, const float *up, std::int64_t count, float *out) const {
    rowlanes::gatedProducts(gate, up, count, out, kind);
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

std::optional<rowlanes::Kind> integerKernelKind(KernelPath path) {
#if defined(__x86_64__)
  // Every class's own kernel, widest first; a processor capped to a class but lacking an instruction
  // set its kernel needs takes the next one down.
  static const struct {
    KernelPath path;
    rowlanes::Kind kind;
    bool runs;
  } kernels[] = {
      {KernelPath::avx512Vnni, rowlanes::Kind::avx512Vnni, true},
      {KernelPath::avx512, rowlanes::Kind::avx512, __builtin_cpu_supports("avx512bw") != 0},
      {KernelPath::avx2Vnni, rowlanes::Kind::avx2Vnni, __builtin_cpu_supports("avxvnni") != 0},
      {KernelPath::avx2, rowlanes::Kind::avx2, true},
  };
  for (const auto &kernel : kernels)
    if (path >= kernel.path && kernel.runs)
      return kernel.kind;
#else
  (void)path;
#endif
  return std::nullopt;
}

bool integerKernelsServe(const QuantizedMatrix &m, KernelPath path) {
  return integerKernelKind(path) && m.bits == 4 && m.groupSize % 32 == 0 && m.cols % rowlanes::blockFor(m.groupSize) == 0;
}

int integerInputBlock(const QuantizedMatrix &m, KernelPath) { return rowlanes::blockFor(m.groupSize); }

void integerLinear(std::span<const LinearTarget> targets, const float *x, std::int64_t tokens, WorkerPool &pool, KernelPath path) {
  if (targets.empty() || tokens <= 0)
    return;
  linearWith(RowLanes{rowlanes::blockFor(targets.front().weight->quantized.groupSize), *integerKernelKind(path)}, targets, x, tokens, pool);
}

void integerGatedLinear(const LinearWeight &gate, const LinearWeight &up, const float *x, std::int64_t tokens, float *out,
                        WorkerPool &pool, KernelPath path) {
  if (tokens <= 0)
    return;
  gatedLinearWith(RowLanes{rowlanes::blockFor(gate.quantized.groupSize), *integerKernelKind(path)}, gate, up, x, tokens, out, pool);
}

} // namespace lv
