// The sizes and options of a Llama-architecture model, read from its config.json.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace lv {

// The "llama3" frequency scaling of rotary embeddings.
struct RopeScaling {
  double factor = 8;
  double lowFreqFactor = 1;
  double highFreqFactor = 4;
  double originalMaxPositions = 8192;
  bool operator==(const RopeScaling &) const = default;
};

// MLX affine quantization: `bits` per value, one scale and one bias per `groupSize` values.
struct QuantizationConfig {
  int groupSize = 64;
  int bits = 4;
  bool operator==(const QuantizationConfig &) const = default;
};

struct LlamaConfig {
  int hiddenSize = 0;
  int intermediateSize = 0;
  int layerCount = 0;
  int headCount = 0;
  int kvHeadCount = 0;
  int headDim = 0;
  int vocabSize = 0;
  double rmsNormEps = 1e-5;
  double ropeTheta = 10000;
  std::optional<RopeScaling> ropeScaling;
  bool tieWordEmbeddings = false;
  std::optional<QuantizationConfig> quantization;
  std::vector<std::int32_t> eosTokenIds;  // from config.json's eos_token_id, one or many
  bool operator==(const LlamaConfig &) const = default;
};

// Throws ModelFileError: "Unsupported model architecture: <type>." for anything but llama,
// "The model's config.json is malformed." (the decode path in `file`) for wrong or missing fields,
// and for sizes that do not fit together (heads not dividing, unsupported quantization bits).
LlamaConfig parseLlamaConfig(const Json &config);

// The rotary inverse frequency of each pair of a head (headDim / 2 values), scaled when configured.
std::vector<double> ropeInverseFrequencies(const LlamaConfig &config);

} // namespace lv
