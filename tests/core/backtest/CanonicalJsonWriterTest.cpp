// The direct canonical JSON writer against the generic sorted writers: numbers, strings, layout, digest.
#include "core/backtest/CanonicalJsonWriter.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace lv {
namespace {

using Layout = CanonicalJsonWriter::Layout;
using Output = CanonicalJsonWriter::Output;

std::string generic(const Json &value, Layout layout) {
  return layout == Layout::compact ? compactSortedJson(value) : SelectionHash::data(value);
}

std::string written(Layout layout, const std::function<void(CanonicalJsonWriter &)> &write) {
  CanonicalJsonWriter writer(layout, Output::bytes);
  write(writer);
  return writer.takeBytes();
}

// One number in an array, both ways. The writer's repeat cache is fresh for every value here.
void expectSameNumber(double value) {
  for (const Layout layout : {Layout::compact, Layout::pretty}) {
    const std::string fast = written(layout, [&](CanonicalJsonWriter &out) {
      out.beginArray();
      out.number(value);
      out.endArray();
    });
    ASSERT_EQ(fast, generic(Json::array({value}), layout)) << std::hexfloat << value;
  }
}

TEST(CanonicalJsonWriter, NumbersMatchTheGenericFormsAtTheEdges) {
  const double max = std::numeric_limits<double>::max();
  const double denormal = std::numeric_limits<double>::denorm_min();
  const double lower = 0.0001;
  const double upper = 18014398509481984.0; // 2^54
  const double edges[] = {0.0,
                          -0.0,
                          1,
                          -1,
                          0.1,
                          1.0 / 3,
                          -2.5e-5,
                          123456.789,
                          186.75,
                          100.00000000000001,
                          1e15,
                          1e16,
                          9007199254740993.0,
                          lower,
                          std::nextafter(lower, 0.0),
                          std::nextafter(lower, 1.0),
                          -lower,
                          upper,
                          std::nextafter(upper, 0.0),
                          std::nextafter(upper, max),
                          -upper,
                          1e21,
                          1e100,
                          -1e-100,
                          1e300,
                          max,
                          -max,
                          std::numeric_limits<double>::min(),
                          denormal,
                          -denormal};
  for (const double value : edges)
    expectSameNumber(value);
}

TEST(CanonicalJsonWriter, NumbersMatchTheGenericFormsOverRandomValues) {
  std::mt19937_64 random(20240628);
  // Every exponent, from raw bit patterns.
  for (int i = 0; i < 20000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value))
      expectSameNumber(value);
  }
  // Prices, rates and their float32-rounded forms: the magnitudes candles carry.
  std::uniform_real_distribution<double> exponent(-6, 8);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::pow(10.0, exponent(random));
    expectSameNumber(value);
    expectSameNumber(static_cast<double>(static_cast<float>(value)));
    expectSameNumber(std::round(value * 100) / 100);
  }
}

TEST(CanonicalJsonWriter, RepeatedNumbersAreWrittenAsTheFirst) {
  const std::vector<double> values = {1.5, 2.25, 1.5, -0.0, 0.0, 2.25, 1.5, 3, 4, 5, 6, 1.5, 3};
  const std::string fast = written(Layout::compact, [&](CanonicalJsonWriter &out) {
    out.beginArray();
    for (const double value : values)
      out.number(value);
    out.endArray();
  });
  EXPECT_EQ(fast, "[1.5,2.25,1.5,-0,0,2.25,1.5,3,4,5,6,1.5,3]");
  EXPECT_EQ(fast, compactSortedJson(Json(values)));
}

TEST(CanonicalJsonWriter, NonFiniteNumbersFail) {
  for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
    CanonicalJsonWriter writer(Layout::compact, Output::bytes);
    writer.beginArray();
    EXPECT_THROW(writer.number(value), JsonEncodeError);
  }
}

TEST(CanonicalJsonWriter, TextThatIsNotUtf8Fails) {
  // Long enough to take the eight-byte path, with the broken byte at either end of it.
  for (const std::string &text : std::vector<std::string>{"Caf\xE9", "\xE9" + std::string(20, 'a'), std::string(17, 'a') + "\xC3"}) {
    for (const Layout layout : {Layout::compact, Layout::pretty}) {
      CanonicalJsonWriter writer(layout, Output::bytes);
      writer.beginObject();
      EXPECT_THROW(writer.key(text), JsonEncodeError);
      writer.plainKey("name");
      EXPECT_THROW(writer.string(text), JsonEncodeError);
    }
  }
  EXPECT_EQ(written(Layout::compact, [](CanonicalJsonWriter &out) {
              out.beginArray();
              out.string("Caf\xC3\xA9 \xF0\x9F\x98\x80");
              out.endArray();
            }),
            "[\"Caf\xC3\xA9 \xF0\x9F\x98\x80\"]");
}

TEST(CanonicalJsonWriter, IntegersMatchTheGenericForm) {
  const std::vector<std::int64_t> values = {0, 1, -1, 1000000, std::numeric_limits<std::int64_t>::max(),
                                            std::numeric_limits<std::int64_t>::min()};
  const std::string fast = written(Layout::compact, [&](CanonicalJsonWriter &out) {
    out.beginArray();
    for (const auto value : values)
      out.integer(value);
    out.endArray();
  });
  EXPECT_EQ(fast, compactSortedJson(Json(values)));
}

