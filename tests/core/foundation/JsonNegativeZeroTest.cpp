// Negative zero survives a canonical write and a parse: "-0" reads back as the double -0.0.
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

TEST(JsonNegativeZero, ReadsAsNegativeDoubleZeroOnlyWhereItIsANumber) {
  struct Case {
    const char *description;
    const char *text;
    const char *pointer;   // JSON pointer of the number
    bool negative;
    bool integral;         // parsed as an integer (unchanged path)
  };
  const Case cases[] = {
      {"a lone negative zero", "-0", "", true, false},
      {"inside an array", "[1,-0,2]", "/1", true, false},
      {"a member after a string holding -0", R"({"a":"x\"-0","b":-0})", "/b", true, false},
      {"with blanks around", "{ \"w\" : -0 }", "/w", true, false},
      {"after a string that ends in an escaped backslash", R"(["a\\",-0])", "/1", true, false},
      {"after a string holding backslashes, a quote and -0", R"(["\\\"-0\\\\",-0])", "/1", true, false},
      {"negative zero with a fraction already reads as a double", "[-0.0]", "/0", true, false},
      {"an exponent's minus is left alone", "[1e-0]", "/0", false, false},
      {"plain zero stays an integer", "[0]", "/0", false, true},
      {"negative ten stays an integer", "[-10]", "/0", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const Json document = parseJson(c.text);
    const Json &number = document.at(Json::json_pointer(c.pointer));
    EXPECT_EQ(number.is_number_integer(), c.integral);
    EXPECT_EQ(std::signbit(JsonReader(number).number()), c.negative);
  }
  // Text inside strings is never touched.
  EXPECT_EQ(parseJson(R"(["-0","a\\-0"])"), Json::array({"-0", "a\\-0"}));
  // Integers still read a negative zero as 0.
  EXPECT_EQ(decodeJsonText<std::int64_t>("-0"), 0);
}

TEST(JsonNegativeZero, CanonicalBytesRoundTrip) {
  const Json value = Json::object({{"weights", Json::object({{"growth", -0.0}, {"quality", 1.0}})},
                                   {"shocks", Json::array({-0.0, 0.0, -0.5})}});
  const std::string bytes = SelectionHash::data(value);
  ASSERT_NE(bytes.find(": -0,"), std::string::npos);
  const Json decoded = parseJson(bytes);
  EXPECT_EQ(SelectionHash::data(decoded), bytes);
  // Re-encoding through the record path (a double member) keeps the sign too.
  const double weight = JsonReader(decoded).member("weights").required<double>("growth");
  EXPECT_TRUE(std::signbit(weight));
  EXPECT_EQ(SelectionHash::data(encodeJson(weight)), "-0");
}

TEST(JsonNegativeZero, MalformedTextKeepsItsOwnErrorOffset) {
  const auto errorOf = [](const char *text) {
    try {
      (void)parseJson(text);
    } catch (const JsonSyntaxError &error) {
      return std::string(error.what());
    }
    return std::string("parsed");
  };
  // Each pair has the same length and fails at the same byte; the first holds "-0" before it.
  EXPECT_EQ(errorOf("[-0, 1,]"), errorOf("[ 0, 1,]"));
  EXPECT_EQ(errorOf("{\"a\":-0 \"b\":1}"), errorOf("{\"a\": 0 \"b\":1}"));
  EXPECT_NE(errorOf("[-0, 1,]"), "parsed");
  EXPECT_NE(errorOf("[-01]"), "parsed");
}

// The filtered parse reads what parseJson reads, leaves out what the callback refuses, and fails
// with parseJson's own words.
TEST(JsonParseFiltered, KeepsWhatTheCallbackKeepsAndFailsAsParseJson) {
  const auto errorOf = [](const std::function<void()> &parse) {
    try {
      parse();
    } catch (const JsonSyntaxError &error) {
      return std::string(error.what());
    }
    return std::string("parsed");
  };
  const auto keepAll = [](int, Json::parse_event_t, Json &) { return true; };
  // Elements of the top-level list "drop" are seen and left out.
  std::vector<Json> dropped;
  const auto dropList = [&dropped, key = std::string()](int depth, Json::parse_event_t event, Json &parsed) mutable {
    if (depth == 1 && event == Json::parse_event_t::key)
      key = parsed.get<std::string>();
    if (depth != 2 || event != Json::parse_event_t::object_end || key != "drop")
      return true;
    dropped.push_back(parsed);
    return false;
  };
  const char *const texts[] = {
      R"({"drop":[{"a":-0},{"b":"-0"}],"keep":[{"c":-0}]})",
      R"({"keep":[1,2],"drop":[{"x":[-0,{"y":1}]}]})",
      "[-0, 1, {\"drop\":[{}]}]",
      "{\"drop\":[{\"a\":1}]} ",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseJsonFiltered(text, keepAll), parseJson(text));
    dropped.clear();
    Json expected = parseJson(text);
    std::vector<Json> expectedDropped;
    if (expected.is_object() && expected.contains("drop")) {
      expectedDropped = expected["drop"].get<std::vector<Json>>();
      expected["drop"] = Json::array();
    }
    const Json kept = parseJsonFiltered(text, dropList);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(dropped, expectedDropped);
    // Negative zeros read as the double -0.0 in what is kept and in what is handed over alike.
    EXPECT_EQ(SelectionHash::data(kept), SelectionHash::data(expected));
  }
  const std::string malformed[] = {"[-0, 1,]", "{\"a\":-0 \"b\":1}", "[-01]", "[1] 2", "[1e999]", std::string("[1]\0", 4), ""};
  for (const std::string &text : malformed) {
    SCOPED_TRACE(text);
    const std::string expected = errorOf([&] { (void)parseJson(text); });
    EXPECT_NE(expected, "parsed");
    EXPECT_EQ(errorOf([&] { (void)parseJsonFiltered(text, keepAll); }), expected);
  }
}

} // namespace
} // namespace lv
