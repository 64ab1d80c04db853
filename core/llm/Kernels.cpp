// Matrix-vector kernels of the CPU runtime: dense float rows and MLX affine-quantized rows.
#include "core/llm/Kernels.hpp"

#include "core/llm/SafeTensors.hpp"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lv {

WorkerPool::WorkerPool(unsigned threads) {
  const unsigned extra = threads > 1 ? threads - 1 : 0;
  for (unsigned i = 0; i < extra; ++i)
    workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto &worker : workers_)
    worker.join();
}

namespace {

// Takes chunks from the shared cursor until none are left, so a participant slowed by other
// processes on the machine does not hold up the rest.
void runChunks(const std::function<void(std::int64_t, std::int64_t)> &body, std::int64_t count, std::int64_t chunk,
               std::atomic<std::int64_t> &cursor) {
  while (true) {
    const std::int64_t begin = cursor.fetch_add(chunk);
    if (begin >= count)
      return;
    body(begin, std::min(count, begin + chunk));
  }
}

} // namespace

void WorkerPool::work() {
  std::uint64_t seen = 0;
  while (true) {
    const std::function<void(std::int64_t, std::int64_t)> *body;
    std::int64_t count;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_)
        return;
      seen = generation_;
      body = body_;
      count = count_;
    }
    runChunks(*body, count, chunk_, cursor_);
    std::lock_guard lock(mutex_);
    if (--pending_ == 0)
      done_.notify_one();
  }
}

void WorkerPool::run(std::int64_t count, const std::function<void(std::int64_t, std::int64_t)> &body) {
  if (workers_.empty() || count < 2) {
    if (count > 0)
      body(0, count);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    body_ = &body;
    count_ = count;
    chunk_ = std::max<std::int64_t>(1, count / (static_cast<std::int64_t>(size()) * 8));
    cursor_.store(0);
    pending_ = static_cast<unsigned>(workers_.size());
    ++generation_;
  }
  wake_.notify_all();
  runChunks(body, count, chunk_, cursor_);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
}

