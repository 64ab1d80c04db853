// Byte-level BPE tokenizer read from a model folder's tokenizer.json and tokenizer_config.json.
#include "core/llm/BpeTokenizer.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/BpeSplitter.hpp"
#include "core/llm/BpeText.hpp"
#include "core/llm/ChatTemplate.hpp"
#include "core/llm/JinjaValue.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <queue>

namespace lv {

namespace {

// The GPT-2 split pattern ByteLevel uses when its own regex is on.
constexpr const char *kGpt2Pattern = R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// The two directions of the byte map: encoding goes from byte to text, decoding from code point to
// byte.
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
      // Printable bytes keep their own value; the other 68 take 256 to 323 in byte order. The
      // space, byte 32, comes after 32 other unprintable bytes and so becomes 256 + 32 = 288,
      // U+0120.
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
      const std::uint32_t cp = printable ? static_cast<std::uint32_t>(b) : next++;
      bpe::appendUtf8(t.byteToText[static_cast<std::size_t>(b)], cp);
      t.codePointToByte[cp] = static_cast<unsigned char>(b);
    }
    return t;
  }();
  return tables;
}

// Accepts both forms the config uses, a plain string or an object with a "content" string. A null
// config, a missing key or another type gives nullopt.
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

// The template may be one string or a list of named templates; from a list the one named "default"
// is taken.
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

// The destructor and moves are defined here, where bpe::Splitter is complete, because splitters_
// owns its elements through unique_ptr.
BpeTokenizer::~BpeTokenizer() = default;
BpeTokenizer::BpeTokenizer(BpeTokenizer &&) noexcept = default;
BpeTokenizer &BpeTokenizer::operator=(BpeTokenizer &&) noexcept = default;

namespace {

// tokenizer.json holds the whole vocabulary and merge list: some tens of megabytes for the largest
// vocabularies in use (about 33 MB for one of 262,000 tokens).
constexpr std::size_t kTokenizerFileByteLimit = 256u * 1024u * 1024u;

} // namespace

// Only tokenizer.json is required. A missing tokenizer_config.json becomes a null Json, which the
// config helpers read as having no entries. The tokenizer keeps a pointer to the clock, so the
// clock must outlive it.
BpeTokenizer BpeTokenizer::fromFolder(const std::filesystem::path &folder, const WallClock &clock) {
  const auto parse = [](const std::filesystem::path &path) {
    try {
      return Json::parse(readFile(path, kTokenizerFileByteLimit));
    } catch (const Json::exception &) {
      throw TokenizerError("The tokenizer file " + path.filename().string() + " is not valid JSON.");
    }
  };
  if (!std::filesystem::exists(folder / "tokenizer.json"))
    throw TokenizerError("The model folder has no tokenizer.json.");
  const Json tokenizer = parse(folder / "tokenizer.json");
  const Json config = std::filesystem::exists(folder / "tokenizer_config.json") ? parse(folder / "tokenizer_config.json") : Json();
  // A chat_template.jinja file takes precedence; the config's template is read only when that file
  // is absent.
  std::optional<std::string> chatTemplate = readFileIfExists(folder / "chat_template.jinja", smallFileByteLimit());
  const char *templateFile = chatTemplate ? "chat_template.jinja" : "tokenizer_config.json";
  if (!chatTemplate)
    chatTemplate = chatTemplateFromConfig(config);
  // The constructor builds the ChatTemplate, so a template error surfaces here, where the name of
  // the file it came from is still known.
  try {
    return BpeTokenizer(tokenizer, config, std::move(chatTemplate), clock);
  } catch (const jinja::TemplateError &error) {
    throw TokenizerError(std::string("The chat template in ") + templateFile + " cannot be used: " + error.what());
  }
}

