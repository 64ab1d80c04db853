// The runtime over a model folder: container loading through its seams, input preparation, generation.
#include "core/llm/LanguageModelRuntime.hpp"

#include "TinyModel.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/llm/BpeTokenizer.hpp"
#include "core/llm/LlamaModel.hpp"
#include "core/llm/ModelFileError.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace lv {
namespace {

// A byte-level vocabulary of the 256 bytes (GPT-2's printable map), then the special tokens.
Json byteTokenizer() {
  // Ids 0 to 255 equal the byte values. With no merges listed, no tokens join, so each byte of
  // ordinary text stays one token: "Hi" becomes 72, 105.
  Json vocab = Json::object();
  int next = 256;
  for (int b = 0; b < 256; ++b) {
    const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
    // A printable byte keeps its own code point; the other 68 take 256 upwards in byte order.
    // Space (32) is the 33rd of these, so it becomes 288.
    const int cp = printable ? b : next++;
    std::string text;
    if (cp < 0x80) {
      text += static_cast<char>(cp);
    } else {
      // Two UTF-8 bytes are enough, because the highest code point handed out is 323. For 288 this
      // gives 0xC4, then 0xA0.
      text += static_cast<char>(0xC0 | (cp >> 6));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
    vocab[text] = b;
  }
  // The special ids follow directly after the byte ids, so they can't clash with them. No prefix
  // space is added, which keeps the decoded prompt equal to the template's output.
  return Json{{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", Json::array()}}},
              {"added_tokens", {{{"id", 256}, {"content", "<|begin_of_text|>"}, {"special", true}},
                                {{"id", 257}, {"content", "<|eot_id|>"}, {"special", true}}}},
              {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}}};
}

// Stands in for a network download: it returns a folder already on disk and records the request
// for the test to check.
class FolderDownloader final : public ModelDownloader {
public:
  explicit FolderDownloader(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path download(const std::string &id, const std::optional<std::string> &revision,
                                 const std::vector<std::string> &patterns, bool, const ProgressHandler &) override {
    // A missing revision leaves nothing after the "@". Only the number of patterns is kept, not
    // their text.
    asked = id + "@" + revision.value_or("") + " " + std::to_string(patterns.size());
    return folder_;
  }
  std::string asked;

private:
  std::filesystem::path folder_;
};

// Adapts BpeTokenizer to the runtime's interface. Everything is forwarded unchanged except chat
// messages, which are first turned into JSON.
class TestTokenizer final : public RuntimeTokenizer {
public:
  explicit TestTokenizer(BpeTokenizer upstream) : upstream_(std::move(upstream)) {}
  std::vector<std::int32_t> encode(const std::string &text, bool special) const override { return upstream_.encode(text, special); }
  std::string decode(const std::vector<std::int32_t> &ids, bool skip) const override { return upstream_.decode(ids, skip); }
  std::optional<std::int32_t> tokenToId(const std::string &token) const override { return upstream_.tokenToId(token); }
  std::optional<std::string> idToToken(std::int32_t id) const override { return upstream_.idToToken(id); }
  std::optional<std::string> bosToken() const override { return upstream_.bosToken(); }
  std::optional<std::string> eosToken() const override { return upstream_.eosToken(); }
  std::optional<std::string> unknownToken() const override { return upstream_.unknownToken(); }
  std::vector<std::int32_t> applyChatTemplate(const std::vector<ChatMessage> &messages, const std::optional<std::string> &,
                                              const std::optional<std::string> &, const CancelToken *) const override {
    // The template reads role and content by these key names. Any role other than system is
    // written as "user", which is enough for the two roles used here.
    Json list = Json::array();
    for (const ChatMessage &m : messages)
      list.push_back({{"role", m.role == ChatMessage::Role::system ? "system" : "user"}, {"content", m.content}});
    return upstream_.applyChatTemplate(list, nullptr, Json::object());
  }

private:
  BpeTokenizer upstream_;
};

class TestTokenizerLoader final : public RuntimeTokenizerLoader {
public:
  std::unique_ptr<RuntimeTokenizer> load(const std::filesystem::path &folder) override {
    return std::make_unique<TestTokenizer>(BpeTokenizer::fromFolder(folder, clock));
  }
  // Kept in the loader so that it outlasts each load call. The test declares the loader before the
  // container, so the container is destroyed first.
  ManualClock clock;
};

TEST(LanguageModelRuntimeTest, LoadsPreparesAndGenerates) {
  // The process id keeps test processes running at the same time out of each other's folder.
  // Leftovers are removed first, since an id can be reused after a run that never reached its
  // cleanup.
  const auto folder = std::filesystem::temp_directory_path() / ("lv-runtime-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  testing::writeTinyModel(folder, {.bits = 4, .groupSize = 64});
  writeFileAtomically(folder / "tokenizer.json", byteTokenizer().dump());
  writeFileAtomically(folder / "tokenizer_config.json",
                      Json{{"bos_token", "<|begin_of_text|>"}, {"eos_token", "<|eot_id|>"},
                           {"chat_template", "{{ bos_token }}{% for m in messages %}<{{ m.role }}>{{ m.content }}{% endfor %}"}}
                          .dump());
  writeFileAtomically(folder / "generation_config.json", R"({"eos_token_id": [5, 1]})");

  FolderDownloader downloader(folder);
  TestTokenizerLoader loader;
  const ModelConfiguration configuration{.id = "owner/tiny", .revision = std::string(40, 'a')};
  const auto container = loadModelContainer(downloader, loader, configuration, false, [](double) {});
  EXPECT_EQ(downloader.asked, "owner/tiny@" + std::string(40, 'a') + " 3");

  container->perform([&](ModelContext &context) {
    // 5 and 1 come from generation_config.json and 257 is the id of the tokenizer's eos_token, so
    // the sources are merged rather than one replacing another.
    EXPECT_EQ(context.endTokens(), (std::set<std::int32_t>{1, 2, 5, 257}));
    const ModelInput input = context.prepare(UserInput{{{ChatMessage::Role::system, "Be brief."}, {ChatMessage::Role::user, "Hi"}}});
    // Special tokens are kept in the decoded text, so a second begin token, added on top of the
    // template's own, would show up here.
    EXPECT_EQ(context.tokenizer().decode(input.tokens, false), "<|begin_of_text|><system>Be brief.<user>Hi");
    EXPECT_EQ(input.tokens.front(), 256);

    std::vector<std::int32_t> direct;
    // Temperature 0 picks the likeliest token each time, so this run can serve as the reference
    // for the streamed one.
    generateTokens(context.model(), input.tokens, {.maxTokens = 8, .temperature = 0}, context.endTokens(), false, nullptr,
                   [&](std::int32_t t) { direct.push_back(t); });
    std::vector<std::int32_t> streamed;
    std::vector<GenerationEvent::Kind> kinds;
    std::vector<std::size_t> reads;
    // The small prefill step splits the prompt over several chunks, while the reference run keeps
    // the default step. The tokens must match all the same.
    generate(input, {.maxTokens = 8, .temperature = 0, .prefillStepSize = 4}, context, false, nullptr, [&](const GenerationEvent &event) {
      kinds.push_back(event.kind);
      if (event.kind == GenerationEvent::Kind::token) {
        streamed.push_back(event.token);
      } else if (event.kind == GenerationEvent::Kind::prompt) {
        EXPECT_TRUE(streamed.empty()) << "the prompt is read before the first token";
        EXPECT_EQ(event.promptTokenCount, input.tokens.size());
        reads.push_back(event.promptRead);
      } else {
        EXPECT_EQ(event.generatedTokenCount, streamed.size());
      }
    });
    EXPECT_EQ(streamed, direct);
    // Stops before back() is called on an empty vector. A failed ASSERT leaves only this lambda,
    // so the checks and cleanup after perform still run.
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), GenerationEvent::Kind::summary);
    // From none to all of the prompt, four tokens a chunk.
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front(), 0u);
    EXPECT_EQ(reads.back(), input.tokens.size());
    // The prompt has 26 tokens: 1 begin token, then 8, 9, 6 and 2 bytes of text. The reads are
    // therefore 0, 4, 8 and so on to 24, then 26, as the last chunk is cut short.
    for (std::size_t i = 1; i < reads.size(); ++i)
      EXPECT_EQ(reads[i], std::min(reads[i - 1] + 4, input.tokens.size()));
    // An end token stops generation without being passed to the callback.
    for (const std::int32_t t : streamed)
      EXPECT_FALSE(context.endTokens().contains(t));

    const auto thrower = [](const GenerationEvent &) { throw std::runtime_error("stopped by the caller"); };
    // An exception from the callback must reach the caller of generate, which lets a caller stop a
    // run early.
    EXPECT_THROW(generate(input, {.maxTokens = 8, .temperature = 0}, context, false, nullptr, thrower), std::runtime_error);
  });

  // This runs while the folder is still complete, so the error can't be due to a missing file. The
  // next case then removes config.json and repeats the configuration that loaded before.
  EXPECT_THROW(loadModelContainer(downloader, loader, ModelConfiguration{.id = "o/t", .tokenizerId = "x/y"}, false, {}), ModelFileError);
  std::filesystem::remove(folder / "config.json");
  EXPECT_THROW(loadModelContainer(downloader, loader, configuration, false, {}), ModelFileError);
  EXPECT_STREQ(LanguageModelRuntimeError(LanguageModelRuntimeError::Case::invalidRepositoryIdentifier, "bad id").what(),
               "Invalid model repository identifier: bad id");
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace lv
