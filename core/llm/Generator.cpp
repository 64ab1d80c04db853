// Token generation over a loaded model: chunked prefill, a fresh cache, greedy or sampled decoding.
#include "core/llm/Generator.hpp"

#include "core/foundation/Http.hpp"
#include "core/llm/LlamaModel.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lv {

std::int32_t sampleToken(std::span<const float> logits, float temperature, float topP, std::mt19937_64 &random) {
  // max_element of an empty span gives its end, which must not be dereferenced below.
  if (logits.empty())
    throw std::invalid_argument("no logits to sample from");
  if (temperature <= 0.0f)
    return static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
  const float highest = *std::max_element(logits.begin(), logits.end());
  std::vector<double> weights(logits.size());
  double total = 0;
  for (std::size_t i = 0; i < logits.size(); ++i) {
    // Subtracting the highest logit makes the largest weight exactly 1, so exp cannot overflow:
    // logits 1000 and 998 at temperature 1 weigh 1 and about 0.135.
    weights[i] = std::exp((static_cast<double>(logits[i]) - highest) / temperature);
    total += weights[i];
  }
  std::vector<std::int32_t> order(logits.size());
  std::iota(order.begin(), order.end(), 0);
  std::size_t kept = order.size();
  if (topP < 1.0f) {
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) { return weights[a] > weights[b]; });
    double mass = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      mass += weights[static_cast<std::size_t>(order[i])] / total;
      // The token that reaches the mass is kept too: shares 0.5, 0.3 and 0.2 with topP 0.6 add up
      // to 0.5, then 0.8, so two are kept. Even topP 0 keeps one.
      if (mass >= topP) {
        kept = i + 1;
        break;
      }
    }
  }
  double keptTotal = 0;
  for (std::size_t i = 0; i < kept; ++i)
    keptTotal += weights[static_cast<std::size_t>(order[i])];
  // Drawing up to the kept total saves rescaling the weights. With weights 1 and 0.5, a draw of
  // 1.2 leaves 0.2 after the first and falls below zero at the second, which is returned.
  double draw = std::uniform_real_distribution<double>(0.0, keptTotal)(random);
  for (std::size_t i = 0; i < kept; ++i) {
    draw -= weights[static_cast<std::size_t>(order[i])];
    if (draw <= 0)
      return order[i];
  }
  // Rounding in the subtractions can leave a sliver of the draw after the last weight.
  return order[kept - 1];
}

std::size_t generateTokens(const LlamaModel &model, std::span<const std::int32_t> prompt, const GenerateParameters &parameters,
                           const std::set<std::int32_t> &endTokens, bool includeStopToken, const CancelToken *cancel,
                           const std::function<void(std::int32_t)> &onToken,
                           const std::function<void(std::size_t)> &onPromptRead) {
  if (parameters.topK != 0 || parameters.minP != 0.0f || parameters.repetitionPenalty || parameters.presencePenalty ||
      parameters.frequencyPenalty || parameters.maxKVSize || parameters.kvBits)
    throw std::invalid_argument("top-k, min-p, penalties and cache limits are not supported");
  if (prompt.empty())
    throw std::invalid_argument("the prompt has no tokens");
  // A step of zero would leave `start` in place and the prefill loop would never end.
  if (parameters.prefillStepSize <= 0)
    throw std::invalid_argument("the prefill step must be positive");
  const auto checkCancelled = [&] {
    if (cancel != nullptr && cancel->isCancelled())
      throw GenerationCancelled();
  };
  std::mt19937_64 random(std::random_device{}());
  // The cache is set aside for the whole completion when its length is known, up to a bound.
  constexpr std::int64_t kReservedPositions = 4096;
  const std::int64_t expected = static_cast<std::int64_t>(prompt.size()) + parameters.maxTokens.value_or(0);
  KeyValueCache cache = model.makeCache(std::min(expected, kReservedPositions));
  std::vector<float> logits;
  const auto step = static_cast<std::size_t>(parameters.prefillStepSize);
  for (std::size_t start = 0; start < prompt.size(); start += step) {
    checkCancelled();
    if (onPromptRead && start == 0)
      onPromptRead(0);
    const std::size_t count = std::min(step, prompt.size() - start);
    // The one cache runs through the chunks, and the logits left by the last chunk feed the first
    // sample. A prompt of 1100 tokens at step 512 runs as 512, 512 and 76.
    model.forward(prompt.subspan(start, count), cache, logits);
    if (onPromptRead)
      onPromptRead(start + count);
  }
  const int limit = parameters.maxTokens.value_or(INT32_MAX);
  for (int produced = 0; produced < limit; ++produced) {
    checkCancelled();
    const std::int32_t token = sampleToken(logits, parameters.temperature, parameters.topP, random);
    // An end token leaves the loop before the model runs on it, whether or not it is passed on.
    if (endTokens.contains(token)) {
      if (includeStopToken)
        onToken(token);
      break;
    }
    onToken(token);
    // The last allowed token is not fed back, since nobody would sample from its logits.
    if (produced + 1 == limit)
      break;
    model.forward(std::span(&token, 1), cache, logits, TokenRole::generated);
  }
  return prompt.size();
}

} // namespace lv
