// The in-place JSON reader: string values without member names, decoding, navigation and malformed input.
#include "core/foundation/JsonTextScanner.hpp"

#include "core/foundation/JsonReader.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

std::vector<std::pair<std::string, bool>> stringValues(std::string_view text) {
  std::vector<std::pair<std::string, bool>> values;
  JsonTextScanner scanner(text);
  scanner.walkStringValues([&](std::string_view value, bool ascii) {
    values.emplace_back(std::string(value), ascii);
    return false;
  });
  scanner.finish();
  return values;
}

TEST(JsonTextScanner, WalksStringValuesButNotMemberNames) {
  const auto values = stringValues(R"({"key":"v1","n":[1,"v2",{"k2":"v3"}],"b":true,"z":null,"e":{},"a":[]})");
  EXPECT_EQ(values, (std::vector<std::pair<std::string, bool>>{{"v1", true}, {"v2", true}, {"v3", true}}));
}

TEST(JsonTextScanner, DecodesEscapesAndReportsNonAscii) {
  struct Case {
    const char *description;
    std::string json;
    std::string value;
    bool ascii;
  };
  const Case cases[] = {
      {"escaped slash", R"("https:\/\/example.com\/a")", "https://example.com/a", true},
      {"control escapes", R"("a\nb\tc\"d\\e\b\f\r")", "a\nb\tc\"d\\e\b\f\r", true},
      {"basic plane escape", R"("caf\u00e9")", "caf\u00e9", true},
      {"surrogate pair", R"("\ud83d\ude00")", "\U0001F600", true},
      {"raw UTF-8", "\"Caf\u00e9 \u6771\u4eac\"", "Caf\u00e9 \u6771\u4eac", false},
      {"long plain text", "\"" + std::string(100, 'x') + "\"", std::string(100, 'x'), true},
  };
  for (const Case &c : cases) {
    const auto values = stringValues(c.json);
    ASSERT_EQ(values.size(), 1u) << c.description;
    EXPECT_EQ(values[0].first, c.value) << c.description;
    EXPECT_EQ(values[0].second, c.ascii) << c.description;
  }
}

TEST(JsonTextScanner, AcceptsEveryKindOfValue) {
  for (const char *json : {"0", "-0.5e+10", "12.25E-3", "true", "false", "null", " [ 1 , { \"a\" : [ ] } ] ", "{}"}) {
    JsonTextScanner scanner(json);
    EXPECT_NO_THROW({
      scanner.skipValue();
      scanner.finish();
    }) << json;
  }
}

TEST(JsonTextScanner, RefusesMalformedText) {
  struct Case {
    const char *description;
    std::string json;
    const char *message;
  };
  const Case cases[] = {
      {"trailing comma in an object", R"({"a":1,})", "The data is not valid JSON (byte 8)."},
      {"trailing comma in an array", "[1,]", "The data is not valid JSON (byte 4)."},
      {"missing colon", R"({"a" 1})", "The data is not valid JSON (byte 6)."},
      {"unterminated string", R"("abc)", "The data is not valid JSON (byte 5)."},
      {"raw control byte", "\"a\x01\"", "The data is not valid JSON (byte 3)."},
      {"unknown escape", R"("\q")", "The data is not valid JSON (byte 2)."},
      {"short unicode escape", R"("\u12")", "The data is not valid JSON (byte 2)."},
      {"lone high surrogate", R"("\ud800x")", nullptr},
      {"lone low surrogate", R"("\udc00")", nullptr},
      {"leading zero", "01", "The data is not valid JSON (byte 2)."},
      {"fraction without digits", "1.", "The data is not valid JSON (byte 3)."},
      {"bare minus", "-", "The data is not valid JSON (byte 2)."},
      {"cut literal", "tru", "The data is not valid JSON (byte 1)."},
      {"ill-formed UTF-8", "\"\xC3\x28\"", "The data is not valid JSON (byte 2)."},
      {"overlong UTF-8", "\"\xC0\xAF\"", "The data is not valid JSON (byte 2)."},
      {"encoded surrogate", "\"\xED\xA0\x80\"", "The data is not valid JSON (byte 2)."},
      {"text after the value", R"({"a":1} x)", "The data is not valid JSON (byte 9)."},
      {"empty text", "", "The data is not valid JSON (byte 1)."},
      {"nesting too deep", std::string(600, '['), nullptr},
  };
  for (const Case &c : cases) {
    JsonTextScanner scanner(c.json);
    try {
      scanner.walkStringValues([](std::string_view, bool) { return false; });
      scanner.finish();
      ADD_FAILURE() << c.description << ": accepted";
    } catch (const JsonSyntaxError &error) {
      if (c.message) {
        EXPECT_STREQ(error.what(), c.message) << c.description;
      }
    }
  }
}

TEST(JsonTextScanner, NavigatesMembersAndElements) {
  JsonTextScanner scanner(R"( { "list" : [ "a" , "b" ] , "skip" : {"x":[1,2]}, "last" : "z" } )");
  scanner.beginObject();
  std::string key;
  std::vector<std::string> seen;
  while (scanner.nextMember(key)) {
    seen.push_back(key);
    if (key == "list") {
      scanner.beginArray();
      while (scanner.nextElement())
        seen.emplace_back(scanner.readString());
    } else if (key == "skip") {
      scanner.skipValue();
    } else {
      seen.emplace_back(scanner.readString());
    }
  }
  scanner.finish();
  EXPECT_EQ(seen, (std::vector<std::string>{"list", "a", "b", "skip", "last", "z"}));
}

TEST(JsonTextScanner, AStoppedWalkLeavesTheRestUnread) {
  JsonTextScanner scanner(R"(["first", "second", broken)");
  std::vector<std::string> seen;
  scanner.walkStringValues([&](std::string_view value, bool) {
    seen.emplace_back(value);
    return value == "second";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

} // namespace
} // namespace lv
