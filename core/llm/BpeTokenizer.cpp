// Byte-level BPE tokenizer read from a model folder's tokenizer.json and tokenizer_config.json.
#include "core/llm/BpeTokenizer.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/ChatTemplate.hpp"
#include "core/llm/JinjaValue.hpp"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace lv {

namespace {

// The GPT-2 split pattern ByteLevel uses when its own regex is on.
constexpr const char *kGpt2Pattern = R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

void appendUtf8(std::string &out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads one code point; returns its length, or 0 when the bytes at `i` are not valid UTF-8.
std::size_t readUtf8(std::string_view text, std::size_t i, std::uint32_t &cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size())
    return 0;
  cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return length;
}

struct ByteTables {
  std::array<std::string, 256> byteToText;
  std::unordered_map<std::uint32_t, unsigned char> codePointToByte;
};

// GPT-2's reversible map from bytes to printable code points.
const ByteTables &byteTables() {
  static const ByteTables tables = [] {
    ByteTables t;
    std::uint32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
      const std::uint32_t cp = printable ? static_cast<std::uint32_t>(b) : next++;
      appendUtf8(t.byteToText[static_cast<std::size_t>(b)], cp);
      t.codePointToByte[cp] = static_cast<unsigned char>(b);
    }
    return t;
  }();
  return tables;
}

std::string lossyUtf8(const std::string &bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = 0;
    const std::size_t length = readUtf8(bytes, i, cp);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes, i, length);
    i += length;
  }
  return out;
}

std::optional<std::string> specialTokenText(const Json &config, const char *key) {
  if (!config.is_object() || !config.contains(key))
    return std::nullopt;
  const Json &value = config.at(key);
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_object() && value.contains("content") && value.at("content").is_string())
    return value.at("content").get<std::string>();
  return std::nullopt;
}

std::optional<std::string> chatTemplateFromConfig(const Json &config) {
  if (!config.is_object() || !config.contains("chat_template"))
    return std::nullopt;
  const Json &value = config.at("chat_template");
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_array())
    for (const Json &named : value)
      if (named.is_object() && named.value("name", "") == "default" && named.contains("template"))
        return named.at("template").get<std::string>();
  return std::nullopt;
}

} // namespace

struct BpeTokenizer::Splitter {
  pcre2_code *code = nullptr;
  bool removeMatches = false;  // "Removed": drop the delimiter instead of isolating it

  Splitter(const std::string &pattern, bool literal, bool remove) : removeMatches(remove) {
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    const std::uint32_t options = PCRE2_UTF | PCRE2_UCP | (literal ? PCRE2_LITERAL : 0);
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &errorOffset, nullptr);
    if (code == nullptr)
      throw TokenizerError("The tokenizer's split pattern does not compile.");
  }
  ~Splitter() { pcre2_code_free(code); }
  Splitter(const Splitter &) = delete;
  Splitter &operator=(const Splitter &) = delete;

  void split(std::string_view piece, std::vector<std::string> &out) const {
    pcre2_match_data *match = pcre2_match_data_create_from_pattern(code, nullptr);
    std::size_t offset = 0;
    std::size_t emitted = 0;
    while (offset <= piece.size()) {
      const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(piece.data()), piece.size(), offset, 0, match, nullptr);
      if (rc < 0)
        break;
      const PCRE2_SIZE *range = pcre2_get_ovector_pointer(match);
      const std::size_t start = range[0];
      const std::size_t end = range[1];
      if (end == start) {
        std::uint32_t cp = 0;
        const std::size_t length = start < piece.size() ? std::max<std::size_t>(1, readUtf8(piece, start, cp)) : 1;
        offset = start + length;
        continue;
      }
      if (start > emitted)
        out.emplace_back(piece.substr(emitted, start - emitted));
      if (!removeMatches)
        out.emplace_back(piece.substr(start, end - start));
      emitted = end;
      offset = end;
    }
    if (emitted < piece.size())
      out.emplace_back(piece.substr(emitted));
    pcre2_match_data_free(match);
  }
};

BpeTokenizer::~BpeTokenizer() = default;
BpeTokenizer::BpeTokenizer(BpeTokenizer &&) noexcept = default;
BpeTokenizer &BpeTokenizer::operator=(BpeTokenizer &&) noexcept = default;

