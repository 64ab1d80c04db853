// The CPU model: forward pass against a plain reference, weight formats, generation and bad folders.
#include "core/llm/LlamaModel.hpp"

#include "TinyModel.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/llm/Generator.hpp"
#include "core/llm/ModelFileError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <unistd.h>

namespace lv {
namespace {

using testing::TinyModelOptions;

// Removes this run's scratch folders when the test program ends.
const struct ScratchCleanup {
  ~ScratchCleanup() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("lv-llm-" + std::to_string(::getpid())), ignored);
  }
} scratchCleanup;

std::filesystem::path scratchFolder(const std::string &name) {
  const auto folder = std::filesystem::temp_directory_path() / ("lv-llm-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(folder);
  return folder;
}

const std::vector<std::int32_t> kPrompt{5, 17, 299, 42, 42, 0, 123, 7, 250, 64, 3};

void expectNear(const std::vector<float> &actual, const std::vector<double> &expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  double worst = 0;
  for (std::size_t i = 0; i < actual.size(); ++i)
    worst = std::max(worst, std::fabs(actual[i] - expected[i]));
  EXPECT_LT(worst, tolerance);
}

TEST(LlamaModelTest, ForwardMatchesTheReferenceForEveryWeightFormat) {
  struct Case {
    const char *description;
    TinyModelOptions options;
    KernelPath path;
  };
  constexpr KernelPath widest = KernelPath::widest;
  const Case cases[] = {
      {"float32 weights", {}, widest},
      {"bfloat16 weights", {.bfloat16 = true}, widest},
      {"4-bit groups of 64, widest kernels", {.bits = 4, .groupSize = 64}, widest},
      {"4-bit groups of 64, AVX2 kernels", {.bits = 4, .groupSize = 64}, KernelPath::avx2},
      {"4-bit groups of 64, portable kernels", {.bits = 4, .groupSize = 64}, KernelPath::portable},
      {"4-bit groups of 32", {.bits = 4, .groupSize = 32}, widest},
      {"8-bit groups of 32", {.bits = 8, .groupSize = 32}, widest},
      {"8-bit groups of 32, AVX2 kernels", {.bits = 8, .groupSize = 32}, KernelPath::avx2},
      {"2-bit groups of 64", {.bits = 2, .groupSize = 64}, widest},
      {"sharded 4-bit", {.bits = 4, .groupSize = 64, .sharded = true}, widest},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    limitKernelPath(c.path);
    const auto folder = scratchFolder("forward");
    const testing::TinyModel tiny = testing::writeTinyModel(folder, c.options);
    const auto model = LlamaModel::load(folder);
    // The exact reading; a prompt read with rounded inputs has its own test below.
    model->setPromptInputs(Inputs::exact);
    model->setDecodeInputs(Inputs::exact);
    KeyValueCache whole = model->makeCache();
    expectNear(model->forward(kPrompt, whole), testing::referenceLogits(tiny, kPrompt), 1e-4);
    EXPECT_EQ(whole.length, static_cast<std::int64_t>(kPrompt.size()));
    // The same prompt in chunks through the cache, then one decoded token.
    KeyValueCache chunked = model->makeCache();
    model->forward(std::span(kPrompt).first(4), chunked);
    model->forward(std::span(kPrompt).subspan(4), chunked);
    const std::int32_t next = 99;
    std::vector<std::int32_t> longer = kPrompt;
    longer.push_back(next);
    expectNear(model->forward(std::span(&next, 1), chunked, TokenRole::generated), testing::referenceLogits(tiny, longer), 1e-4);
    // A cache with room for three positions moves what it holds as it grows.
    KeyValueCache small = model->makeCache(3);
    model->forward(std::span(kPrompt).first(2), small);
    expectNear(model->forward(std::span(kPrompt).subspan(2), small), testing::referenceLogits(tiny, kPrompt), 1e-4);
    EXPECT_GE(small.capacity, small.length);
  }
  limitKernelPath(widest);
}

// A prompt read with rounded inputs gives the next-token log-probabilities of the exact reading to
// within kPromptTolerance of their spread (highest minus lowest), the same greedy token, and the same
// greedy continuation decoded from the cache it wrote. The float path's bound against the reference
// on identical weights (6e-5 of the spread) is out of reach for any 8-bit reading: rounding every
// input to 8 bits per block of 32 values moves each product by about 0.4 % of its size (the kernels
// are exact for the rounded inputs: KernelsTest), and this model's two layers of seven products carry
// that to 0.9 to 1.7 % of the spread (1.1 to 1.7 % with blocks of 64), so the bound here is
// about twice what rounding gives. A wrong
// kernel lands far outside it: taking each group's scale from its neighbour moves the
// log-probabilities by 10 to 17 % of the spread, dropping the biases' term by about 70 %.
TEST(LlamaModelTest, PromptWithRoundedInputsKeepsTheLogits) {
  constexpr double kPromptTolerance = 0.03;
  struct Case {
    const char *description;
    std::size_t tokens;
    KernelPath path;
  };
  const Case cases[] = {
      {"two tokens", 2, KernelPath::widest},
      {"a prompt of 37", 37, KernelPath::widest},
      {"a prompt of 200", 200, KernelPath::widest},
      {"a prompt of 37, AVX2 kernels", 37, KernelPath::avx2},
  };
  const auto folder = scratchFolder("rounded");
  // Weights scaled as the small model's are for its width (0.25 at 64 values), so each layer keeps
  // the size of what passes through it, as trained models do.
  testing::writeTinyModel(folder, {.bits = 4, .groupSize = 64, .hidden = 512, .inner = 1024, .weightRange = 0.25f * std::sqrt(64.0f / 512.0f)});
  const auto model = LlamaModel::load(folder);
  const auto logProbabilities = [](const std::vector<float> &logits) {
    double highest = -INFINITY;
    for (const float v : logits)
      highest = std::max(highest, static_cast<double>(v));
    double total = 0;
    for (const float v : logits)
      total += std::exp(v - highest);
    std::vector<double> out;
    for (const float v : logits)
      out.push_back(v - highest - std::log(total));
    return out;
  };
  std::mt19937 random(23);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    limitKernelPath(c.path);
    std::vector<std::int32_t> prompt;
    for (std::size_t i = 0; i < c.tokens; ++i)
      prompt.push_back(static_cast<std::int32_t>(random() % 300));
    model->setPromptInputs(Inputs::exact);
    KeyValueCache exactCache = model->makeCache();
    const std::vector<double> exact = logProbabilities(model->forward(prompt, exactCache));
    model->setPromptInputs(Inputs::rounded);
    KeyValueCache roundedCache = model->makeCache();
    const std::vector<double> rounded = logProbabilities(model->forward(prompt, roundedCache));
    const auto [low, high] = std::minmax_element(exact.begin(), exact.end());
    double worst = 0;
    for (std::size_t i = 0; i < exact.size(); ++i)
      worst = std::max(worst, std::fabs(rounded[i] - exact[i]));
    EXPECT_LE(worst, kPromptTolerance * (*high - *low)) << "worst " << worst << " of a spread of " << *high - *low;
    EXPECT_GT(worst, 0.0) << "the rounded reading took the exact path";
    EXPECT_EQ(std::max_element(rounded.begin(), rounded.end()) - rounded.begin(),
              std::max_element(exact.begin(), exact.end()) - exact.begin());
    // Eight greedy tokens decoded exactly from either cache.
    model->setDecodeInputs(Inputs::exact);
    const auto continuation = [&](KeyValueCache &cache, const std::vector<double> &first) {
      std::vector<std::int32_t> tokens{static_cast<std::int32_t>(std::max_element(first.begin(), first.end()) - first.begin())};
      for (int i = 0; i < 8; ++i) {
        const std::vector<float> logits = model->forward(std::span(&tokens.back(), 1), cache, TokenRole::generated);
        tokens.push_back(static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin()));
      }
      return tokens;
    };
    EXPECT_EQ(continuation(roundedCache, rounded), continuation(exactCache, exact));
    // A token decoded with rounded inputs keeps the exact decoding's logits to the same bound.
    const std::int32_t next = static_cast<std::int32_t>(std::max_element(exact.begin(), exact.end()) - exact.begin());
    std::vector<double> decoded[2];
    for (const Inputs inputs : {Inputs::exact, Inputs::roundedToken}) {
      model->setPromptInputs(Inputs::exact);
      model->setDecodeInputs(inputs);
      KeyValueCache cache = model->makeCache();
      model->forward(prompt, cache);
      decoded[inputs == Inputs::exact ? 0 : 1] = logProbabilities(model->forward(std::span(&next, 1), cache, TokenRole::generated));
    }
    const auto [decodedLow, decodedHigh] = std::minmax_element(decoded[0].begin(), decoded[0].end());
    double decodedWorst = 0;
    for (std::size_t i = 0; i < decoded[0].size(); ++i)
      decodedWorst = std::max(decodedWorst, std::fabs(decoded[1][i] - decoded[0][i]));
    EXPECT_LE(decodedWorst, kPromptTolerance * (*decodedHigh - *decodedLow)) << "decoded: worst " << decodedWorst;
    EXPECT_GT(decodedWorst, 0.0) << "the rounded decoding took the exact path";
    EXPECT_EQ(std::max_element(decoded[1].begin(), decoded[1].end()) - decoded[1].begin(),
              std::max_element(decoded[0].begin(), decoded[0].end()) - decoded[0].begin());
    model->setDecodeInputs(Inputs::roundedToken);
  }
  limitKernelPath(KernelPath::widest);
}

