// A tiny random Llama model written in the real folder format, with a plain reference forward pass.
#include "TinyModel.hpp"

#include "core/foundation/Files.hpp"

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace lv::testing {

namespace {

// Drops the low 16 bits of the float's pattern, so the value is cut toward zero rather than
// rounded to nearest: 0.1f, stored as 0x3DCCCCCD, becomes 0x3DCC, which reads back as 0.099609375.
std::uint16_t toBfloat16(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return static_cast<std::uint16_t>(bits >> 16);
}

// Exact in this direction: the low half is filled with zeros, so converting the result back gives
// the same 16 bits.
float fromBfloat16(std::uint16_t bits) {
  const std::uint32_t wide = static_cast<std::uint32_t>(bits) << 16;
  float value;
  std::memcpy(&value, &wide, 4);
  return value;
}

// Copies the values in the machine's own byte order, which is what safetensors expects on a
// little-endian machine.
template <class T> std::string bytesOf(const std::vector<T> &values) {
  return std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
}

} // namespace

// The layout is an 8-byte header length, the JSON header, then the tensors' bytes end to end. The
// map's name order fixes where each tensor lies, so equal input gives equal data offsets.
void writeSafeTensors(const std::filesystem::path &path, const std::map<std::string, RawTensor> &tensors) {
  Json header = Json::object();
  std::string data;
  for (const auto &[name, tensor] : tensors) {
    // Offsets count from the start of the data section, the end exclusive, and must be taken
    // before the bytes are appended. Tensors of 256 and 128 bytes get [0, 256] and [256, 384].
    header[name] = {{"dtype", tensor.dtype}, {"shape", tensor.shape}, {"data_offsets", {data.size(), data.size() + tensor.bytes.size()}}};
    data += tensor.bytes;
  }
  header["__metadata__"] = {{"format", "mlx"}};
  std::string text = header.dump();
  // Pads with spaces, which JSON allows at its end, so that the data starts at a multiple of 8. A
  // 61-character header grows to 64. The length is read after this and so includes the padding.
  while ((text.size() + 8) % 8 != 0)
    text += ' ';
  const std::uint64_t length = text.size();
  std::string file(reinterpret_cast<const char *>(&length), 8);
  writeFileAtomically(path, file + text + data);
}

// All weights come from one generator, so the order of the add calls below is part of what a seed
// means: inserting or moving one changes every weight drawn after it. The returned weights are the
// values decoded from what was stored, not the raw draws, so a comparison is free of storage
// rounding.
TinyModel writeTinyModel(const std::filesystem::path &folder, const TinyModelOptions &options, std::uint32_t seed) {
  std::filesystem::create_directories(folder);
  TinyModel model;
  model.hidden = options.hidden;
  model.inner = options.inner;
  model.headDim = model.hidden / model.heads;
  // The norm epsilon, the rope base and the rope scaling numbers are repeated as literals in
  // referenceLogits; a change here needs the same change there. The embedding is tied, so no
  // separate output matrix is written.
  model.config = {{"model_type", "llama"},          {"hidden_size", model.hidden},   {"intermediate_size", model.inner},
                  {"num_hidden_layers", model.layers}, {"num_attention_heads", model.heads}, {"num_key_value_heads", model.kvHeads},
                  {"vocab_size", model.vocab},       {"rms_norm_eps", 1e-5},          {"rope_theta", 10000.0},
                  {"tie_word_embeddings", true},     {"eos_token_id", {1, 2}},
                  {"rope_scaling", {{"rope_type", "llama3"}, {"factor", 8.0}, {"low_freq_factor", 1.0}, {"high_freq_factor", 4.0},
                                    {"original_max_position_embeddings", 32}}}};
  if (options.bits > 0)
    model.config["quantization"] = {{"group_size", options.groupSize}, {"bits", options.bits}};
  writeFileAtomically(folder / "config.json", model.config.dump());

  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-0.25f, 0.25f);
  std::map<std::string, RawTensor> tensors;
  // Norm weights lie around 1, from 0.75 to 1.25, and stay F32 whatever the options say about the
  // linear weights.
  const auto addNorm = [&](const std::string &name) {
    std::vector<float> values(static_cast<std::size_t>(model.hidden));
    for (float &v : values)
      v = 1.0f + uniform(random);
    tensors[name] = RawTensor{"F32", {model.hidden}, bytesOf(values)};
    model.weights[name] = values;
  };
  const auto addLinear = [&](const std::string &prefix, int rows, int cols) {
    std::vector<float> values(static_cast<std::size_t>(rows) * cols);
    // The range scales the same draws instead of changing the distribution: with weightRange 1.0
    // each draw is multiplied by 4, and the generator's sequence stays as it was.
    for (float &v : values)
      v = uniform(random) * (options.weightRange / 0.25f);
    if (options.bits == 0) {
      if (options.bfloat16) {
        std::vector<std::uint16_t> halves;
        // Each value is replaced by its stored form, so the reference computes with the shortened
        // number.
        for (float &v : values) {
          halves.push_back(toBfloat16(v));
          v = fromBfloat16(halves.back());
        }
        tensors[prefix + ".weight"] = RawTensor{"BF16", {rows, cols}, bytesOf(halves)};
      } else {
        tensors[prefix + ".weight"] = RawTensor{"F32", {rows, cols}, bytesOf(values)};
      }
      model.weights[prefix + ".weight"] = values;
      return;
    }
    const int bits = options.bits;
    const int group = options.groupSize;
    // A 32-bit word holds 8 values at 4 bits or 4 values at 8 bits. The column count must be a
    // multiple of both this and the group size, since a row is cut into whole groups and whole
    // words.
    const int perWord = 32 / bits;
    const auto levels = static_cast<float>((1 << bits) - 1);
    std::vector<std::uint32_t> packed(static_cast<std::size_t>(rows) * cols / perWord, 0);
    std::vector<std::uint16_t> scales, biases;
    for (int r = 0; r < rows; ++r) {
      for (int g = 0; g < cols / group; ++g) {
        float low = INFINITY, high = -INFINITY;
        for (int j = g * group; j < (g + 1) * group; ++j) {
          low = std::min(low, values[static_cast<std::size_t>(r) * cols + j]);
          high = std::max(high, values[static_cast<std::size_t>(r) * cols + j]);
        }
        scales.push_back(toBfloat16((high - low) / levels));
        biases.push_back(toBfloat16(low));
        // The codes are computed against the scale and bias as stored. Using the exact ones would
        // pick codes for a grid that a reader of the file doesn't have.
        const float scale = fromBfloat16(scales.back());
        const float bias = fromBfloat16(biases.back());
        for (int j = g * group; j < (g + 1) * group; ++j) {
          float &w = values[static_cast<std::size_t>(r) * cols + j];
          // The clamp matters because shortening moves the grid: a negative bias cut toward zero
          // lies above the group's lowest value, giving a slightly negative quotient, and a
          // smaller scale can push the highest past the last level. It must come before the cast
          // to unsigned.
          const auto q = static_cast<std::uint32_t>(std::clamp(std::round((w - bias) / scale), 0.0f, levels));
          // Earlier columns take the lower bits. At 4 bits, column 10 of row 0 goes into word 1,
          // shifted by 8.
          packed[(static_cast<std::size_t>(r) * cols + j) / perWord] |= q << ((j % perWord) * bits);
          w = scale * static_cast<float>(q) + bias;
        }
      }
    }
    // The shape counts packed words, not weights: a 300 by 64 matrix at 4 bits is stored as 300 by
    // 8.
    tensors[prefix + ".weight"] = RawTensor{"U32", {rows, cols / perWord}, bytesOf(packed)};
    tensors[prefix + ".scales"] = RawTensor{"BF16", {rows, cols / group}, bytesOf(scales)};
    tensors[prefix + ".biases"] = RawTensor{"BF16", {rows, cols / group}, bytesOf(biases)};
    model.weights[prefix + ".weight"] = values;
  };
  addLinear("model.embed_tokens", model.vocab, model.hidden);
  for (int l = 0; l < model.layers; ++l) {
    const std::string p = "model.layers." + std::to_string(l) + ".";
    addNorm(p + "input_layernorm.weight");
    addNorm(p + "post_attention_layernorm.weight");
    addLinear(p + "self_attn.q_proj", model.heads * model.headDim, model.hidden);
    addLinear(p + "self_attn.k_proj", model.kvHeads * model.headDim, model.hidden);
    addLinear(p + "self_attn.v_proj", model.kvHeads * model.headDim, model.hidden);
    addLinear(p + "self_attn.o_proj", model.hidden, model.heads * model.headDim);
    addLinear(p + "mlp.gate_proj", model.inner, model.hidden);
    addLinear(p + "mlp.up_proj", model.inner, model.hidden);
    addLinear(p + "mlp.down_proj", model.hidden, model.inner);
  }
  addNorm("model.norm.weight");

  if (!options.sharded) {
    writeSafeTensors(folder / "model.safetensors", tensors);
    return model;
  }
  std::map<std::string, RawTensor> first, second;
  Json weightMap = Json::object();
  for (auto &[name, tensor] : tensors) {
    // The embedding and layer 0 go to the first shard, the later layer and the final norm to the
    // second, so a reader must follow the index across both files.
    const bool early = name.starts_with("model.embed") || name.starts_with("model.layers.0.");
    (early ? first : second)[name] = tensor;
    weightMap[name] = early ? "model-00001-of-00002.safetensors" : "model-00002-of-00002.safetensors";
  }
  writeSafeTensors(folder / "model-00001-of-00002.safetensors", first);
  writeSafeTensors(folder / "model-00002-of-00002.safetensors", second);
  writeFileAtomically(folder / "model.safetensors.index.json", Json{{"metadata", Json::object()}, {"weight_map", weightMap}}.dump());
  return model;
}

