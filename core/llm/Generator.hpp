// Token generation over a loaded model: chunked prefill, a fresh cache, greedy or sampled decoding.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <vector>

namespace lv {

class CancelToken;
class LlamaModel;

// What generation is asked to do. Only temperature, top-p, the token limit and the prefill step are
// supported; top-k, min-p, penalties, a size-limited or quantized cache must stay off.
struct GenerateParameters {
  std::optional<int> maxTokens;
  float temperature = 0.6f;
  float topP = 1.0f;
  int topK = 0;
  float minP = 0.0f;
  std::optional<float> repetitionPenalty;
  int repetitionContextSize = 20;
  std::optional<float> presencePenalty;
  int presenceContextSize = 20;
  std::optional<float> frequencyPenalty;
  int frequencyContextSize = 20;
  std::optional<int> maxKVSize;
  std::optional<int> kvBits;
  int kvGroupSize = 64;
  int quantizedKVStart = 0;
  int prefillStepSize = 512;
};

// A generation stopped through its cancel token; the tokens so far are dropped.
class GenerationCancelled : public std::runtime_error {
public:
  GenerationCancelled() : std::runtime_error("Generation was cancelled.") {}
};

// The index of the token to emit: the arg-max at temperature 0 (first of equals), else a draw from
// softmax(logits / temperature) restricted to the top-p mass.
std::int32_t sampleToken(std::span<const float> logits, float temperature, float topP, std::mt19937_64 &random);

// Generates after `prompt` with a fresh cache: the prompt runs in prefillStepSize chunks, then one
// token at a time until maxTokens or an end id (not passed to onToken unless includeStopToken).
// `cancel` is checked before every step and throws GenerationCancelled. Unsupported parameters or an
// empty prompt throw std::invalid_argument. `onPromptRead`, when set, sees the prompt tokens read so
// far: 0 before the first chunk, then the count after each. Returns the number of prompt tokens processed.
std::size_t generateTokens(const LlamaModel &model, std::span<const std::int32_t> prompt, const GenerateParameters &parameters,
                           const std::set<std::int32_t> &endTokens, bool includeStopToken, const CancelToken *cancel,
                           const std::function<void(std::int32_t)> &onToken,
                           const std::function<void(std::size_t)> &onPromptRead = {});

} // namespace lv
