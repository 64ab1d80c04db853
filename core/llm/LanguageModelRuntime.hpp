// The on-device language-model runtime: loading a model container and generating from chat input.
#pragma once

#include "core/llm/Generator.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv {

class CancelToken;
class LlamaModel;

// The runtime's own failures; what() is the user-facing sentence.
class LanguageModelRuntimeError : public std::runtime_error {
public:
  enum class Case { invalidRepositoryIdentifier, missingChatTemplate };
  // invalidRepositoryIdentifier: "Invalid model repository identifier: <id>"; `detail` holds the id.
  // missingChatTemplate: "The model has no chat template."
  LanguageModelRuntimeError(Case which, std::string detail = {});
  Case which;
  std::string detail;
};

struct ChatMessage {
  enum class Role { user, assistant, system, tool };
  Role role = Role::user;
  std::string content;
  bool operator==(const ChatMessage &) const = default;
};

// Chat input: messages plus optional tools and additional template context, each as JSON text.
struct UserInput {
  std::vector<ChatMessage> messages;
  std::optional<std::string> toolsJson;
  std::optional<std::string> additionalContextJson;
};

// The templated and tokenised prompt.
struct ModelInput {
  std::vector<std::int32_t> tokens;
};

using ProgressHandler = std::function<void(double fractionCompleted)>;

// Fetches a model repository's files; returns the local folder that holds them.
class ModelDownloader {
public:
  virtual ~ModelDownloader() = default;
  // `revision` absent means the hub's default branch; `patterns` are file-name globs ("*.json").
  virtual std::filesystem::path download(const std::string &id, const std::optional<std::string> &revision,
                                         const std::vector<std::string> &patterns, bool useLatest,
                                         const ProgressHandler &progress) = 0;
};

// The tokenizer as the runtime uses it.
class RuntimeTokenizer {
public:
  virtual ~RuntimeTokenizer() = default;
  virtual std::vector<std::int32_t> encode(const std::string &text, bool addSpecialTokens) const = 0;
  virtual std::string decode(const std::vector<std::int32_t> &ids, bool skipSpecialTokens) const = 0;
  virtual std::optional<std::int32_t> tokenToId(const std::string &token) const = 0;
  virtual std::optional<std::string> idToToken(std::int32_t id) const = 0;
  virtual std::optional<std::string> bosToken() const = 0;
  virtual std::optional<std::string> eosToken() const = 0;
  virtual std::optional<std::string> unknownToken() const = 0;
  // Renders the chat template and tokenises; a model without one throws
  // LanguageModelRuntimeError(missingChatTemplate), a render cancelled through `cancel`
  // GenerationCancelled.
  virtual std::vector<std::int32_t> applyChatTemplate(const std::vector<ChatMessage> &messages,
                                                      const std::optional<std::string> &toolsJson,
                                                      const std::optional<std::string> &additionalContextJson,
                                                      const CancelToken *cancel) const = 0;
};

class RuntimeTokenizerLoader {
public:
  virtual ~RuntimeTokenizerLoader() = default;
  virtual std::unique_ptr<RuntimeTokenizer> load(const std::filesystem::path &folder) = 0;
};

struct ModelConfiguration {
  std::string id;
  std::string revision = "main";
  std::optional<std::string> tokenizerId;  // another repository's tokenizer (not supported: must be absent)
  std::string defaultPrompt;
  std::set<std::string> extraEndOfSequenceTokens;
  std::optional<std::string> toolCallFormat;
};

// The file patterns the runtime asks the downloader for.
const std::vector<std::string> &modelFilePatterns();

// The loaded model with its tokenizer; actions receive it through ModelContainer::perform.
class ModelContext {
public:
  ModelContext(ModelConfiguration configuration, std::unique_ptr<LlamaModel> model, std::unique_ptr<RuntimeTokenizer> tokenizer,
               std::set<std::int32_t> endTokens);
  ~ModelContext();

  const ModelConfiguration &configuration() const { return configuration_; }
  const LlamaModel &model() const { return *model_; }
  const RuntimeTokenizer &tokenizer() const { return *tokenizer_; }
  // End-of-sequence ids: config.json, generation_config.json, the tokenizer's eos token and the extras.
  const std::set<std::int32_t> &endTokens() const { return endTokens_; }

  // The input processor: applies the chat template through the tokenizer and tokenises.
  ModelInput prepare(const UserInput &input, const CancelToken *cancel = nullptr) const;

private:
  ModelConfiguration configuration_;
  std::unique_ptr<LlamaModel> model_;
  std::unique_ptr<RuntimeTokenizer> tokenizer_;
  std::set<std::int32_t> endTokens_;
};

// Exclusive access to one loaded model: actions run one at a time.
class ModelContainer {
public:
  explicit ModelContainer(std::unique_ptr<ModelContext> context) : context_(std::move(context)) {}
  // Runs the action under the container's lock; its result or exception comes back unchanged.
  template <class Action> auto perform(Action &&action) {
    std::lock_guard lock(mutex_);
    return action(*context_);
  }

private:
  std::mutex mutex_;
  std::unique_ptr<ModelContext> context_;
};

// One step of the token stream: the prompt read so far (`promptRead` of `promptTokenCount` tokens,
// from 0 to all of them, before the first id), a generated id, or the summary once generation stops.
struct GenerationEvent {
  enum class Kind { token, summary, prompt };
  Kind kind = Kind::token;
  std::int32_t token = 0;
  std::size_t promptTokenCount = 0;
  std::size_t generatedTokenCount = 0;
  std::size_t promptRead = 0;
};

// The prompt tokens read so far and the prompt's length, while a completion reads its prompt.
using PromptProgressHandler = std::function<void(std::size_t read, std::size_t total)>;

// Asks the downloader for modelFilePatterns() at the configuration's revision, loads the tokenizer
// through the loader and the model from the folder. Download, tokenizer and model-file errors pass through.
std::shared_ptr<ModelContainer> loadModelContainer(ModelDownloader &downloader, RuntimeTokenizerLoader &tokenizerLoader,
                                                   const ModelConfiguration &configuration, bool useLatest,
                                                   const ProgressHandler &progress);

// Generates from the input with a fresh cache; onEvent sees each token id, then one summary.
// An exception thrown by onEvent (such as the caller's cancellation) ends generation and propagates.
void generate(const ModelInput &input, const GenerateParameters &parameters, const ModelContext &context,
              bool includeStopToken, const CancelToken *cancel, const std::function<void(const GenerationEvent &)> &onEvent);

} // namespace lv