namespace {

std::atomic<bool> portableOnly{false};

float scaleValue(const QuantizedMatrix &m, std::size_t index, const std::uint16_t *values) {
  return m.bfloat16 ? bfloat16ToFloat(values[index]) : halfToFloat(values[index]);
}

float quantizedDotPortable(const QuantizedMatrix &m, std::int64_t row, const float *x) {
  const std::int64_t perWord = 32 / m.bits;
  const std::uint32_t mask = (1u << m.bits) - 1;
  const std::int64_t groups = m.cols / m.groupSize;
  const std::uint32_t *words = m.packed + row * (m.cols / perWord);
  float total = 0;
  for (std::int64_t g = 0; g < groups; ++g) {
    float dot = 0;
    float sum = 0;
    for (std::int64_t j = g * m.groupSize; j < (g + 1) * m.groupSize; ++j) {
      const std::uint32_t q = (words[j / perWord] >> ((j % perWord) * m.bits)) & mask;
      dot += static_cast<float>(q) * x[j];
      sum += x[j];
    }
    const std::size_t at = static_cast<std::size_t>(row * groups + g);
    total += scaleValue(m, at, m.scales) * dot + scaleValue(m, at, m.biases) * sum;
  }
  return total;
}

float denseDotPortable(const float *a, const float *b, std::int64_t n) {
  float total = 0;
  for (std::int64_t i = 0; i < n; ++i)
    total += a[i] * b[i];
  return total;
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float horizontalSum(__m256 v) {
  const __m128 low = _mm256_castps256_ps128(v);
  const __m128 high = _mm256_extractf128_ps(v, 1);
  __m128 sum = _mm_add_ps(low, high);
  sum = _mm_hadd_ps(sum, sum);
  sum = _mm_hadd_ps(sum, sum);
  return _mm_cvtss_f32(sum);
}

__attribute__((target("avx2,fma"))) float denseDotVector(const float *a, const float *b, std::int64_t n) {
  __m256 acc = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    acc = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc);
  float total = horizontalSum(acc);
  for (; i < n; ++i)
    total += a[i] * b[i];
  return total;
}

__attribute__((target("avx2,fma,f16c"))) float groupValue(const QuantizedMatrix &m, std::size_t index, const std::uint16_t *values) {
  if (m.bfloat16)
    return bfloat16ToFloat(values[index]);
  return _cvtsh_ss(values[index]);
}

// x must be laid out per block of 8 words: xt[k * 8 + lane] = x[lane * perWord + k].
__attribute__((target("avx2,fma,f16c"))) float quantizedDotVector(const QuantizedMatrix &m, std::int64_t row, const float *xt,
                                                                  const float *groupSums) {
  const int perWord = 32 / m.bits;
  const __m256i mask = _mm256_set1_epi32((1 << m.bits) - 1);
  const std::int64_t groups = m.cols / m.groupSize;
  const std::int64_t blocksPerGroup = m.groupSize / (8 * perWord);
  const std::uint32_t *words = m.packed + row * (m.cols / perWord);
  __m256 total = _mm256_setzero_ps();
  float biasTotal = 0;
  for (std::int64_t g = 0; g < groups; ++g) {
    __m256 acc = _mm256_setzero_ps();
    for (std::int64_t b = 0; b < blocksPerGroup; ++b) {
      const std::int64_t block = g * blocksPerGroup + b;
      const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words + block * 8));
      const float *xs = xt + block * 8 * perWord;
      for (int k = 0; k < perWord; ++k) {
        const __m256i q = _mm256_and_si256(_mm256_srli_epi32(packed, k * m.bits), mask);
        acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(q), _mm256_loadu_ps(xs + k * 8), acc);
      }
    }
    const std::size_t at = static_cast<std::size_t>(row * groups + g);
    total = _mm256_fmadd_ps(acc, _mm256_set1_ps(groupValue(m, at, m.scales)), total);
    biasTotal += groupValue(m, at, m.biases) * groupSums[g];
  }
  return horizontalSum(total) + biasTotal;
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
  out[0] = horizontalSum(a0);
  out[1] = horizontalSum(a1);
  out[2] = horizontalSum(a2);
  out[3] = horizontalSum(a3);
  for (; i < n; ++i)
    for (int r = 0; r < 4; ++r)
      out[r] += rows[r * stride + i] * x[i];
}
#endif

bool vectorPathAvailable() {
#if defined(__x86_64__)
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
  return available && !portableOnly.load();
#else
  return false;
#endif
}

} // namespace

bool usesVectorKernels() { return vectorPathAvailable(); }
void setPortableKernelsOnly(bool value) { portableOnly.store(value); }

void dequantizeRow(const LinearWeight &weight, std::int64_t row, float *out) {
  if (!weight.isQuantized()) {
    std::copy_n(weight.dense.data() + row * weight.cols, weight.cols, out);
    return;
  }
  const QuantizedMatrix &m = weight.quantized;
  const std::int64_t perWord = 32 / m.bits;
  const std::uint32_t mask = (1u << m.bits) - 1;
  const std::int64_t groups = m.cols / m.groupSize;
  const std::uint32_t *words = m.packed + row * (m.cols / perWord);
  for (std::int64_t g = 0; g < groups; ++g) {
    const std::size_t at = static_cast<std::size_t>(row * groups + g);
    const float scale = scaleValue(m, at, m.scales);
    const float bias = scaleValue(m, at, m.biases);
    for (std::int64_t j = g * m.groupSize; j < (g + 1) * m.groupSize; ++j) {
      const std::uint32_t q = (words[j / perWord] >> ((j % perWord) * m.bits)) & mask;
      out[j] = scale * static_cast<float>(q) + bias;
    }
  }
}