namespace {

// As deep as the strategy parser nests; a deeper file is hostile, and would exhaust the stack.
constexpr int kMaxPreTokenizerNesting = 512;

// A token id as the file gives it: an integer from 0 to 2^31 - 1, never cast from a wider value.
std::int32_t tokenIdOf(const Json &id, const char *what) {
  // The range is tested in 64 bits before narrowing, so 4294967296 is refused instead of wrapping
  // to 0. The JSON parser stores non-negative integers as unsigned; the second test covers values
  // held as signed. A float such as 5.0 passes neither.
  if (id.is_number_unsigned() && id.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX))
    return static_cast<std::int32_t>(id.get<std::uint64_t>());
  if (id.is_number_integer() && !id.is_number_unsigned() && id.get<std::int64_t>() >= 0 && id.get<std::int64_t>() <= INT32_MAX)
    return static_cast<std::int32_t>(id.get<std::int64_t>());
  throw TokenizerError(std::string("tokenizer.json has ") + what + " that is not an integer from 0 to 2147483647.");
}

} // namespace

// The order of the steps matters: merges and byte ids look up the vocabulary, and the
// post-processor may look up added tokens by name, so those must be loaded before it.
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
  // The rank is the merge's position in the list, and a lower rank merges earlier. It also
  // advances for a repeated pair, so later merges keep their place in the file.
  int rank = 0;
  for (const Json &merge : model.value("merges", Json::array())) {
    std::string left, right;
    if (merge.is_string()) {
      const std::string text = merge.get<std::string>();
      // The search starts at 1 so that the left token may itself be a space. An empty or
      // one-character string finds nothing and is refused.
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
    const auto leftId = vocabulary_.find(left);
    const auto rightId = vocabulary_.find(right);
    // The merged token is the two texts joined; its id is stored with the rank so that encodeWord
    // needs no string lookups while merging.
    const auto mergedId = vocabulary_.find(left + right);
    if (leftId == vocabulary_.end() || rightId == vocabulary_.end() || mergedId == vocabulary_.end())
      throw TokenizerError("tokenizer.json has a merge of tokens outside its vocabulary.");
    // A repeated pair keeps its first, lowest rank.
    merges_.emplace(pairKey(leftId->second, rightId->second), Merge{rank++, mergedId->second});
  }
  // Resolves the single-byte tokens once, so that encodeWord can start from ids. A byte with no
  // token gets -1, which emit() there replaces with the unknown token or drops.
  const ByteTables &tables = byteTables();
  for (std::size_t b = 0; b < byteIds_.size(); ++b) {
    const auto found = vocabulary_.find(tables.byteToText[b]);
    byteIds_[b] = found == vocabulary_.end() ? -1 : found->second;
  }
  ignoreMerges_ = model.value("ignore_merges", false);
  if (model.contains("unk_token") && model.at("unk_token").is_string()) {
    // An unk_token that is not in the vocabulary leaves unknownId_ unset.
    const auto found = vocabulary_.find(model.at("unk_token").get<std::string>());
    if (found != vocabulary_.end())
      unknownId_ = found->second;
  }

  for (const Json &added : tokenizer.value("added_tokens", Json::array())) {
    AddedToken token{added.at("content").get<std::string>(), tokenIdOf(added.at("id"), "an added token id"), added.value("special", false)};
    // An empty token would match at every position without advancing encode(), and it has no first
    // byte for the lead table.
    if (token.content.empty())
      continue;
    // Added tokens overwrite vocabulary entries with the same id or text. addedById_ records
    // whether the token is special, which decode() needs in order to skip it.
    tokensById_[token.id] = token.content;
    vocabulary_[token.content] = token.id;
    addedById_[token.id] = token.special;
    addedTokens_.push_back(std::move(token));
  }
  // Longest first, so the first hit in encode() is the longest match: "<a>b" is tried before
  // "<a>". Tokens of equal length keep their file order.
  std::stable_sort(addedTokens_.begin(), addedTokens_.end(),
                   [](const AddedToken &a, const AddedToken &b) { return a.content.size() > b.content.size(); });
  for (const AddedToken &token : addedTokens_)
    addedTokenLeads_[static_cast<unsigned char>(token.content.front())] = true;

  // encode() has no normalizing step, so a file that asks for one is refused rather than given ids
  // that do not fit the model.
  if (tokenizer.contains("normalizer") && !tokenizer.at("normalizer").is_null())
    throw TokenizerError("Unsupported tokenizer normalizer: " + tokenizer.at("normalizer").value("type", std::string()) + ".");

  // Flattens nested sequences depth first into splitters_, whose order is the order in which
  // encodePieces applies them. The depth starts at 1 and grows with each Sequence.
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
      // The Splitter can only isolate or drop a match, so behaviours that join it to a neighbour,
      // and inverted patterns, are refused.
      if ((behavior != "Isolated" && behavior != "Removed") || step.value("invert", false))
        throw TokenizerError("Unsupported pre-tokenizer split behaviour: " + behavior + ".");
      splitters_.push_back(std::make_unique<bpe::Splitter>(text, literal, behavior == "Removed"));
      return;
    }
    if (type == "ByteLevel") {
      // The space is added in encodeOrdinary, before the first split step, wherever ByteLevel
      // stands in the sequence. If there are several ByteLevel steps, the last one decides.
      addPrefixSpace_ = step.value("add_prefix_space", false);
      if (step.value("use_regex", true))
        splitters_.push_back(std::make_unique<bpe::Splitter>(kGpt2Pattern, false, false));
      return;
    }
    throw TokenizerError("Unsupported pre-tokenizer: " + type + ".");
  };
  if (tokenizer.contains("pre_tokenizer"))
    addPreTokenizer(tokenizer.at("pre_tokenizer"), 1);

  if (tokenizer.contains("post_processor") && !tokenizer.at("post_processor").is_null()) {
    const Json &post = tokenizer.at("post_processor");
    // Reads the template for a single text. Tokens before the Sequence entry go to prefixTokens_
    // and those after it to suffixTokens_, so start, Sequence, end gives one of each.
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
        // The processor's own id list wins and may hold several ids for one name; otherwise the
        // name is looked up among the vocabulary and added tokens.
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
      // ByteLevel is accepted and ignored, because as a post-processor it adjusts offsets and adds
      // no ids.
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
  // Without a config entry, the model's own unknown token supplies the text.
  if (!unknownToken_ && unknownId_)
    unknownToken_ = tokensById_.at(*unknownId_);
  if (chatTemplate)
    chatTemplate_ = std::make_shared<const ChatTemplate>(*chatTemplate);
}