// Recomputes every position at each layer without a cache. `tokens` must not be empty, as the last
// position is read at the end, and each id must be a row of the embedding.
std::vector<double> referenceLogits(const TinyModel &m, const std::vector<std::int32_t> &tokens) {
  const auto &w = m.weights;
  // The column count is taken from the input's length, so the row-major weight must hold rows
  // times that many values.
  const auto matvec = [](const std::vector<float> &weight, const std::vector<double> &x, int rows) {
    const std::size_t cols = x.size();
    std::vector<double> y(static_cast<std::size_t>(rows), 0.0);
    for (int r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c)
        y[static_cast<std::size_t>(r)] += weight[static_cast<std::size_t>(r) * cols + c] * x[c];
    return y;
  };
  const auto norm = [](const std::vector<double> &x, const std::vector<float> &weight) {
    double squares = 0;
    for (const double v : x)
      squares += v * v;
    const double scale = 1.0 / std::sqrt(squares / static_cast<double>(x.size()) + 1e-5);
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      y[i] = x[i] * scale * weight[i];
    return y;
  };
  // Llama 3 scaling: long wavelengths slowed by the factor, a smooth blend between the two cut-offs.
  std::vector<double> frequencies;
  // With headDim 16, i = 0 has wavelength 6.28, below 8, and keeps frequency 1; i = 1 has about
  // 19.9 and is blended to about 0.096; i = 2 has 62.8, above 32, and drops from 0.1 to 0.0125.
  for (int i = 0; i < m.headDim / 2; ++i) {
    const double base = std::pow(10000.0, -2.0 * i / m.headDim);
    const double wavelength = 2 * std::numbers::pi / base;
    if (wavelength < 32.0 / 4.0)
      frequencies.push_back(base);
    else if (wavelength > 32.0 / 1.0)
      frequencies.push_back(base / 8.0);
    else {
      // Runs from 1 at wavelength 8 to 0 at 32, so the blend meets both neighbouring cases without
      // a jump.
      const double smooth = (32.0 / wavelength - 1.0) / (4.0 - 1.0);
      frequencies.push_back((1 - smooth) * base / 8.0 + smooth * base);
    }
  }
  // Rotates value i together with value i + half of the same head, not with its neighbour.
  // Position 0 has angle 0 and changes nothing.
  const auto rope = [&](std::vector<double> &v, int headsIn, int position) {
    const int half = m.headDim / 2;
    for (int h = 0; h < headsIn; ++h)
      for (int i = 0; i < half; ++i) {
        const double a = v[static_cast<std::size_t>(h * m.headDim + i)];
        const double b = v[static_cast<std::size_t>(h * m.headDim + i + half)];
        const double angle = position * frequencies[static_cast<std::size_t>(i)];
        v[static_cast<std::size_t>(h * m.headDim + i)] = a * std::cos(angle) - b * std::sin(angle);
        v[static_cast<std::size_t>(h * m.headDim + i + half)] = a * std::sin(angle) + b * std::cos(angle);
      }
  };
  const std::size_t n = tokens.size();
  std::vector<std::vector<double>> x(n);
  const auto &embedding = w.at("model.embed_tokens.weight");
  for (std::size_t t = 0; t < n; ++t)
    x[t].assign(embedding.begin() + tokens[t] * m.hidden, embedding.begin() + (tokens[t] + 1) * m.hidden);
  for (int l = 0; l < m.layers; ++l) {
    const std::string p = "model.layers." + std::to_string(l) + ".";
    std::vector<std::vector<double>> q(n), k(n), v(n);
    // Queries, keys and values of all positions are taken before the next loop updates x in place;
    // merging the loops would still need every earlier position's key and value.
    for (std::size_t t = 0; t < n; ++t) {
      const auto h = norm(x[t], w.at(p + "input_layernorm.weight"));
      q[t] = matvec(w.at(p + "self_attn.q_proj.weight"), h, m.heads * m.headDim);
      k[t] = matvec(w.at(p + "self_attn.k_proj.weight"), h, m.kvHeads * m.headDim);
      v[t] = matvec(w.at(p + "self_attn.v_proj.weight"), h, m.kvHeads * m.headDim);
      rope(q[t], m.heads, static_cast<int>(t));
      rope(k[t], m.kvHeads, static_cast<int>(t));
    }
    for (std::size_t t = 0; t < n; ++t) {
      std::vector<double> mixed(static_cast<std::size_t>(m.heads * m.headDim), 0.0);
      for (int h = 0; h < m.heads; ++h) {
        // Query heads share key heads in runs: with 4 and 2, heads 0 and 1 use key head 0, heads 2
        // and 3 use 1.
        const int kvh = h / (m.heads / m.kvHeads);
        std::vector<double> scores;
        // Stopping at t is the causal mask: no position sees a later one.
        for (std::size_t s = 0; s <= t; ++s) {
          double dot = 0;
          for (int i = 0; i < m.headDim; ++i)
            dot += q[t][static_cast<std::size_t>(h * m.headDim + i)] * k[s][static_cast<std::size_t>(kvh * m.headDim + i)];
          scores.push_back(dot / std::sqrt(static_cast<double>(m.headDim)));
        }
        // Subtracting the largest score keeps the exponentials at 1 or below; the common factor
        // cancels in the division by the total.
        const double top = *std::max_element(scores.begin(), scores.end());
        double total = 0;
        for (double &s : scores)
          total += (s = std::exp(s - top));
        for (std::size_t s = 0; s <= t; ++s)
          for (int i = 0; i < m.headDim; ++i)
            mixed[static_cast<std::size_t>(h * m.headDim + i)] += scores[s] / total * v[s][static_cast<std::size_t>(kvh * m.headDim + i)];
      }
      const auto o = matvec(w.at(p + "self_attn.o_proj.weight"), mixed, m.hidden);
      for (int i = 0; i < m.hidden; ++i)
        x[t][static_cast<std::size_t>(i)] += o[static_cast<std::size_t>(i)];
      // Normalises x after attention's output has been added, so this step must follow that
      // addition.
      const auto h = norm(x[t], w.at(p + "post_attention_layernorm.weight"));
      auto gate = matvec(w.at(p + "mlp.gate_proj.weight"), h, m.inner);
      const auto up = matvec(w.at(p + "mlp.up_proj.weight"), h, m.inner);
      // SiLU of the gate, g / (1 + e^-g), times the parallel projection.
      for (std::size_t i = 0; i < gate.size(); ++i)
        gate[i] = gate[i] / (1 + std::exp(-gate[i])) * up[i];
      const auto down = matvec(w.at(p + "mlp.down_proj.weight"), gate, m.hidden);
      for (int i = 0; i < m.hidden; ++i)
        x[t][static_cast<std::size_t>(i)] += down[static_cast<std::size_t>(i)];
    }
  }
  // The tied embedding serves as the output matrix, giving one logit per vocabulary row.
  return matvec(embedding, norm(x[n - 1], w.at("model.norm.weight")), m.vocab);
}

} // namespace lv::testing
