// The cloud chat-completions request against a loopback server: body, key handling and every failure.
#include "core/research/NativeResearchService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/support/LoopbackServer.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace lv {
namespace {

template <class F> std::string cloudErrorText(F &&action) {
  try {
    action();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

class CloudFixture : public ::testing::Test {
protected:
  NativeResearchService makeService(std::string origin) {
    return NativeResearchService(http, clock, nullptr, std::filesystem::temp_directory_path() / "lv-runs-cloud",
                                 std::filesystem::temp_directory_path() / "lv-runs-cloud" / "absent.sqlite3",
                                 ResearchServiceSettings{std::move(origin), kDefaultQuotePageBase});
  }
  std::string ask(const std::string &key = "sk-secret-123") {
    NativeResearchService service = makeService(server.url(""));
    return service.openAICompletion(messages, key, "gpt-4.1-mini", 700);
  }
  LoopbackServer server;
  CurlHttpClient http{true};
  ManualClock clock;
  ChatMessageList messages{{{"role", "system"}, {"content", "be brief"}}, {{"role", "user"}, {"content", "hi"}}};
};

TEST_F(CloudFixture, AnswersAndFailures) {
  const auto choices = [](Json content) {
    return Json{{"choices", Json::array({Json{{"message", Json{{"content", content}}}}, Json{{"message", Json{{"content", "second"}}}}})}}
        .dump();
  };
  struct Case {
    const char *description;
    LoopbackReply reply;
    std::string result;
    std::string error;
  };
  const Case cases[] = {
      {"200 with text, first choice only", LoopbackReply::text(200, choices("{\"summary\":\"x\"}")), "{\"summary\":\"x\"}", ""},
      {"200 with empty text", LoopbackReply::text(200, choices("")), "", ""},
      {"null content", LoopbackReply::text(200, choices(nullptr)), "",
       "The model did not return usable research: OpenAI returned no text"},
      {"empty choices", LoopbackReply::text(200, R"({"choices":[]})"), "",
       "The model did not return usable research: OpenAI returned no text"},
      {"no choices key", LoopbackReply::text(200, R"({"id":"x"})"), "", "OpenAI-compatible server (127.0.0.1): expected"},
      {"401 with OpenAI's error object, the key in it left out",
       LoopbackReply::text(401, R"({"error":{"message":"Incorrect API key provided: sk-secret-123. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})"),
       "",
       "OpenAI refused the API key (HTTP 401): Incorrect API key provided: \u2026. You can find your API key at "
       "https://platform.openai.com/account/api-keys."},
      {"429 with an error object", LoopbackReply::text(429, R"({"error":{"message":"Rate limit reached for requests"}})"),
       "", "OpenAI declined the request for now (HTTP 429): Rate limit reached for requests"},
      {"429 without a sentence", LoopbackReply::text(429, "{}"), "", "OpenAI declined the request for now (HTTP 429)."},
      {"500 with a body that is no JSON", LoopbackReply::text(500, "oops"), "", "OpenAI could not answer (HTTP 500)."},
      {"400 from a compatible server with a bare error text",
       LoopbackReply::text(400, "{\"error\":\"model\\n  not found\"}"), "",
       "OpenAI refused the request (HTTP 400): model not found"},
      {"HTML error page with 200", LoopbackReply::text(200, "<html><body>Bad gateway</body></html>"), "", "any"},
      {"HTML error page with 502", LoopbackReply::text(502, "<html><body>Bad gateway</body></html>"), "",
       "OpenAI could not answer (HTTP 502)."},
  };
  std::vector<std::string> logged;
  const LogSink previous = setLogSink([&](const std::string &, LogLevel, const std::string &line) { logged.push_back(line); });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    server.on("/v1/chat/completions", c.reply);
    if (c.error.empty()) {
      EXPECT_EQ(ask(), c.result);
      continue;
    }
    const std::string error = cloudErrorText([&] { ask(); });
    EXPECT_NE(error, "no error");
    if (c.error != "any") {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
    }
    EXPECT_EQ(error.find("sk-secret"), std::string::npos);
  }
  setLogSink(previous);
  for (const std::string &line : logged)
    EXPECT_EQ(line.find("sk-secret"), std::string::npos) << line;
}

// True when `text` holds four bytes in a row of `key`.
bool holdsPieceOf(const std::string &text, const std::string &key) {
  for (std::size_t at = 0; at + 4 <= key.size(); ++at)
    if (text.find(key.substr(at, 4)) != std::string::npos)
      return true;
  return false;
}

TEST_F(CloudFixture, ARefusalQuotingTheKeyNeverShowsAPieceOfItWhereverItStands) {
  const std::string key = "sk-Q9qW4rT7uY2iO0pA8sD6fG3hJ1kL5zXcVbNm7";
  std::vector<std::string> logged;
  const LogSink previous = setLogSink([&](const std::string &, LogLevel, const std::string &line) { logged.push_back(line); });
  for (const int status : {401, 500}) {
    for (std::size_t offset = 0; offset <= 660; ++offset) {
      SCOPED_TRACE("HTTP " + std::to_string(status) + ", the key at byte " + std::to_string(offset));
      const std::string message = "Incorrect API key provided: " + std::string(offset, '#') + key + ". Try another.";
      server.on("/v1/chat/completions",
                LoopbackReply::text(status, Json{{"error", Json{{"message", message}}}}.dump()));
      const std::string error = cloudErrorText([&] { ask(key); });
      EXPECT_TRUE(error.starts_with(status == 401 ? "OpenAI refused the API key" : "OpenAI could not answer")) << error;
      EXPECT_FALSE(holdsPieceOf(error, key)) << error;
    }
  }
  setLogSink(previous);
  for (const std::string &line : logged)
    EXPECT_FALSE(holdsPieceOf(line, key)) << line;
}

TEST_F(CloudFixture, SendsTheFixedBodyAndTrimmedKey) {
  server.on("/v1/chat/completions", LoopbackReply::text(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  EXPECT_EQ(ask("  sk-secret-123\r\n"), "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const LoopbackRequest &sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-secret-123");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  const Json body = parseJson(sent.body);
  EXPECT_EQ(body.at("model"), "gpt-4.1-mini");
  EXPECT_EQ(body.at("temperature"), 0.1);
  EXPECT_EQ(body.at("max_completion_tokens"), 700);
  EXPECT_EQ(body.at("response_format"), (Json{{"type", "json_object"}}));
  EXPECT_EQ(body.at("messages"), (Json::array({Json{{"role", "system"}, {"content", "be brief"}},
                                               Json{{"role", "user"}, {"content", "hi"}}})));
}

TEST_F(CloudFixture, RefusesBadKeysAndOriginsBeforeSending) {
  struct Case {
    const char *description;
    std::string origin;
    std::string key;
    std::string error;
  };
  const std::string noKey = "Add an OpenAI API key in Settings before running cloud research.";
  const std::string badOrigin = "OpenAI endpoint configuration has not yet been migrated to the native research pipeline.";
  const Case cases[] = {
      {"blank key", server.url(""), " \n\t", noKey},
      {"line break inside the key", server.url(""), "sk-a\r\nX-Injected: 1", noKey},
      {"tab inside the key", server.url(""), "sk-a\tb", noKey},
      {"plain http elsewhere", "http://api.example.test", "sk-a", badOrigin},
      {"origin with a path", "https://api.example.test/v2", "sk-a", badOrigin},
      {"origin with credentials", "https://user@api.example.test", "sk-a", badOrigin},
      {"empty origin", "", "sk-a", badOrigin},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    NativeResearchService service = makeService(c.origin);
    EXPECT_EQ(cloudErrorText([&] { service.openAICompletion(messages, c.key, "gpt-4.1-mini", 700); }), c.error);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(acceptedChatCompletionsOrigin("https://api.openai.com/"), "https://api.openai.com");
  EXPECT_EQ(acceptedChatCompletionsOrigin("https://api.example.test:8443"), "https://api.example.test:8443");
}

TEST_F(CloudFixture, TheStoredOriginStandsInForTheBuiltInOne) {
  server.on("/v1/chat/completions", LoopbackReply::text(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
  struct Case {
    const char *description;
    std::optional<std::string> stored;
    std::string answer;
    std::size_t requests;
  };
  const Case cases[] = {
      {"the stored loopback origin is asked", server.url(""), "ok", 1},
      {"a stored origin that is refused is not replaced by the built-in one", "http://api.example.test",
       "OpenAI endpoint configuration has not yet been migrated to the native research pipeline.", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const std::size_t before = server.requests().size();
    UserDefaults defaults;
    if (c.stored)
      defaults.set(kChatCompletionsOriginDefaultsKey, *c.stored);
    // The built-in origin here is a loopback port nothing listens on.
    NativeResearchService service(http, clock, &defaults, std::filesystem::temp_directory_path() / "lv-runs-cloud",
                                  std::filesystem::temp_directory_path() / "lv-runs-cloud" / "absent.sqlite3",
                                  ResearchServiceSettings{"http://127.0.0.1:9", kDefaultQuotePageBase});
    std::string answer;
    try {
      answer = service.openAICompletion(messages, "sk-a", "gpt-4.1-mini", 700);
    } catch (const std::exception &error) {
      answer = error.what();
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(server.requests().size() - before, c.requests);
  }
}

// A 200 answer that cannot be read names the server it came from, as a transport failure does.
TEST(CloudChatCompletion, AnAnswerThatIsNotTheExpectedJSONNamesTheServer) {
  struct Case {
    const char *description;
    std::string body;
    std::string error;
  } cases[] = {
      {"a proxy's page", "<html><body>Bad gateway</body></html>",
       "OpenAI-compatible server (api.example.test): The data is not valid JSON (byte 1)."},
      {"cut short", R"({"choices":[{"message":{"content":"o)",
       "OpenAI-compatible server (api.example.test): The data is not valid JSON (byte 37)."},
      {"another shape", R"({"choices":{"message":"ok"}})",
       "OpenAI-compatible server (api.example.test): expected array at choices"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    http.route("/v1/chat/completions", 200, c.body);
    ManualClock clock;
    NativeResearchService service(http, clock, nullptr, std::filesystem::temp_directory_path() / "lv-runs-cloud",
                                  std::filesystem::temp_directory_path() / "lv-runs-cloud" / "absent.sqlite3",
                                  ResearchServiceSettings{"https://api.example.test", kDefaultQuotePageBase});
    const ChatMessageList messages{{{"role", "user"}, {"content", "hi"}}};
    EXPECT_EQ(cloudErrorText([&] { service.openAICompletion(messages, "sk-a", "gpt-4.1-mini", 700); }), c.error);
  }
}

TEST(CloudChatCompletion, ATransportFailureNamesTheEndpoint) {
  struct Case {
    const char *description;
    HttpFailure failure;
    const char *sentence;
    std::string error;
  } cases[] = {
      {"unknown host", HttpFailure::dnsFailure, "A server with the specified hostname could not be found.",
       "OpenAI-compatible server (api.example.test): A server with the specified hostname could not be found."},
      {"refused", HttpFailure::cannotConnect, "Could not connect to the server.",
       "OpenAI-compatible server (api.example.test): Could not connect to the server."},
      {"cancelled stays a cancellation", HttpFailure::cancelled, "cancelled", "cancelled"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FakeHttpClient http;
    http.fail("/v1/chat/completions", c.failure, c.sentence);
    ManualClock clock;
    NativeResearchService service(http, clock, nullptr, std::filesystem::temp_directory_path() / "lv-runs-cloud",
                                  std::filesystem::temp_directory_path() / "lv-runs-cloud" / "absent.sqlite3",
                                  ResearchServiceSettings{"https://api.example.test", kDefaultQuotePageBase});
    const ChatMessageList messages{{{"role", "user"}, {"content", "hi"}}};
    try {
      service.openAICompletion(messages, "sk-a", "gpt-4.1-mini", 700);
      ADD_FAILURE() << "answered";
    } catch (const HttpError &error) {
      EXPECT_EQ(error.what(), c.error);
      EXPECT_EQ(error.failure, c.failure) << "the kind of failure is kept";
    }
  }
}

} // namespace
} // namespace lv
