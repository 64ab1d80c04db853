// A Llama-architecture model on the CPU: weights from a model folder and its forward pass.
#pragma once

#include "core/llm/Kernels.hpp"
#include "core/llm/LlamaConfig.hpp"
#include "core/llm/SafeTensors.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace lv {

// Keys and values of every earlier position, per layer: [position][kvHeads * headDim].
struct KeyValueCache {
  std::int64_t length = 0;
  std::vector<std::vector<float>> keys;
  std::vector<std::vector<float>> values;
};

class LlamaModel {
public:
  // Reads config.json and the safetensors weights (memory-mapped; quantized weights stay mapped).
  // Throws ModelFileError for a missing or malformed file, an unknown architecture, or a weight
  // whose shape or type does not match the configuration.
  static std::unique_ptr<LlamaModel> load(const std::filesystem::path &folder);
  LlamaModel(LlamaConfig config, SafeTensors weights);

  const LlamaConfig &config() const { return config_; }
  KeyValueCache makeCache() const;

  // Runs `tokens` at the positions after the cache's, appends them to the cache and returns the
  // logits (vocabSize values) of the last token. Ids outside the vocabulary throw std::out_of_range.
  std::vector<float> forward(std::span<const std::int32_t> tokens, KeyValueCache &cache) const;

private:
  struct Layer {
    std::vector<float> attentionNorm;
    std::vector<float> mlpNorm;
    LinearWeight query, key, value, output, gate, up, down;
  };

  LinearWeight linearWeight(const std::string &prefix, std::int64_t rows, std::int64_t cols) const;
  std::vector<float> normWeight(const std::string &name) const;
  void attention(const Layer &layer, std::size_t layerIndex, const float *normed, std::int64_t count, KeyValueCache &cache,
                 float *out) const;

  LlamaConfig config_;
  SafeTensors weights_;
  LinearWeight embedding_;
  LinearWeight head_;
  std::vector<float> finalNorm_;
  std::vector<Layer> layers_;
  std::vector<double> inverseFrequencies_;
  std::unique_ptr<WorkerPool> pool_;
};

} // namespace lv
