// The on-device model backend: pinned model references, one loaded model, chat completions.
#pragma once

#include "core/llm/LanguageModelRuntime.hpp"
#include "core/llm/ModelHubClient.hpp"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class HttpClient;

// Chat messages as role/content maps; only "role" and "content" are read.
using ChatMessageList = std::vector<std::map<std::string, std::string>>;

// The on-device inference failures; what() is the user-facing sentence.
class InferenceError : public std::runtime_error {
public:
  enum class Case { invalidRequest, modelNotLoaded };
  // "Invalid inference request: " + message.
  static InferenceError invalidRequest(std::string message);
  // "No MLX model loaded. Download or select a model first."
  static InferenceError modelNotLoaded();

  Case which;
  std::string message;

private:
  InferenceError(Case which, std::string message);
};

// The runtime's loading and generation behind one seam, so tests can script a model.
class LanguageModelRuntime {
public:
  virtual ~LanguageModelRuntime() = default;
  virtual std::shared_ptr<ModelContainer> loadContainer(ModelDownloader &downloader, RuntimeTokenizerLoader &tokenizerLoader,
                                                        const ModelConfiguration &configuration, bool useLatest,
                                                        const ProgressHandler &progress) = 0;
  virtual void generate(const ModelInput &input, const GenerateParameters &parameters, const ModelContext &context,
                        bool includeStopToken, const CancelToken *cancel,
                        const std::function<void(const GenerationEvent &)> &onEvent) = 0;
};

// The CPU runtime of this folder.
LanguageModelRuntime &localLanguageModelRuntime();

inline constexpr const char *kDefaultMLXModelRepository = "mlx-community/Llama-3.2-3B-Instruct-4bit";
inline constexpr const char *kDefaultMLXModelRevision = "7f0dc925e0d0afb0322d96f9255cfddf2ba5636e";

class MLXBackend final {
public:
  // A repository pinned to a commit (40 lower-case hex digits).
  struct ModelReference {
    std::string id;
    std::string revision;
    bool operator==(const ModelReference &) const = default;
  };

  // Only the default repository may be named without a commit. Throws InferenceError::invalidRequest.
  static ModelReference resolveModelReference(std::string_view raw);

  // Downloads go to the hub at `hubEndpoint` through `http` into `cacheRoot`.
  MLXBackend(HttpClient &http, LanguageModelRuntime &runtime = localLanguageModelRuntime(),
             std::string hubEndpoint = kDefaultModelHubEndpoint, std::filesystem::path cacheRoot = ModelHubClient::defaultCacheRoot());

  // Resolves, downloads and loads; on success the new model replaces the loaded one. The model
  // already loaded, asked for again, stays as it is (no download, no second copy of its weights); one
  // asked for while another call is loading it waits for that load and takes its model (and loads
  // it itself only when that load failed). Any failure propagates unchanged and leaves the earlier
  // model loaded; `cancel` ends a wait for another call's load with HttpError cancelled.
  void load(std::string_view modelID, const CancelToken *cancel = nullptr);

  // One completion from the loaded model; `maxTokens` is already capped by the caller. Throws
  // modelNotLoaded without a model, GenerationCancelled when `cancel` fires, runtime errors unchanged.
  // `onPrompt`, when set, is called on the calling thread as the prompt is read.
  std::string chatCompletion(const ChatMessageList &messages, double temperature, int maxTokens,
                             const CancelToken *cancel = nullptr, const PromptProgressHandler &onPrompt = {});

  const std::string engineName = "MLX";
  // "<id>@<revision>" of the loaded model.
  std::optional<std::string> modelName() const;
  bool hasModel() const;
  // Drops the loaded model and its name together.
  void unload();

private:
  HttpClient &http_;
  LanguageModelRuntime &runtime_;
  std::string hubEndpoint_;
  std::filesystem::path cacheRoot_;

  mutable std::mutex lock_;   // guards the three below only, never held across a wait
  std::shared_ptr<ModelContainer> container_;
  std::optional<std::string> modelName_;
  std::set<std::string> loading_; // "<id>@<revision>" of every load under way
  std::condition_variable loadEnded_;
};

// The runtime's chat message of one role/content map: system, assistant and tool by name, anything
// else (or no role) a user message; no content is empty content.
ChatMessage runtimeChatMessage(const std::map<std::string, std::string> &message);

} // namespace lv
