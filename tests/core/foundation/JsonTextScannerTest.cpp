// The in-place JSON reader: string values without member names, decoding, navigation and malformed input.
#include "core/foundation/JsonTextScanner.hpp"

#include "core/foundation/JsonReader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lv {
namespace {

// Drives JsonTextScanner over texts held in memory in three ways: walking string values, skipping
// whole values, and stepping through members and elements by hand. The helper here collects each
// walked string as an owned copy with its ASCII flag; its callback returns false to keep the walk
// going, and finish then refuses text left after the value. Malformed texts are run through both
// the walk and the skip, first against fixed messages with byte positions and then against the
// verdict of parseJson.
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
  // Numbers, literals and empty containers yield nothing, and the nested name "k2" is left out
  // just like the outer ones; only v1, v2 and v3 arrive, in text order.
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
      {"basic plane escape", R"("caf\u00e9")", "caf\u00e9", false},
      {"escaped capital with an accent", R"("\u00C9COLE")", "\u00C9COLE", false},
      {"surrogate pair", R"("\ud83d\ude00")", "\U0001F600", false},
      {"escaped ASCII letters", R"("\u0041\u007f")", "A\x7f", true},
      {"raw UTF-8", "\"Caf\u00e9 \u6771\u4eac\"", "Caf\u00e9 \u6771\u4eac", false},
      {"long plain text", "\"" + std::string(100, 'x') + "\"", std::string(100, 'x'), true},
  };
  for (const Case &c : cases) {
    const auto values = stringValues(c.json);
    // Stops the test here if the walk gave nothing, since values[0] below needs an element.
    ASSERT_EQ(values.size(), 1u) << c.description;
    EXPECT_EQ(values[0].first, c.value) << c.description;
    EXPECT_EQ(values[0].second, c.ascii) << c.description;
  }
}

TEST(JsonTextScanner, AcceptsEveryKindOfValue) {
  // A 1 with 308 zeros is 1e308, which has 309 digits but is still below the largest double of
  // about 1.798e308.
  const std::string largest = "1" + std::string(308, '0');
  // The range check concerns the whole number, not its exponent: 0.001e310 is 1e307 and fits,
  // 0e999 is zero, and -1e-400 underflows without being an error.
  for (const char *json : {"0", "-0.5e+10", "12.25E-3", "true", "false", "null", " [ 1 , { \"a\" : [ ] } ] ", "{}",
                           "1.7976931348623157e308", "-1e-400", "0.001e310", "0e999", largest.c_str()}) {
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
  // Walked for its string values, and skipped whole: both read every byte.
  const std::function<void(JsonTextScanner &)> readers[] = {
      [](JsonTextScanner &scanner) { scanner.walkStringValues([](std::string_view, bool) { return false; }); },
      [](JsonTextScanner &scanner) { scanner.skipValue(); },
  };
  for (const Case &c : cases) {
    for (const auto &read : readers) {
      JsonTextScanner scanner(c.json);
      try {
        read(scanner);
        scanner.finish();
        ADD_FAILURE() << c.description << ": accepted";
      } catch (const JsonSyntaxError &error) {
        // A null message means that only the refusal is checked, not its wording or position.
        if (c.message) {
          EXPECT_STREQ(error.what(), c.message) << c.description;
        }
      }
    }
  }
}

// The scanner stands in for the full parser wherever a text is only walked or checked, so the two
// must agree on which texts are JSON.
TEST(JsonTextScanner, RefusesExactlyWhatTheFullParserRefuses) {
  struct Case {
    const char *description;
    std::string json;
  };
  // No verdict is stored with the cases; parseJson decides each one. The numbers sit on both sides
  // of the double range: 1.7976931348623157e308 is the largest double, the same digits ending in 9
  // round past it, and 0.0001e310 comes back to 1e306.
  const Case cases[] = {
      {"lone high surrogate in a member name", R"({"\ud800":1})"},
      {"lone low surrogate in a member name", R"({"a\udc00b":1})"},
      {"paired surrogates in a member name", R"({"\ud83d\ude00":1})"},
      {"lone surrogate in a member of a skipped object", R"({"a":{"b\ud800":[1]}})"},
      {"high surrogate followed by a plain escape", R"(["\ud800\n"])"},
      {"high surrogate followed by another high one", R"(["\ud800\ud800"])"},
      {"high surrogate at the end of the string", R"(["x\udbff"])"},
      {"low surrogate first", R"(["\udc00\ud800"])"},
      {"number far beyond a double", "[1e400]"},
      {"negative number far beyond a double", R"({"a":-1e400})"},
      {"number just beyond a double", "1.7976931348623159e308"},
      {"largest double", "1.7976931348623157e308"},
      {"integer of 309 digits beyond a double", "2" + std::string(308, '0')},
      {"integer of 309 digits within a double", "1" + std::string(308, '0')},
      {"fraction that brings a large exponent back in range", "0.0001e310"},
      {"huge exponent of zero", "0.000e99999999999"},
      {"exponent too small for a double", "[1e-999]"},
      {"exponent with many digits", "1e00000000000000000000000000001"},
      {"plain number", "[12.5e-3, -0, 7]"},
  };
  for (const Case &c : cases) {
    bool parsed = true;
    try {
      parseJson(c.json);
    } catch (const JsonSyntaxError &) {
      parsed = false;
    }
    // The walk and the skip each get a fresh scanner, because a scanner moves through its text as
    // it reads.
    for (const bool skip : {false, true}) {
      JsonTextScanner scanner(c.json);
      bool scanned = true;
      try {
        if (skip)
          scanner.skipValue();
        else
          scanner.walkStringValues([](std::string_view, bool) { return false; });
        scanner.finish();
      } catch (const JsonSyntaxError &) {
        scanned = false;
      }
      EXPECT_EQ(scanned, parsed) << c.description << (skip ? " (skipped)" : " (walked)");
    }
  }
}

TEST(JsonTextScanner, NavigatesMembersAndElements) {
  JsonTextScanner scanner(R"( { "list" : [ "a" , "b" ] , "skip" : {"x":[1,2]}, "last" : "z" } )");
  scanner.beginObject();
  std::string key;
  std::vector<std::string> seen;
  // Each branch consumes the member's value, by reading or skipping it, so that the next call
  // finds the following member or the closing brace.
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
  // The bare word and the unclosed array would make a full read throw. The callback returns true
  // on "second", so the walk ends before reaching them; finish is not called, as the text is not
  // read to its end.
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
