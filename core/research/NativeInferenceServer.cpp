// The one in-process service for on-device generation, its status and the machine's memory class.
#include "core/research/NativeInferenceServer.hpp"

#include "core/foundation/Fmt.hpp"
#include "core/foundation/Http.hpp"
#include "core/llm/Generator.hpp"

#include <unistd.h>

#include <algorithm>

namespace lv {

namespace {

constexpr const char *kUnsupportedAdvisory =
    "Less than 8 GB detected. Local MLX is not recommended; use Cloud or a smaller pinned model.";

} // namespace

MLXRuntimeProfile MLXRuntimeProfile::forPhysicalMemory(std::uint64_t bytes) {
  MLXRuntimeProfile profile;
  profile.physicalMemoryBytes = bytes;
  const double gib = static_cast<double>(bytes) / 1073741824.0;
  if (gib < 7.5) {
    profile.tier = Tier::unsupported;
    profile.recommendedMaxOutputTokens = 256;
  } else if (gib < 12) {
    profile.tier = Tier::constrained;
    profile.recommendedMaxOutputTokens = 512;
  } else if (gib < 24) {
    profile.tier = Tier::standard;
    profile.recommendedMaxOutputTokens = 700;
  } else {
    profile.tier = Tier::spacious;
    profile.recommendedMaxOutputTokens = 1024;
  }
  return profile;
}

MLXRuntimeProfile MLXRuntimeProfile::current() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0)
    return forPhysicalMemory(0);
  return forPhysicalMemory(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
}

std::string MLXRuntimeProfile::advisory() const {
  switch (tier) {
  case Tier::unsupported:
    return kUnsupportedAdvisory;
  case Tier::constrained:
    return "8 GB safe mode: generations stay sequential and output is capped to reduce memory pressure.";
  case Tier::standard:
    return "Standard mode for 16 GB-class machines: sequential research with the full audited output budget.";
  case Tier::spacious:
    return "Additional memory headroom detected. Lumbrevault still serializes model access for deterministic runs.";
  }
  return {};
}

std::string MLXRuntimeProfile::planningEstimate() const {
  return "Planning estimate for the pinned model: " + Fmt::decimal(estimatedModelDownloadGB, 1) +
         " GB download, approximately " + Fmt::decimal(estimatedPeakWorkingSetGB, 1) +
         " GB peak working set. This is a safety estimate, not a measured device benchmark.";
}

std::string_view tierRawValue(MLXRuntimeProfile::Tier tier) {
  switch (tier) {
  case MLXRuntimeProfile::Tier::unsupported:
    return "unsupported";
  case MLXRuntimeProfile::Tier::constrained:
    return "constrained";
  case MLXRuntimeProfile::Tier::standard:
    return "standard";
  case MLXRuntimeProfile::Tier::spacious:
    return "spacious";
  }
  return {};
}

std::optional<MLXRuntimeProfile::Tier> tierFromRawValue(std::string_view raw) {
  for (const auto tier : {MLXRuntimeProfile::Tier::unsupported, MLXRuntimeProfile::Tier::constrained,
                          MLXRuntimeProfile::Tier::standard, MLXRuntimeProfile::Tier::spacious})
    if (tierRawValue(tier) == raw)
      return tier;
  return std::nullopt;
}

std::string InferenceServerStatus::summary() const {
  if (lastError)
    return "MLX failed: " + *lastError;
  if (!isModelReady)
    return "MLX model not loaded";
  return engineName.value_or("MLX") + " in-process: " + modelName.value_or("loaded model");
}

NativeInferenceServer::NativeInferenceServer(HttpClient &http, LanguageModelRuntime &runtime, MLXRuntimeProfile profile,
                                             std::string hubEndpoint, std::filesystem::path cacheRoot)
    : backend_(http, runtime, std::move(hubEndpoint), std::move(cacheRoot)), profile_(profile) {}

void NativeInferenceServer::start() {
  std::lock_guard guard(mutex_);
  isRunning_ = true;
  lastError_.reset();
}

void NativeInferenceServer::stop() {
  backend_.unload();
  std::lock_guard guard(mutex_);
  isRunning_ = false;
}

void NativeInferenceServer::loadModel(std::string_view modelID, const CancelToken *cancel) {
  try {
    // Refused here, before the download, not only at the first completion.
    if (profile_.tier == MLXRuntimeProfile::Tier::unsupported)
      throw InferenceError::invalidRequest(kUnsupportedAdvisory);
    backend_.load(modelID, cancel);
  } catch (const std::exception &error) {
    std::lock_guard guard(mutex_);
    lastError_ = error.what();
    throw;
  }
  std::lock_guard guard(mutex_);
  lastError_.reset();
  isRunning_ = true;
}

int NativeInferenceServer::cappedTokens(const MLXRuntimeProfile &profile, int requested) {
  return std::min(profile.recommendedMaxOutputTokens, std::max(requested, 1));
}

std::string NativeInferenceServer::chatCompletion(const ChatMessageList &messages, double temperature, int maxTokens,
                                                  const CancelToken *cancel, const PromptProgressHandler &onPrompt) {
  if (cancel && cancel->isCancelled())
    throw GenerationCancelled();
  {
    std::lock_guard guard(mutex_);
    if (!isRunning_)
      throw InferenceError::invalidRequest("Native inference is stopped.");
  }
  if (profile_.tier == MLXRuntimeProfile::Tier::unsupported)
    throw InferenceError::invalidRequest(kUnsupportedAdvisory);
  return backend_.chatCompletion(messages, temperature, cappedTokens(profile_, maxTokens), cancel, onPrompt);
}

InferenceServerStatus NativeInferenceServer::status() const {
  InferenceServerStatus status;
  {
    std::lock_guard guard(mutex_);
    status.isRunning = isRunning_;
    status.lastError = lastError_;
  }
  status.port = 0;
  status.engineName = backend_.engineName;
  status.modelName = backend_.modelName();
  status.isModelReady = backend_.hasModel();
  return status;
}

} // namespace lv
