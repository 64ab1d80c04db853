// Finding the records of a stored archive in its text without a validating parse.
#include "core/search/StoredRecordSpans.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using Spans = std::optional<std::vector<std::vector<std::string_view>>>;
using Lists = std::vector<std::vector<std::string>>;

// Checks that the elements of named lists can be located in an archive's raw text, and that
// doubtful text gives no answer at all. Spans are views, so this helper copies them into strings,
// which can be compared with the expected lists, and passes a missing result on as nullopt.
std::optional<Lists> copied(const Spans &spans) {
  if (!spans)
    return std::nullopt;
  Lists lists;
  for (const auto &records : *spans)
    lists.emplace_back(records.begin(), records.end());
  return lists;
}

TEST(StoredRecordSpans, FindsEachElementOfTheNamedListsAsTheDecoderReadsThem) {
  struct Case {
    const char *description;
    std::string text;
    std::optional<Lists> expected;
  };
  const Case cases[] = {
      {"compact, in the order asked", R"({"b":[{"x":1}],"a":[1,"two",{"y":[3]}],"c":null})",
       Lists{{"1", "\"two\"", "{\"y\":[3]}"}, {"{\"x\":1}"}}},
      {"pretty, with white space around everything", "{\n  \"a\" : [\n    { \"k\" : \"v\" } ,\n    -2.5e3\n  ] ,\n  \"b\" : [ ]\n}\n",
       Lists{{"{ \"k\" : \"v\" }", "-2.5e3"}, {}}},
      {"brackets, quotes and backslashes inside strings",
       R"({"a":[{"t":"]}[{,\"\\"},"\\\\",true],"b":[false]})",
       Lists{{R"({"t":"]}[{,\"\\"})", R"("\\\\")", "true"}, {"false"}}},
      {"a repeated name counts by its last list", R"({"a":[1],"b":[2],"a":[3,4]})", Lists{{"3", "4"}, {"2"}}},
      {"other members of any kind are stepped over", R"({"z":{"a":[9]},"a":[1],"y":"[","b":[2],"x":[[]]})",
       Lists{{"1"}, {"2"}}},
      {"a named list missing", R"({"a":[1]})", std::nullopt},
      {"a named member that is not a list", R"({"a":[1],"b":{"0":2}})", std::nullopt},
      {"an escaped member name", R"({"a":[1],"\u0062":[2]})", std::nullopt},
      {"not an object", R"([{"a":[1],"b":[2]}])", std::nullopt},
      {"text cut inside a string", R"({"a":[1],"b":["ab)", std::nullopt},
      {"text cut inside a list", R"({"a":[1],"b":[2,)", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(copied(storedRecordSpans(c.text, {"a", "b"})), c.expected);
  }
}

} // namespace
} // namespace lv