BpeTokenizer BpeTokenizer::fromFolder(const std::filesystem::path &folder, const WallClock &clock) {
  const auto parse = [](const std::filesystem::path &path) {
    try {
      return Json::parse(readFile(path));
    } catch (const Json::exception &) {
      throw TokenizerError("The tokenizer file " + path.filename().string() + " is not valid JSON.");
    }
  };
  if (!std::filesystem::exists(folder / "tokenizer.json"))
    throw TokenizerError("The model folder has no tokenizer.json.");
  const Json tokenizer = parse(folder / "tokenizer.json");
  const Json config = std::filesystem::exists(folder / "tokenizer_config.json") ? parse(folder / "tokenizer_config.json") : Json();
  std::optional<std::string> chatTemplate = readFileIfExists(folder / "chat_template.jinja");
  const char *templateFile = chatTemplate ? "chat_template.jinja" : "tokenizer_config.json";
  if (!chatTemplate)
    chatTemplate = chatTemplateFromConfig(config);
  try {
    return BpeTokenizer(tokenizer, config, std::move(chatTemplate), clock);
  } catch (const jinja::TemplateError &error) {
    throw TokenizerError(std::string("The chat template in ") + templateFile + " cannot be used: " + error.what());
  }
}

namespace {

std::string mergeKey(const std::string &left, const std::string &right) { return left + ' ' + right; }

// As deep as the strategy parser nests; a deeper file is hostile, and would exhaust the stack.
constexpr int kMaxPreTokenizerNesting = 512;

// A token id as the file gives it: an integer from 0 to 2^31 - 1, never cast from a wider value.
std::int32_t tokenIdOf(const Json &id, const char *what) {
  if (id.is_number_unsigned() && id.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX))
    return static_cast<std::int32_t>(id.get<std::uint64_t>());
  if (id.is_number_integer() && !id.is_number_unsigned() && id.get<std::int64_t>() >= 0 && id.get<std::int64_t>() <= INT32_MAX)
    return static_cast<std::int32_t>(id.get<std::int64_t>());
  throw TokenizerError(std::string("tokenizer.json has ") + what + " that is not an integer from 0 to 2147483647.");
}

} // namespace

