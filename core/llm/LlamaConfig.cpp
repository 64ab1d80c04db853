// The sizes and options of a Llama-architecture model, read from its config.json.
#include "core/llm/LlamaConfig.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/llm/ModelFileError.hpp"

#include <cmath>
#include <numbers>

namespace lv {

LlamaConfig parseLlamaConfig(const Json &json) {
  const JsonReader reader(json);
  const auto malformed = [](const std::string &where) { return ModelFileError("The model's config.json is malformed.", where); };
  try {
    const std::string type = reader.required<std::string>("model_type");
    if (type != "llama")
      throw ModelFileError("Unsupported model architecture: " + type + ".", "config.json");
    LlamaConfig config;
    config.hiddenSize = reader.required<int>("hidden_size");
    config.intermediateSize = reader.required<int>("intermediate_size");
    config.layerCount = reader.required<int>("num_hidden_layers");
    config.headCount = reader.required<int>("num_attention_heads");
    config.kvHeadCount = reader.optional<int>("num_key_value_heads").value_or(config.headCount);
    config.vocabSize = reader.required<int>("vocab_size");
    config.rmsNormEps = reader.required<double>("rms_norm_eps");
    config.ropeTheta = reader.optional<double>("rope_theta").value_or(10000.0);
    config.tieWordEmbeddings = reader.optional<bool>("tie_word_embeddings").value_or(false);
    if (config.headCount <= 0 || config.kvHeadCount <= 0 || config.hiddenSize <= 0 || config.intermediateSize <= 0 ||
        config.layerCount <= 0 || config.vocabSize <= 0 || config.headCount % config.kvHeadCount != 0)
      throw malformed("head counts");
    config.headDim = reader.optional<int>("head_dim").value_or(config.hiddenSize / config.headCount);
    if (config.headDim <= 0 || config.headDim % 2 != 0)
      throw malformed("head_dim");
    if (const auto scaling = reader.optionalMember("rope_scaling")) {
      const std::string ropeType = scaling->optional<std::string>("rope_type").value_or(scaling->optional<std::string>("type").value_or(""));
      if (ropeType != "llama3" && ropeType != "default")
        throw ModelFileError("Unsupported rotary embedding scaling: " + ropeType + ".", "config.json");
      if (ropeType == "llama3") {
        RopeScaling rope;
        rope.factor = scaling->required<double>("factor");
        rope.lowFreqFactor = scaling->required<double>("low_freq_factor");
        rope.highFreqFactor = scaling->required<double>("high_freq_factor");
        rope.originalMaxPositions = scaling->required<double>("original_max_position_embeddings");
        if (rope.factor <= 0 || rope.highFreqFactor <= rope.lowFreqFactor)
          throw malformed("rope_scaling");
        config.ropeScaling = rope;
      }
    }
    if (const auto quantization = reader.optionalMember("quantization")) {
      QuantizationConfig quant;
      quant.groupSize = quantization->required<int>("group_size");
      quant.bits = quantization->required<int>("bits");
      if (quant.bits != 2 && quant.bits != 4 && quant.bits != 8)
        throw ModelFileError("Unsupported quantization: " + std::to_string(quant.bits) + " bits.", "config.json");
      if (quant.groupSize <= 0 || quant.groupSize % (32 / quant.bits) != 0)
        throw malformed("quantization.group_size");
      config.quantization = quant;
    }
    if (const auto eos = reader.optionalMember("eos_token_id")) {
      if (eos->isArray())
        config.eosTokenIds = eos->as<std::vector<std::int32_t>>();
      else
        config.eosTokenIds.push_back(eos->as<std::int32_t>());
    }
    return config;
  } catch (const JsonDecodeError &error) {
    throw malformed(error.path);
  }
}

std::vector<double> ropeInverseFrequencies(const LlamaConfig &config) {
  const int pairs = config.headDim / 2;
  std::vector<double> frequencies(static_cast<std::size_t>(pairs));
  for (int i = 0; i < pairs; ++i) {
    double frequency = 1.0 / std::pow(config.ropeTheta, 2.0 * i / config.headDim);
    if (config.ropeScaling) {
      const RopeScaling &s = *config.ropeScaling;
      const double lowWavelength = s.originalMaxPositions / s.lowFreqFactor;
      const double highWavelength = s.originalMaxPositions / s.highFreqFactor;
      const double wavelength = 2 * std::numbers::pi / frequency;
      if (wavelength > lowWavelength) {
        frequency /= s.factor;
      } else if (wavelength >= highWavelength) {
        const double smooth = (s.originalMaxPositions / wavelength - s.lowFreqFactor) / (s.highFreqFactor - s.lowFreqFactor);
        frequency = (1 - smooth) * frequency / s.factor + smooth * frequency;
      }
    }
    frequencies[static_cast<std::size_t>(i)] = frequency;
  }
  return frequencies;
}

} // namespace lv
