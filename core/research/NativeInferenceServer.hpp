// The one in-process service for on-device generation, its status and the machine's memory class.
#pragma once

#include "core/llm/MLXBackend.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

class CancelToken;
class HttpClient;

// The machine classified by its physical memory, read once when a server is made.
struct MLXRuntimeProfile {
  enum class Tier { unsupported, constrained, standard, spacious };

  std::uint64_t physicalMemoryBytes = 0;
  Tier tier = Tier::unsupported;
  int recommendedMaxOutputTokens = 256;
  int recommendedConcurrentGenerations = 1;
  double estimatedModelDownloadGB = 1.8;
  double estimatedPeakWorkingSetGB = 3.6;

  // Strict "below" bounds in GiB: 7.5, 12 and 24.
  static MLXRuntimeProfile forPhysicalMemory(std::uint64_t bytes);
  // sysconf pages × page size.
  static MLXRuntimeProfile current();
  // The advisory line of the local-model settings panel.
  std::string advisory() const;
  // "Planning estimate for the pinned model: ..." with both estimates.
  std::string planningEstimate() const;
  bool operator==(const MLXRuntimeProfile &) const = default;
};

// "unsupported", "constrained", "standard", "spacious"; nothing for any other text.
std::string_view tierRawValue(MLXRuntimeProfile::Tier tier);
std::optional<MLXRuntimeProfile::Tier> tierFromRawValue(std::string_view raw);

struct InferenceServerStatus {
  bool isRunning = false;
  std::uint16_t port = 0;
  std::optional<std::string> engineName;
  std::optional<std::string> modelName;
  bool isModelReady = false;
  std::optional<std::string> lastError;

  // "MLX failed: <error>", "MLX model not loaded", or "<engine> in-process: <model>".
  std::string summary() const;
  bool operator==(const InferenceServerStatus &) const = default;
};

class NativeInferenceServer {
public:
  // The profile is taken once here; tests pass one made from a chosen memory size.
  NativeInferenceServer(HttpClient &http, LanguageModelRuntime &runtime = localLanguageModelRuntime(),
                        MLXRuntimeProfile profile = MLXRuntimeProfile::current(),
                        std::string hubEndpoint = kDefaultModelHubEndpoint,
                        std::filesystem::path cacheRoot = ModelHubClient::defaultCacheRoot());
  NativeInferenceServer(const NativeInferenceServer &) = delete;
  NativeInferenceServer &operator=(const NativeInferenceServer &) = delete;

  // Marks the server running and clears the last error; loads nothing.
  void start();
  // Unloads the model and marks the server stopped; the last error stays.
  void stop();
  // Loads a model (and so starts a stopped server). On an unsupported machine it is refused with
  // invalidRequest before anything is downloaded. A failure is recorded as the last error and rethrown.
  void loadModel(std::string_view modelID, const CancelToken *cancel = nullptr);
  // Refuses when cancelled, stopped or on an unsupported machine; caps the tokens to the tier.
  // `onPrompt` sees the prompt tokens read so far (see MLXBackend::chatCompletion).
  std::string chatCompletion(const ChatMessageList &messages, double temperature, int maxTokens,
                             const CancelToken *cancel = nullptr, const PromptProgressHandler &onPrompt = {});
  InferenceServerStatus status() const;
  const MLXRuntimeProfile &runtimeProfile() const { return profile_; }

  // min(the tier's cap, max(requested, 1)).
  static int cappedTokens(const MLXRuntimeProfile &profile, int requested);

private:
  MLXBackend backend_;
  const MLXRuntimeProfile profile_;
  mutable std::mutex mutex_;   // guards isRunning_ and lastError_, never held across the backend
  bool isRunning_ = false;
  std::optional<std::string> lastError_;
};

} // namespace lv
