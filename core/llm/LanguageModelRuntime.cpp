// The on-device language-model runtime: loading a model container and generating from chat input.
#include "core/llm/LanguageModelRuntime.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/LlamaModel.hpp"
#include "core/llm/ModelFileError.hpp"

namespace lv {

namespace {

// Loads a downloaded model folder into a container, turns chat input into prompt tokens and
// reports generation as a stream of events. Loading gathers the end-of-sequence ids from several
// sources into one set, which the context keeps beside the model and tokenizer. A caller loads a
// container, has the context prepare the input, then passes the tokens and that context to
// generate, which sends prompt and token events as they come and a summary at the end.
std::string runtimeErrorText(LanguageModelRuntimeError::Case which, const std::string &detail) {
  switch (which) {
  case LanguageModelRuntimeError::Case::invalidRepositoryIdentifier:
    return "Invalid model repository identifier: " + detail;
  case LanguageModelRuntimeError::Case::missingChatTemplate:
    return "The model has no chat template.";
  }
  return {};
}

// eos_token_id of a JSON file: one id or a list; absent or unreadable files add nothing.
void addEndIds(const std::filesystem::path &path, std::set<std::int32_t> &ids) {
  // A missing file is normal and returns without a change, whereas text that fails to parse throws
  // and so stops the load.
  const auto text = readFileIfExists(path, smallFileByteLimit());
  if (!text)
    return;
  Json json;
  try {
    json = Json::parse(*text);
  } catch (const Json::exception &) {
    throw ModelFileError("The model file " + path.filename().string() + " is not valid JSON.", path.filename().string());
  }
  if (!json.is_object() || !json.contains("eos_token_id"))
    return;
  const Json &value = json.at("eos_token_id");
  // Handles both forms, such as 2 or [2, 5]. Entries that are not integers are skipped, and the
  // set drops ids already known from another source.
  if (value.is_number_integer())
    ids.insert(value.get<std::int32_t>());
  if (value.is_array())
    for (const Json &id : value)
      if (id.is_number_integer())
        ids.insert(id.get<std::int32_t>());
}

} // namespace

// The base class is initialized first, so the message is built from detail before the last
// initializer moves it away.
LanguageModelRuntimeError::LanguageModelRuntimeError(Case which, std::string detail)
    : std::runtime_error(runtimeErrorText(which, detail)), which(which), detail(std::move(detail)) {}

const std::vector<std::string> &modelFilePatterns() {
  static const std::vector<std::string> patterns{"*.safetensors", "*.json", "*.jinja"};
  return patterns;
}

ModelContext::ModelContext(ModelConfiguration configuration, std::unique_ptr<LlamaModel> model,
                           std::unique_ptr<RuntimeTokenizer> tokenizer, std::set<std::int32_t> endTokens)
    : configuration_(std::move(configuration)), model_(std::move(model)), tokenizer_(std::move(tokenizer)),
      endTokens_(std::move(endTokens)) {}

// Defined here because destroying the unique_ptr members requires complete types, and
// LlamaModel.hpp is included in this file.
ModelContext::~ModelContext() = default;

ModelInput ModelContext::prepare(const UserInput &input, const CancelToken *cancel) const {
  std::vector<ChatMessage> messages = input.messages;
  // The default prompt is used only when the caller gave no messages at all. It goes into the
  // local copy, leaving the input untouched.
  if (!configuration_.defaultPrompt.empty() && messages.empty())
    messages.push_back(ChatMessage{ChatMessage::Role::user, configuration_.defaultPrompt});
  return ModelInput{tokenizer_->applyChatTemplate(messages, input.toolsJson, input.additionalContextJson, cancel)};
}

std::shared_ptr<ModelContainer> loadModelContainer(ModelDownloader &downloader, RuntimeTokenizerLoader &tokenizerLoader,
                                                   const ModelConfiguration &configuration, bool useLatest,
                                                   const ProgressHandler &progress) {
  // Rejected before the download, so an unsupported configuration costs no transfer.
  if (configuration.tokenizerId)
    throw ModelFileError("A tokenizer from another repository is not supported.");
  const std::filesystem::path folder =
      downloader.download(configuration.id, configuration.revision, modelFilePatterns(), useLatest, progress);
  std::unique_ptr<RuntimeTokenizer> tokenizer = tokenizerLoader.load(folder);
  std::unique_ptr<LlamaModel> model = LlamaModel::load(folder);
  // End ids are the union of the model's configuration, generation_config.json, the tokenizer's
  // own end token and the extra tokens of the configuration. Extra tokens the tokenizer does not
  // know are ignored.
  std::set<std::int32_t> endTokens(model->config().eosTokenIds.begin(), model->config().eosTokenIds.end());
  addEndIds(folder / "generation_config.json", endTokens);
  if (const auto eos = tokenizer->eosToken())
    if (const auto id = tokenizer->tokenToId(*eos))
      endTokens.insert(*id);
  for (const std::string &extra : configuration.extraEndOfSequenceTokens)
    if (const auto id = tokenizer->tokenToId(extra))
      endTokens.insert(*id);
  // The moves come last because the tokenizer is still needed above to look up ids.
  auto context = std::make_unique<ModelContext>(configuration, std::move(model), std::move(tokenizer), std::move(endTokens));
  return std::make_shared<ModelContainer>(std::move(context));
}

void generate(const ModelInput &input, const GenerateParameters &parameters, const ModelContext &context,
              bool includeStopToken, const CancelToken *cancel, const std::function<void(const GenerationEvent &)> &onEvent) {
  std::size_t generated = 0;
  // The first callback counts and forwards each token; the second reports how much of the prompt
  // has been read against its full length. Both run inside this call and capture locals by
  // reference, so they must not outlive it.
  const std::size_t promptCount = generateTokens(context.model(), input.tokens, parameters, context.endTokens(), includeStopToken, cancel,
                                                 [&](std::int32_t token) {
                                                   ++generated;
                                                   onEvent(GenerationEvent{GenerationEvent::Kind::token, token, 0, 0});
                                                 },
                                                 [&](std::size_t read) {
                                                   onEvent(GenerationEvent{GenerationEvent::Kind::prompt, 0, input.tokens.size(), 0, read});
                                                 });
  // Sent after generateTokens has returned, so it follows all events from the callbacks, and it is
  // not sent if that call throws.
  onEvent(GenerationEvent{GenerationEvent::Kind::summary, 0, promptCount, generated});
}

} // namespace lv
