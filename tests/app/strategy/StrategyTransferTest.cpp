// Strategy package import and export: the effects on the editor and the clipboard round trip.
#include "app/strategy/StrategyTransfer.hpp"

#include "core/foundation/Files.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

// The fields an import needs, version as a number. The cases below show that an extra field is
// accepted, while a missing or null one is refused.
const char *kPackage = R"({"description":"d","name":"Momentum","script":"score = 1","version":1})";

// Each case compares the whole effect: the script for the editor, the status line and the toast. A
// missing script means the editor keeps what it has. Text that opens with a brace is judged as a
// package and never falls back to a raw script, whereas an array or a broken formula is imported
// as it stands.
TEST(StrategyTransferTest, ImportEffects) {
  // Nine characters of script plus the limit in spaces, so nine bytes too many. Trimming would
  // leave only "score = 1", so the refusal also shows that the size is measured before white space
  // is cut.
  const std::string oversized = std::string("score = 1") + std::string(kImportByteLimit, ' ');
  // Shared by the four cases that open like a package but don't decode as one: wrong type, missing
  // field, null field and cut-off text.
  const std::string malformed = "Strategy package is malformed JSON \u2014 open script left unchanged.";
  struct Case {
    const char *what;
    std::string text;
    StrategyImportEffect expected;
  } cases[] = {
      {"empty", "", {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::warning, "Strategy import payload is empty."}}},
      {"blank lines", " \n\t\n ", {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::warning, "Strategy import payload is empty."}}},
      {"bare script trimmed", "\n  score = 0.5  \n",
       {"score = 0.5", "Imported raw strategy script", StrategyTransferToast{ToastType::info, "Imported as raw script"}}},
      {"array counts as script", "[1, 2]",
       {"[1, 2]", "Imported raw strategy script", StrategyTransferToast{ToastType::info, "Imported as raw script"}}},
      {"invalid script still imported", "score = ((",
       {"score = ((", "Imported raw strategy script", StrategyTransferToast{ToastType::info, "Imported as raw script"}}},
      {"package", kPackage, {"score = 1", "Imported strategy package: Momentum", std::nullopt}},
      {"package after white space", std::string("\n   ") + kPackage, {"score = 1", "Imported strategy package: Momentum", std::nullopt}},
      {"version 2 accepted", R"({"description":"","name":"N","script":"s","version":2,"extra":true})",
       {"s", "Imported strategy package: N", std::nullopt}},
      {"version as text", R"({"description":"","name":"N","script":"s","version":"1"})",
       {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::error, malformed}}},
      {"missing description", R"({"name":"N","script":"s","version":1})",
       {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::error, malformed}}},
      {"null script", R"({"description":"","name":"N","script":null,"version":1})",
       {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::error, malformed}}},
      {"broken JSON", R"({"description":"",)", {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::error, malformed}}},
      {"over two megabytes", oversized,
       {std::nullopt, std::nullopt, StrategyTransferToast{ToastType::error, "Import exceeds two megabytes."}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(strategyImportEffect(c.text), c.expected);
  }
}

// A blank name is replaced by a default, but a name with any visible text keeps its outer spaces.
// The script has to be valid UTF-8 to go into the JSON text, so the bytes ff fe make the export
// fail.
TEST(StrategyTransferTest, ExportEffects) {
  struct Case {
    const char *what;
    std::string name;
    std::string script;
    std::optional<std::string> expectedName; // nothing when the export must fail
  } cases[] = {
      {"blank name", "  \n", "score = 1", "Strategy Export"},
      {"spaces kept", "  Mine ", "score = 1", "  Mine "},
      {"script not UTF-8", "Mine", "score = \xff\xfe", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const StrategyExportEffect effect = strategyExportEffect(c.name, "desc", c.script);
    // A failed export carries neither package text nor status line, only the toast, so nothing is
    // left that could be copied.
    if (!c.expectedName) {
      EXPECT_EQ(effect, (StrategyExportEffect{std::nullopt, std::nullopt,
                                              StrategyTransferToast{ToastType::error, "Unable to export strategy package."}}));
      continue;
    }
    // The checks below dereference the text, so the case has to stop here without it.
    ASSERT_TRUE(effect.packageText);
    EXPECT_EQ(effect.statusLine, "Strategy package copied to clipboard");
    EXPECT_FALSE(effect.toast);
    EXPECT_LT(effect.packageText->find("\"description\""), effect.packageText->find("\"version\""));
    // The export reads back as the same package.
    const StrategyImportEffect back = strategyImportEffect(*effect.packageText);
    EXPECT_EQ(back.script, c.script);
    // The import doesn't trim the name either: "  Mine " comes back with both its leading spaces
    // and its trailing one.
    EXPECT_EQ(back.statusLine, "Imported strategy package: " + *c.expectedName);
  }
}

TEST(StrategyTransferTest, ClipboardCarriesPackageText) {
  const std::string text = *strategyExportEffect("Mine", "d", "score = 1").packageText;
  copyStrategyPackageToClipboard(text);
  EXPECT_EQ(strategyClipboardText(), text);
  // The second copy must also displace the first text: if it were simply skipped, the read would
  // still return the package.
  copyStrategyPackageToClipboard(" \n ");
  EXPECT_EQ(strategyClipboardText(), std::nullopt);
  EXPECT_EQ(emptyStrategyClipboardToast(),
            (StrategyTransferToast{ToastType::warning, "Clipboard does not contain a strategy package."}));
}

} // namespace
} // namespace lv
