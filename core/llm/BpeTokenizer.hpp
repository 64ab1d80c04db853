// Byte-level BPE tokenizer read from a model folder's tokenizer.json and tokenizer_config.json.
#pragma once

#include "core/foundation/JsonFwd.hpp"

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

class ChatTemplate;
class WallClock;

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
  std::vector<std::int32_t> encode(std::string_view text, bool addSpecialTokens) const;
  // Invalid UTF-8 produced by partial byte tokens becomes U+FFFD; unknown ids are skipped.
  std::string decode(const std::vector<std::int32_t> &ids, bool skipSpecialTokens) const;
  std::optional<std::int32_t> tokenToId(const std::string &token) const;
  std::optional<std::string> idToToken(std::int32_t id) const;

  const std::optional<std::string> &bosToken() const { return bosToken_; }
  const std::optional<std::string> &eosToken() const { return eosToken_; }
  const std::optional<std::string> &unknownToken() const { return unknownToken_; }

  // Renders the chat template with messages (a JSON array), tools (JSON, null for none) and the
  // additional context's keys, then encodes without adding special tokens.
  // Throws MissingChatTemplateError when the folder has none, jinja::TemplateError from the template.
  std::vector<std::int32_t> applyChatTemplate(const Json &messages, const Json &tools, const Json &additionalContext) const;
  // The rendered prompt text of applyChatTemplate.
  std::string renderChatTemplate(const Json &messages, const Json &tools, const Json &additionalContext) const;

private:
  struct Splitter;
  struct AddedToken {
    std::string content;
    std::int32_t id = 0;
    bool special = false;
  };

  void encodeOrdinary(std::string_view text, std::vector<std::int32_t> &out) const;
  void encodeWord(const std::string &mapped, std::vector<std::int32_t> &out) const;

  std::unordered_map<std::string, std::int32_t> vocabulary_;
  std::unordered_map<std::int32_t, std::string> tokensById_;
  std::unordered_map<std::string, int> mergeRanks_;   // "left right" -> rank
  std::vector<AddedToken> addedTokens_;                // longest content first
  std::unordered_map<std::int32_t, bool> addedById_;  // id -> special
  std::vector<std::unique_ptr<Splitter>> splitters_;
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
