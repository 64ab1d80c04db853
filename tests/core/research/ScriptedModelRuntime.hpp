// A scripted language-model runtime for the research tests: replies come from a list, one token per byte.
#pragma once

#include "core/llm/LlamaModel.hpp"
#include "core/llm/MLXBackend.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv::test {

struct ScriptedModelState {
  std::deque<std::string> replies;                    // consumed one per completion
  std::vector<std::vector<ChatMessage>> prompts;      // the messages of every completion
  std::vector<GenerateParameters> parameters;         // the parameters of every completion
  std::vector<ModelConfiguration> loads;              // every load asked of the runtime
  std::optional<std::string> loadFailure;             // the next loads throw std::runtime_error with it
  bool askDownloader = false;                         // loads call the downloader first
  std::function<void(std::size_t)> onToken;           // runs before each token is handed over
  std::function<void()> afterReply;                   // runs once a reply has been generated
};

class ScriptedTokenizer final : public RuntimeTokenizer {
public:
  explicit ScriptedTokenizer(ScriptedModelState &state) : state_(state) {}
  std::vector<std::int32_t> encode(const std::string &text, bool) const override {
    return std::vector<std::int32_t>(text.begin(), text.end());
  }
  std::string decode(const std::vector<std::int32_t> &ids, bool) const override {
    std::string text;
    for (const auto id : ids)
      text += static_cast<char>(id);
    return text;
  }
  std::optional<std::int32_t> tokenToId(const std::string &) const override { return std::nullopt; }
  std::optional<std::string> idToToken(std::int32_t) const override { return std::nullopt; }
  std::optional<std::string> bosToken() const override { return std::nullopt; }
  std::optional<std::string> eosToken() const override { return std::nullopt; }
  std::optional<std::string> unknownToken() const override { return std::nullopt; }
  std::vector<std::int32_t> applyChatTemplate(const std::vector<ChatMessage> &messages, const std::optional<std::string> &,
                                              const std::optional<std::string> &, const CancelToken *) const override {
    state_.prompts.push_back(messages);
    // One token per byte of every message, as the prompt the runtime reads.
    std::vector<std::int32_t> tokens;
    for (const ChatMessage &message : messages)
      tokens.insert(tokens.end(), message.content.begin(), message.content.end());
    return tokens;
  }

private:
  ScriptedModelState &state_;
};

class ScriptedModelRuntime final : public LanguageModelRuntime {
public:
  ScriptedModelState state;

  std::shared_ptr<ModelContainer> loadContainer(ModelDownloader &downloader, RuntimeTokenizerLoader &,
                                                const ModelConfiguration &configuration, bool useLatest,
                                                const ProgressHandler &progress) override {
    state.loads.push_back(configuration);
    if (state.askDownloader)
      downloader.download(configuration.id, configuration.revision, modelFilePatterns(), useLatest, progress);
    if (state.loadFailure)
      throw std::runtime_error(*state.loadFailure);
    return std::make_shared<ModelContainer>(std::make_unique<ModelContext>(
        configuration, std::unique_ptr<LlamaModel>(), std::make_unique<ScriptedTokenizer>(state), std::set<std::int32_t>{}));
  }

  void generate(const ModelInput &input, const GenerateParameters &parameters, const ModelContext &, bool, const CancelToken *,
                const std::function<void(const GenerationEvent &)> &onEvent) override {
    state.parameters.push_back(parameters);
    if (state.replies.empty())
      throw std::runtime_error("no scripted reply left");
    // The prompt is read in one chunk, as a short prompt is.
    for (const std::size_t read : {std::size_t{0}, input.tokens.size()})
      onEvent(GenerationEvent{GenerationEvent::Kind::prompt, 0, input.tokens.size(), 0, read});
    const std::string reply = state.replies.front();
    state.replies.pop_front();
    for (std::size_t i = 0; i < reply.size(); ++i) {
      if (state.onToken)
        state.onToken(i);
      onEvent(GenerationEvent{GenerationEvent::Kind::token, static_cast<unsigned char>(reply[i])});
    }
    onEvent(GenerationEvent{GenerationEvent::Kind::summary});
    if (state.afterReply)
      state.afterReply();
  }
};

} // namespace lv::test
