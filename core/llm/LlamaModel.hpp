// A Llama-architecture model on the CPU: weights from a model folder and its forward pass.
#pragma once

#include "core/llm/Kernels.hpp"
#include "core/llm/LlamaConfig.hpp"
#include "core/llm/SafeTensors.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace lv {

// Keys and values of every earlier position, per layer. Each key-value head keeps its positions side
// by side ([head][position < capacity][headDim]), so attention reads a head in one sweep. The room
// is allocated without being written, so the system provides memory only as positions are added.
struct KeyValueCache {
  std::int64_t length = 0;
  std::int64_t capacity = 0;  // positions each layer has room for
  std::vector<std::unique_ptr<float[]>> keys;
  std::vector<std::unique_ptr<float[]>> values;
};

// What the tokens of a forward call are. Every prompt position takes the prompt's reading, whatever
// the length of the call it arrives in; generated tokens take the decoding one.
enum class TokenRole { prompt, generated };

class LlamaModel {
public:
  // Reads config.json and the safetensors weights (read into memory once; quantized weights stay packed as stored).
  // Throws ModelFileError for a missing or malformed file, an unknown architecture, or a weight
  // whose shape or type does not match the configuration.
  static std::unique_ptr<LlamaModel> load(const std::filesystem::path &folder);
  LlamaModel(LlamaConfig config, SafeTensors weights);

  const LlamaConfig &config() const { return config_; }
  // An empty cache with room for `positions` positions set aside up front (address space only,
  // taken up as positions are added), so a completion of known length never moves its cache.
  KeyValueCache makeCache(std::int64_t positions = 0) const;

  // Runs `tokens` at the positions after the cache's, appends them to the cache and returns the
  // logits (vocabSize values) of the last token. Ids outside the vocabulary throw std::out_of_range.
  // Calls on one model run one at a time.
  std::vector<float> forward(std::span<const std::int32_t> tokens, KeyValueCache &cache, TokenRole role = TokenRole::prompt) const;
  // The same, writing the logits into `logits` (resized), so decoding reuses one buffer.
  void forward(std::span<const std::int32_t> tokens, KeyValueCache &cache, std::vector<float> &logits,
               TokenRole role = TokenRole::prompt) const;

  // How prompt positions take their inputs (Inputs::rounded unless set) and how generated tokens do
  // (Inputs::roundedToken unless set). Set them between calls.
  void setPromptInputs(Inputs inputs) { promptInputs_ = inputs; }
  void setDecodeInputs(Inputs inputs) { decodeInputs_ = inputs; }

  // The threads the forward pass runs on; read it between calls.
  const WorkerPool &pool() const { return *pool_; }

private:
  struct Layer {
    std::vector<float> attentionNorm;
    std::vector<float> mlpNorm;
    LinearWeight query, key, value, output, gate, up, down;
  };

  // Activations of one forward call, kept between calls so a decoded token allocates nothing.
  struct Workspace {
    std::vector<float> x, normed, branch, query, key, value, mixed, inner;
    std::vector<float> cosines, sines;  // [token][headDim / 2] for the call's positions
  };

  LinearWeight linearWeight(const std::string &prefix, std::int64_t rows, std::int64_t cols) const;
  std::vector<float> normWeight(const std::string &name) const;
  void attention(const Layer &layer, std::size_t layerIndex, std::int64_t count, KeyValueCache &cache, TokenRole role,
                 Inputs inputs) const;
  // Gives the cache room for at least `positions` positions, keeping what it holds.
  void growCache(KeyValueCache &cache, std::int64_t positions) const;

  LlamaConfig config_;
  SafeTensors weights_;
  LinearWeight embedding_;
  LinearWeight head_;
  std::vector<float> finalNorm_;
  std::vector<Layer> layers_;
  std::vector<double> inverseFrequencies_;
  std::unique_ptr<WorkerPool> pool_;
  Inputs promptInputs_ = Inputs::rounded;
  Inputs decodeInputs_ = Inputs::roundedToken;
  mutable std::mutex forwardMutex_;
  mutable Workspace work_;
};

} // namespace lv
