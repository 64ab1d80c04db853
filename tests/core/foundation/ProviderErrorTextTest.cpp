// Reading an outside service's refusal sentence out of its body: paths, tidying, length and secrets.
#include "core/foundation/ProviderErrorText.hpp"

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

} // namespace
} // namespace lv