TEST(CanonicalJsonWriter, StringsAreEscapedAsTheGenericWriterDoes) {
  std::vector<std::string> texts = {"",
                                    "AAPL",
                                    "2025-01-02T14:30:00Z",
                                    "BRK/B",
                                    "say \"hi\"",
                                    "back\\slash",
                                    "tab\tline\nreturn\rfeed\fbell\b",
                                    "ÄPFEL",
                                    "€ and 𝄞",
                                    "\x7f delete",
                                    "bad \xff\xfe bytes",
                                    std::string("nul\0inside", 10)};
  // Each byte alone, and every escaped byte at each place of a text longer than two words.
  for (int byte = 0; byte < 256; ++byte)
    texts.emplace_back(1, static_cast<char>(byte));
  for (const char special : {'"', '\\', '/', '\n', '\x01', '\x1f', '\0'}) {
    for (std::size_t at = 0; at < 21; ++at) {
      std::string text(21, 'a');
      text[at] = special;
      texts.push_back(text);
    }
  }
  for (const auto &text : texts) {
    for (const Layout layout : {Layout::compact, Layout::pretty}) {
      // Bytes that are not UTF-8 ("bad \xff\xfe bytes", a lone byte above 0x7f) fail both writers alike.
      if (!isValidUtf8(text)) {
        EXPECT_THROW(written(layout, [&](CanonicalJsonWriter &out) { out.string(text); }), JsonEncodeError) << text;
        EXPECT_THROW(generic(Json(text), layout), JsonEncodeError) << text;
        continue;
      }
      const std::string fast = written(layout, [&](CanonicalJsonWriter &out) { out.string(text); });
      ASSERT_EQ(fast, generic(Json(text), layout)) << text;
      // The same text as a key.
      const std::string asKey = written(layout, [&](CanonicalJsonWriter &out) {
        out.beginObject();
        out.key(text);
        out.integer(1);
        out.endObject();
      });
      ASSERT_EQ(asKey, generic(Json{{text, 1}}, layout)) << text;
    }
  }
}

// Keys in canonical order (letter case ignored, digit runs by value): a2, a10, B, c.
TEST(CanonicalJsonWriter, NestedAndEmptyContainersMatchBothLayouts) {
  const Json document = parseJson(R"({"a2":[],"a10":{},"B":[[],{},[1,"x",{"e":-0.5}]],"c":{"d":[{}],"f":"g"}})");
  for (const Layout layout : {Layout::compact, Layout::pretty}) {
    SCOPED_TRACE(layout == Layout::compact ? "compact" : "pretty");
    const std::string fast = written(layout, [](CanonicalJsonWriter &out) {
      out.beginObject();
      out.plainKey("a2");
      out.beginArray();
      out.endArray();
      out.plainKey("a10");
      out.beginObject();
      out.endObject();
      out.plainKey("B");
      out.beginArray();
      out.beginArray();
      out.endArray();
      out.beginObject();
      out.endObject();
      out.beginArray();
      out.integer(1);
      out.string("x");
      out.beginObject();
      out.plainKey("e");
      out.number(-0.5);
      out.endObject();
      out.endArray();
      out.endArray();
      out.plainKey("c");
      out.beginObject();
      out.plainKey("d");
      out.beginArray();
      out.beginObject();
      out.endObject();
      out.endArray();
      out.plainKey("f");
      out.string("g");
      out.endObject();
      out.endObject();
    });
    EXPECT_EQ(fast, generic(document, layout));
  }
  // Empty top-level containers.
  for (const Layout layout : {Layout::compact, Layout::pretty}) {
    EXPECT_EQ(written(layout,
                      [](CanonicalJsonWriter &out) {
                        out.beginArray();
                        out.endArray();
                      }),
              generic(Json::array(), layout));
    EXPECT_EQ(written(layout,
                      [](CanonicalJsonWriter &out) {
                        out.beginObject();
                        out.endObject();
                      }),
              generic(Json::object(), layout));
  }
}

TEST(CanonicalJsonWriter, DigestIsTheSha256OfTheBytesAcrossChunks) {
  // Well past the digest's 64 KiB chunks, with one value larger than a chunk on its own.
  const std::string large(150000, '/');
  const auto write = [&](CanonicalJsonWriter &out) {
    out.beginObject();
    out.plainKey("numbers");
    out.beginArray();
    for (int i = 0; i < 30000; ++i)
      out.number(i * 1.25 + 0.1);
    out.endArray();
    out.plainKey("text");
    out.string(large);
    out.endObject();
  };
  for (const Layout layout : {Layout::compact, Layout::pretty}) {
    CanonicalJsonWriter bytes(layout, Output::bytes);
    write(bytes);
    const std::string text = bytes.takeBytes();
    ASSERT_GT(text.size(), 400000u);
    CanonicalJsonWriter digest(layout, Output::sha256);
    write(digest);
    EXPECT_EQ(digest.hexDigest(), sha256Hex(text));
  }
  CanonicalJsonWriter empty(Layout::compact, Output::sha256);
  EXPECT_EQ(empty.hexDigest(), sha256Hex(""));
}

} // namespace
} // namespace lv
