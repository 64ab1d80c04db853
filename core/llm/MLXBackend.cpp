// The on-device model backend: pinned model references, one loaded model, chat completions.
#include "core/llm/MLXBackend.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/llm/BpeTokenizer.hpp"

#include <chrono>

namespace lv {

namespace {

// Turns a model name into a loaded model and role/content messages into generated text. load()
// pins the name to a repository and commit, then gives the runtime two adapters, one fetching
// snapshots through the hub client and one building a tokenizer from a folder, and publishes the
// resulting container with its name under lock_. chatCompletion() copies the container pointer
// under that lock and generates outside it, so a load or unload in between does not take the model
// from a running completion. Without a published container it throws modelNotLoaded.
class LocalRuntime final : public LanguageModelRuntime {
public:
  std::shared_ptr<ModelContainer> loadContainer(ModelDownloader &downloader, RuntimeTokenizerLoader &tokenizerLoader,
                                                const ModelConfiguration &configuration, bool useLatest,
                                                const ProgressHandler &progress) override {
    return loadModelContainer(downloader, tokenizerLoader, configuration, useLatest, progress);
  }
  void generate(const ModelInput &input, const GenerateParameters &parameters, const ModelContext &context,
                bool includeStopToken, const CancelToken *cancel,
                const std::function<void(const GenerationEvent &)> &onEvent) override {
    // The qualifier is needed: a plain generate would find this member, which takes the same
    // arguments, and call itself without end.
    lv::generate(input, parameters, context, includeStopToken, cancel, onEvent);
  }
};

// The runtime's downloader over the hub client's snapshots.
class HubBridge final : public ModelDownloader {
public:
  // download() has no cancel parameter, so the token is bound here, one bridge for each load. Both
  // the client and the token are borrowed and must outlive the bridge.
  HubBridge(ModelHubClient &upstream, const CancelToken *cancel) : upstream_(upstream), cancel_(cancel) {}

  std::filesystem::path download(const std::string &id, const std::optional<std::string> &revision,
                                 const std::vector<std::string> &patterns, bool /*useLatest*/,
                                 const ProgressHandler &progress) override {
    // resolveModelReference() asks only for a slash somewhere in the id, so the id's full shape is
    // settled here, before the hub is asked for anything.
    const auto repository = RepositoryId::parse(id);
    if (!repository)
      throw LanguageModelRuntimeError(LanguageModelRuntimeError::Case::invalidRepositoryIdentifier, id);
    return upstream_.snapshot(*repository, revision.value_or("main"), patterns, 8, progress, cancel_);
  }

private:
  ModelHubClient &upstream_;
  const CancelToken *cancel_;
};

// The runtime's tokenizer over the BPE tokenizer; only the missing-template error is translated.
class TokenizerBridge final : public RuntimeTokenizer {
public:
  explicit TokenizerBridge(BpeTokenizer upstream) : upstream_(std::move(upstream)) {}

  std::vector<std::int32_t> encode(const std::string &text, bool addSpecialTokens) const override {
    return upstream_.encode(text, addSpecialTokens);
  }
  std::string decode(const std::vector<std::int32_t> &ids, bool skipSpecialTokens) const override {
    return upstream_.decode(ids, skipSpecialTokens);
  }
  std::optional<std::int32_t> tokenToId(const std::string &token) const override { return upstream_.tokenToId(token); }
  std::optional<std::string> idToToken(std::int32_t id) const override { return upstream_.idToToken(id); }
  std::optional<std::string> bosToken() const override { return upstream_.bosToken(); }
  std::optional<std::string> eosToken() const override { return upstream_.eosToken(); }
  std::optional<std::string> unknownToken() const override { return upstream_.unknownToken(); }

  std::vector<std::int32_t> applyChatTemplate(const std::vector<ChatMessage> &messages,
                                              const std::optional<std::string> &toolsJson,
                                              const std::optional<std::string> &additionalContextJson,
                                              const CancelToken *cancel) const override {
    using Ordered = nlohmann::ordered_json;
    Ordered list = Ordered::array();
    for (const ChatMessage &message : messages)
      list.push_back(Ordered{{"role", roleText(message.role)}, {"content", message.content}});
    // Checked by the project's parser (and its errors), then read again keeping the key order.
    const auto ordered = [](const std::string &text) {
      parseJson(text);
      return Ordered::parse(text);
    };
    // Absent text becomes a JSON null, while text that is present but malformed throws before the
    // template runs.
    const Ordered tools = toolsJson ? ordered(*toolsJson) : Ordered();
    const Ordered context = additionalContextJson ? ordered(*additionalContextJson) : Ordered();
    try {
      return upstream_.applyChatTemplate(list, tools, context, cancel);
    } catch (const MissingChatTemplateError &) {
      throw LanguageModelRuntimeError(LanguageModelRuntimeError::Case::missingChatTemplate);
    }
  }

private:
  // The way back from runtimeChatMessage(): the four role names survive the round trip, and a role
  // it did not know has already become user by now.
  static const char *roleText(ChatMessage::Role role) {
    switch (role) {
    case ChatMessage::Role::user:
      return "user";
    case ChatMessage::Role::assistant:
      return "assistant";
    case ChatMessage::Role::system:
      return "system";
    case ChatMessage::Role::tool:
      return "tool";
    }
    // Reached only by a value outside the four enumerators; it gives the function a result on
    // every path.
    return "user";
  }

