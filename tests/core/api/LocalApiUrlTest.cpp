// Query items of the local API's addresses, written and read back.
#include "core/api/LocalApiUrl.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

TEST(LocalApiUrl, EncodedQueryKeepsEveryItem) {
  struct Case {
    const char *description;
    std::vector<LocalApiQueryItem> items;
    std::string expected;
    bool readsBack; // a lone item with an empty name and no value writes nothing to read
  } cases[] = {
      {"no items", {}, "", true},
      {"one item", {{"q", "a b&c=d"}}, "q=a%20b%26c%3Dd", true},
      {"an empty first item before an item with a value", {{"", std::nullopt}, {"", "%zz"}}, "&=%25zz", true},
      {"two empty items", {{"", std::nullopt}, {"", std::nullopt}}, "&", true},
      {"an empty first item before a named one", {{"", std::nullopt}, {"flag", std::nullopt}}, "&flag", true},
      {"an empty value after a name without one", {{"a", std::nullopt}, {"", ""}}, "a&=", true},
      {"a lone empty item", {{"", std::nullopt}}, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::string encoded = encodedQuery(c.items);
    EXPECT_EQ(encoded, c.expected);
    if (c.readsBack) {
      EXPECT_EQ(decodedQueryItems(encoded), c.items);
    }
  }
}

} // namespace
} // namespace lv