// Every position of a prompt is read the same whatever call it arrives in: the prompt whole, in the
// generator's chunks of 512, or cut so that one-token pieces occur (one of them the 513th token)
// leaves the same cache and the same logits to the bit, and the same greedy continuation.
TEST(LlamaModelTest, APromptIsReadTheSameHoweverItIsCut) {
  const auto folder = scratchFolder("cut");
  // Rows of 256: wide enough for every integer kernel.
  testing::writeTinyModel(folder, {.bits = 4, .groupSize = 64, .hidden = 256, .inner = 512, .weightRange = 0.25f * std::sqrt(64.0f / 256.0f)});
  const auto model = LlamaModel::load(folder);
  std::mt19937 random(5);
  std::vector<std::int32_t> prompt;
  for (int i = 0; i < 513; ++i)
    prompt.push_back(static_cast<std::int32_t>(random() % 300));
  struct Cutting {
    const char *description;
    std::vector<std::size_t> pieces;  // lengths; the last piece takes the rest
  };
  const Cutting cuttings[] = {
      {"whole", {}},
      {"in chunks of 512", {512}},
      {"one token, then odd pieces", {1, 6, 57, 1, 1, 200}},
      {"short pieces at the end", {300, 211, 1}},
  };
  for (const KernelPath path : {KernelPath::widest, KernelPath::avx2, KernelPath::portable}) {
    SCOPED_TRACE(kernelPathName(path));
    limitKernelPath(path);
    // The logits after the prompt, and the cache's keys and values of every prompt position.
    const auto read = [&](const std::vector<std::size_t> &pieces, std::vector<float> &cached) {
      KeyValueCache cache = model->makeCache();
      std::vector<float> logits;
      std::size_t at = 0;
      for (const std::size_t piece : pieces) {
        model->forward(std::span(prompt).subspan(at, piece), cache, logits);
        at += piece;
      }
      model->forward(std::span(prompt).subspan(at), cache, logits);
      const std::int64_t width = cache.length * model->config().headDim;
      cached.clear();
      for (std::size_t l = 0; l < cache.keys.size(); ++l)
        for (std::int64_t h = 0; h < model->config().kvHeadCount; ++h) {
          const std::int64_t offset = h * cache.capacity * model->config().headDim;
          cached.insert(cached.end(), cache.keys[l].get() + offset, cache.keys[l].get() + offset + width);
          cached.insert(cached.end(), cache.values[l].get() + offset, cache.values[l].get() + offset + width);
        }
      return logits;
    };
    std::vector<float> wholeCache;
    const std::vector<float> whole = read({}, wholeCache);
    for (const Cutting &c : cuttings) {
      SCOPED_TRACE(c.description);
      std::vector<float> cached;
      const std::vector<float> logits = read(c.pieces, cached);
      ASSERT_EQ(cached.size(), wholeCache.size());
      EXPECT_EQ(std::memcmp(cached.data(), wholeCache.data(), cached.size() * sizeof(float)), 0) << "the cache differs";
      ASSERT_EQ(logits.size(), whole.size());
      EXPECT_EQ(std::memcmp(logits.data(), whole.data(), logits.size() * sizeof(float)), 0) << "the logits differ";
    }
    // The generator's greedy tokens with the prompt read in its steps of 512 and whole.
    std::vector<std::vector<std::int32_t>> continuations;
    for (const int step : {512, 1000}) {
      std::vector<std::int32_t> tokens;
      generateTokens(*model, prompt, {.maxTokens = 8, .temperature = 0, .prefillStepSize = step}, {}, false, nullptr,
                     [&](std::int32_t t) { tokens.push_back(t); });
      continuations.push_back(tokens);
    }
    EXPECT_EQ(continuations[1], continuations[0]);
  }
  limitKernelPath(KernelPath::widest);
}