  BpeTokenizer upstream_;
};

// Holds no state, so load() can keep one on its stack; each call builds a new tokenizer that the
// caller owns.
class TransformersLoader final : public RuntimeTokenizerLoader {
public:
  std::unique_ptr<RuntimeTokenizer> load(const std::filesystem::path &folder) override {
    return std::make_unique<TokenizerBridge>(BpeTokenizer::fromFolder(folder, systemWallClock()));
  }
};

// Capital digits fail, so callers lower-case first. The length test turns away branch names and
// shortened commits: "main" has 4 characters, not 40.
bool isLowerHexCommit(std::string_view text) {
  if (text.size() != 40)
    return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

// Changes only the bytes A to Z, whatever the locale; 'C' is 2 past 'A' and becomes 'c', 2 past
// 'a'. Other bytes pass through.
std::string asciiLowerCased(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

} // namespace

// The base class is initialized before the members, so what() is built from the parameter while it
// still holds its text; only then is it moved into the field.
InferenceError::InferenceError(Case which, std::string message)
    : std::runtime_error(which == Case::invalidRequest ? "Invalid inference request: " + message
                                                       : "No MLX model loaded. Download or select a model first."),
      which(which), message(std::move(message)) {}

InferenceError InferenceError::invalidRequest(std::string message) { return {Case::invalidRequest, std::move(message)}; }
InferenceError InferenceError::modelNotLoaded() { return {Case::modelNotLoaded, {}}; }

LanguageModelRuntime &localLanguageModelRuntime() {
  // Created on the first call, which C++ makes safe between threads, and shared by every backend
  // that takes the default argument.
  static LocalRuntime runtime;
  return runtime;
}

ChatMessage runtimeChatMessage(const std::map<std::string, std::string> &message) {
  ChatMessage out;
  if (const auto content = message.find("content"); content != message.end())
    out.content = content->second;
  const auto role = message.find("role");
  const std::string roleText = role == message.end() ? std::string() : role->second;
  // The match is exact, so "System" with a capital falls through to user.
  if (roleText == "system")
    out.role = ChatMessage::Role::system;
  else if (roleText == "assistant")
    out.role = ChatMessage::Role::assistant;
  else if (roleText == "tool")
    out.role = ChatMessage::Role::tool;
  else
    out.role = ChatMessage::Role::user;
  return out;
}

MLXBackend::ModelReference MLXBackend::resolveModelReference(std::string_view raw) {
  const std::string text = trimmed(raw);
  if (text.empty())
    throw InferenceError::invalidRequest("Model ID cannot be empty.");
  if (text == kDefaultMLXModelRepository)
    return {kDefaultMLXModelRepository, kDefaultMLXModelRevision};
  // Splits at the last '@', so an earlier one stays in the id. With nothing after it the revision
  // is empty and fails the length test below.
  const auto at = text.rfind('@');
  if (at == std::string::npos)
    throw InferenceError::invalidRequest(
        "Custom MLX models must use owner/repository@40-character-commit so a mutable branch cannot silently change inference.");
  // Lower-casing gives one commit one spelling, so load() recognizes a model already loaded or
  // loading however its digits were typed.
  ModelReference reference{text.substr(0, at), asciiLowerCased(text.substr(at + 1))};
  if (reference.id.find('/') == std::string::npos || !isLowerHexCommit(reference.revision))
    throw InferenceError::invalidRequest("Custom MLX models require owner/repository@40-character-commit.");
  // The default repository with its own pinned commit passes and gives the same reference as the
  // bare name; any other commit is refused.
  if (reference.id == kDefaultMLXModelRepository && reference.revision != kDefaultMLXModelRevision)
    throw InferenceError::invalidRequest("The bundled default model is locked to its audited revision.");
  return reference;
}

MLXBackend::MLXBackend(HttpClient &http, LanguageModelRuntime &runtime, std::string hubEndpoint, std::filesystem::path cacheRoot)
    : http_(http), runtime_(runtime), hubEndpoint_(std::move(hubEndpoint)), cacheRoot_(std::move(cacheRoot)) {}

void MLXBackend::load(std::string_view modelID, const CancelToken *cancel) {
  const ModelReference reference = resolveModelReference(modelID);
  const std::string name = reference.id + "@" + reference.revision;
  {
    // A commit names its files for good: the loaded weights serve again, and so does a load of them
    // under way, rather than a second copy being built beside them.
    std::unique_lock guard(lock_);
    while (true) {
      // Tested again after every wake-up: a finished load is taken here, and a failed one leaves
      // its name out of loading_, so this call goes on to load the model itself.
      if (container_ && modelName_ == name)
        return;
      if (!loading_.contains(name))
        break;
      // Gives up lock_ while waiting. The 50 ms limit lets the cancel token be polled, since
      // firing it does not signal this condition variable.
      loadEnded_.wait_for(guard, std::chrono::milliseconds(50));
      if (cancel && cancel->isCancelled())
        throw HttpError(HttpFailure::cancelled, "cancelled", "cancelled while another load of the model ran");
    }
    // Claimed under the same lock as the tests above, so two callers cannot both start the same
    // model. Loads of different models may overlap, and the last to finish stays.
    loading_.insert(name);
  }
  // However this load ends, whoever waits for it looks again.
  struct LoadEnds {
    MLXBackend &backend;
    const std::string &name;
    // Locals are destroyed in reverse order, so the guard at the end of load() is released before
    // this takes lock_, and the new container is published before the name leaves loading_. On an
    // exception it runs too, letting a waiter take over.
    ~LoadEnds() {
      {
        std::lock_guard guard(backend.lock_);
        backend.loading_.erase(name);
      }
      // Waiters for different models share this condition variable, so all are woken and each
      // looks for its own name.
      backend.loadEnded_.notify_all();
    }
  } ends{*this, name};
  ModelHubClient hub(http_, hubEndpoint_, cacheRoot_);
  HubBridge downloader(hub, cancel);
  TransformersLoader tokenizerLoader;
  ModelConfiguration configuration;
  configuration.id = reference.id;
  configuration.revision = reference.revision;
  // Built outside the lock; a completion already holding the old container finishes on it.
  std::shared_ptr<ModelContainer> container =
      runtime_.loadContainer(downloader, tokenizerLoader, configuration, false, [](double) {});
  std::lock_guard guard(lock_);
  // Pointer and name change under one lock, so a waiter never matches the new name to the old
  // model.
  container_ = std::move(container);
  modelName_ = name;
}

std::string MLXBackend::chatCompletion(const ChatMessageList &messages, double temperature, int maxTokens,
                                       const CancelToken *cancel, const PromptProgressHandler &onPrompt) {
  std::shared_ptr<ModelContainer> container;
  {
    std::lock_guard guard(lock_);
    // The copy shares ownership, keeping the model alive to the end of this completion even if the
    // backend replaces or drops it.
    container = container_;
  }
  if (!container)
    throw InferenceError::modelNotLoaded();
  return container->perform([&](ModelContext &context) {
    UserInput input;
    for (const auto &message : messages)
      input.messages.push_back(runtimeChatMessage(message));
    const ModelInput prepared = context.prepare(input, cancel);
    GenerateParameters parameters;
    parameters.maxTokens = maxTokens;
    parameters.temperature = static_cast<float>(temperature);
    parameters.topP = 1.0f;
    std::vector<std::int32_t> tokens;
    runtime_.generate(prepared, parameters, context, false, cancel, [&](const GenerationEvent &event) {
      // Tested on every event, prompt progress included, so a cancel can end a long prompt before
      // the first token. The throw skips the decoding below, and no partial text is returned.
      if (cancel && cancel->isCancelled())
        throw GenerationCancelled();
      if (event.kind == GenerationEvent::Kind::token)
        tokens.push_back(event.token);
      else if (event.kind == GenerationEvent::Kind::prompt && onPrompt)
        onPrompt(event.promptRead, event.promptTokenCount);
    });
    // Decoded in one go because a character's bytes can be spread over several BPE tokens;
    // decoding them singly could break it. False keeps special tokens in the text.
    return context.tokenizer().decode(tokens, false);
  });
}

std::optional<std::string> MLXBackend::modelName() const {
  std::lock_guard guard(lock_);
  return modelName_;
}

bool MLXBackend::hasModel() const {
  std::lock_guard guard(lock_);
  return container_ != nullptr;
}

// Lets go of the backend's share only: a running completion keeps its own, and a load still under
// way publishes its model afterwards.
void MLXBackend::unload() {
  std::lock_guard guard(lock_);
  container_.reset();
  modelName_.reset();
}

} // namespace lv
