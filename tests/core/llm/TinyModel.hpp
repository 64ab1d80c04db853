// A tiny random Llama model written in the real folder format, with a plain reference forward pass.
#pragma once

#include "core/foundation/JsonKit.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lv::testing {

struct TinyModelOptions {
  int bits = 0;          // 0: dense weights; 4 or 8: MLX affine quantization (embedding included)
  int groupSize = 64;
  bool bfloat16 = false;  // dense weights stored as bfloat16 instead of float32
  bool sharded = false;   // two shards and model.safetensors.index.json
  int hidden = 64;        // four heads of hidden / 4 values
  int inner = 128;
  float weightRange = 0.25f;  // linear weights uniform in [-weightRange, weightRange]
};

// The model as the reference sees it: every weight as the float values the files encode.
struct TinyModel {
  Json config;
  std::map<std::string, std::vector<float>> weights;
  int hidden = 64, inner = 128, layers = 2, heads = 4, kvHeads = 2, headDim = 16, vocab = 300;
};

// Writes config.json and the weights into `folder` (created) and returns what they encode.
TinyModel writeTinyModel(const std::filesystem::path &folder, const TinyModelOptions &options, std::uint32_t seed = 7);

// Logits of the last position after running `tokens` from scratch, in double precision.
std::vector<double> referenceLogits(const TinyModel &model, const std::vector<std::int32_t> &tokens);

// A safetensors file from named tensors: dtype text, shape and raw bytes.
struct RawTensor {
  std::string dtype;
  std::vector<std::int64_t> shape;
  std::string bytes;
};
void writeSafeTensors(const std::filesystem::path &path, const std::map<std::string, RawTensor> &tensors);

} // namespace lv::testing
