// The on-device backend and the inference server: model references, memory tiers, caps and states.
#include "core/research/NativeInferenceServer.hpp"

#include "core/foundation/FakeHttpClient.hpp"
#include "core/llm/Generator.hpp"
#include "tests/core/research/ScriptedModelRuntime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace lv {
namespace {

constexpr const char *kPinned = "7f0dc925e0d0afb0322d96f9255cfddf2ba5636e";
constexpr std::uint64_t kGiB = 1ull << 30;
const std::string kCustomCommit = "0123456789abcdef0123456789abcdef01234567";

template <class F> std::string serverErrorText(F &&action) {
  try {
    action();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

TEST(MLXBackend, ResolvesModelReferences) {
  const std::string require = "Invalid inference request: Custom MLX models require owner/repository@40-character-commit.";
  struct Case {
    const char *description;
    std::string raw;
    std::string id;
    std::string revision;
    std::string error;
  };
  const Case cases[] = {
      {"default with white space", "  mlx-community/Llama-3.2-3B-Instruct-4bit\n", kDefaultMLXModelRepository, kPinned, ""},
      {"default with the pinned commit in upper case",
       "mlx-community/Llama-3.2-3B-Instruct-4bit@7F0DC925E0D0AFB0322D96F9255CFDDF2BA5636E", kDefaultMLXModelRepository,
       kPinned, ""},
      {"default at a branch", "mlx-community/Llama-3.2-3B-Instruct-4bit@main", "", "", require},
      {"default at another commit", "mlx-community/Llama-3.2-3B-Instruct-4bit@" + kCustomCommit, "", "",
       "Invalid inference request: The bundled default model is locked to its audited revision."},
      {"custom pinned", "owner/model@" + kCustomCommit, "owner/model", kCustomCommit, ""},
      {"id without a slash", "model@" + kCustomCommit, "", "", require},
      {"letter beyond f", "owner/model@" + kCustomCommit.substr(0, 39) + "g", "", "", require},
      {"39 characters", "owner/model@" + kCustomCommit.substr(0, 39), "", "", require},
      {"custom without a commit", "owner/model", "", "",
       "Invalid inference request: Custom MLX models must use owner/repository@40-character-commit so a mutable branch "
       "cannot silently change inference."},
      {"two @ split at the last", "owner/mo@del@" + kCustomCommit, "owner/mo@del", kCustomCommit, ""},
      {"empty", " \t\n", "", "", "Invalid inference request: Model ID cannot be empty."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    if (!c.error.empty()) {
      EXPECT_EQ(serverErrorText([&] { MLXBackend::resolveModelReference(c.raw); }), c.error);
      continue;
    }
    const auto reference = MLXBackend::resolveModelReference(c.raw);
    EXPECT_EQ(reference.id, c.id);
    EXPECT_EQ(reference.revision, c.revision);
  }
}

// The scripted runtime behind a gate: every load waits until the gate opens, and the first may fail.
class GatedRuntime final : public LanguageModelRuntime {
public:
  std::atomic<int> loads{0};
  bool firstFails = false;

  void open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

  std::shared_ptr<ModelContainer> loadContainer(ModelDownloader &downloader, RuntimeTokenizerLoader &tokenizers,
                                                const ModelConfiguration &configuration, bool useLatest,
                                                const ProgressHandler &progress) override {
    const int number = ++loads;
    {
      std::unique_lock guard(lock_);
      opened_.wait(guard, [this] { return open_; });
    }
    if (number == 1 && firstFails)
      throw std::runtime_error("The model file config.json is missing.");
    std::lock_guard guard(lock_);
    return scripted_.loadContainer(downloader, tokenizers, configuration, useLatest, progress);
  }
  void generate(const ModelInput &input, const GenerateParameters &parameters, const ModelContext &context, bool stop,
                const CancelToken *cancel, const std::function<void(const GenerationEvent &)> &onEvent) override {
    scripted_.generate(input, parameters, context, stop, cancel, onEvent);
  }

private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
  test::ScriptedModelRuntime scripted_;
};

// Settings' Load Model and a research run's own load of the same model overlap: one copy is built.
TEST(MLXBackend, TwoLoadsOfOneModelAtOnceAreOneLoad) {
  struct Case {
    const char *description;
    bool firstFails;
    bool secondCancelled; // the second caller gives up while it waits
    int loads;            // loads the runtime was asked for
    const char *second;   // how the second call ended
  };
  const Case cases[] = {
      {"the second waits for the first and takes its model", false, false, 1, "loaded"},
      {"after a first load that failed the second loads itself", true, false, 2, "loaded"},
      {"the second's cancel ends its wait, not the first load", false, true, 1, "cancelled"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    GatedRuntime runtime;
    runtime.firstFails = c.firstFails;
    MLXBackend backend(http, runtime, "https://hub.example.test", std::filesystem::temp_directory_path() / "lv-join-hub-cache");
    std::thread first([&] {
      try {
        backend.load(kDefaultMLXModelRepository);
      } catch (const std::exception &) {
      }
    });
    for (int waited = 0; runtime.loads.load() == 0 && waited < 5000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(runtime.loads.load(), 1);
    CancelToken cancel;
    std::string second = "running";
    std::thread next([&] {
      try {
        backend.load(std::string(kDefaultMLXModelRepository) + "@" + kPinned, &cancel);
        second = "loaded";
      } catch (const HttpError &error) {
        second = error.failure == HttpFailure::cancelled ? "cancelled" : "failed";
      } catch (const std::exception &) {
        second = "failed";
      }
    });
    // Time for a second load to reach the runtime, were it not joined to the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(runtime.loads.load(), 1) << "a second copy was begun beside the first";
    if (c.secondCancelled) {
      cancel.cancel();
      next.join();
      runtime.open();
      first.join();
    } else {
      runtime.open();
      first.join();
      next.join();
    }
    EXPECT_EQ(runtime.loads.load(), c.loads);
    EXPECT_EQ(second, c.second);
    EXPECT_TRUE(backend.hasModel());
  }
}

TEST(MLXRuntimeProfile, TiersByPhysicalMemory) {
  using Tier = MLXRuntimeProfile::Tier;
  struct Case {
    const char *description;
    std::uint64_t bytes;
    Tier tier;
    int cap;
  };
  const Case cases[] = {
      {"4 GiB", 4 * kGiB, Tier::unsupported, 256},
      {"just below 7.5 GiB", 15 * kGiB / 2 - 1, Tier::unsupported, 256},
      {"7.5 GiB exactly", 15 * kGiB / 2, Tier::constrained, 512},
      {"8 GiB", 8 * kGiB, Tier::constrained, 512},
      {"12 GiB", 12 * kGiB, Tier::standard, 700},
      {"16 GiB", 16 * kGiB, Tier::standard, 700},
      {"24 GiB", 24 * kGiB, Tier::spacious, 1024},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const auto profile = MLXRuntimeProfile::forPhysicalMemory(c.bytes);
    EXPECT_EQ(profile.tier, c.tier);
    EXPECT_EQ(profile.recommendedMaxOutputTokens, c.cap);
    EXPECT_EQ(profile.recommendedConcurrentGenerations, 1);
    EXPECT_EQ(profile.physicalMemoryBytes, c.bytes);
  }
  EXPECT_GT(MLXRuntimeProfile::current().physicalMemoryBytes, 0u);
  EXPECT_EQ(MLXRuntimeProfile::forPhysicalMemory(8 * kGiB).planningEstimate(),
            "Planning estimate for the pinned model: 1.8 GB download, approximately 3.6 GB peak working set. This is a "
            "safety estimate, not a measured device benchmark.");
  EXPECT_EQ(tierFromRawValue("standard"), Tier::standard);
  EXPECT_EQ(tierFromRawValue("Standard"), std::nullopt);
}

TEST(NativeInferenceServer, CapsTokensByTier) {
  struct Case {
    const char *description;
    std::uint64_t bytes;
    int requested;
    int capped;
  };
  const Case cases[] = {
      {"zero becomes one", 16 * kGiB, 0, 1},
      {"negative becomes one", 16 * kGiB, -5, 1},
      {"700 on a constrained machine", 8 * kGiB, 700, 512},
      {"5000 on a standard machine", 16 * kGiB, 5000, 700},
      {"below the cap passes", 32 * kGiB, 300, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(NativeInferenceServer::cappedTokens(MLXRuntimeProfile::forPhysicalMemory(c.bytes), c.requested), c.capped);
  }
}

class ServerFixture : public ::testing::Test {
protected:
  NativeInferenceServer makeServer(std::uint64_t bytes = 16 * kGiB) {
    return NativeInferenceServer(http, runtime, MLXRuntimeProfile::forPhysicalMemory(bytes), "https://hub.example.test",
                                 std::filesystem::temp_directory_path() / "lv-runs-hub-cache");
  }
  ChatMessageList hello{{{"role", "user"}, {"content", "hello"}}};
  FakeHttpClient http;
  test::ScriptedModelRuntime runtime;
};

TEST_F(ServerFixture, RefusesCompletionsUntilRunningWithAModel) {
  NativeInferenceServer server = makeServer();
  EXPECT_EQ(serverErrorText([&] { server.chatCompletion(hello, 0, 10); }), "Invalid inference request: Native inference is stopped.");
  server.start();
  EXPECT_EQ(serverErrorText([&] { server.chatCompletion(hello, 0, 10); }), "No MLX model loaded. Download or select a model first.");
  EXPECT_EQ(server.status().summary(), "MLX model not loaded");

  runtime.state.replies = {"fine"};
  server.loadModel(kDefaultMLXModelRepository);
  EXPECT_EQ(server.chatCompletion(hello, 0, 5000), "fine");
  ASSERT_EQ(runtime.state.parameters.size(), 1u);
  EXPECT_EQ(runtime.state.parameters[0].maxTokens, 700);
  EXPECT_EQ(server.status().summary(), std::string("MLX in-process: ") + kDefaultMLXModelRepository + "@" + kPinned);

  server.stop();
  const InferenceServerStatus stopped = server.status();
  EXPECT_FALSE(stopped.isRunning);
  EXPECT_FALSE(stopped.isModelReady);
  EXPECT_EQ(stopped.modelName, std::nullopt);
  EXPECT_EQ(serverErrorText([&] { server.chatCompletion(hello, 0, 10); }), "Invalid inference request: Native inference is stopped.");
}

TEST_F(ServerFixture, FailedLoadKeepsTheEarlierModel) {
  NativeInferenceServer server = makeServer();
  server.loadModel(kDefaultMLXModelRepository);
  EXPECT_TRUE(server.status().isRunning);
  runtime.state.loadFailure = "The model file config.json is missing.";
  EXPECT_THROW(server.loadModel("owner/model@" + kCustomCommit), std::runtime_error);
  const InferenceServerStatus status = server.status();
  EXPECT_TRUE(status.isModelReady);
  EXPECT_EQ(status.modelName, std::string(kDefaultMLXModelRepository) + "@" + kPinned);
  EXPECT_EQ(status.summary(), "MLX failed: The model file config.json is missing.");
  server.stop();
  EXPECT_EQ(server.status().lastError, "The model file config.json is missing.");
  server.start();
  EXPECT_EQ(server.status().lastError, std::nullopt);
}

// Load model with the model already loaded builds nothing beside it: the weights it holds serve.
TEST_F(ServerFixture, ReloadingTheLoadedModelKeepsItsWeights) {
  NativeInferenceServer server = makeServer();
  server.loadModel(kDefaultMLXModelRepository);
  server.loadModel(std::string(kDefaultMLXModelRepository) + "@" + kPinned);
  ASSERT_EQ(runtime.state.loads.size(), 1u);
  runtime.state.replies = {"still here"};
  EXPECT_EQ(server.chatCompletion(hello, 0, 10), "still here");
  // Another model is loaded; then the first again, and after an unload, too.
  server.loadModel("owner/model@" + kCustomCommit);
  server.loadModel(kDefaultMLXModelRepository);
  EXPECT_EQ(runtime.state.loads.size(), 3u);
  server.stop();
  server.start();
  server.loadModel(kDefaultMLXModelRepository);
  EXPECT_EQ(runtime.state.loads.size(), 4u);
  EXPECT_EQ(server.status().modelName, std::string(kDefaultMLXModelRepository) + "@" + kPinned);
}

TEST_F(ServerFixture, UnsupportedMachineIsRefusedBeforeAnyDownload) {
  NativeInferenceServer server = makeServer(4 * kGiB);
  const std::string refusal = "Invalid inference request: Less than 8 GB detected. Local MLX is not recommended; use Cloud "
                              "or a smaller pinned model.";
  EXPECT_EQ(serverErrorText([&] { server.loadModel(kDefaultMLXModelRepository); }), refusal);
  EXPECT_TRUE(runtime.state.loads.empty());
  EXPECT_EQ(http.requestCount(), 0u);
  server.start();
  EXPECT_EQ(serverErrorText([&] { server.chatCompletion(hello, 0, 10); }), refusal);
}

TEST_F(ServerFixture, UnparsableRepositoryFailsInTheDownloader) {
  NativeInferenceServer server = makeServer();
  runtime.state.askDownloader = true;
  EXPECT_EQ(serverErrorText([&] { server.loadModel("owner/bad name@" + kCustomCommit); }),
            "Invalid model repository identifier: owner/bad name");
  EXPECT_EQ(http.requestCount(), 0u);
}

TEST_F(ServerFixture, MapsRolesAndPassesParameters) {
  NativeInferenceServer server = makeServer();
  server.loadModel(kDefaultMLXModelRepository);
  runtime.state.replies = {"<|eot|>raw "};
  const ChatMessageList messages{{{"role", "system"}, {"content", "s"}},   {{"role", "assistant"}, {"content", "a"}},
                                 {{"role", "tool"}, {"content", "t"}},     {{"role", "critic"}, {"content", "c"}},
                                 {{"content", "no role"}},                 {{"role", "user"}}};
  EXPECT_EQ(server.chatCompletion(messages, 0.25, 64), "<|eot|>raw ");
  using Role = ChatMessage::Role;
  const std::vector<ChatMessage> expected{{Role::system, "s"}, {Role::assistant, "a"}, {Role::tool, "t"},
                                          {Role::user, "c"},   {Role::user, "no role"}, {Role::user, ""}};
  ASSERT_EQ(runtime.state.prompts.size(), 1u);
  EXPECT_EQ(runtime.state.prompts[0], expected);
  const GenerateParameters &parameters = runtime.state.parameters[0];
  EXPECT_EQ(parameters.maxTokens, 64);
  EXPECT_FLOAT_EQ(parameters.temperature, 0.25f);
  EXPECT_FLOAT_EQ(parameters.topP, 1.0f);
  EXPECT_EQ(parameters.topK, 0);
  EXPECT_EQ(parameters.prefillStepSize, 512);
}

TEST_F(ServerFixture, CancellationDropsTheText) {
  NativeInferenceServer server = makeServer();
  server.loadModel(kDefaultMLXModelRepository);
  CancelToken cancel;
  runtime.state.replies = {"a long reply"};
  runtime.state.onToken = [&](std::size_t index) {
    if (index == 3)
      cancel.cancel();
  };
  EXPECT_THROW(server.chatCompletion(hello, 0, 100, &cancel), GenerationCancelled);
  CancelToken early;
  early.cancel();
  EXPECT_THROW(server.chatCompletion(hello, 0, 100, &early), GenerationCancelled);
}

} // namespace
} // namespace lv
