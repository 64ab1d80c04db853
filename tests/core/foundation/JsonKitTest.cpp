// Strict decoding and finite-only encoding of the JSON kit.
#include "core/foundation/JsonKit.hpp"

#include "core/foundation/SelectionHash.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <limits>

namespace lv {
namespace {

// Runs a small record through the JSON kit in both directions and pins what the kit refuses.
// Decoding goes from decodeJsonText to fromJson, which pulls each Leg field by name; encoding goes
// from encodeJsonText to toJson, and kSideCases supplies the names of Side for both. The other
// tests feed bad text, out-of-range numbers, non-finite values and broken UTF-8, and check which
// of JsonSyntaxError, JsonDecodeError and JsonEncodeError comes out.
enum class Side { buy, sell };
constexpr EnumCase<Side> kSideCases[] = {{Side::buy, "buy"}, {Side::sell, "sell"}};
[[maybe_unused]] EnumCases<Side> enumCases(Side) { return kSideCases; }

struct Leg {
  std::string ticker;
  Side side = Side::buy;
  std::int64_t quantity = 0;
  std::optional<double> limit;
  std::vector<std::string> tags;
  bool operator==(const Leg &) const = default;
};

// Turns each NUL into the two characters \0, so a trace message shows where it sits; every other
// byte is kept.
std::string escapeForTest(const std::string &text) {
  std::string out;
  for (const char c : text)
    out += (c == '\0') ? std::string("\\0") : std::string(1, c);
  return out;
}

// Fields are read in this order and a failed read throws, so the error names the first bad field.
// Members that are not asked for, such as "extra" below, are ignored.
[[maybe_unused]] void fromJson(const JsonReader &r, Leg &out) {
  out.ticker = r.required<std::string>("ticker");
  out.side = r.required<Side>("side");
  out.quantity = r.required<std::int64_t>("quantity");
  out.limit = r.optional<double>("limit");
  out.tags = r.required<std::vector<std::string>>("tags");
}

[[maybe_unused]] Json toJson(const Leg &leg) {
  return JsonObjectWriter()
      .field("ticker", leg.ticker)
      .field("side", leg.side)
      .field("quantity", leg.quantity)
      .field("limit", leg.limit)
      .field("tags", leg.tags)
      .done();
}

TEST(JsonKit, DecodesAndRoundTrips) {
  // 1e3 is a whole number written with an exponent, so it decodes to the integer 1000, whereas 1.5
  // is refused in the next test.
  const auto leg = decodeJsonText<Leg>(R"({"ticker":"AAPL","side":"sell","quantity":1e3,"tags":[],"extra":1})");
  EXPECT_EQ(leg.ticker, "AAPL");
  EXPECT_EQ(leg.side, Side::sell);
  EXPECT_EQ(leg.quantity, 1000);
  EXPECT_FALSE(leg.limit.has_value());
  // The members come out sorted by name rather than in the order toJson adds them, and the empty
  // limit is left out instead of written as null.
  EXPECT_EQ(encodeJsonText(leg), R"({"quantity":1000,"side":"sell","tags":[],"ticker":"AAPL"})");
  EXPECT_EQ(decodeJsonText<Leg>(encodeJsonText(leg)), leg);
}

TEST(JsonKit, MalformedInputsNameThePath) {
  struct Case {
    const char *description;
    const char *text;
    const char *message;
  };
  // Each case breaks one thing, so the path in the message can only mean that spot. Null in a
  // required field counts as missing, and element paths count from zero: in ["x",2] the number is
  // tags[1].
  const Case cases[] = {
      {"missing key", R"({"side":"buy","quantity":1,"tags":[]})", "expected value at ticker"},
      {"null required", R"({"ticker":null,"side":"buy","quantity":1,"tags":[]})", "expected value at ticker"},
      {"wrong type", R"({"ticker":5,"side":"buy","quantity":1,"tags":[]})", "expected string at ticker"},
      {"fractional integer", R"({"ticker":"A","side":"buy","quantity":1.5,"tags":[]})", "expected integer at quantity"},
      {"boolean as number", R"({"ticker":"A","side":"buy","quantity":true,"tags":[]})", "expected integer at quantity"},
      {"unknown enum", R"({"ticker":"A","side":"hold","quantity":1,"tags":[]})",
       "expected one of the known values, not \"hold\" at side"},
      {"bad element", R"({"ticker":"A","side":"buy","quantity":1,"tags":["x",2]})", "expected string at tags[1]"},
      {"not an object", R"([1])", "expected object at the top level"},
      {"optional wrong type", R"({"ticker":"A","side":"buy","quantity":1,"limit":"x","tags":[]})",
       "expected number at limit"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      decodeJsonText<Leg>(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(JsonKit, IntegerRangesAndDoubles) {
  EXPECT_EQ(decodeJsonText<int>("2147483647"), 2147483647);
  EXPECT_THROW(decodeJsonText<int>("2147483648"), JsonDecodeError);
  EXPECT_EQ(decodeJsonText<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
  // 2^64-1 fits uint64_t but exceeds the int64_t maximum of 2^63-1, so it must throw rather than
  // wrap to -1.
  EXPECT_THROW(decodeJsonText<std::int64_t>("18446744073709551615"), JsonDecodeError);
  EXPECT_EQ(decodeJsonText<double>("7"), 7.0);
  EXPECT_THROW(decodeJsonText<double>("true"), JsonDecodeError);
  EXPECT_THROW(parseJson("{"), JsonSyntaxError);
  EXPECT_THROW(parseJson("[1e999]"), JsonSyntaxError);
}

TEST(JsonKit, NonFiniteNumbersFailTheWholeWrite) {
  Leg leg{.ticker = "A", .limit = std::numeric_limits<double>::quiet_NaN()};
  EXPECT_THROW(encodeJsonText(leg), JsonEncodeError);
  // The infinity sits in an object inside the array, after a valid 1.0, so a check of the outer
  // values alone would miss it.
  Json raw = Json::array({1.0, Json::object({{"x", std::numeric_limits<double>::infinity()}})});
  EXPECT_THROW(writeJsonCompact(raw), JsonEncodeError);
  EXPECT_THROW(writeJsonPretty(raw), JsonEncodeError);
}

TEST(JsonKit, TrailingBytesAndNulAreNotJson) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL. As a plain C string, the first text would end at the
  // NUL and become valid JSON.
  const std::string refused[] = {
      "{\"schemaVersion\":2,\"watchlists\":[]}\0garbage"s,
      "{\"schemaVersion\":2}\0"s,
      "\0{}"s,
      "[\"a\0b\"]"s,
      "{} {}"s,
      "[1] x"s,
  };
  for (const auto &text : refused) {
    SCOPED_TRACE(escapeForTest(text));
    EXPECT_THROW(parseJson(text), JsonSyntaxError);
  }
  EXPECT_EQ(parseJson(" {\"a\":1}\n"), Json({{"a", 1}}));
  EXPECT_EQ(parseJson(R"(["a\u0000b"])")[0].get<std::string>(), "a\0b"s);
}

TEST(JsonKit, TextThatIsNotUtf8FailsEveryWriterWithAnEncodeError) {
  // 0xE9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, and here
  // nothing follows it.
  const std::string latin1 = "Caf\xE9";
  const Json documents[] = {
      Json{{"name", latin1}},
      Json::array({Json{{"tickers", Json::array({"AAPL", latin1})}}}),
      Json{{latin1, 1}},
  };
  const std::pair<const char *, std::function<std::string(const Json &)>> writers[] = {
      {"compact", [](const Json &value) { return writeJsonCompact(value); }},
      {"pretty", [](const Json &value) { return writeJsonPretty(value); }},
      {"canonical", [](const Json &value) { return SelectionHash::data(value); }},
      {"compact sorted", [](const Json &value) { return compactSortedJson(value); }},
  };
  for (const auto &[name, write] : writers) {
    for (const auto &document : documents) {
      // Replacing the bad bytes keeps dump itself from throwing while the trace text is built.
      SCOPED_TRACE(std::string(name) + " " + escapeForTest(document.dump(-1, ' ', false, Json::error_handler_t::replace)));
      try {
        write(document);
        ADD_FAILURE() << "written without an error";
      } catch (const JsonEncodeError &error) {
        EXPECT_STREQ(error.what(), "Unable to encode a text that is not valid UTF-8 in JSON.");
      }
    }
  }
  EXPECT_EQ(writeJsonCompact(Json{{"name", "Caf\xC3\xA9"}}), "{\"name\":\"Caf\xC3\xA9\"}");
}

TEST(JsonKit, LenientReadsGiveNothingOnAnyFailure) {
  const Json doc = parseJson(R"({"a":"text","b":2})");
  const JsonReader reader(doc);
  // A wrong type gives the same empty result as a missing member, while the integer 2 still reads
  // as 2.0.
  EXPECT_EQ(reader.lenient<double>("a"), std::nullopt);
  EXPECT_EQ(reader.lenient<double>("b"), 2.0);
  EXPECT_EQ(reader.lenient<double>("missing"), std::nullopt);
}

} // namespace
} // namespace lv
