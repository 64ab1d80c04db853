// A Llama-architecture model on the CPU: weights from a model folder and its forward pass.
#include "core/llm/LlamaModel.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/ModelFileError.hpp"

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
  const auto configText = readFileIfExists(folder / "config.json");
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

KeyValueCache LlamaModel::makeCache() const {
  KeyValueCache cache;
  cache.keys.resize(layers_.size());
  cache.values.resize(layers_.size());
  return cache;
}

void LlamaModel::attention(const Layer &layer, std::size_t layerIndex, const float *normed, std::int64_t count,
                           KeyValueCache &cache, float *out) const {
  const std::int64_t headDim = config_.headDim;
  const std::int64_t heads = config_.headCount;
  const std::int64_t kvHeads = config_.kvHeadCount;
  const std::int64_t qDim = heads * headDim;
  const std::int64_t kvDim = kvHeads * headDim;
  std::vector<float> q(static_cast<std::size_t>(count * qDim));
  std::vector<float> k(static_cast<std::size_t>(count * kvDim));
  std::vector<float> v(static_cast<std::size_t>(count * kvDim));
  linear(layer.query, normed, count, q.data(), *pool_);
  linear(layer.key, normed, count, k.data(), *pool_);
  linear(layer.value, normed, count, v.data(), *pool_);
  const std::int64_t half = headDim / 2;
  const auto rotate = [&](float *vector, std::int64_t headsIn, std::int64_t position) {
    for (std::int64_t h = 0; h < headsIn; ++h) {
      float *head = vector + h * headDim;
      for (std::int64_t i = 0; i < half; ++i) {
        const double angle = static_cast<double>(position) * inverseFrequencies_[static_cast<std::size_t>(i)];
        const auto c = static_cast<float>(std::cos(angle));
        const auto s = static_cast<float>(std::sin(angle));
        const float a = head[i];
        const float b = head[i + half];
        head[i] = a * c - b * s;
        head[i + half] = a * s + b * c;
      }
    }
  };
  std::vector<float> &keys = cache.keys[layerIndex];
  std::vector<float> &values = cache.values[layerIndex];
  const std::int64_t start = cache.length;
  for (std::int64_t t = 0; t < count; ++t) {
    rotate(q.data() + t * qDim, heads, start + t);
    rotate(k.data() + t * kvDim, kvHeads, start + t);
  }
  keys.insert(keys.end(), k.begin(), k.end());
  values.insert(values.end(), v.begin(), v.end());
  const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(headDim)));
  const std::int64_t group = heads / kvHeads;
  std::vector<float> mixed(static_cast<std::size_t>(count * qDim), 0.0f);
  pool_->run(count * heads, [&](std::int64_t begin, std::int64_t end) {
    std::vector<float> scores;
    for (std::int64_t item = begin; item < end; ++item) {
      const std::int64_t t = item / heads;
      const std::int64_t h = item % heads;
      const std::int64_t kvHead = h / group;
      const std::int64_t visible = start + t + 1;
      const float *query = q.data() + t * qDim + h * headDim;
      scores.assign(static_cast<std::size_t>(visible), 0.0f);
      float highest = -INFINITY;
      for (std::int64_t p = 0; p < visible; ++p) {
        const float *key = keys.data() + p * kvDim + kvHead * headDim;
        float dot = 0;
        for (std::int64_t i = 0; i < headDim; ++i)
          dot += query[i] * key[i];
        scores[static_cast<std::size_t>(p)] = dot * scale;
        highest = std::max(highest, dot * scale);
      }
      float total = 0;
      for (float &score : scores) {
        score = std::exp(score - highest);
        total += score;
      }
      float *target = mixed.data() + t * qDim + h * headDim;
      for (std::int64_t p = 0; p < visible; ++p) {
        const float weight = scores[static_cast<std::size_t>(p)] / total;
        const float *value = values.data() + p * kvDim + kvHead * headDim;
        for (std::int64_t i = 0; i < headDim; ++i)
          target[i] += weight * value[i];
      }
    }
  });
  linear(layer.output, mixed.data(), count, out, *pool_);
}

std::vector<float> LlamaModel::forward(std::span<const std::int32_t> tokens, KeyValueCache &cache) const {
  const auto count = static_cast<std::int64_t>(tokens.size());
  const std::int64_t hidden = config_.hiddenSize;
  const std::int64_t inner = config_.intermediateSize;
  if (count == 0)
    throw std::invalid_argument("forward needs at least one token");
  std::vector<float> x(static_cast<std::size_t>(count * hidden));
  for (std::int64_t t = 0; t < count; ++t) {
    const std::int32_t id = tokens[static_cast<std::size_t>(t)];
    if (id < 0 || id >= config_.vocabSize)
      throw std::out_of_range("token id outside the vocabulary");
    dequantizeRow(embedding_, id, x.data() + t * hidden);
  }
  std::vector<float> normed(x.size());
  std::vector<float> branch(x.size());
  std::vector<float> gate(static_cast<std::size_t>(count * inner));
  std::vector<float> up(gate.size());
  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const Layer &layer = layers_[l];
    for (std::int64_t t = 0; t < count; ++t)
      rmsNorm(x.data() + t * hidden, layer.attentionNorm, config_.rmsNormEps, normed.data() + t * hidden);
    attention(layer, l, normed.data(), count, cache, branch.data());
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] += branch[i];
    for (std::int64_t t = 0; t < count; ++t)
      rmsNorm(x.data() + t * hidden, layer.mlpNorm, config_.rmsNormEps, normed.data() + t * hidden);
    linear(layer.gate, normed.data(), count, gate.data(), *pool_);
    linear(layer.up, normed.data(), count, up.data(), *pool_);
    for (std::size_t i = 0; i < gate.size(); ++i)
      gate[i] = gate[i] / (1.0f + std::exp(-gate[i])) * up[i];
    linear(layer.down, gate.data(), count, branch.data(), *pool_);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] += branch[i];
  }
  cache.length += count;
  std::vector<float> last(static_cast<std::size_t>(hidden));
  rmsNorm(x.data() + (count - 1) * hidden, finalNorm_, config_.rmsNormEps, last.data());
  std::vector<float> logits(static_cast<std::size_t>(config_.vocabSize));
  linear(head_, last.data(), 1, logits.data(), *pool_);
  return logits;
}

} // namespace lv
