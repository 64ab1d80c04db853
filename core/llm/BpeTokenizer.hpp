// Byte-level BPE tokenizer read from a model folder's tokenizer.json and tokenizer_config.json.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lv {

class CancelToken;
class ChatTemplate;
class WallClock;

namespace bpe {
class Splitter;
}

// A tokenizer file that cannot be used; what() names the file or the unsupported part.
class TokenizerError : public std::runtime_error {
public:
  explicit TokenizerError(const std::string &message) : std::runtime_error(message) {}
};

// "This tokenizer does not have a chat template."
class MissingChatTemplateError : public std::runtime_error {
public:
  MissingChatTemplateError() : std::runtime_error("This tokenizer does not have a chat template.") {}
};

class BpeTokenizer {
public:
  // Reads tokenizer.json (required) and tokenizer_config.json (optional: special tokens and the
  // chat template, which may also come from chat_template.jinja). Strict: an unsupported model,
  // normalizer or pre-tokenizer, or a merge naming tokens outside the vocabulary, throws TokenizerError.
  static BpeTokenizer fromFolder(const std::filesystem::path &folder, const WallClock &clock);
  // The same from the two documents; `config` may be null.
  BpeTokenizer(const Json &tokenizer, const Json &config, std::optional<std::string> chatTemplate, const WallClock &clock);
  ~BpeTokenizer();
  BpeTokenizer(BpeTokenizer &&) noexcept;
  BpeTokenizer &operator=(BpeTokenizer &&) noexcept;

  // Added tokens written in the text are recognised as themselves; with addSpecialTokens the
  // post-processor's tokens (such as the begin token) are added around the text.
  // Text that is not valid UTF-8 throws TokenizerError. Time grows near-linearly with the text.
  std::vector<std::int32_t> encode(std::string_view text, bool addSpecialTokens) const;
  // Each broken UTF-8 sequence left by partial byte tokens becomes one U+FFFD; unknown ids are skipped.
  std::string decode(const std::vector<std::int32_t> &ids, bool skipSpecialTokens) const;
  std::optional<std::int32_t> tokenToId(const std::string &token) const;
  std::optional<std::string> idToToken(std::int32_t id) const;

  const std::optional<std::string> &bosToken() const { return bosToken_; }
  const std::optional<std::string> &eosToken() const { return eosToken_; }
  const std::optional<std::string> &unknownToken() const { return unknownToken_; }

  // Renders the chat template with messages (a JSON array), tools (JSON, null for none) and the
  // additional context's keys, then encodes without adding special tokens.
  // Throws MissingChatTemplateError when the folder has none, jinja::TemplateError from the template,
  // GenerationCancelled when `cancel` fires while it renders.
  // Mappings keep the order they have in the ordered documents.
  std::vector<std::int32_t> applyChatTemplate(const nlohmann::ordered_json &messages, const nlohmann::ordered_json &tools,
                                              const nlohmann::ordered_json &additionalContext,
                                              const CancelToken *cancel = nullptr) const;
  // The rendered prompt text of applyChatTemplate.
  std::string renderChatTemplate(const nlohmann::ordered_json &messages, const nlohmann::ordered_json &tools,
                                 const nlohmann::ordered_json &additionalContext, const CancelToken *cancel = nullptr) const;

private:
  struct AddedToken {
    std::string content;
    std::int32_t id = 0;
    bool special = false;
  };

  struct Merge {
    std::int32_t rank = 0;
    std::int32_t id = 0;  // the merged token
  };
  static std::uint64_t pairKey(std::int32_t left, std::int32_t right) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) | static_cast<std::uint32_t>(right);
  }

  void encodeOrdinary(std::string_view text, std::vector<std::int32_t> &out) const;
  void encodePieces(std::string_view text, std::size_t level, std::vector<std::int32_t> &out) const;
  void encodeWord(std::string_view piece, std::vector<std::int32_t> &out) const;

  std::unordered_map<std::string, std::int32_t> vocabulary_;
  std::unordered_map<std::int32_t, std::string> tokensById_;
  std::unordered_map<std::uint64_t, Merge> merges_;    // pairKey(left id, right id)
  std::array<std::int32_t, 256> byteIds_{};            // each byte's own token, -1 when the vocabulary lacks it
  std::vector<AddedToken> addedTokens_;                // longest content first
  std::array<bool, 256> addedTokenLeads_{};            // the first bytes of added tokens
  std::unordered_map<std::int32_t, bool> addedById_;  // id -> special
  std::vector<std::unique_ptr<bpe::Splitter>> splitters_;
  bool ignoreMerges_ = false;
  bool addPrefixSpace_ = false;
  std::vector<std::int32_t> prefixTokens_;
  std::vector<std::int32_t> suffixTokens_;
  std::optional<std::int32_t> unknownId_;
  std::optional<std::string> bosToken_;
  std::optional<std::string> eosToken_;
  std::optional<std::string> unknownToken_;
  std::shared_ptr<const ChatTemplate> chatTemplate_;
  const WallClock *clock_ = nullptr;
};

} // namespace lv