// A safetensors file with the header text exactly as given and no tensor bytes.
void writeRawSafeTensors(const std::filesystem::path &path, const std::string &header) {
  const std::uint64_t length = header.size();
  writeFileAtomically(path, std::string(reinterpret_cast<const char *>(&length), 8) + header);
}

TEST(LlamaModelTest, BadFoldersFailWithClearErrors) {
  struct Case {
    const char *description;
    std::function<void(const std::filesystem::path &)> damage;
    const char *message;
  };
  const auto editConfig = [](const std::function<void(Json &)> &edit) {
    return [edit](const std::filesystem::path &folder) {
      Json config = Json::parse(readFile(folder / "config.json"));
      edit(config);
      writeFileAtomically(folder / "config.json", config.dump());
    };
  };
  const Case cases[] = {
      {"another architecture", editConfig([](Json &c) { c["model_type"] = "mistral"; }), "Unsupported model architecture: mistral."},
      {"missing size", editConfig([](Json &c) { c.erase("hidden_size"); }), "The model's config.json is malformed."},
      {"heads not dividing", editConfig([](Json &c) { c["num_key_value_heads"] = 3; }), "The model's config.json is malformed."},
      {"unsupported bits", editConfig([](Json &c) { c["quantization"]["bits"] = 3; }), "Unsupported quantization: 3 bits."},
      {"sizes that do not match the weights", editConfig([](Json &c) { c["intermediate_size"] = 96; }),
       "The weight model.layers.0.mlp.gate_proj.weight does not match the model configuration (shape 128x8)."},
      {"no config", [](const auto &f) { std::filesystem::remove(f / "config.json"); }, "The model folder has no config.json."},
      {"no weights", [](const auto &f) { std::filesystem::remove(f / "model.safetensors"); }, "The model folder has no model.safetensors."},
      {"truncated weights", [](const auto &f) {
         const std::string bytes = readFile(f / "model.safetensors");
         writeFileAtomically(f / "model.safetensors", bytes.substr(0, bytes.size() - 10));
       }, "The model file model.safetensors is not a valid safetensors file."},
      {"header longer than the file", [](const auto &f) {
         std::string bytes = readFile(f / "model.safetensors");
         bytes[7] = '\x7f';
         writeFileAtomically(f / "model.safetensors", bytes);
       }, "The model file model.safetensors is not a valid safetensors file."},
      {"a shape whose element count wraps to zero", [](const auto &f) {
         writeRawSafeTensors(f / "model.safetensors",
                             R"({"model.norm.weight":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,0]}})");
       }, "The model file model.safetensors gives the weight model.norm.weight a shape too large to hold."},
      {"a dimension of 2^63", [](const auto &f) {
         writeRawSafeTensors(f / "model.safetensors",
                             R"({"model.norm.weight":{"dtype":"F16","shape":[9223372036854775808],"data_offsets":[0,0]}})");
       }, "The model file model.safetensors gives the weight model.norm.weight a shape too large to hold."},
      {"missing weight", [](const auto &f) {
         testing::writeSafeTensors(f / "model.safetensors", {{"model.norm.weight", {"F32", {64}, std::string(256, '\0')}}});
       }, "The model files have no weight model.embed_tokens.weight."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const auto folder = scratchFolder("bad");
    testing::writeTinyModel(folder, {.bits = 4, .groupSize = 64});
    c.damage(folder);
    try {
      LlamaModel::load(folder);
      ADD_FAILURE() << "loaded";
    } catch (const ModelFileError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(LlamaModelTest, ShardIndexCannotReachOutsideTheFolder) {
  const auto folder = scratchFolder("escape");
  testing::writeTinyModel(folder, {.sharded = true});
  writeFileAtomically(folder / "model.safetensors.index.json", R"({"weight_map": {"a": "../model.safetensors"}})");
  EXPECT_THROW(LlamaModel::load(folder), ModelFileError);
}

// The weights are the program's own once loaded: a model file cut short or rewritten on disk (a download
// resumed over it, a disk that fills) neither changes a loaded model's answers nor stops the program.
TEST(LlamaModelTest, ALoadedModelKeepsItsWeightsWhenItsFileChangesOnDisk) {
  const auto folder = scratchFolder("changed");
  const testing::TinyModel tiny = testing::writeTinyModel(folder, {.bits = 4, .groupSize = 64});
  const auto model = LlamaModel::load(folder);
  model->setPromptInputs(Inputs::exact);
  std::filesystem::resize_file(folder / "model.safetensors", 0);
  KeyValueCache cache = model->makeCache();
  expectNear(model->forward(kPrompt, cache), testing::referenceLogits(tiny, kPrompt), 1e-4);
}

// Greedy decoding computed with the reference alone.
std::vector<std::int32_t> referenceGreedy(const testing::TinyModel &tiny, std::vector<std::int32_t> tokens, int count) {
  std::vector<std::int32_t> out;
  for (int i = 0; i < count; ++i) {
    const auto logits = testing::referenceLogits(tiny, tokens);
    const auto best = static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    out.push_back(best);
    tokens.push_back(best);
  }
  return out;
}

// The prompt's progress is reported from 0, after every chunk, before the first generated token,
// and reading it in chunks changes none of the tokens.
TEST(LlamaModelTest, PromptReadingIsReportedChunkByChunk) {
  const auto folder = scratchFolder("reading");
  testing::writeTinyModel(folder, {.bits = 4, .groupSize = 64});
  const auto model = LlamaModel::load(folder);
  struct Case {
    const char *description;
    int step;
    std::vector<std::size_t> reads;
  };
  const Case cases[] = {
      {"one chunk", 512, {0, 11}},
      {"chunks of four", 4, {0, 4, 8, 11}},
      {"chunks of one", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  std::vector<std::int32_t> first;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<std::size_t> reads;
    std::vector<std::int32_t> tokens;
    std::size_t readBeforeFirstToken = 0;
    generateTokens(*model, kPrompt, {.maxTokens = 4, .temperature = 0, .prefillStepSize = c.step}, {}, false, nullptr,
                   [&](std::int32_t t) {
                     if (tokens.empty())
                       readBeforeFirstToken = reads.empty() ? 0 : reads.back();
                     tokens.push_back(t);
                   },
                   [&](std::size_t read) { reads.push_back(read); });
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(readBeforeFirstToken, kPrompt.size());
    if (first.empty())
      first = tokens;
    EXPECT_EQ(tokens, first);
  }
}

TEST(LlamaModelTest, GenerationIsGreedyStopsAndCancels) {
  const auto folder = scratchFolder("generate");
  const testing::TinyModel tiny = testing::writeTinyModel(folder, {.bits = 4, .groupSize = 64});
  const auto model = LlamaModel::load(folder);
  const std::vector<std::int32_t> expected = referenceGreedy(tiny, kPrompt, 6);
  const auto run = [&](GenerateParameters parameters, const std::set<std::int32_t> &ends, bool includeStop, const CancelToken *cancel,
                       const std::function<void(std::int32_t)> &also = {}) {
    std::vector<std::int32_t> tokens;
    generateTokens(*model, kPrompt, parameters, ends, includeStop, cancel, [&](std::int32_t t) {
      tokens.push_back(t);
      if (also)
        also(t);
    });
    return tokens;
  };
  // The greedy tokens before the first occurrence of `end` (and `end` itself when included).
  const auto until = [&](std::int32_t end, bool include) {
    std::vector<std::int32_t> out;
    for (const std::int32_t t : expected) {
      if (t == end) {
        if (include)
          out.push_back(t);
        break;
      }
      out.push_back(t);
    }
    return out;
  };
  struct Case {
    const char *description;
    GenerateParameters parameters;
    std::set<std::int32_t> ends;
    bool includeStop;
    std::vector<std::int32_t> tokens;
  };
  const Case cases[] = {
      {"greedy at temperature 0", {.maxTokens = 6, .temperature = 0}, {}, false, expected},
      {"prefill in chunks of 3 gives the same", {.maxTokens = 6, .temperature = 0, .prefillStepSize = 3}, {}, false, expected},
      {"token limit", {.maxTokens = 2, .temperature = 0}, {}, false, {expected[0], expected[1]}},
      {"end token left out", {.maxTokens = 6, .temperature = 0}, {expected[2]}, false, until(expected[2], false)},
      {"end token included when asked", {.maxTokens = 6, .temperature = 0}, {expected[2]}, true, until(expected[2], true)},
      {"zero tokens", {.maxTokens = 0, .temperature = 0}, {}, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(run(c.parameters, c.ends, c.includeStop, nullptr), c.tokens);
  }

  CancelToken cancel;
  int seen = 0;
  EXPECT_THROW(run({.maxTokens = 6, .temperature = 0}, {}, false, &cancel, [&](std::int32_t) {
    ++seen;
    cancel.cancel();
  }), GenerationCancelled);
  EXPECT_EQ(seen, 1);
  EXPECT_THROW(run({.maxTokens = 2, .topK = 5}, {}, false, nullptr), std::invalid_argument);
  EXPECT_THROW(generateTokens(*model, {}, {}, {}, false, nullptr, [](std::int32_t) {}), std::invalid_argument);
}

TEST(LlamaModelTest, SamplingFollowsTheSoftmax) {
  std::mt19937_64 random(11);
  const std::vector<float> logits{0.0f, std::log(3.0f), -1e9f};
  EXPECT_EQ(sampleToken(logits, 0.0f, 1.0f, random), 1);
  int ones = 0;
  const int draws = 20000;
  for (int i = 0; i < draws; ++i)
    ones += sampleToken(logits, 1.0f, 1.0f, random) == 1;
  EXPECT_NEAR(static_cast<double>(ones) / draws, 0.75, 0.015);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(sampleToken(logits, 1.0f, 0.5f, random), 1);
}

} // namespace
} // namespace lv
