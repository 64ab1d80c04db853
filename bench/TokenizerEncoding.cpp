// Tokenizer encoding: 1 MB of mixed text and a 10,000-character run of one script, on a byte-level
// BPE vocabulary in the Llama 3 format. Writes the tokenizer.json, the texts and our ids to a folder,
// so bench/tokenizer-peer.cjs can time the reference library on the same files in the same run.
#include "core/foundation/Clock.hpp"
#include "core/llm/BpeTokenizer.hpp"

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

// The Llama 3 split pattern, as its tokenizer.json publishes it.
constexpr const char *kSplitPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

const std::vector<std::string> kEnglish = {
    "the", "company", "reported", "revenue", "of", "and", "net", "income", "for", "quarter", "ended", "which", "was",
    "higher", "than", "analysts", "expected", "while", "margins", "narrowed", "because", "costs", "rose", "in", "its",
    "services", "segment", "management", "said", "demand", "remained", "strong", "across", "regions", "but", "warned",
    "that", "currency", "effects", "could", "weigh", "on", "results", "next", "year", "shares", "fell", "after", "hours",
    "dividend", "per", "share", "cash", "flow", "from", "operations", "capital", "expenditure", "guidance", "fiscal",
    "investors", "risk", "factors", "include", "competition", "supply", "chain", "regulation", "litigation", "interest",
    "rates", "inflation", "growth", "decline", "basis", "points", "total", "assets", "liabilities", "equity", "debt"};
const std::vector<std::string> kCode = {
    "for (int i = 0; i < count; ++i) {", "  total += values[i] * weight;", "}", "return std::max(total, 0.0);",
    "const auto found = index.find(key);", "if (found == index.end())", "  throw std::runtime_error(\"missing key\");",
    "def moving_average(prices, window=20):", "    return sum(prices[-window:]) / window", "let score = clamp(momentum * risk, 0, 1);",
    "SELECT ticker, close FROM bars WHERE day >= '2026-01-01';", "    self.cache[name] = value  # keep for the next call"};
// Words of other scripts; the single-script run is drawn from the first.
const std::vector<std::vector<std::string>> kScripts = {
    {"公司", "收入", "利润", "市场", "增长", "季度", "投资", "风险", "股票", "价格", "报告", "预计", "银行", "资产", "经济"},
    {"компания", "выручка", "прибыль", "рынок", "рост", "квартал", "акции", "цена", "риск", "отчёт", "банк"},
    {"εταιρεία", "έσοδα", "κέρδη", "αγορά", "ανάπτυξη", "μετοχές", "τιμή", "κίνδυνος", "τράπεζα"},
    {"会社", "売上", "利益", "市場", "成長", "株価", "決算", "投資家", "リスク", "データ", "レポート"},
    {"شركة", "إيرادات", "أرباح", "سوق", "نمو", "أسهم", "سعر", "مخاطر", "بنك"},
    {"कंपनी", "राजस्व", "लाभ", "बाजार", "वृद्धि", "शेयर", "कीमत", "जोखिम", "बैंक"},
    {"회사", "매출", "이익", "시장", "성장", "주가", "투자", "위험", "은행"}};

class Random {
public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::size_t below(std::size_t n) { return next() % n; }

private:
  std::uint64_t state_ = 0x5eed;
};

std::string mixedText(std::size_t bytes) {
  Random random;
  std::string text;
  const char *tickers[] = {"AAPL", "MSFT", "NVDA", "BRK.B", "JPM", "SAP", "7203.T"};
  while (text.size() < bytes) {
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
    count += word.size() / 3;  // these characters are three bytes each
  }
  return text;
}

std::string byteLevel(const std::string &bytes) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    std::uint32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174;
      const std::uint32_t cp = printable ? static_cast<std::uint32_t>(b) : next++;
      t[static_cast<std::size_t>(b)] = cp < 0x80 ? std::string(1, static_cast<char>(cp))
                                                 : std::string{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    return t;
  }();
  std::string out;
  for (const unsigned char b : bytes)
    out += table[b];
  return out;
}

