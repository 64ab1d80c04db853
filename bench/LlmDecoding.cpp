// On-device model decoding: tokens per second and weight bandwidth beside the machine's memory bandwidth.
#include "bench/LlamaFormatTokenizer.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/llm/BpeTokenizer.hpp"
#include "core/llm/Kernels.hpp"
#include "core/llm/LlamaModel.hpp"
#include "core/llm/WorkerPool.hpp"
#include "core/research/NativeResearchService.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <span>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The default model's shape: Llama 3.2 3B, 4-bit groups of 64, tied embeddings.
constexpr int kHidden = 3072, kInner = 8192, kHeads = 24, kKvHeads = 8, kHeadDim = 128, kVocab = 128256;

// Fewer layers make a smaller model for a quick run. Text that is not a number reads as 0 and is
// raised to 1, so the model has at least one layer; an unset variable gives 28.
int layerCount() {
  const char *text = std::getenv("LV_BENCH_LLM_LAYERS");
  return text != nullptr ? std::max(1, std::atoi(text)) : 28;
}

struct Synthetic {
  std::filesystem::path folder;
  std::unique_ptr<lv::LlamaModel> model;
  double weightBytes = 0;  // bytes every decoded token reads: all quantized matrices with scales and biases
};

// Writes random 4-bit weights with small scales, so activations stay finite, streaming to disk.
Synthetic &synthetic() {
  // The first caller pays for generating, writing and loading the model, and later callers share
  // it. Benchmarks fetch it before their loops so that this cost stays out of the timings.
  static Synthetic model = [] {
    Synthetic s;
    // The process id in the name keeps two runs at the same time from writing into each other's
    // folder. main removes the folder at the end.
    s.folder = std::filesystem::temp_directory_path() / ("lv-bench-llm-" + std::to_string(::getpid()));
    std::filesystem::create_directories(s.folder);
    const int layers = layerCount();
    // The shape values have to agree with the tensors written below: 24 heads × 128 gives the
    // hidden size 3072. Embeddings are tied, so there is no separate output matrix among the
    // entries.
    nlohmann::json config = {{"model_type", "llama"}, {"hidden_size", kHidden}, {"intermediate_size", kInner},
                             {"num_hidden_layers", layers}, {"num_attention_heads", kHeads}, {"num_key_value_heads", kKvHeads},
                             {"head_dim", kHeadDim}, {"vocab_size", kVocab}, {"rms_norm_eps", 1e-5}, {"rope_theta", 500000.0},
                             {"tie_word_embeddings", true}, {"quantization", {{"group_size", 64}, {"bits", 4}}},
                             {"rope_scaling", {{"rope_type", "llama3"}, {"factor", 32.0}, {"low_freq_factor", 1.0},
                                               {"high_freq_factor", 4.0}, {"original_max_position_embeddings", 8192}}}};
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before the model is loaded.
    std::ofstream(s.folder / "config.json") << config.dump();

    struct Entry {
      std::string name, dtype;
      std::vector<std::int64_t> shape;
      std::uint64_t bytes;
      int kind;  // 0 packed, 1 scales, 2 biases, 3 norm
    };
    std::vector<Entry> entries;
    // A U32 word packs eight 4-bit values, so a row takes cols / 8 words or cols / 2 bytes. Each
    // group of 64 has one 2-byte scale and one 2-byte bias, cols / 32 bytes apiece. For 3072 ×
    // 3072 that is 4,718,592 packed bytes and 294,912 each for scales and biases. Columns must
    // divide by 64.
    const auto addLinear = [&](const std::string &prefix, std::int64_t rows, std::int64_t cols) {
      entries.push_back({prefix + ".weight", "U32", {rows, cols / 8}, static_cast<std::uint64_t>(rows * cols / 2), 0});
      entries.push_back({prefix + ".scales", "BF16", {rows, cols / 64}, static_cast<std::uint64_t>(rows * cols / 32), 1});
      entries.push_back({prefix + ".biases", "BF16", {rows, cols / 64}, static_cast<std::uint64_t>(rows * cols / 32), 2});
      // Counts packed values, scales and biases but not the small norm vectors. With 28 layers the
      // sum is 1,807,073,280 bytes: 56,623,104 for each layer and 221,626,368 for the embedding.
      s.weightBytes += static_cast<double>(rows * cols / 2 + rows * cols / 16);
    };
    const auto addNorm = [&](const std::string &name) { entries.push_back({name, "F32", {kHidden}, kHidden * 4u, 3}); };
    // The embedding counts in full towards the bytes per token because, being tied, it also serves
    // as the output matrix that scores the whole vocabulary.
    addLinear("model.embed_tokens", kVocab, kHidden);
    for (int l = 0; l < layers; ++l) {
      const std::string p = "model.layers." + std::to_string(l) + ".";
      addNorm(p + "input_layernorm.weight");
      addNorm(p + "post_attention_layernorm.weight");
      addLinear(p + "self_attn.q_proj", kHeads * kHeadDim, kHidden);
      addLinear(p + "self_attn.k_proj", kKvHeads * kHeadDim, kHidden);
      addLinear(p + "self_attn.v_proj", kKvHeads * kHeadDim, kHidden);
      addLinear(p + "self_attn.o_proj", kHidden, kHeads * kHeadDim);
      addLinear(p + "mlp.gate_proj", kInner, kHidden);
      addLinear(p + "mlp.up_proj", kInner, kHidden);
      addLinear(p + "mlp.down_proj", kHidden, kInner);
    }
    addNorm("model.norm.weight");
    nlohmann::json header = nlohmann::json::object();
    // Offsets count from the end of the header, not from the start of the file. The JSON object
    // sorts its keys by name, so the offsets alone tell where a tensor lies, and the data loop
    // below must write entries in this same order.
    std::uint64_t offset = 0;
    for (const Entry &e : entries) {
      header[e.name] = {{"dtype", e.dtype}, {"shape", e.shape}, {"data_offsets", {offset, offset + e.bytes}}};
      offset += e.bytes;
    }
    std::string text = header.dump();
    // Pads the header to a multiple of eight so that the tensor data starts aligned after the
    // 8-byte length. Trailing spaces are valid JSON, and the length written below includes them.
    while (text.size() % 8 != 0)
      text += ' ';
    std::ofstream out(s.folder / "model.safetensors", std::ios::binary);
    const std::uint64_t length = text.size();
    out.write(reinterpret_cast<const char *>(&length), 8);
    out << text;
    // A fixed start value gives the same weights on each run, so results can be compared between
    // runs.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<char> chunk;
    for (const Entry &e : entries) {
      // One buffer is reused for each tensor in turn, so memory holds a single tensor at a time
      // and not the whole model.
      chunk.resize(e.bytes);
      if (e.kind == 0) {
        for (std::uint64_t i = 0; i + 8 <= e.bytes; i += 8) {
          state += 0x9E3779B97F4A7C15ull;
          std::uint64_t z = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ull;
          z ^= z >> 27;
          std::memcpy(chunk.data() + i, &z, 8);
        }
      } else if (e.kind == 3) {
        const float one = 1.0f;
        // Norm weights of one leave the normalised activations unscaled.
        for (std::uint64_t i = 0; i < e.bytes; i += 4)
          std::memcpy(chunk.data() + i, &one, 4);
      } else {
        // These are the upper 16 bits of the float values. With a 4-bit q from 0 to 15, 0.01 × q −
        // 0.08 runs from −0.08 to 0.07, so the random weights are small and spread almost evenly
        // around zero.
        const std::uint16_t value = e.kind == 1 ? 0x3C23 /* 0.01 */ : 0xBDA4 /* -0.08 */;
        for (std::uint64_t i = 0; i < e.bytes; i += 2)
          std::memcpy(chunk.data() + i, &value, 2);
      }
      out.write(chunk.data(), static_cast<std::streamsize>(e.bytes));
    }
    // Closing first hands the stream's own buffer to the system; the fsync below can only write
    // back what has reached the file. If the file cannot be opened again, only that write-back is
    // skipped.
    out.close();
    // Written back before timing, like a downloaded model, so write-back does not compete with decoding.
    const int fd = ::open((s.folder / "model.safetensors").c_str(), O_RDONLY);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    s.model = lv::LlamaModel::load(s.folder);
    return s;
  }();
  return model;
}