BpeTokenizer::BpeTokenizer(const Json &tokenizer, const Json &config, std::optional<std::string> chatTemplate,
                           const WallClock &clock)
    : clock_(&clock) {
  if (!tokenizer.is_object() || !tokenizer.contains("model") || !tokenizer.at("model").is_object())
    throw TokenizerError("tokenizer.json has no model.");
  const Json &model = tokenizer.at("model");
  if (model.value("type", "BPE") != "BPE")
    throw TokenizerError("Unsupported tokenizer model: " + model.value("type", std::string()) + ".");
  if (!model.contains("vocab") || !model.at("vocab").is_object())
    throw TokenizerError("tokenizer.json has no vocabulary.");
  for (const auto &[token, id] : model.at("vocab").items()) {
    const std::int32_t checked = tokenIdOf(id, "a vocabulary id");
    vocabulary_[token] = checked;
    tokensById_[checked] = token;
  }
  int rank = 0;
  for (const Json &merge : model.value("merges", Json::array())) {
    std::string left, right;
    if (merge.is_string()) {
      const std::string text = merge.get<std::string>();
      const std::size_t space = text.find(' ', 1);
      if (space == std::string::npos)
        throw TokenizerError("tokenizer.json has a malformed merge.");
      left = text.substr(0, space);
      right = text.substr(space + 1);
    } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
      left = merge[0].get<std::string>();
      right = merge[1].get<std::string>();
    } else {
      throw TokenizerError("tokenizer.json has a malformed merge.");
    }
    if (!vocabulary_.contains(left) || !vocabulary_.contains(right) || !vocabulary_.contains(left + right))
      throw TokenizerError("tokenizer.json has a merge of tokens outside its vocabulary.");
    mergeRanks_.emplace(mergeKey(left, right), rank++);
  }
  ignoreMerges_ = model.value("ignore_merges", false);
  if (model.contains("unk_token") && model.at("unk_token").is_string()) {
    const auto found = vocabulary_.find(model.at("unk_token").get<std::string>());
    if (found != vocabulary_.end())
      unknownId_ = found->second;
  }

  for (const Json &added : tokenizer.value("added_tokens", Json::array())) {
    AddedToken token{added.at("content").get<std::string>(), tokenIdOf(added.at("id"), "an added token id"), added.value("special", false)};
    if (token.content.empty())
      continue;
    tokensById_[token.id] = token.content;
    vocabulary_[token.content] = token.id;
    addedById_[token.id] = token.special;
    addedTokens_.push_back(std::move(token));
  }
  std::stable_sort(addedTokens_.begin(), addedTokens_.end(),
                   [](const AddedToken &a, const AddedToken &b) { return a.content.size() > b.content.size(); });

  if (tokenizer.contains("normalizer") && !tokenizer.at("normalizer").is_null())
    throw TokenizerError("Unsupported tokenizer normalizer: " + tokenizer.at("normalizer").value("type", std::string()) + ".");

  const std::function<void(const Json &, int)> addPreTokenizer = [&](const Json &step, int depth) {
    if (step.is_null())
      return;
    if (depth > kMaxPreTokenizerNesting)
      throw TokenizerError("tokenizer.json nests its pre-tokenizers more than 512 deep.");
    const std::string type = step.value("type", "");
    if (type == "Sequence") {
      for (const Json &inner : step.at("pretokenizers"))
        addPreTokenizer(inner, depth + 1);
      return;
    }
    if (type == "Split") {
      const Json &pattern = step.at("pattern");
      const bool literal = pattern.contains("String");
      const std::string text = literal ? pattern.at("String").get<std::string>() : pattern.at("Regex").get<std::string>();
      const std::string behavior = step.value("behavior", "Isolated");
      if ((behavior != "Isolated" && behavior != "Removed") || step.value("invert", false))
        throw TokenizerError("Unsupported pre-tokenizer split behaviour: " + behavior + ".");
      splitters_.push_back(std::make_unique<Splitter>(text, literal, behavior == "Removed"));
      return;
    }
    if (type == "ByteLevel") {
      addPrefixSpace_ = step.value("add_prefix_space", false);
      if (step.value("use_regex", true))
        splitters_.push_back(std::make_unique<Splitter>(kGpt2Pattern, false, false));
      return;
    }
    throw TokenizerError("Unsupported pre-tokenizer: " + type + ".");
  };
  if (tokenizer.contains("pre_tokenizer"))
    addPreTokenizer(tokenizer.at("pre_tokenizer"), 1);

  if (tokenizer.contains("post_processor") && !tokenizer.at("post_processor").is_null()) {
    const Json &post = tokenizer.at("post_processor");
    const auto addTemplate = [&](const Json &processor) {
      bool afterSequence = false;
      for (const Json &piece : processor.at("single")) {
        if (piece.contains("Sequence")) {
          afterSequence = true;
          continue;
        }
        const std::string name = piece.at("SpecialToken").at("id").get<std::string>();
        std::vector<std::int32_t> ids;
        const Json specials = processor.value("special_tokens", Json::object());
        if (specials.contains(name)) {
          for (const Json &id : specials.at(name).at("ids"))
            ids.push_back(tokenIdOf(id, "a post-processor token id"));
        }
        else if (const auto id = tokenToId(name))
          ids.push_back(*id);
        else
          throw TokenizerError("The tokenizer's post-processor names an unknown token.");
        auto &target = afterSequence ? suffixTokens_ : prefixTokens_;
        target.insert(target.end(), ids.begin(), ids.end());
      }
    };
    const std::string type = post.value("type", "");
    if (type == "TemplateProcessing") {
      addTemplate(post);
    } else if (type == "Sequence") {
      for (const Json &inner : post.at("processors"))
        if (inner.value("type", "") == "TemplateProcessing")
          addTemplate(inner);
        else if (inner.value("type", "") != "ByteLevel")
          throw TokenizerError("Unsupported tokenizer post-processor: " + inner.value("type", std::string()) + ".");
    } else if (type != "ByteLevel") {
      throw TokenizerError("Unsupported tokenizer post-processor: " + type + ".");
    }
  }

  bosToken_ = specialTokenText(config, "bos_token");
  eosToken_ = specialTokenText(config, "eos_token");
  unknownToken_ = specialTokenText(config, "unk_token");
  if (!unknownToken_ && unknownId_)
    unknownToken_ = tokensById_.at(*unknownId_);
  if (chatTemplate)
    chatTemplate_ = std::make_shared<const ChatTemplate>(*chatTemplate);
}

std::vector<std::int32_t> BpeTokenizer::encode(std::string_view text, bool addSpecialTokens) const {
  std::vector<std::int32_t> out;
  if (addSpecialTokens)
    out = prefixTokens_;
  std::size_t segmentStart = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const AddedToken *hit = nullptr;
    for (const AddedToken &token : addedTokens_) {
      if (text.substr(pos, token.content.size()) == token.content) {
        hit = &token;
        break;
      }
    }
    if (hit == nullptr) {
      ++pos;
      continue;
    }
    encodeOrdinary(text.substr(segmentStart, pos - segmentStart), out);
    out.push_back(hit->id);
    pos += hit->content.size();
    segmentStart = pos;
  }
  encodeOrdinary(text.substr(segmentStart), out);
  if (addSpecialTokens)
    out.insert(out.end(), suffixTokens_.begin(), suffixTokens_.end());
  return out;
}

