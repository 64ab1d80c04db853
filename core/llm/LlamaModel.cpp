// A Llama-architecture model on the CPU: weights from a model folder and its forward pass.
#include "core/llm/LlamaModel.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/ModelFileError.hpp"
#include "core/llm/PrefillAttention.hpp"

#include <cmath>
#include <stdexcept>

namespace lv {

namespace {

void rmsNorm(const float *x, const std::vector<float> &weight, double eps, float *out) {
  const std::size_t n = weight.size();
  double squares = 0;
  for (std::size_t i = 0; i < n; ++i)
    squares += static_cast<double>(x[i]) * x[i];
  const auto scale = static_cast<float>(1.0 / std::sqrt(squares / static_cast<double>(n) + eps));
  for (std::size_t i = 0; i < n; ++i)
    out[i] = x[i] * scale * weight[i];
}

std::string shapeText(const std::vector<std::int64_t> &shape) {
  std::string text;
  for (const std::int64_t d : shape)
    text += (text.empty() ? "" : "x") + std::to_string(d);
  return text;
}

} // namespace

std::unique_ptr<LlamaModel> LlamaModel::load(const std::filesystem::path &folder) {
  const auto configText = readFileIfExists(folder / "config.json", smallFileByteLimit());
  if (!configText)
    throw ModelFileError("The model folder has no config.json.", "config.json");
  Json json;
  try {
    json = Json::parse(*configText);
  } catch (const Json::exception &) {
    throw ModelFileError("The model's config.json is malformed.", "config.json");
  }
  LlamaConfig config = parseLlamaConfig(json);
  return std::make_unique<LlamaModel>(std::move(config), SafeTensors::openFolder(folder));
}

LlamaModel::LlamaModel(LlamaConfig config, SafeTensors weights)
    : config_(std::move(config)), weights_(std::move(weights)), pool_(std::make_unique<WorkerPool>()) {
  const std::int64_t hidden = config_.hiddenSize;
  const std::int64_t qDim = static_cast<std::int64_t>(config_.headCount) * config_.headDim;
  const std::int64_t kvDim = static_cast<std::int64_t>(config_.kvHeadCount) * config_.headDim;
  const std::int64_t inner = config_.intermediateSize;
  embedding_ = linearWeight("model.embed_tokens", config_.vocabSize, hidden);
  if (config_.tieWordEmbeddings || !weights_.contains("lm_head.weight"))
    head_ = linearWeight("model.embed_tokens", config_.vocabSize, hidden);
  else
    head_ = linearWeight("lm_head", config_.vocabSize, hidden);
  finalNorm_ = normWeight("model.norm.weight");
  for (int i = 0; i < config_.layerCount; ++i) {
    const std::string p = "model.layers." + std::to_string(i) + ".";
    Layer layer;
    layer.attentionNorm = normWeight(p + "input_layernorm.weight");
    layer.mlpNorm = normWeight(p + "post_attention_layernorm.weight");
    layer.query = linearWeight(p + "self_attn.q_proj", qDim, hidden);
    layer.key = linearWeight(p + "self_attn.k_proj", kvDim, hidden);
    layer.value = linearWeight(p + "self_attn.v_proj", kvDim, hidden);
    layer.output = linearWeight(p + "self_attn.o_proj", hidden, qDim);
    layer.gate = linearWeight(p + "mlp.gate_proj", inner, hidden);
    layer.up = linearWeight(p + "mlp.up_proj", inner, hidden);
    layer.down = linearWeight(p + "mlp.down_proj", hidden, inner);
    layers_.push_back(std::move(layer));
  }
  inverseFrequencies_ = ropeInverseFrequencies(config_);
}

LinearWeight LlamaModel::linearWeight(const std::string &prefix, std::int64_t rows, std::int64_t cols) const {
  const TensorView &tensor = weights_.tensor(prefix + ".weight");
  const auto mismatch = [&](const std::string &name) {
    return ModelFileError("The weight " + name + " does not match the model configuration (shape " + shapeText(tensor.shape) + ").");
  };
  LinearWeight weight;
  weight.rows = rows;
  weight.cols = cols;
  if (tensor.type != TensorType::uint32) {
    if (tensor.shape != std::vector<std::int64_t>{rows, cols})
      throw mismatch(prefix + ".weight");
    weight.dense.resize(static_cast<std::size_t>(rows * cols));
    for (std::int64_t i = 0; i < rows * cols; ++i)
      weight.dense[static_cast<std::size_t>(i)] = tensorElement(tensor, i);
    return weight;
  }
  if (!config_.quantization)
    throw ModelFileError("The weight " + prefix + ".weight is quantized but config.json has no quantization.");
  const QuantizationConfig &q = *config_.quantization;
  if (cols % q.groupSize != 0 || tensor.shape != std::vector<std::int64_t>{rows, cols * q.bits / 32})
    throw mismatch(prefix + ".weight");
  const TensorView &scales = weights_.tensor(prefix + ".scales");
  const TensorView &biases = weights_.tensor(prefix + ".biases");
  const std::vector<std::int64_t> groupShape{rows, cols / q.groupSize};
  for (const TensorView *part : {&scales, &biases}) {
    if (part->shape != groupShape || (part->type != TensorType::float16 && part->type != TensorType::bfloat16) ||
        part->type != scales.type)
      throw mismatch(prefix + (part == &scales ? ".scales" : ".biases"));
  }
  weight.quantized = QuantizedMatrix{reinterpret_cast<const std::uint32_t *>(tensor.data),
                                     reinterpret_cast<const std::uint16_t *>(scales.data),
                                     reinterpret_cast<const std::uint16_t *>(biases.data),
                                     scales.type == TensorType::bfloat16,
                                     rows,
                                     cols,
                                     q.bits,
                                     q.groupSize};
  return weight;
}

std::vector<float> LlamaModel::normWeight(const std::string &name) const {
  const TensorView &tensor = weights_.tensor(name);
  if (tensor.shape != std::vector<std::int64_t>{config_.hiddenSize} || tensor.type == TensorType::uint32)
    throw ModelFileError("The weight " + name + " does not match the model configuration (shape " + shapeText(tensor.shape) + ").");
  std::vector<float> values(static_cast<std::size_t>(config_.hiddenSize));
  for (std::int64_t i = 0; i < config_.hiddenSize; ++i)
    values[static_cast<std::size_t>(i)] = tensorElement(tensor, i);
  return values;
}

KeyValueCache LlamaModel::makeCache(std::int64_t positions) const {
  KeyValueCache cache;
  cache.keys.resize(layers_.size());
  cache.values.resize(layers_.size());
  if (positions > 0)
    growCache(cache, positions);
  return cache;
}

void LlamaModel::growCache(KeyValueCache &cache, std::int64_t positions) const {
  const std::int64_t headDim = config_.headDim;
  const std::int64_t kvHeads = config_.kvHeadCount;
  const auto size = static_cast<std::size_t>(kvHeads * positions * headDim);
  const auto move = [&](std::unique_ptr<float[]> &buffer) {
    std::unique_ptr<float[]> grown(new float[size]);
    for (std::int64_t h = 0; h < kvHeads && cache.length > 0; ++h)
      std::copy_n(buffer.get() + h * cache.capacity * headDim, cache.length * headDim, grown.get() + h * positions * headDim);
    buffer = std::move(grown);
  };
  for (std::size_t l = 0; l < cache.keys.size(); ++l) {
    move(cache.keys[l]);
    move(cache.values[l]);
  }
  cache.capacity = positions;
}

void LlamaModel::attention(const Layer &layer, std::size_t layerIndex, std::int64_t count, KeyValueCache &cache, TokenRole role,
                           Inputs inputs) const {
  Workspace &w = work_;
  const std::int64_t headDim = config_.headDim;
  const std::int64_t heads = config_.headCount;
  const std::int64_t kvHeads = config_.kvHeadCount;
  const std::int64_t qDim = heads * headDim;
  const std::int64_t kvDim = kvHeads * headDim;
  const LinearTarget projections[] = {{&layer.query, w.query.data()}, {&layer.key, w.key.data()}, {&layer.value, w.value.data()}};
  linear(projections, w.normed.data(), count, *pool_, inputs);
  const std::int64_t start = cache.length;
  if (start + count > cache.capacity) {
    // Grows by half again and in whole steps, so the cache moves a few times per completion at most.
    constexpr std::int64_t kCacheStep = 128;
    const std::int64_t wanted = std::max(start + count, cache.capacity + cache.capacity / 2);
    growCache(cache, (wanted + kCacheStep - 1) / kCacheStep * kCacheStep);
  }
  float *const keys = cache.keys[layerIndex].get();
  float *const values = cache.values[layerIndex].get();
  const std::int64_t capacity = cache.capacity;
  const std::int64_t half = headDim / 2;
  // Rotates one head of `headDim` values from `from` into `to` (the same place for the queries).
  const auto rotate = [&](const float *from, float *to, std::int64_t token) {
    const float *cosines = w.cosines.data() + token * half;
    const float *sines = w.sines.data() + token * half;
    for (std::int64_t i = 0; i < half; ++i) {
      const float a = from[i];
      const float b = from[i + half];
      to[i] = a * cosines[i] - b * sines[i];
      to[i + half] = a * sines[i] + b * cosines[i];
    }
  };
  // Each token's keys and values go straight to their cache rows; a long prompt spreads this, and
  // the first touch of the cache's fresh pages, over the pool.
  const auto place = [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t) {
      for (std::int64_t h = 0; h < heads; ++h) {
        float *head = w.query.data() + t * qDim + h * headDim;
        rotate(head, head, t);
      }
      for (std::int64_t h = 0; h < kvHeads; ++h) {
        const std::int64_t row = (h * capacity + start + t) * headDim;
        rotate(w.key.data() + t * kvDim + h * headDim, keys + row, t);
        std::copy_n(w.value.data() + t * kvDim + h * headDim, headDim, values + row);
      }
    }
  };
  if (count == 1)
    place(0, 1);
  else
    pool_->run(count, place);
  const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(headDim)));
  // Prompt positions go through the block attention whatever their count, so a prompt cut anywhere
  // gives every position the same bits.
  if (role == TokenRole::prompt) {
    attendPrompt({w.query.data(), keys, values, w.mixed.data(), capacity, start, count, heads, kvHeads, headDim, scale}, *pool_);
  } else {
    const std::int64_t group = heads / kvHeads;
    // One item per token and key-value head: the query heads that share a head read its keys and
    // values while they are in this core's cache.
    pool_->run(count * kvHeads, 1, [&](std::int64_t begin, std::int64_t end) {
      thread_local std::vector<float> scores;
      for (std::int64_t item = begin; item < end; ++item) {
        const std::int64_t t = item / kvHeads;
        const std::int64_t kvHead = item % kvHeads;
        const std::int64_t offset = kvHead * capacity * headDim;
        const std::int64_t visible = start + t + 1;
        if (scores.size() < static_cast<std::size_t>(visible))
          scores.resize(static_cast<std::size_t>(visible));
        for (std::int64_t h = kvHead * group; h < (kvHead + 1) * group; ++h)
          attendHead(w.query.data() + t * qDim + h * headDim, keys + offset, values + offset, headDim, visible, headDim, scale,
                     scores.data(), w.mixed.data() + t * qDim + h * headDim);
      }
    });
  }
  linear(layer.output, w.mixed.data(), count, w.branch.data(), *pool_, inputs);
}

