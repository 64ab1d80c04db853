// Attention of many tokens at once: blocks of queries against blocks of cached keys.
#pragma once

#include "core/llm/WorkerPool.hpp"

#include <cstdint>

namespace lv {

// One forward's attention: `count` tokens at positions start .. start + count - 1, whose keys and
// values are already in the cache rows.
struct PromptAttention {
  const float *queries = nullptr;  // [token][head][headDim], rotated
  const float *keys = nullptr;     // [kvHead][position < capacity][headDim]
  const float *values = nullptr;   // the same layout
  float *out = nullptr;            // [token][head][headDim]
  std::int64_t capacity = 0;
  std::int64_t start = 0;
  std::int64_t count = 0;
  std::int64_t heads = 0;
  std::int64_t kvHeads = 0;  // divides heads; query heads h * heads / kvHeads onward share head h
  std::int64_t headDim = 0;
  float scale = 1;
};

// For every token t and query head h, what attendHead gives over positions 0 .. start + t of h's
// key-value head, to within float rounding: per key-value head, the query heads of a run of tokens
// go through the keys a block at a time with a running softmax, on the kernel path in force.
void attendPrompt(const PromptAttention &attention, WorkerPool &pool);

} // namespace lv