void linear(const LinearWeight &weight, const float *x, std::int64_t tokens, float *out, WorkerPool &pool) {
  const std::int64_t rows = weight.rows;
  const std::int64_t cols = weight.cols;
  const bool vector = vectorPathAvailable();
  if (!weight.isQuantized()) {
    pool.run(rows, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t r = begin; r < end; ++r)
        for (std::int64_t t = 0; t < tokens; ++t) {
          const float *row = weight.dense.data() + r * cols;
#if defined(__x86_64__)
          out[t * rows + r] = vector ? denseDotVector(row, x + t * cols, cols) : denseDotPortable(row, x + t * cols, cols);
#else
          out[t * rows + r] = denseDotPortable(row, x + t * cols, cols);
#endif
        }
    });
    return;
  }
  const QuantizedMatrix &m = weight.quantized;
  const int perWord = 32 / m.bits;
  if (tokens >= 4) {
    // Several inputs (prefill): expand a block of rows once, then sweep the inputs over it so each
    // input is read once per block rather than once per row.
    constexpr std::int64_t kBlock = 16;
    pool.run((rows + kBlock - 1) / kBlock, [&](std::int64_t begin, std::int64_t end) {
      std::vector<float> block(static_cast<std::size_t>(kBlock * cols));
      for (std::int64_t b = begin; b < end; ++b) {
        const std::int64_t first = b * kBlock;
        const std::int64_t count = std::min(kBlock, rows - first);
        for (std::int64_t r = 0; r < count; ++r)
          dequantizeRow(weight, first + r, block.data() + r * cols);
        for (std::int64_t t = 0; t < tokens; ++t) {
          const float *input = x + t * cols;
          std::int64_t r = 0;
#if defined(__x86_64__)
          if (vector)
            for (; r + 4 <= count; r += 4) {
              float four[4];
              denseDot4Vector(block.data() + r * cols, cols, input, cols, four);
              for (int k = 0; k < 4; ++k)
                out[t * rows + first + r + k] = four[k];
            }
#endif
          for (; r < count; ++r)
            out[t * rows + first + r] = denseDotPortable(block.data() + r * cols, input, cols);
        }
      }
    });
    return;
  }
  const bool blocked = vector && m.groupSize % (8 * perWord) == 0;
  if (!blocked) {
    pool.run(rows, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t r = begin; r < end; ++r)
        for (std::int64_t t = 0; t < tokens; ++t)
          out[t * rows + r] = quantizedDotPortable(m, r, x + t * cols);
    });
    return;
  }
#if defined(__x86_64__)
  // Reorder each input once so a register of 8 packed words meets 8 matching inputs per shift.
  const std::int64_t groups = cols / m.groupSize;
  std::vector<float> transposed(static_cast<std::size_t>(tokens * cols));
  std::vector<float> sums(static_cast<std::size_t>(tokens * groups));
  for (std::int64_t t = 0; t < tokens; ++t) {
    const float *xs = x + t * cols;
    float *xt = transposed.data() + t * cols;
    const std::int64_t block = 8 * perWord;
    for (std::int64_t b = 0; b < cols / block; ++b)
      for (int lane = 0; lane < 8; ++lane)
        for (int k = 0; k < perWord; ++k)
          xt[b * block + k * 8 + lane] = xs[b * block + lane * perWord + k];
    for (std::int64_t g = 0; g < groups; ++g) {
      float sum = 0;
      for (std::int64_t j = g * m.groupSize; j < (g + 1) * m.groupSize; ++j)
        sum += xs[j];
      sums[static_cast<std::size_t>(t * groups + g)] = sum;
    }
  }
  pool.run(rows, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r)
      for (std::int64_t t = 0; t < tokens; ++t)
        out[t * rows + r] = quantizedDotVector(m, r, transposed.data() + t * cols, sums.data() + t * groups);
  });
#endif
}

} // namespace lv