// Scans for added tokens from left to right and encodes the text between them separately, so an
// added token's text is never split or merged. With "<e>" as an added token, "hi<e>yo" gives the
// ids of "hi", the id of "<e>", then the ids of "yo".
std::vector<std::int32_t> BpeTokenizer::encode(std::string_view text, bool addSpecialTokens) const {
  // Checked once here, so the split pattern can skip the check on every match.
  if (const std::size_t bad = bpe::firstInvalidUtf8(text); bad != std::string_view::npos)
    throw TokenizerError("The text to tokenize is not valid UTF-8 (byte " + std::to_string(bad) + ").");
  std::vector<std::int32_t> out;
  // Room for about one token per three bytes; the vector grows if the text needs more.
  out.reserve(text.size() / 3 + prefixTokens_.size() + suffixTokens_.size());
  if (addSpecialTokens)
    out = prefixTokens_;
  std::size_t segmentStart = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const AddedToken *hit = nullptr;
    // Checks the first byte before the list, so most positions cost one table lookup.
    if (addedTokenLeads_[static_cast<unsigned char>(text[pos])]) {
      for (const AddedToken &token : addedTokens_) {
        // substr stops at the end of the text, so a token longer than the rest compares unequal.
        if (text.substr(pos, token.content.size()) == token.content) {
          hit = &token;
          break;
        }
      }
    }
    if (hit == nullptr) {
      // Moving by bytes is enough: token texts come from parsed JSON and start with a lead byte,
      // so a hit cannot begin inside a code point. The segments therefore stay valid UTF-8, as
      // Splitter::split requires.
      ++pos;
      continue;
    }
    // The segment is empty when two added tokens touch or one opens the text; encodeOrdinary then
    // adds nothing.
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
  // Declared outside the if because text becomes a view into it and is read until encodePieces
  // returns. The space is added per segment, so text after an added token gets one too.
  std::string prefixed;
  if (addPrefixSpace_ && text.front() != ' ') {
    prefixed = " " + std::string(text);
    text = prefixed;
  }
  encodePieces(text, 0, out);
}