void BpeTokenizer::encodeOrdinary(std::string_view text, std::vector<std::int32_t> &out) const {
  if (text.empty())
    return;
  std::vector<std::string> pieces{addPrefixSpace_ && text.front() != ' ' ? " " + std::string(text) : std::string(text)};
  for (const auto &splitter : splitters_) {
    std::vector<std::string> finer;
    for (const std::string &piece : pieces)
      splitter->split(piece, finer);
    pieces = std::move(finer);
  }
  const ByteTables &tables = byteTables();
  for (const std::string &piece : pieces) {
    std::string mapped;
    for (const unsigned char byte : piece)
      mapped += tables.byteToText[byte];
    encodeWord(mapped, out);
  }
}

void BpeTokenizer::encodeWord(const std::string &mapped, std::vector<std::int32_t> &out) const {
  if (mapped.empty())
    return;
  if (ignoreMerges_) {
    const auto whole = vocabulary_.find(mapped);
    if (whole != vocabulary_.end()) {
      out.push_back(whole->second);
      return;
    }
  }
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < mapped.size();) {
    std::uint32_t cp = 0;
    const std::size_t length = std::max<std::size_t>(1, readUtf8(mapped, i, cp));
    parts.push_back(mapped.substr(i, length));
    i += length;
  }
  while (parts.size() > 1) {
    int bestRank = INT_MAX;
    std::size_t best = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const auto found = mergeRanks_.find(mergeKey(parts[i], parts[i + 1]));
      if (found != mergeRanks_.end() && found->second < bestRank) {
        bestRank = found->second;
        best = i;
      }
    }
    if (bestRank == INT_MAX)
      break;
    parts[best] += parts[best + 1];
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
  for (const std::string &part : parts) {
    const auto found = vocabulary_.find(part);
    if (found != vocabulary_.end())
      out.push_back(found->second);
    else if (unknownId_)
      out.push_back(*unknownId_);
  }
}

std::string BpeTokenizer::decode(const std::vector<std::int32_t> &ids, bool skipSpecialTokens) const {
  const ByteTables &tables = byteTables();
  std::string out;
  std::string bytes;
  for (const std::int32_t id : ids) {
    const auto token = tokensById_.find(id);
    if (token == tokensById_.end())
      continue;
    const auto added = addedById_.find(id);
    if (added != addedById_.end()) {
      out += lossyUtf8(bytes);
      bytes.clear();
      if (!(skipSpecialTokens && added->second))
        out += token->second;
      continue;
    }
    const std::string &text = token->second;
    for (std::size_t i = 0; i < text.size();) {
      std::uint32_t cp = 0;
      const std::size_t length = std::max<std::size_t>(1, readUtf8(text, i, cp));
      const auto byte = tables.codePointToByte.find(cp);
      if (byte != tables.codePointToByte.end())
        bytes += static_cast<char>(byte->second);
      else
        bytes.append(text, i, length);
      i += length;
    }
  }
  return out + lossyUtf8(bytes);
}

std::optional<std::int32_t> BpeTokenizer::tokenToId(const std::string &token) const {
  const auto found = vocabulary_.find(token);
  if (found == vocabulary_.end())
    return std::nullopt;
  return found->second;
}

std::optional<std::string> BpeTokenizer::idToToken(std::int32_t id) const {
  const auto found = tokensById_.find(id);
  if (found == tokensById_.end())
    return std::nullopt;
  return found->second;
}

std::string BpeTokenizer::renderChatTemplate(const Json &messages, const Json &tools, const Json &additionalContext) const {
  if (!chatTemplate_)
    throw MissingChatTemplateError();
  Json variables = Json::object();
  if (additionalContext.is_object())
    variables = additionalContext;
  variables["messages"] = messages;
  if (!tools.is_null())
    variables["tools"] = tools;
  if (!variables.contains("add_generation_prompt"))
    variables["add_generation_prompt"] = true;
  if (bosToken_)
    variables["bos_token"] = *bosToken_;
  if (eosToken_)
    variables["eos_token"] = *eosToken_;
  return chatTemplate_->render(variables, *clock_);
}

std::vector<std::int32_t> BpeTokenizer::applyChatTemplate(const Json &messages, const Json &tools, const Json &additionalContext) const {
  return encode(renderChatTemplate(messages, tools, additionalContext), false);
}

} // namespace lv