// The process's peak resident memory in bytes (VmHWM), and a reset of that peak where the kernel allows it.
double peakResidentBytes() {
  // The kernel reports this line in kB, hence the factor 1024. The prefix is six characters long
  // and atof stops at the unit, so "VmHWM: 2048 kB" gives 2,097,152. Without such a line the
  // result is 0.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::atof(line.c_str() + 6) * 1024.0;
  return 0;
}
// Where the write is refused nothing is reported, and the peak then still covers the whole life of
// the process.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Bytes the key-value cache has room for, every layer.
double cacheBytes(const lv::KeyValueCache &cache) {
  // The factor 2 stands for keys and values. One position takes 8 × 128 × 4 × 2 = 8192 bytes in a
  // layer, so 144 positions over 28 layers need 33,030,144 bytes. It counts capacity, not the
  // positions in use.
  return static_cast<double>(cache.capacity) * kKvHeads * kHeadDim * sizeof(float) * 2.0 * static_cast<double>(cache.keys.size());
}

// Peak memory against its budget: the weight file, the cache and 300 MB.
void reportMemory(benchmark::State &state, const Synthetic &s, double cache) {
  const double weights = static_cast<double>(std::filesystem::file_size(s.folder / "model.safetensors"));
  state.counters["peakMB"] = peakResidentBytes() / 1e6;
  state.counters["budgetMB"] = (weights + cache + 300e6) / 1e6;
}

