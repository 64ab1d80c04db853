// A byte-level BPE vocabulary in the Llama 3 format, built from word lists (no learned vocabulary
// exists on the machine), for the tokenizer and on-device model benchmarks.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace lv::bench {

// The Llama 3 split pattern, as its tokenizer.json publishes it.
inline constexpr const char *kSplitPattern =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// Entries must start with a lowercase ASCII letter, because the capitalised form is made by
// arithmetic on the first byte.
inline const std::vector<std::string> kEnglish = {
    "the", "company", "reported", "revenue", "of", "and", "net", "income", "for", "quarter", "ended", "which", "was",
    "higher", "than", "analysts", "expected", "while", "margins", "narrowed", "because", "costs", "rose", "in", "its",
    "services", "segment", "management", "said", "demand", "remained", "strong", "across", "regions", "but", "warned",
    "that", "currency", "effects", "could", "weigh", "on", "results", "next", "year", "shares", "fell", "after", "hours",
    "dividend", "per", "share", "cash", "flow", "from", "operations", "capital", "expenditure", "guidance", "fiscal",
    "investors", "risk", "factors", "include", "competition", "supply", "chain", "regulation", "litigation", "interest",
    "rates", "inflation", "growth", "decline", "basis", "points", "total", "assets", "liabilities", "equity", "debt"};
// Only the runs of letters and underscores in these lines become pieces. Their digits and
// punctuation are covered by the separate number and punctuation lists, or fall back to byte
// tokens.
inline const std::vector<std::string> kCode = {
    "for (int i = 0; i < count; ++i) {", "  total += values[i] * weight;", "}", "return std::max(total, 0.0);",
    "const auto found = index.find(key);", "if (found == index.end())", "  throw std::runtime_error(\"missing key\");",
    "def moving_average(prices, window=20):", "    return sum(prices[-window:]) / window", "let score = clamp(momentum * risk, 0, 1);",
    "SELECT ticker, close FROM bars WHERE day >= '2026-01-01';", "    self.cache[name] = value  # keep for the next call"};
// Words of other scripts; the single-script run is drawn from the first.
inline const std::vector<std::vector<std::string>> kScripts = {
    {"公司", "收入", "利润", "市场", "增长", "季度", "投资", "风险", "股票", "价格", "报告", "预计", "银行", "资产", "经济"},
    {"компания", "выручка", "прибыль", "рынок", "рост", "квартал", "акции", "цена", "риск", "отчёт", "банк"},
    {"εταιρεία", "έσοδα", "κέρδη", "αγορά", "ανάπτυξη", "μετοχές", "τιμή", "κίνδυνος", "τράπεζα"},
    {"会社", "売上", "利益", "市場", "成長", "株価", "決算", "投資家", "リスク", "データ", "レポート"},
    {"شركة", "إيرادات", "أرباح", "سوق", "نمو", "أسهم", "سعر", "مخاطر", "بنك"},
    {"कंपनी", "राजस्व", "लाभ", "बाजार", "वृद्धि", "शेयर", "कीमत", "जोखिम", "बैंक"},
    {"회사", "매출", "이익", "시장", "성장", "주가", "투자", "위험", "은행"}};

