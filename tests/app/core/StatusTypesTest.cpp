// Toasts, diagnostic statuses and runtime availability: raw texts, strict JSON and equality with hashing.
#include "app/core/RuntimeActionAvailability.hpp"
#include "app/core/ToastState.hpp"
#include "core/foundation/DiagnosticStatus.hpp"

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Each row is checked in both directions. A row with a value must decode from its text and encode
// back to exactly the same JSON; a row with nullopt must be refused by both readers, which fail
// differently: fromRaw returns nullopt, while decodeJsonText throws.
TEST(DiagnosticSeverity, RawTextsAndJsonAreExact) {
  struct Case {
    const char *description;
    const char *text;
    std::optional<DiagnosticSeverity> expected;
  };
  const Case cases[] = {
      {"info", "info", DiagnosticSeverity::info},
      {"success", "success", DiagnosticSeverity::success},
      {"warning", "warning", DiagnosticSeverity::warning},
      {"error", "error", DiagnosticSeverity::error},
      {"capital first letter", "Error", std::nullopt},
      {"leading blank", " error", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(fromRaw<DiagnosticSeverity>(c.text), c.expected);
    // Quoting by hand is enough because no text in the table needs JSON escaping. The empty text
    // becomes a pair of quotes, still valid JSON, so that row is refused for its value and not its
    // syntax.
    const std::string json = "\"" + std::string(c.text) + "\"";
    if (c.expected) {
      EXPECT_EQ(decodeJsonText<DiagnosticSeverity>(json), *c.expected);
      EXPECT_EQ(encodeJsonText(*c.expected), json);
    } else {
      EXPECT_THROW(decodeJsonText<DiagnosticSeverity>(json), JsonDecodeError);
    }
  }
  // A number and null are well-formed JSON of the wrong type, and they must throw rather than fall
  // back to a default severity.
  EXPECT_THROW(decodeJsonText<DiagnosticSeverity>("3"), JsonDecodeError);
  EXPECT_THROW(decodeJsonText<DiagnosticSeverity>("null"), JsonDecodeError);
}

TEST(StatusTypes, EqualityTellsApartWhatDiffers) {
  const DiagnosticStatus warning{DiagnosticSeverity::warning, "Notifications denied"};
  const DiagnosticStatus error{DiagnosticSeverity::error, "Notifications denied"};
  EXPECT_NE(warning, error);
  // A hash may legally collide for unequal values, so this holds for these fixed inputs and is no
  // general promise.
  EXPECT_NE(std::hash<DiagnosticStatus>{}(warning), std::hash<DiagnosticStatus>{}(error));
  EXPECT_EQ(warning, (DiagnosticStatus{DiagnosticSeverity::warning, "Notifications denied"}));

  EXPECT_NE((ToastState{"Saved", ToastType::success}), (ToastState{"Saved", ToastType::info}));
  EXPECT_EQ((ToastState{"Saved", ToastType::warning}), (ToastState{"Saved", ToastType::warning}));

  struct Case {
    const char *description;
    RuntimeActionAvailability other;
    bool equal;
  };
  // Each unequal row changes one field of this base, so an equality or hash that forgets a field
  // fails on the row named after it.
  const RuntimeActionAvailability base{false, std::nullopt, "Native workspace"};
  const Case cases[] = {
      {"same fields", {false, std::nullopt, "Native workspace"}, true},
      {"only one has a project root", {false, std::filesystem::path("/opt/lv"), "Native workspace"}, false},
      {"flag differs", {true, std::nullopt, "Native workspace"}, false},
      {"reason differs", {false, std::nullopt, "Runtime discovery pending"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(base == c.other, c.equal);
    const bool sameHash = std::hash<RuntimeActionAvailability>{}(base) == std::hash<RuntimeActionAvailability>{}(c.other);
    EXPECT_EQ(sameHash, c.equal);
  }
  // Both roots are set here, so a comparison that looked only at whether a root is present would
  // pass the table above and fail on this pair.
  const RuntimeActionAvailability rootA{true, std::filesystem::path("/opt/a"), "dev"};
  const RuntimeActionAvailability rootB{true, std::filesystem::path("/opt/b"), "dev"};
  EXPECT_NE(rootA, rootB);
  EXPECT_NE(std::hash<RuntimeActionAvailability>{}(rootA), std::hash<RuntimeActionAvailability>{}(rootB));
}

} // namespace
} // namespace lv