// Best of five multi-threaded passes summing a 1 GiB buffer, in bytes per second.
double memoryBandwidth() {
  // Measured once per process and then remembered, so the decode benchmark can quote the figure
  // without repeating the passes.
  static const double bandwidth = [] {
    const std::size_t count = (1ull << 30) / sizeof(std::uint64_t);
    // Filling with ones writes to each page, so the passes read real memory and not untouched
    // pages that the system has yet to supply.
    std::vector<std::uint64_t> buffer(count, 1);
    lv::WorkerPool pool;
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {
      // Each block of 65,536 words, 512 KiB, stores its sum in its own slot, so threads share no
      // running total. The buffer holds 2048 such blocks.
      std::vector<std::uint64_t> sums(count / (1 << 16) + 1, 0);
      const auto start = std::chrono::steady_clock::now();
      pool.run(static_cast<std::int64_t>(count / (1 << 16)), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t block = begin; block < end; ++block) {
          std::uint64_t sum = 0;
          const std::uint64_t *p = buffer.data() + block * (1 << 16);
          for (int i = 0; i < (1 << 16); ++i)
            sum += p[i];
          sums[static_cast<std::size_t>(block)] = sum;
        }
      });
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Marks the sums as used; otherwise the compiler could drop the reads that are being timed.
      benchmark::DoNotOptimize(sums.data());
      best = std::max(best, static_cast<double>(count * sizeof(std::uint64_t)) / seconds);
    }
    return best;
  }();
  return bandwidth;
}

void BM_MemoryBandwidth(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(memoryBandwidth());
  state.counters["GB/s"] = memoryBandwidth() / 1e9;
}
// One iteration is enough because a second one would only return the remembered figure.
BENCHMARK(BM_MemoryBandwidth)->Iterations(1)->Unit(benchmark::kMillisecond);