// A vocabulary in the published format: the 256 byte tokens, then for every word (bare, after a space,
// capitalised), number and punctuation run the chain of merges that builds it from its bytes, plus the
// 256 special tokens of Llama 3. Real vocabularies are learned; the encoder's work per piece is the same.
nlohmann::json buildTokenizer() {
  nlohmann::json vocab = nlohmann::json::object();
  nlohmann::json merges = nlohmann::json::array();
  std::int32_t next = 0;
  for (int b = 0; b < 256; ++b)
    vocab[byteLevel(std::string(1, static_cast<char>(b)))] = next++;
  const auto addChain = [&](const std::string &piece) {
    std::string built = byteLevel(piece.substr(0, 1));
    for (std::size_t i = 1; i < piece.size(); ++i) {
      const std::string part = byteLevel(piece.substr(i, 1));
      if (!vocab.contains(built + part)) {
        merges.push_back(built + " " + part);
        vocab[built + part] = next++;
      }
      built += part;
    }
  };
  std::vector<std::string> pieces;
  for (const auto &word : kEnglish) {
    std::string capital = word;
    capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    for (const std::string &form : {word, " " + word, capital, " " + capital})
      pieces.push_back(form);
  }
  for (const auto &words : kScripts)
    for (const auto &word : words) {
      pieces.push_back(word);
      pieces.push_back(" " + word);
    }
  for (int n = 0; n < 1000; ++n)
    pieces.push_back(std::to_string(n));
  for (const char *punctuation : {" |", " |\n", "|---", "|\n", " (", ");", " {", "}\n", " =", " +=", " ++", "++", ".", ". ", ",",
                                  "\n\n", "  ", "    ", "::", "();", " //", " #", "%", "-", " -", " +", "[-", ":]", "):\n"})
    pieces.push_back(punctuation);
  for (const auto &line : kCode) {
    std::string word;
    for (const char c : line + " ") {
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        word += c;
      } else if (!word.empty()) {
        pieces.push_back(word);
        pieces.push_back(" " + word);
        word.clear();
      }
    }
  }
  for (const std::string &piece : pieces)
    addChain(piece);

  nlohmann::json added = nlohmann::json::array();
  const auto special = [&](const std::string &content) {
    added.push_back({{"id", next}, {"content", content}, {"single_word", false}, {"lstrip", false}, {"rstrip", false},
                     {"normalized", false}, {"special", true}});
    vocab[content] = next++;
  };
  for (const char *name : {"<|begin_of_text|>", "<|end_of_text|>", "<|start_header_id|>", "<|end_header_id|>", "<|eot_id|>"})
    special(name);
  for (int i = 0; i < 251; ++i)
    special("<|reserved_special_token_" + std::to_string(i) + "|>");

  return {{"version", "1.0"}, {"truncation", nullptr}, {"padding", nullptr}, {"added_tokens", added}, {"normalizer", nullptr},
          {"pre_tokenizer",
           {{"type", "Sequence"},
            {"pretokenizers",
             {{{"type", "Split"}, {"pattern", {{"Regex", kSplitPattern}}}, {"behavior", "Isolated"}, {"invert", false}},
              {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", false}}}}}},
          {"post_processor", nullptr},
          {"decoder", {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}}},
          {"model",
           {{"type", "BPE"}, {"dropout", nullptr}, {"unk_token", nullptr}, {"continuing_subword_prefix", nullptr},
            {"end_of_word_suffix", nullptr}, {"fuse_unk", false}, {"byte_fallback", false}, {"ignore_merges", true},
            {"vocab", vocab}, {"merges", merges}}}};
}

struct Setup {
  std::filesystem::path folder;
  std::optional<lv::BpeTokenizer> tokenizer;
  std::string mixed;
  std::string oneScript;
};

const lv::WallClock &benchClock() {
  static const lv::ManualClock clock;
  return clock;
}

Setup &setup() {
  static Setup s = [] {
    Setup out;
    const char *folder = std::getenv("LV_BENCH_TOKENIZER_DIR");
    out.folder = folder != nullptr ? folder : (std::filesystem::temp_directory_path() / "lv-bench-tokenizer");
    std::filesystem::create_directories(out.folder);
    const nlohmann::json tokenizer = buildTokenizer();
    std::ofstream(out.folder / "tokenizer.json") << tokenizer.dump();
    out.tokenizer.emplace(tokenizer, nlohmann::json(), std::nullopt, benchClock());
    out.mixed = mixedText(1u << 20);
    out.oneScript = oneScriptRun(10'000);
    for (const auto &[name, text] : {std::pair{"mixed", &out.mixed}, std::pair{"one-script", &out.oneScript}}) {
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
  state.counters["tokens_per_s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void EncodeMixed1MB(benchmark::State &state) { encodeText(state, setup().mixed); }
void EncodeOneScript10k(benchmark::State &state) { encodeText(state, setup().oneScript); }
// The same kind of text at 64 KB, 256 KB and 4 MB: the time should grow with the size, not its square.
void EncodeMixedScaling(benchmark::State &state) {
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
