// Reading an outside service's refusal sentence out of its body: paths, tidying, length and secrets.
#include "core/foundation/ProviderErrorText.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lv {
namespace {

// The paths these tests use are one or two keys long.
std::optional<std::string> textAt(const std::string &body, const std::vector<std::string_view> &path) {
  if (path.size() == 1)
    return providerErrorText(body, {path[0]});
  return providerErrorText(body, {path[0], path[1]});
}

TEST(ProviderErrorText, ReadsTheSentenceAtThePathOrNothing) {
  const std::string long_(700, 'a');
  struct Case {
    const char *description;
    std::string body;
    std::vector<std::string_view> path;
    std::optional<std::string> expected;
  } cases[] = {
      {"nested message", R"({"error":{"message":"Incorrect API key provided"}})", {"error", "message"},
       "Incorrect API key provided"},
      {"top-level text with doubled spaces and a line break", R"({"error_message":"Bad Request.  The\r\nseries "})",
       {"error_message"}, "Bad Request. The series"},
      {"the path leads to an object", R"({"error":{"message":"x"}})", {"error"}, std::nullopt},
      {"the path leads to a number", R"({"error_code":400})", {"error_code"}, std::nullopt},
      {"a key missing on the way", R"({"detail":"x"})", {"error", "message"}, std::nullopt},
      {"an array where an object was asked", R"([{"error":"x"}])", {"error"}, std::nullopt},
      {"blank text", R"({"error":"  \n "})", {"error"}, std::nullopt},
      {"no JSON at all", "<html>502 Bad Gateway</html>", {"error"}, std::nullopt},
      {"an empty body", "", {"error"}, std::nullopt},
      {"a very long sentence", "{\"error\":\"" + long_ + "\"}", {"error"}, std::string(600, 'a') + "\u2026"},
      {"a long sentence cut before a character of two bytes",
       "{\"error\":\"" + std::string(599, 'a') + "\u00e9tail\"}", {"error"}, std::string(599, 'a') + "\u2026"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(textAt(c.body, c.path), c.expected);
  }
}

TEST(ProviderErrorText, LeavesEveryCopyOfTheSecretOut) {
  struct Case {
    const char *description;
    std::string text;
    std::string secret;
    std::string expected;
  } cases[] = {
      {"twice", "key sk-1 then sk-1.", "sk-1", "key \u2026 then \u2026."},
      {"absent", "nothing here", "sk-1", "nothing here"},
      {"an empty secret changes nothing", "as it was", "", "as it was"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(withoutSecret(c.text, c.secret), c.expected);
  }
}

// True when `text` holds four bytes in a row of `secret`: more than the shortest piece that may stay.
bool holdsPieceOf(const std::string &text, const std::string &secret) {
  for (std::size_t at = 0; at + 4 <= secret.size(); ++at)
    if (text.find(secret.substr(at, 4)) != std::string::npos)
      return true;
  return false;
}

TEST(ProviderErrorText, NoPieceOfASecretSurvivesAtAnyOffset) {
  const std::string key = "sk-Q9qW4rT7uY2iO0pA8sD6fG3hJ1kL5zXcVbNm7";
  const std::string encoded = "ab%2Bcd%2FZ9qW4rT7uY2iO0pA8s%3D";
  const std::vector<std::string> secrets{key, encoded};
  struct Case {
    const char *description;
    std::string quoted; // what the provider puts after the filler
  } cases[] = {
      {"the whole key, then more of the sentence", key + " is not valid for this project"},
      {"the key as the last word", key},
      {"the query-encoded key inside a URL", "see https://example.com/?api_key=" + encoded + "&x=1"},
      {"the key cut by the provider, at the end", key.substr(0, 30)},
      {"the key's tail at the start of a quote", key.substr(20) + " was refused"},
      {"the key twice", key + " and " + key},
  };
  for (const Case &c : cases) {
    for (std::size_t offset = 0; offset <= 700; ++offset) {
      SCOPED_TRACE(std::string(c.description) + " at byte " + std::to_string(offset));
      const std::string filler(offset, '#');
      // The tail case puts the piece at the very start of the text, where no filler may stand.
      const std::string message = std::string_view(c.description).starts_with("the key's tail") ? c.quoted + filler
                                                                                                 : filler + c.quoted;
      // Nothing left once the key is out (a text that was only the key) is nothing told.
      const std::string told = providerErrorText(Json{{"error", message}}.dump(), {"error"}, secrets).value_or("");
      EXPECT_FALSE(holdsPieceOf(told, key)) << told;
      EXPECT_FALSE(holdsPieceOf(told, encoded)) << told;
      EXPECT_LE(told.size(), 600u + std::string("\u2026").size());
    }
  }
}

TEST(ProviderErrorText, TextWithoutTheSecretStaysAsItWas) {
  const std::vector<std::string> secrets{"sk-proj-Z9qW4rT7uY2iO0pA8s", ""};
  EXPECT_EQ(providerErrorText(R"({"error":"Rate limit reached for requests"})", {"error"}, secrets),
            "Rate limit reached for requests");
  EXPECT_EQ(providerErrorText(R"({"error":"key sk-proj-Z9qW4rT7uY2iO0pA8s is wrong"})", {"error"}, secrets),
            "key \u2026 is wrong");
}

} // namespace
} // namespace lv
