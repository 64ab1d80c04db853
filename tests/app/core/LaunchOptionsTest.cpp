// The command line: the verification options and the isolated paper-ledger folder.
#include "app/core/LaunchOptions.hpp"

#include "core/foundation/SelectionError.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace lv {
namespace {

TEST(LaunchOptions, VerificationIsAskedByEitherExactOption) {
  struct Case {
    const char *description;
    std::vector<std::string> arguments;
    bool requested;
  };
  const Case cases[] = {
      {"no arguments", {}, false},
      {"native workflows", {"--verify-native-workflows", "/tmp/ev"}, true},
      {"free workflows anywhere", {"-x", "--verify-free-workflows"}, true},
      {"a longer option", {"--verify-native-workflows=1"}, false},
      {"another case", {"--VERIFY-FREE-WORKFLOWS"}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(verificationRequested(c.arguments), c.requested);
  }
}

TEST(LaunchOptions, ThePaperLedgerFolderIsAnAbsoluteFolderOtherThanTheRoot) {
  const auto linkFolder = std::filesystem::temp_directory_path() / "lv-launch-root-link";
  std::error_code ignored;
  std::filesystem::remove(linkFolder, ignored);
  std::filesystem::create_directory_symlink("/", linkFolder, ignored);
  struct Case {
    const char *description;
    std::vector<std::string> arguments;
    std::optional<std::string> folder; // nothing: refused
    bool absent = false;
  };
  const Case cases[] = {
      {"no option", {"--other"}, std::nullopt, true},
      {"an absolute folder", {"--paper-validation-root", "/tmp/pl"}, "/tmp/pl"},
      {"dot-dot resolved", {"--paper-validation-root", "/tmp/pl/../ledger"}, "/tmp/ledger"},
      {"trailing slash dropped", {"--paper-validation-root", "/tmp/ledger/"}, "/tmp/ledger"},
      {"only the first option counts", {"--paper-validation-root", "/tmp/a", "--paper-validation-root", "/"}, "/tmp/a"},
      {"no folder after the option", {"--paper-validation-root"}, std::nullopt},
      {"a relative folder", {"--paper-validation-root", "tmp/ledger"}, std::nullopt},
      {"the root itself", {"--paper-validation-root", "/"}, std::nullopt},
      {"the root by a double slash", {"--paper-validation-root", "//"}, std::nullopt},
      {"the root by dot-dot", {"--paper-validation-root", "/tmp/.."}, std::nullopt},
      {"the root by dot", {"--paper-validation-root", "/."}, std::nullopt},
      {"the root through a link", {"--paper-validation-root", linkFolder.string()}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    if (c.absent) {
      EXPECT_EQ(paperValidationDirectory(c.arguments), std::nullopt);
      continue;
    }
    if (c.folder) {
      EXPECT_EQ(paperValidationDirectory(c.arguments), std::filesystem::path(*c.folder));
      continue;
    }
    try {
      paperValidationDirectory(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const SelectionError &error) {
      EXPECT_STREQ(error.what(), "Provide an absolute isolated paper-ledger directory.");
    }
  }
  std::filesystem::remove(linkFolder, ignored);
}

} // namespace
} // namespace lv
