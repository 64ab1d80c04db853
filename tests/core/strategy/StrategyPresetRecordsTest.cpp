// Strict JSON forms of presets, mutation requests and strategy packages.
#include "core/strategy/StrategyPresetRecords.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(StrategyPresetRecords, PresetRoundTripsAndRequiresEveryKey) {
  const StrategyPreset preset{"strategy-1",          "Momentum", "score = 1", "", "2025-01-31T09:15:00Z",
                              "2025-01-31T09:15:00Z"};
  EXPECT_EQ(decodeJsonText<StrategyPreset>(encodeJsonText(preset)), preset);
  EXPECT_EQ(encodeJson(preset).at("description"), "");

  struct Case {
    const char *description;
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"no updatedAt", R"({"id":"a","name":"n","script":"s","description":"","createdAt":"c"})",
       "expected value at updatedAt"},
      {"no description", R"({"id":"a","name":"n","script":"s","createdAt":"c","updatedAt":"u"})",
       "expected value at description"},
      {"null name", R"({"id":"a","name":null,"script":"s","description":"","createdAt":"c","updatedAt":"u"})",
       "expected value at name"},
      {"numeric script", R"({"id":"a","name":"n","script":1,"description":"","createdAt":"c","updatedAt":"u"})",
       "expected string at script"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      decodeJsonText<StrategyPreset>(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(StrategyPresetRecords, MutationRequestNeedsDescriptionKey) {
  const auto request =
      decodeJsonText<StrategyPresetMutationRequest>(R"({"name":"n","script":"s","description":"","x":1})");
  EXPECT_EQ(request, (StrategyPresetMutationRequest{"n", "s", ""}));
  EXPECT_THROW(decodeJsonText<StrategyPresetMutationRequest>(R"({"name":"n","script":"s"})"), JsonDecodeError);
}

TEST(StrategyPresetRecords, PackageTextIsSortedAndPretty) {
  const auto payload = strategyExportPayload("  ", "desc", "score = 1");
  EXPECT_EQ(payload.name, "Strategy Export");
  EXPECT_EQ(strategyExportPayload(" Mine ", "", "").name, " Mine ");

  const std::string text = strategyPackageText(payload);
  const auto at = [&](const char *key) { return text.find(std::string("\"") + key + "\""); };
  EXPECT_LT(at("description"), at("name"));
  EXPECT_LT(at("name"), at("script"));
  EXPECT_LT(at("script"), at("version"));
  EXPECT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(decodeStrategyPackage(text), payload);
}

TEST(StrategyPresetRecords, PackageDecoding) {
  struct Case {
    const char *description;
    const char *text;
    bool decodes;
    std::int64_t version;
  };
  const Case cases[] = {
      {"version 2 accepted", R"({"version":2,"name":"n","description":"d","script":"s"})", true, 2},
      {"extra keys ignored", R"({"version":1,"name":"n","description":"d","script":"s","more":[]})", true, 1},
      {"no version, no description", R"({"name":"n","script":"s"})", false, 0},
      {"version as text", R"({"version":"1","name":"n","description":"d","script":"s"})", false, 0},
      {"fractional version", R"({"version":1.5,"name":"n","description":"d","script":"s"})", false, 0},
      {"not JSON", R"({"version":1,)", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      const auto payload = decodeStrategyPackage(c.text);
      EXPECT_TRUE(c.decodes);
      EXPECT_EQ(payload.version, c.version);
    } catch (const JsonDecodeError &) {
      EXPECT_FALSE(c.decodes);
    } catch (const JsonSyntaxError &) {
      EXPECT_FALSE(c.decodes);
    }
  }
}

TEST(StrategyPresetRecords, TemplatesCompareTheirIds) {
  StrategyTemplate a{"A", "n", "t", "d", "r", "s", "u", "score = 1"};
  StrategyTemplate b = a;
  EXPECT_EQ(a, b);
  b.id = "B";
  EXPECT_NE(a, b);
}

} // namespace
} // namespace lv