// One decoded token per iteration after a 16-token prompt; the context restarts every 128 tokens.
void BM_DecodeToken(benchmark::State &state) {
  Synthetic &s = synthetic();
  const std::vector<std::int32_t> prompt{128000, 791, 3938, 315, 264, 7366, 5578, 374, 1148, 30, 15, 27, 99, 1000, 42, 7};
  resetPeakResident();
  // Room for the 16 prompt tokens and 128 decoded ones; the restart test in the loop uses the same
  // sum, and the two must change together.
  lv::KeyValueCache cache = s.model->makeCache(16 + 128);
  s.model->forward(prompt, cache);
  // The prompt call above asks for no logits, so decoding needs a given token to start from. After
  // that each step feeds on the token chosen before it.
  std::int32_t token = 1234;
  std::int64_t tokens = 0;
  double largestCache = 0;
  std::vector<double> times;
  std::vector<float> logits;
  const lv::WorkerPool &pool = s.model->pool();
  // Kept to subtract from the totals after the loop, so the model load and first prompt do not
  // count towards the pool figures.
  const lv::PoolBatch poolBefore = pool.totals();
  double widths = 0;
  for (auto _ : state) {
    if (cache.length >= 16 + 128) {
      // Making a new cache and reading the prompt again are paused out of the benchmark's time,
      // and the separate clock for the median starts only after this block.
      state.PauseTiming();
      largestCache = std::max(largestCache, cacheBytes(cache));
      cache = s.model->makeCache(16 + 128);
      s.model->forward(prompt, cache);
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    s.model->forward(std::span(&token, 1), cache, logits, lv::TokenRole::generated);
    // Greedy choice: the index of the highest score is the token id, and of equal scores the first
    // wins.
    token = static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++tokens;
    widths += pool.width();
  }
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  // A rate counter divides by elapsed time, so this is bytes per token times tokens per second. At
  // 1.81 GB per token, 20 tokens per second would read about 36 GB/s, to be held against the
  // memory figure below.
  state.counters["weightGB/s"] = benchmark::Counter(s.weightBytes * static_cast<double>(tokens) / 1e9, benchmark::Counter::kIsRate);
  state.counters["memoryGB/s"] = memoryBandwidth() / 1e9;
  state.counters["threads"] = lv::WorkerPool::defaultThreads();
  // Threads taking part after the mean token, the pool's run time per token and its share spent
  // after each run's last claim, waiting for its last chunks.
  state.counters["width"] = tokens > 0 ? widths / static_cast<double>(tokens) : 0;
  const double runTime = static_cast<double>(pool.totals().runNanoseconds - poolBefore.runNanoseconds);
  state.counters["poolMsPerToken"] = tokens > 0 ? runTime / 1e6 / static_cast<double>(tokens) : 0;
  state.counters["tailShare"] = runTime > 0 ? static_cast<double>(pool.totals().tailNanoseconds - poolBefore.tailNanoseconds) / runTime : 0;
  // The share of the threads' time in runs that the system had them off their CPU.
  const double busy = static_cast<double>(pool.totals().busyNanoseconds - poolBefore.busyNanoseconds);
  // Busy time is wall time and busyCpu is processor time for the same work. With 10 ms busy and 9
  // ms on the CPU the share is 0.1.
  state.counters["offCpuShare"] = busy > 0 ? 1.0 - static_cast<double>(pool.totals().busyCpuNanoseconds - poolBefore.busyCpuNanoseconds) / busy : 0;
  // The median token, apart from the tokens that waited on a worker the system had descheduled.
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  // For an even count this is the upper of the two middle values: with four times it is index 2.
  // The guard covers a run that timed no token.
  const double median = times.empty() ? 0 : times[times.size() / 2];
  state.counters["medianMs"] = median * 1e3;
  state.counters["medianWeightGB/s"] = median > 0 ? s.weightBytes / median / 1e9 : 0;
  state.SetLabel(lv::kernelPathName(lv::kernelPath()));
  reportMemory(state, s, std::max(largestCache, cacheBytes(cache)));
}
BENCHMARK(BM_DecodeToken)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// A 512-token prefill chunk, the prompt step of a chat completion. As llama.cpp's context does, the
// cache and the model's work buffers are in place before the clock starts: one untimed read first,
// then each timed one into the same cache from position 0.
void BM_PrefillChunk(benchmark::State &state) {
  Synthetic &s = synthetic();
  std::vector<std::int32_t> prompt(512);
  // Multiplying by a prime that shares no factor with the vocabulary size gives 512 different ids
  // spread over the range. For example, i = 17 gives 134,623 − 128,256 = 6367.
  for (std::size_t i = 0; i < prompt.size(); ++i)
    prompt[i] = static_cast<std::int32_t>((i * 7919) % kVocab);
  resetPeakResident();
  lv::KeyValueCache cache = s.model->makeCache(512);
  s.model->forward(prompt, cache);
  const double largestCache = cacheBytes(cache);
  for (auto _ : state) {
    // Setting the length back to zero makes the next read overwrite the same storage from position
    // 0. Without it the second read would need room beyond the 512 positions.
    cache.length = 0;
    benchmark::DoNotOptimize(s.model->forward(prompt, cache));
  }
  state.counters["promptTokens/s"] = benchmark::Counter(512.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  reportMemory(state, s, largestCache);
}
BENCHMARK(BM_PrefillChunk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A research run's own prompts: the price-brief request of each of three tickers as the run builds
// it (30 daily closes each), through the Llama 3.2 chat template and a Llama-format tokenizer whose
// vocabulary holds the prompts' words whole. Per ticker: the prompt read in the generator's chunks of
// 512 (time to the first token), then 32 greedy tokens.
void BM_ResearchPromptFirstToken(benchmark::State &state) {
  Synthetic &s = synthetic();
  const char *tickers[] = {"AAPL", "MSFT", "NVDA"};
  std::vector<lv::ChatMessageList> requests;
  std::vector<std::string> pieces;
  for (int k = 0; k < 3; ++k) {
    std::vector<lv::MarketCandle> candles;
    for (int day = 0; day < 40; ++day) {
      lv::MarketCandle candle;
      candle.date = "2025-07-" + std::string(day + 1 < 10 ? "0" : "") + std::to_string(day % 28 + 1) + "T00:00:00Z";
      // The index k shifts level and phase, so the three tickers start near 180, 200 and 220 and
      // their prompts hold different numbers.
      candle.close = 180.0 + 20.0 * k + 3.0 * std::sin(day * 0.7 + k) + 0.013 * day;
      candles.push_back(candle);
    }
    requests.push_back(lv::NativeResearchService::priceBriefMessages(tickers[k], candles));
    for (const auto &message : requests.back()) {
      std::string word;
      // The added space closes a word at the very end of the message, as in llamaFormatTokenizer.
      // The split there must match this one in spirit: each word goes in bare and with a leading
      // space.
      for (const char c : message.at("content") + " ") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
          word += c;
        } else if (!word.empty()) {
          pieces.push_back(word);
          pieces.push_back(" " + word);
          word.clear();
        }
      }
    }
  }
  static const lv::ManualClock clock;
  const nlohmann::json config = {{"bos_token", "<|begin_of_text|>"}, {"eos_token", "<|eot_id|>"}};
  const std::string chatTemplate = lv::readFile(std::string(LV_FIXTURES_DIR) + "/chat-templates/llama-3.2-instruct.jinja");
  const lv::BpeTokenizer tokenizer(lv::bench::llamaFormatTokenizer(pieces), config, chatTemplate, clock);
  std::vector<std::vector<std::int32_t>> prompts;
  for (const lv::ChatMessageList &request : requests) {
    // The ordered type keeps role before content, as inserted; the plain type would sort the keys
    // by name.
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const auto &message : request)
      messages.push_back({{"role", message.at("role")}, {"content", message.at("content")}});
    prompts.push_back(tokenizer.applyChatTemplate(messages, nullptr, nlohmann::ordered_json::object()));
  }
  constexpr int kAfter = 32;
  double promptTokens = 0, firstSeconds = 0, afterSeconds = 0;
  std::int64_t runs = 0;
  std::vector<float> logits;
  for (auto _ : state) {
    for (const std::vector<std::int32_t> &prompt : prompts) {
      // Each prompt gets its own empty cache, made before the clock starts, with room for the
      // prompt and the tokens that follow.
      lv::KeyValueCache cache = s.model->makeCache(static_cast<std::int64_t>(prompt.size()) + kAfter);
      const auto start = std::chrono::steady_clock::now();
      // Chunks continue in the same cache, so a prompt of 1200 tokens is read as 512, 512 and 176.
      // The logits left by the last chunk choose the first token.
      for (std::size_t at = 0; at < prompt.size(); at += 512)
        s.model->forward(std::span(prompt).subspan(at, std::min<std::size_t>(512, prompt.size() - at)), cache, logits);
      std::int32_t token = static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
      const auto first = std::chrono::steady_clock::now();
      // Starts at 1 because the prompt has already produced the first of the 32 tokens. The clock
      // therefore covers 31 steps, which is why the rate below uses kAfter - 1.
      for (int i = 1; i < kAfter; ++i) {
        s.model->forward(std::span(&token, 1), cache, logits, lv::TokenRole::generated);
        token = static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
      }
      const auto end = std::chrono::steady_clock::now();
      promptTokens += static_cast<double>(prompt.size());
      firstSeconds += std::chrono::duration<double>(first - start).count();
      afterSeconds += std::chrono::duration<double>(end - first).count();
      ++runs;
    }
  }
  // Averages are taken per prompt, three per iteration. The rates below divide total tokens by
  // total time instead, so a long prompt weighs more than a short one.
  state.counters["promptTokens"] = promptTokens / static_cast<double>(runs);
  state.counters["firstTokenMs"] = firstSeconds / static_cast<double>(runs) * 1e3;
  state.counters["promptTokens/s"] = promptTokens / firstSeconds;
  state.counters["tokens/s after"] = (kAfter - 1) * static_cast<double>(runs) / afterSeconds;
}
BENCHMARK(BM_ResearchPromptFirstToken)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// LV_BENCH_KERNEL_PATH caps the kernels at one processor class, so a wider machine measures a narrower one.
void limitKernelPathFromEnvironment() {
  // An unset or empty variable leaves the kernel choice as it is.
  const char *text = std::getenv("LV_BENCH_KERNEL_PATH");
  if (text == nullptr || *text == '\0')
    return;
  const struct {
    const char *name;
    lv::KernelPath path;
  } names[] = {{"avx2", lv::KernelPath::avx2},
               {"avx2vnni", lv::KernelPath::avx2Vnni},
               {"avx512", lv::KernelPath::avx512},
               {"avx512vnni", lv::KernelPath::avx512Vnni}};
  for (const auto &name : names)
    if (std::strcmp(text, name.name) == 0) {
      lv::limitKernelPath(name.path);
      return;
    }
  // Stops the program on an unknown name, since carrying on would report numbers for a different
  // kernel path than the one asked for.
  std::fprintf(stderr, "LV_BENCH_KERNEL_PATH: unknown path %s (avx2, avx2vnni, avx512 or avx512vnni)\n", text);
  std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
  // Has to come before the benchmarks run, so that the cap is in place when the model is loaded
  // and its kernels are first used.
  limitKernelPathFromEnvironment();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Returns the model already built, or builds it now if the chosen benchmarks did not need it.
  // The folder is removed last, after the final use of the model's files.
  const Synthetic &s = synthetic();
  std::printf("synthetic model: %d layers, %.2f GB of weights read per token\n", layerCount(), s.weightBytes / 1e9);
  benchmark::Shutdown();
  std::filesystem::remove_all(s.folder);
  return 0;
}
