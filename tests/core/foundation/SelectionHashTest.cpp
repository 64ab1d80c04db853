// Canonical and compact sorted-key JSON byte forms and their SHA-256 digests.
#include "core/foundation/SelectionHash.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

Json defaultWeights() {
  Json weights = Json::object();
  weights["valuation"] = 0.25;
  weights["quality"] = 0.3;
  weights["solvency"] = 0.15;
  weights["growth"] = 0.2;
  weights["priceRisk"] = 0.1;
  return weights;
}

bool isLowerHex64(const std::string &text) {
  if (text.size() != 64)
    return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

TEST(SelectionHash, KnownValuesHashToKnownDigests) {
  struct Case {
    const char *description;
    Json value;
    const char *bytes;
    const char *digest;
  };
  const Case cases[] = {
      {"top-level text with a slash", Json("abc/d"), "\"abc\\/d\"",
       "17ecd10f1569456d1e8a283a7b73c2c71cc722c30fb08131ead3a914264adf33"},
      {"top-level empty array", Json::array(), "[\n\n]",
       "ace810d7e2cbb4f8c40ce09dc8e191ae466adb4e1a7d49c59f2215b411d38b05"},
      {"default factor weights", defaultWeights(),
       "{\n  \"growth\" : 0.2,\n  \"priceRisk\" : 0.1,\n  \"quality\" : 0.3,\n  \"solvency\" : 0.15,\n  \"valuation\" : 0.25\n}",
       "104deb98ce08a0248bec12f3760ce361accfc34d9b558771f04122669f9cd82f"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const std::string bytes = SelectionHash::data(c.value);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(SelectionHash::digest(c.value), c.digest);
    EXPECT_EQ(SelectionHash::bytesDigest(bytes), c.digest);
  }
}

TEST(SelectionHash, BytesDigestMatchesStandardVectors) {
  struct Case {
    const char *description;
    std::string bytes;
    const char *digest;
  };
  const Case cases[] = {
      {"empty input", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"embedded zero byte", std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(SelectionHash::bytesDigest(c.bytes), c.digest);
    EXPECT_EQ(sha256Hex(c.bytes), c.digest);
  }
}

TEST(SelectionHash, NumbersUseShortestRoundTripForms) {
  struct Case {
    const char *description;
    Json value;
    const char *text;
  };
  const Case cases[] = {
      {"integral double loses its fraction", Json(1.0), "1"},
      {"large integral double", Json(250000.0), "250000"},
      {"plain fraction", Json(0.3), "0.3"},
      {"sum with round-off", Json(0.1 + 0.2), "0.30000000000000004"},
      {"small magnitude in exponent form", Json(0.00001), "1e-05"},
      {"five times ten to the minus five", Json(0.00005), "5e-05"},
      {"lower positional bound", Json(0.0001), "0.0001"},
      {"just below the lower bound", Json(0.000099), "9.9e-05"},
      {"negative small magnitude", Json(-0.00001), "-1e-05"},
      {"large magnitude in exponent form", Json(1.25e20), "1.25e+20"},
      {"two to the 53", Json(9007199254740992.0), "9007199254740992"},
      {"above two to the 54", Json(36028797018963968.0), "3.602879701896397e+16"},
      {"three-digit exponent", Json(1e-100), "1e-100"},
      {"largest double", Json(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {"smallest subnormal", Json(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {"zero", Json(0.0), "0"},
      {"negative zero", Json(-0.0), "-0"},
      {"negative fraction", Json(-2.5), "-2.5"},
      {"digits on both sides", Json(1234.5678), "1234.5678"},
      {"leading zeros after the point", Json(0.00123), "0.00123"},
      {"signed integer", Json(std::int64_t{-42}), "-42"},
      {"smallest int64", Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"largest uint64", Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"true", Json(true), "true"},
      {"false", Json(false), "false"},
      {"null", Json(nullptr), "null"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(SelectionHash::data(c.value), c.text);
    EXPECT_EQ(compactSortedJson(c.value), c.text);
    if (c.value.is_number_float()) {
      const double back = std::strtod(c.text, nullptr);
      EXPECT_EQ(back, c.value.get<double>());
      EXPECT_EQ(std::signbit(back), std::signbit(c.value.get<double>()));
    }
  }
}

TEST(SelectionHash, StringsEscapeAsTheCanonicalFormSays) {
  struct Case {
    const char *description;
    std::string text;
    const char *written;
  };
  const Case cases[] = {
      {"quotation mark", "say \"hi\"", R"("say \"hi\"")"},
      {"backslash", "a\\b", R"("a\\b")"},
      {"every slash of a link", "https://example.com/a/b", R"("https:\/\/example.com\/a\/b")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls as lower-case \\u00xx", std::string("\x01\x1f\x0b", 3), R"("\u0001\u001f\u000b")"},
      {"nul byte", std::string("a\0b", 3), R"("a\u0000b")"},
      {"delete is not a control below U+0020", "\x7f", "\"\x7f\""},
      {"non-ASCII stays as UTF-8", "Zürich €5 \xe2\x80\xa8", "\"Zürich €5 \xe2\x80\xa8\""},
      {"empty text", "", R"("")"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(SelectionHash::data(Json(c.text)), c.written);
    EXPECT_EQ(compactSortedJson(Json(c.text)), c.written);
    Json object = Json::object();
    object[c.text] = 1;
    EXPECT_EQ(compactSortedJson(object), "{" + std::string(c.written) + ":1}");
  }
}

TEST(SelectionHash, KeysIgnoreCaseAndCompareDigitRunsByValue) {
  struct Case {
    const char *description;
    const char *before;
    const char *after;
  };
  const Case cases[] = {
      {"digit run by value", "a2", "a10"},
      {"digit runs of equal length", "x9", "x10"},
      {"longer run with larger value", "item99", "item100"},
      {"leading digits", "9z", "10b"},
      {"case ignored", "alpha", "Beta"},
      {"case ignored the other way", "Alpha", "beta"},
      {"factor names", "growth", "priceRisk"},
      {"camel case against lower case", "priceRisk", "quality"},
      {"prefix first", "abc", "abcd"},
      {"empty key first", "", "a"},
      {"digit before letter", "a1", "ab"},
      {"huge digit runs", "n99999999999999999999", "n100000000000000000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_TRUE(canonicalKeyLess(c.before, c.after));
    EXPECT_FALSE(canonicalKeyLess(c.after, c.before));
    Json object = Json::object();
    object[c.after] = 2;
    object[c.before] = 1;
    EXPECT_EQ(compactSortedJson(object), "{" + compactSortedJson(Json(c.before)) + ":1," +
                                             compactSortedJson(Json(c.after)) + ":2}");
  }
}

TEST(SelectionHash, EquivalentKeysStillHaveOneFixedOrder) {
  struct Case {
    const char *description;
    const char *a;
    const char *b;
  };
  const Case cases[] = {
      {"differ only in case", "Key", "key"},
      {"differ only in leading zeros", "a01", "a1"},
      {"identical", "same", "same"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const bool ab = canonicalKeyLess(c.a, c.b);
    const bool ba = canonicalKeyLess(c.b, c.a);
    EXPECT_FALSE(ab && ba);
    EXPECT_EQ(ab || ba, std::string_view(c.a) != std::string_view(c.b));
  }
}

TEST(SelectionHash, SortedObjectFormsAreIndependentOfFillOrder) {
  Json forward = Json::object();
  Json backward = Json::object();
  const char *keys[] = {"a10", "B", "a2", "a1", "c"};
  for (int i = 0; i < 5; ++i) {
    forward[keys[i]] = i;
    backward[keys[4 - i]] = 4 - i;
  }
  EXPECT_EQ(SelectionHash::data(forward), SelectionHash::data(backward));
  EXPECT_EQ(compactSortedJson(forward), R"({"a1":3,"a2":2,"a10":0,"B":1,"c":4})");
}

TEST(SelectionHash, ContainersLayOutAtEveryDepth) {
  struct Case {
    const char *description;
    Json value;
    const char *pretty;
    const char *compact;
  };
  const Case cases[] = {
      {"top-level empty object", Json::object(), "{\n\n}", "{}"},
      {"member holding an empty list", Json{{"list", Json::array()}}, "{\n  \"list\" : [\n\n  ]\n}", R"({"list":[]})"},
      {"empty containers two levels down",
       Json{{"outer", Json{{"inner", Json::array({Json::array(), Json::object()})}}}},
       "{\n  \"outer\" : {\n    \"inner\" : [\n      [\n\n      ],\n      {\n\n      }\n    ]\n  }\n}",
       R"({"outer":{"inner":[[],{}]}})"},
      {"array of scalars and objects", Json::array({1, "x/y", Json{{"b", false}, {"A", nullptr}}}),
       "[\n  1,\n  \"x\\/y\",\n  {\n    \"A\" : null,\n    \"b\" : false\n  }\n]", R"([1,"x\/y",{"A":null,"b":false}])"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(SelectionHash::data(c.value), c.pretty);
    EXPECT_EQ(compactSortedJson(c.value), c.compact);
  }
}

TEST(SelectionHash, CompactFormOfASnapshotPayload) {
  Json candle = Json::object();
  candle["volume"] = 1200;
  candle["open"] = 187.5;
  candle["low"] = 186.0;
  candle["high"] = 189.25;
  candle["date"] = "2024-05-01";
  candle["close"] = 188.0;
  candle["adjustedClose"] = 187.99;
  Json series = Json::object();
  series["ticker"] = "AAPL";
  series["interval"] = "1d";
  series["source"] = "https://query1.example/v8";
  series["candles"] = Json::array({candle});
  Json payload = Json::object();
  payload["series"] = Json::array({series});
  payload["schemaVersion"] = 1;
  payload["requestedStartDate"] = "2024-04-01";
  payload["requestedEndDate"] = "2024-05-01";
  EXPECT_EQ(compactSortedJson(payload),
            R"({"requestedEndDate":"2024-05-01","requestedStartDate":"2024-04-01","schemaVersion":1,"series":[)"
            R"({"candles":[{"adjustedClose":187.99,"close":188,"date":"2024-05-01","high":189.25,"low":186,)"
            R"("open":187.5,"volume":1200}],"interval":"1d","source":"https:\/\/query1.example\/v8","ticker":"AAPL"}]})");
}

TEST(SelectionHash, BytesAreStandardPaddedBase64) {
  struct Case {
    const char *description;
    std::vector<std::uint8_t> bytes;
    const char *written;
  };
  const Case cases[] = {
      {"empty", {}, R"("")"},
      {"two padding characters", {'f'}, R"("Zg==")"},
      {"one padding character", {'f', 'o'}, R"("Zm8=")"},
      {"no padding", {'f', 'o', 'o'}, R"("Zm9v")"},
      {"two groups", {'f', 'o', 'o', 'b', 'a', 'r'}, R"("Zm9vYmFy")"},
      {"slashes of the alphabet are escaped", {0xFF, 0xFF, 0xFF, 0xFB}, R"("\/\/\/\/+w==")"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(SelectionHash::data(Json::binary(c.bytes)), c.written);
  }
}

TEST(SelectionHash, NonFiniteNumbersFailEveryForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *description;
    Json value;
  };
  const Case cases[] = {
      {"top-level NaN", Json(nan)},
      {"infinity in an array", Json::array({1, inf})},
      {"negative infinity", Json{{"a", -inf}}},
      {"NaN deep inside", Json{{"weights", defaultWeights()}, {"rows", Json::array({Json{{"score", nan}}})}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_THROW(SelectionHash::data(c.value), JsonEncodeError);
    EXPECT_THROW(SelectionHash::digest(c.value), JsonEncodeError);
    EXPECT_THROW(compactSortedJson(c.value), JsonEncodeError);
  }
}

TEST(SelectionHash, DigestIsTheBytesDigestOfTheCanonicalData) {
  const Json values[] = {
      defaultWeights(),
      Json{{"ticker", "MSFT"}, {"score", 0.1 + 0.2}, {"tags", Json::array({"a/b", "c"})}, {"empty", Json::object()}},
      Json("plain text"),
      Json(-0.0),
  };
  for (const auto &value : values) {
    SCOPED_TRACE(compactSortedJson(value));
    const std::string digest = SelectionHash::digest(value);
    EXPECT_EQ(digest, SelectionHash::bytesDigest(SelectionHash::data(value)));
    EXPECT_TRUE(isLowerHex64(digest)) << digest;
    EXPECT_EQ(SelectionHash::data(value), SelectionHash::data(value));
  }
  EXPECT_NE(SelectionHash::digest(Json("plain text")), SelectionHash::bytesDigest("plain text"));
}

// A document written with some top-level lists given element by element reads exactly as the
// whole document written at once.
TEST(SelectionHash, ListsGivenElementByElementWriteTheWholeDocumentsBytes) {
  const Json elements = Json::array({Json::object({{"b", 1}, {"a", Json::array({1, -0.0, "x/y"})}}),
                                     Json::object(), Json::array(), "text", 2.5,
                                     Json::object({{"nested", Json::object({{"items", Json::array({1, 2})}})}})});
  struct Case {
    const char *description;
    std::vector<std::string> listed; // top-level members given as lists, each of `elements`' first `count`
    std::size_t count;
  };
  const Case cases[] = {
      {"one list", {"items"}, elements.size()},
      {"two lists and a member between", {"items", "zeta"}, elements.size()},
      {"an empty list", {"items"}, 0},
      {"one element", {"zeta"}, 1},
      {"no list", {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Json whole = Json::object({{"version", 1}, {"middle", "m"}, {"items", "placeholder"},
                               {"zeta", Json::array({"placeholder"})}, {"tail", Json::object({{"items", 3}})}});
    std::vector<CanonicalList> lists;
    std::size_t made = 0;
    for (const std::string &key : c.listed) {
      whole[key] = Json::array();
      for (std::size_t i = 0; i < c.count; ++i)
        whole[key].push_back(elements[i]);
      lists.push_back({key, c.count, [&elements, &made](std::size_t i) {
                         ++made;
                         return elements[i];
                       }});
    }
    Json shell = whole;
    for (const std::string &key : c.listed)
      shell[key] = "placeholder";
    EXPECT_EQ(SelectionHash::dataWithLists(shell, lists, 64), SelectionHash::data(whole));
    EXPECT_EQ(made, c.listed.size() * c.count);
  }
  // A list only stands for a top-level member: the nested "items" keeps its own value.
  const Json shell = Json::object({{"tail", Json::object({{"items", 3}})}});
  const CanonicalList items[] = {{"items", 1, [](std::size_t) { return Json(1); }}};
  EXPECT_EQ(SelectionHash::dataWithLists(shell, items), SelectionHash::data(shell));
  // An element the writer refuses fails the whole write.
  const CanonicalList bad[] = {{"tail", 1, [](std::size_t) { return Json(std::nan("")); }}};
  EXPECT_THROW(SelectionHash::dataWithLists(shell, bad), JsonEncodeError);
}

} // namespace
} // namespace lv
