// Negative zero survives a canonical write and a parse: "-0" reads back as the double -0.0.
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

} // namespace
} // namespace lv
