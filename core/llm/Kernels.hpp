// Matrix-vector kernels of the CPU runtime: dense float rows and MLX affine-quantized rows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lv {

// A fixed set of worker threads that split index ranges; run() returns when every part is done.
class WorkerPool {
public:
  explicit WorkerPool(unsigned threads = std::thread::hardware_concurrency());
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Calls body(begin, end) over [0, count) in contiguous chunks, on the workers and the caller.
  // One run at a time per pool.
  void run(std::int64_t count, const std::function<void(std::int64_t, std::int64_t)> &body);
  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }

private:
  void work();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::int64_t, std::int64_t)> *body_ = nullptr;
  std::int64_t count_ = 0;
  std::int64_t chunk_ = 1;
  std::atomic<std::int64_t> cursor_{0};
  std::uint64_t generation_ = 0;
  unsigned pending_ = 0;
  bool stopping_ = false;
};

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

// out[t * rows + r] = dot(row r, x[t * cols ...]) for `tokens` input vectors.
// AVX2/FMA is used when the processor has it (or when forced off, the portable loop).
void linear(const LinearWeight &weight, const float *x, std::int64_t tokens, float *out, WorkerPool &pool);

// Whether linear() takes the AVX2/FMA path; setPortableKernelsOnly(true) forces the portable one.
bool usesVectorKernels();
void setPortableKernelsOnly(bool portableOnly);

} // namespace lv