// Gives each byte a visible character, so that tokens and merges can be stored as ordinary JSON
// text and a space inside a token cannot be mistaken for the separator in a merge entry. The table
// is built once, on the first call.
inline std::string byteLevel(const std::string &bytes) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    std::uint32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174;
      // Visible bytes keep their own value and the other 68 take code points from 256 upwards in
      // byte order. Space is the 33rd of them, so it becomes 256 + 32 = 288, U+0120; a newline
      // becomes U+010A.
      const std::uint32_t cp = printable ? static_cast<std::uint32_t>(b) : next++;
      // Two UTF-8 bytes are enough because the highest code point handed out is 323. For U+0120
      // the halves are 0xC0 | 4 = 0xC4 and 0x80 | 0x20 = 0xA0.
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
// 256 special tokens of Llama 3, and chains for `extraPieces` (a text's own words, so they encode whole
// as a learned vocabulary's common words do). Real vocabularies are learned; the encoder's work per
// piece is the same.
inline nlohmann::json llamaFormatTokenizer(const std::vector<std::string> &extraPieces = {}) {
  nlohmann::json vocab = nlohmann::json::object();
  nlohmann::json merges = nlohmann::json::array();
  // One counter numbers byte tokens, merged tokens and special tokens in turn, so ids have no
  // gaps. The byte tokens come first and take 0 to 255.
  std::int32_t next = 0;
  for (int b = 0; b < 256; ++b)
    vocab[byteLevel(std::string(1, static_cast<char>(b)))] = next++;
  // Grows a piece one byte at a time and records each prefix that is not yet known. "the" adds the
  // merges "t h" and "th e"; a later "that" finds "th" present and adds only "tha" and "that".
  // Characters of several bytes are built up in the same way, and an empty piece adds nothing.
  const auto addChain = [&](const std::string &piece) {
    std::string built = byteLevel(piece.substr(0, 1));
    for (std::size_t i = 1; i < piece.size(); ++i) {
      const std::string part = byteLevel(piece.substr(i, 1));
      // The check keeps a token from receiving a second id and a merge from being listed twice.
      // Position in the merges list is its priority in BPE, so pieces added earlier win over later
      // ones.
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
    // The forms with a leading space are needed because the split pattern lets a word take the one
    // character before it, so words inside a sentence mostly arrive as " word".
    for (const std::string &form : {word, " " + word, capital, " " + capital})
      pieces.push_back(form);
  }
  for (const auto &words : kScripts)
    for (const auto &word : words) {
      pieces.push_back(word);
      pieces.push_back(" " + word);
    }
  // Covers 0 to 999 because the split pattern cuts digits into groups of at most three.
  for (int n = 0; n < 1000; ++n)
    pieces.push_back(std::to_string(n));
  for (const char *punctuation : {" |", " |\n", "|---", "|\n", " (", ");", " {", "}\n", " =", " +=", " ++", "++", ".", ". ", ",",
                                  "\n\n", "  ", "    ", "::", "();", " //", " #", "%", "-", " -", " +", "[-", ":]", "):\n"})
    pieces.push_back(punctuation);
  for (const auto &line : kCode) {
    std::string word;
    // The added space ends the last word of a line; without it, a line that finishes with a letter
    // would lose that word. The cast to unsigned char is needed since isalpha is undefined for
    // negative values.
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
  // Extra pieces go last, so they leave the ids and merge order of the built-in pieces unchanged.
  // Words already covered cost nothing, as addChain skips known prefixes.
  pieces.insert(pieces.end(), extraPieces.begin(), extraPieces.end());
  for (const std::string &piece : pieces)
    addChain(piece);

  nlohmann::json added = nlohmann::json::array();
  // Registers the same id in the added-token list and in the vocabulary, and advances the counter
  // only after both have it. These ids follow the merges, so they shift with the number of extra
  // pieces; look them up by content.
  const auto special = [&](const std::string &content) {
    added.push_back({{"id", next}, {"content", content}, {"single_word", false}, {"lstrip", false}, {"rstrip", false},
                     {"normalized", false}, {"special", true}});
    vocab[content] = next++;
  };
  for (const char *name : {"<|begin_of_text|>", "<|end_of_text|>", "<|start_header_id|>", "<|end_header_id|>", "<|eot_id|>"})
    special(name);
  // 251 reserved names and the five named tokens above make up the 256.
  for (int i = 0; i < 251; ++i)
    special("<|reserved_special_token_" + std::to_string(i) + "|>");

  // The Split step applies the pattern and ByteLevel only maps bytes, hence use_regex is false
  // there; turning it on would split the text a second time by another rule.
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

} // namespace lv::bench
