// Tokenizer encoding: 1 MB of mixed text and a 10,000-character run of one script, on a byte-level
// BPE vocabulary in the Llama 3 format. Writes the tokenizer.json, the texts and our ids to a folder,
// so bench/tokenizer-peer.cjs can time the reference library on the same files in the same run.
#include "core/foundation/Clock.hpp"
#include "core/llm/BpeTokenizer.hpp"
#include "bench/LlamaFormatTokenizer.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace lv::bench;

// A 64-bit linear congruential generator with a fixed start state, so each new instance repeats
// the same sequence. That is why the text builders make their own instance: the 64 KB mixed text
// is the opening part of the 4 MB one, and sizes can be compared on like content.
class Random {
public:
  std::uint32_t next() {
    // Unsigned overflow wraps modulo 2^64, which the generator relies on. The shift by 33 keeps
    // the top 31 bits, because the low bits of such a generator repeat with short periods.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // `n` must not be zero. The result lies in 0 to n - 1.
  std::size_t below(std::size_t n) { return next() % n; }

private:
  std::uint64_t state_ = 0x5eed;
};

// Appends whole blocks until the byte count is reached, so the result can run past `bytes` by part
// of the last block.
std::string mixedText(std::size_t bytes) {
  Random random;
  std::string text;
  const char *tickers[] = {"AAPL", "MSFT", "NVDA", "BRK.B", "JPM", "SAP", "7203.T"};
  while (text.size() < bytes) {
    // Two of the five cases fall to prose, so about 40% of the blocks are prose and 20% each are
    // tables, code and another script.
    switch (random.below(5)) {
    case 0:
    case 1:  // prose
      for (int s = 0; s < 4; ++s) {
        std::string sentence;
        const std::size_t words = 8 + random.below(14);
        for (std::size_t w = 0; w < words; ++w) {
          std::string word = kEnglish[random.below(kEnglish.size())];
          if (w == 0)
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
          sentence += (w > 0 ? " " : "") + word + (random.below(9) == 0 ? "," : "");
        }
        text += sentence + ". ";
      }
      text += "\n\n";
      break;
    case 2:  // a fact table
      text += "| ticker | date | close | change | volume |\n|---|---|---|---|---|\n";
      for (int row = 0; row < 6; ++row)
        text += "| " + std::string(tickers[random.below(7)]) + " | 2026-01-" + std::to_string(10 + random.below(20)) + " | " +
                std::to_string(random.below(900) + 10) + "." + std::to_string(random.below(90) + 10) + " | " +
                (random.below(2) ? "+" : "-") + std::to_string(random.below(9)) + "." + std::to_string(random.below(90) + 10) +
                "% | " + std::to_string(random.below(90'000'000) + 100'000) + " |\n";
      text += "\n";
      break;
    case 3:  // code
      for (int line = 0; line < 5; ++line)
        text += kCode[random.below(kCode.size())] + "\n";
      text += "\n";
      break;
    default: {  // another script
      const auto &words = kScripts[random.below(kScripts.size())];
      // The lists are told apart by address, so `words` must stay a reference: a copy would match
      // neither entry. Lists 0 and 3 are joined without spaces.
      const bool spaced = &words != &kScripts[0] && &words != &kScripts[3];
      for (int w = 0; w < 30; ++w)
        text += words[random.below(words.size())] + (spaced ? " " : "") + (random.below(10) == 0 ? "。" : "");
      text += "\n\n";
    }
    }
  }
  return text;
}

std::string oneScriptRun(std::size_t characters) {
  Random random;
  std::string text;
  std::size_t count = 0;
  while (count < characters) {
    const std::string &word = kScripts[0][random.below(kScripts[0].size())];
    text += word;
    // A six-byte word adds 2. The last word may carry the run slightly past `characters`.
    count += word.size() / 3;  // these characters are three bytes each
  }
  return text;
}

struct Setup {
  std::filesystem::path folder;
  std::optional<lv::BpeTokenizer> tokenizer;
  std::string mixed;
  std::string oneScript;
};

// The clock finishes construction while `setup()` is still building its own static, so it is
// destroyed after the tokenizer that was given it.
const lv::WallClock &benchClock() {
  static const lv::ManualClock clock;
  return clock;
}

// The first call builds the tokenizer and texts and writes the files; later calls return the same
// object. `encodeText` calls it ahead of its loop, so none of this is timed.
Setup &setup() {
  static Setup s = [] {
    Setup out;
    const char *folder = std::getenv("LV_BENCH_TOKENIZER_DIR");
    out.folder = folder != nullptr ? folder : (std::filesystem::temp_directory_path() / "lv-bench-tokenizer");
    std::filesystem::create_directories(out.folder);
    const nlohmann::json tokenizer = llamaFormatTokenizer();
    std::ofstream(out.folder / "tokenizer.json") << tokenizer.dump();
    out.tokenizer.emplace(tokenizer, nlohmann::json(), std::nullopt, benchClock());
    out.mixed = mixedText(1u << 20);
    out.oneScript = oneScriptRun(10'000);
    // The pairs hold pointers, so the megabyte of text is not copied.
    for (const auto &[name, text] : {std::pair{"mixed", &out.mixed}, std::pair{"one-script", &out.oneScript}}) {
      // Binary mode stops newline translation on Windows; the file must hold exactly the bytes
      // that were encoded, or the ids would not belong to it.
      std::ofstream(out.folder / (std::string(name) + ".txt"), std::ios::binary) << *text;
      std::ofstream(out.folder / (std::string(name) + ".ids.json")) << nlohmann::json(out.tokenizer->encode(*text, false)).dump();
    }
    return out;
  }();
  return s;
}

void encodeText(benchmark::State &state, const std::string &text) {
  const lv::BpeTokenizer &tokenizer = *setup().tokenizer;
  std::size_t tokens = 0;
  for (auto _ : state) {
    const auto ids = tokenizer.encode(text, false);
    tokens = ids.size();
    benchmark::DoNotOptimize(ids.data());
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  // The rate multiplies one iteration's tokens by the iteration count: 1,000 tokens over 50
  // iterations in 2 s gives 25,000 per second.
  state.counters["tokens_per_s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void EncodeMixed1MB(benchmark::State &state) { encodeText(state, setup().mixed); }
void EncodeOneScript10k(benchmark::State &state) { encodeText(state, setup().oneScript); }
// The same kind of text at 64 KB, 256 KB and 4 MB: the time should grow with the size, not its square.
void EncodeMixedScaling(benchmark::State &state) {
  // The argument is in units of 1,024 bytes: 64 becomes 65,536. The text is built before the timed
  // loop.
  const std::string text = mixedText(static_cast<std::size_t>(state.range(0)) << 10);
  encodeText(state, text);
}
// One run of one script at 1,000 to 40,000 characters: a single piece, merged as a whole.
void EncodeOneScriptScaling(benchmark::State &state) {
  const std::string text = oneScriptRun(static_cast<std::size_t>(state.range(0)));
  encodeText(state, text);
}

BENCHMARK(EncodeMixed1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeOneScript10k)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeMixedScaling)->Arg(64)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeOneScriptScaling)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