// Each piece goes through the remaining split steps and on to the merges as soon as it is cut.
void BpeTokenizer::encodePieces(std::string_view text, std::size_t level, std::vector<std::int32_t> &out) const {
  // All split steps are done, so the piece is a word. With no splitters the whole segment arrives
  // here at level 0.
  if (level == splitters_.size()) {
    encodeWord(text, out);
    return;
  }
  // Carries the state through split()'s plain function pointer. It can live on the stack because
  // split() calls the sink before it returns.
  struct Next {
    const BpeTokenizer *tokenizer;
    std::size_t level;
    std::vector<std::int32_t> *out;
    static void take(void *context, std::string_view piece) {
      const auto *next = static_cast<const Next *>(context);
      next->tokenizer->encodePieces(piece, next->level, *next->out);
    }
  } next{this, level + 1, &out};
  splitters_[level]->split(text, &Next::take, &next);
}

namespace {

// A node of a doubly linked list stored in a vector and linked by index. A merge keeps the left
// node's slot and marks the right one dead, so positions held in the heap stay valid.
struct MergeSymbol {
  std::int32_t id;
  std::int32_t prev;  // -1 at the start
  std::int32_t next;  // -1 at the end
  bool alive;
};

} // namespace

// Merges by rank with a heap of adjacent pairs, lowest rank and then leftmost first: the same
// result as repeatedly merging the best pair, in n log n rather than n squared.
void BpeTokenizer::encodeWord(std::string_view piece, std::vector<std::int32_t> &out) const {
  if (piece.empty())
    return;
  const auto emit = [&](std::int32_t id) {
    if (id >= 0)
      out.push_back(id);
    else if (unknownId_)
      out.push_back(*unknownId_);
  };
  // Tries the whole piece as one token first, in mapped form because the vocabulary is keyed that
  // way. If it is missing, the merges below still run.
  if (ignoreMerges_) {
    const ByteTables &tables = byteTables();
    std::string mapped;
    for (const char byte : piece)
      mapped += tables.byteToText[static_cast<unsigned char>(byte)];
    const auto whole = vocabulary_.find(mapped);
    if (whole != vocabulary_.end()) {
      out.push_back(whole->second);
      return;
    }
  }
  if (piece.size() == 1) {
    emit(byteIds_[static_cast<unsigned char>(piece.front())]);
    return;
  }
  const auto count = static_cast<std::int32_t>(piece.size());
  std::vector<MergeSymbol> symbols(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i)
    symbols[static_cast<std::size_t>(i)] = {byteIds_[static_cast<unsigned char>(piece[static_cast<std::size_t>(i)])], i - 1,
                                            i + 1 < count ? i + 1 : -1, true};
  // Entries are rank << 32 | left position, so the smallest is the lowest rank, then leftmost.
  std::vector<std::uint64_t> heapStore;
  heapStore.reserve(static_cast<std::size_t>(count));
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> heap(std::greater<>(), std::move(heapStore));
  // Looks the pair up afresh from the current ids and links, so it serves both to queue a pair and
  // to check a popped one.
  const auto rankOf = [&](std::int32_t left) -> const Merge * {
    const MergeSymbol &l = symbols[static_cast<std::size_t>(left)];
    if (l.next < 0)
      return nullptr;
    const auto found = merges_.find(pairKey(l.id, symbols[static_cast<std::size_t>(l.next)].id));
    return found == merges_.end() ? nullptr : &found->second;
  };
  const auto pushPair = [&](std::int32_t left) {
    if (const Merge *merge = rankOf(left))
      heap.push((static_cast<std::uint64_t>(merge->rank) << 32) | static_cast<std::uint32_t>(left));
  };
  for (std::int32_t i = 0; i + 1 < count; ++i)
    pushPair(i);
  // Take "abc" with merges b+c at rank 0, a+b at 1 and a+bc at 2. First b+c merges in slot 1 and
  // a+bc is queued. The old a+b entry then finds rank 2 instead of 1 and is skipped, and the last
  // entry joins all three.
  while (!heap.empty()) {
    const std::uint64_t top = heap.top();
    heap.pop();
    const auto left = static_cast<std::int32_t>(top & 0xFFFFFFFFu);
    const auto rank = static_cast<std::int32_t>(top >> 32);
    MergeSymbol &l = symbols[static_cast<std::size_t>(left)];
    if (!l.alive)
      continue;
    // Entries are not removed from the heap when a neighbour changes, so the pair is checked again
    // here. Ranks differ between pairs, so an equal rank means the same two ids still stand there.
    const Merge *merge = rankOf(left);
    if (merge == nullptr || merge->rank != rank)
      continue;  // stale: one side has merged since this pair was queued
    MergeSymbol &r = symbols[static_cast<std::size_t>(l.next)];
    l.id = merge->id;
    r.alive = false;
    // Unlinks the right node in both directions; its successor must point back to left, or a later
    // merge would queue the wrong pair.
    l.next = r.next;
    if (r.next >= 0)
      symbols[static_cast<std::size_t>(r.next)].prev = left;
    // Only the pairs touching the new symbol have changed, so just these two are queued again.
    if (l.prev >= 0)
      pushPair(l.prev);
    pushPair(left);
  }
  // Slot 0 is never the right side of a merge, so it is still the head of the list.
  for (std::int32_t i = 0; i >= 0; i = symbols[static_cast<std::size_t>(i)].next)
    emit(symbols[static_cast<std::size_t>(i)].id);
}

