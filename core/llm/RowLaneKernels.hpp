// The integer products with weight rows in lanes: sixteen rows to a register with AVX-512 (with or
// without VNNI), eight with AVX-VNNI or AVX2, one input broadcast.
#pragma once

#include "core/llm/Kernels.hpp"

#include <cstdint>
#include <vector>

namespace lv::rowlanes {

// Rows are laid out in tiles of this many (two registers of sixteen, or four of eight).
inline constexpr int kTileRows = 32;

// The instructions a product takes: `avx512` is AVX-512F/BW without VNNI.
enum class Kind { avx2, avx2Vnni, avx512, avx512Vnni };

// Input values sharing one rounding scale: a group of weights is one block when it can be, so each
// block's sums take their scales once per 64 products rather than per 32.
int blockFor(int groupSize);

// Inputs rounded to 8-bit integers, in their own order.
struct Inputs {
  std::vector<std::int8_t> values;  // [token][cols]; without VNNI (Kind::avx2, avx512) the bytes of k + 128
  std::vector<float> scales;        // [token][block]: dx
  std::vector<float> sums;          // [token][block]: dx * sum(k)
  std::int64_t cols = 0;
  std::int64_t blocks = 0;
  int block = 32;
};

// Weight rows in tiles: per block, per quad of values, two registers of sixteen rows' four values.
struct Rows {
  std::vector<std::uint8_t> values;
  std::vector<float> scales;  // per tile, per block: the tile's rows
  std::vector<float> biases;  // the same
  std::vector<std::int32_t> offsets;  // the same: -128 * the block's sum of values (without VNNI)
};

// Every input rounded (in parallel over tokens) into the calling thread's buffer.
const Inputs &roundInputs(const float *x, std::int64_t tokens, std::int64_t cols, int block, WorkerPool &pool, Kind kind);

// Room for `rows` laid-out rows (whole tiles) in the calling thread's buffer.
Rows &rowsBuffer(std::int64_t rows, std::int64_t cols, int block);

// Rows [first, first + count) of `m` written into `rows` from row `at` on (a whole tile); the rest of
// the last tile is zero.
void layOut(const QuantizedMatrix &m, std::int64_t first, std::int64_t count, std::int64_t at, int block, Rows &rows, Kind kind);

// results[t * stride + r] for every token and laid-out row (`rows` whole tiles).
void products(const Rows &laid, std::int64_t rows, const Inputs &in, std::int64_t tokens, float *results, std::int64_t stride,
              Kind kind);

// out[r] = silu(gate[r]) * up[r] for r < count.
void gatedProducts(const float *gate, const float *up, std::int64_t count, float *out, Kind kind);

} // namespace lv::rowlanes