std::vector<float> LlamaModel::forward(std::span<const std::int32_t> tokens, KeyValueCache &cache, TokenRole role) const {
  std::vector<float> logits;
  forward(tokens, cache, logits, role);
  return logits;
}

void LlamaModel::forward(std::span<const std::int32_t> tokens, KeyValueCache &cache, std::vector<float> &logits,
                         TokenRole role) const {
  const auto count = static_cast<std::int64_t>(tokens.size());
  const std::int64_t hidden = config_.hiddenSize;
  const std::int64_t inner = config_.intermediateSize;
  const std::int64_t qDim = static_cast<std::int64_t>(config_.headCount) * config_.headDim;
  const std::int64_t kvDim = static_cast<std::int64_t>(config_.kvHeadCount) * config_.headDim;
  const std::int64_t half = config_.headDim / 2;
  if (count == 0)
    throw std::invalid_argument("forward needs at least one token");
  for (const std::int32_t id : tokens)
    if (id < 0 || id >= config_.vocabSize)
      throw std::out_of_range("token id outside the vocabulary");
  const std::lock_guard lock(forwardMutex_);
  Workspace &w = work_;
  const auto size = [&](std::vector<float> &buffer, std::int64_t perToken) {
    if (buffer.size() < static_cast<std::size_t>(count * perToken))
      buffer.resize(static_cast<std::size_t>(count * perToken));
  };
  size(w.x, hidden);
  size(w.normed, hidden);
  size(w.branch, hidden);
  size(w.query, qDim);
  size(w.key, kvDim);
  size(w.value, kvDim);
  size(w.mixed, qDim);
  size(w.inner, inner);
  size(w.cosines, half);
  size(w.sines, half);
  // Steps of one token each: spread over the pool for a prompt, in line for a decoded token.
  const auto eachToken = [&](auto &&body) {
    if (count == 1)
      body(std::int64_t{0}, std::int64_t{1});
    else
      pool_->run(count, body);
  };
  float *x = w.x.data();
  float *normed = w.normed.data();
  float *branch = w.branch.data();
  // The rotation of each position is the same in every layer.
  eachToken([&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t) {
      for (std::int64_t i = 0; i < half; ++i) {
        const double angle = static_cast<double>(cache.length + t) * inverseFrequencies_[static_cast<std::size_t>(i)];
        w.cosines[static_cast<std::size_t>(t * half + i)] = static_cast<float>(std::cos(angle));
        w.sines[static_cast<std::size_t>(t * half + i)] = static_cast<float>(std::sin(angle));
      }
      dequantizeRow(embedding_, tokens[static_cast<std::size_t>(t)], x + t * hidden);
    }
  });
  // Adds the branch into the residual stream (when `add`), then writes each token's norm.
  const auto addAndNorm = [&](bool add, const std::vector<float> &weight) {
    eachToken([&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t t = begin; t < end; ++t) {
        float *row = x + t * hidden;
        if (add)
          for (std::int64_t i = 0; i < hidden; ++i)
            row[i] += branch[t * hidden + i];
        rmsNorm(row, weight, config_.rmsNormEps, normed + t * hidden);
      }
    });
  };
  const Inputs inputs = role == TokenRole::prompt ? promptInputs_ : decodeInputs_;
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const Layer &layer = layers_[l];
    addAndNorm(l > 0, layer.attentionNorm);
    attention(layer, l, count, cache, role, inputs);
    addAndNorm(true, layer.mlpNorm);
    gatedLinear(layer.gate, layer.up, normed, count, w.inner.data(), *pool_, inputs);
    linear(layer.down, w.inner.data(), count, branch, *pool_, inputs);
  }
  // Only the last token's stream reaches the logits.
  float *last = x + (count - 1) * hidden;
  for (std::int64_t i = 0; i < hidden; ++i)
    last[i] += branch[(count - 1) * hidden + i];
  cache.length += count;
  rmsNorm(last, finalNorm_, config_.rmsNormEps, normed);
  logits.resize(static_cast<std::size_t>(config_.vocabSize));
  // A prompt's last logits are read exactly; a generated token's take the decoding reading.
  linear(head_, normed, 1, logits.data(), *pool_, role == TokenRole::generated ? decodeInputs_ : Inputs::exact);
}

} // namespace lv