// Collects raw bytes across tokens, because one character may be spread over several, and converts
// them to text only at an added token or at the end. Ids without a token are skipped.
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
      // Added tokens hold plain text, not mapped bytes, so the pending bytes are flushed first to
      // keep the order. This happens for a skipped special token too, so bytes on its two sides
      // are not joined into one character.
      out += bpe::lossyUtf8(bytes);
      bytes.clear();
      if (!(skipSpecialTokens && added->second))
        out += token->second;
      continue;
    }
    const std::string &text = token->second;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = std::max<std::size_t>(1, bpe::wellFormedLength(text, i));
      std::uint32_t cp = static_cast<unsigned char>(text[i]);
      if (length > 1) {
        // Drops the length bits of the lead byte: the mask is 1F, 0F or 07 for 2, 3 or 4 bytes. C4
        // A0 gives 4, then (4 << 6) | 20 hex = 120 hex, which maps back to the space.
        cp &= 0x7Fu >> length;
        for (std::size_t k = 1; k < length; ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
      }
      // A code point outside the byte map is kept as its own UTF-8 bytes.
      const auto byte = tables.codePointToByte.find(cp);
      if (byte != tables.codePointToByte.end())
        bytes += static_cast<char>(byte->second);
      else
        bytes.append(text, i, length);
      i += length;
    }
  }
  return out + bpe::lossyUtf8(bytes);
}

// Matches the stored form of a token: mapped text for ordinary tokens, such as U+0120 for a
// leading space, and plain text for added ones.
std::optional<std::int32_t> BpeTokenizer::tokenToId(const std::string &token) const {
  const auto found = vocabulary_.find(token);
  if (found == vocabulary_.end())
    return std::nullopt;
  return found->second;
}

// Returns the stored text without undoing the byte map; use decode() for readable text.
std::optional<std::string> BpeTokenizer::idToToken(std::int32_t id) const {
  const auto found = tokensById_.find(id);
  if (found == tokensById_.end())
    return std::nullopt;
  return found->second;
}

std::string BpeTokenizer::renderChatTemplate(const nlohmann::ordered_json &messages, const nlohmann::ordered_json &tools,
                                             const nlohmann::ordered_json &additionalContext, const CancelToken *cancel) const {
  if (!chatTemplate_)
    throw MissingChatTemplateError();
  // The caller's context goes in first, so messages, non-null tools and the configured bos and eos
  // tokens replace entries of the same name. add_generation_prompt is the exception: the caller's
  // value stays, and true is only the default.
  nlohmann::ordered_json variables = nlohmann::ordered_json::object();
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
  return chatTemplate_->render(variables, *clock_, cancel);
}

std::vector<std::int32_t> BpeTokenizer::applyChatTemplate(const nlohmann::ordered_json &messages, const nlohmann::ordered_json &tools,
                                                          const nlohmann::ordered_json &additionalContext,
                                                          const CancelToken *cancel) const {
  // The template writes its own special tokens as text, which encode() recognizes as added tokens.
  // Passing true would add the prefix and suffix a second time.
  return encode(renderChatTemplate(messages, tools, additionalContext, cancel), false);
}

} // namespace lv
