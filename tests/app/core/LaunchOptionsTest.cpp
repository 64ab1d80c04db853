// The command line: the verification options and the isolated paper-ledger folder.
#include "app/core/LaunchOptions.hpp"

#include "app/core/CommandLine.hpp"

#include "core/foundation/SelectionError.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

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

TEST(LaunchOptions, AnOptionNobodyKnowsIsRefusedAndTheKnownOnesRun) {
  struct Case {
    const char *description;
    QStringList arguments; // after the program's name, as the command line gives them
    QString refusal;       // empty: the line runs
  };
  const QString help = QStringLiteral(" Try 'lumbrevault --help' for the options.");
  const QString paperRefusal =
      "lumbrevault: invalid --paper-validation-root: Provide an absolute isolated paper-ledger directory." + help;
  const Case cases[] = {
      {"nothing", {}, {}},
      {"native verification", {"--verify-native-workflows", "/tmp/ev"}, {}},
      {"free verification", {"--verify-free-workflows", "/tmp/ev"}, {}},
      {"the paper-ledger folder", {"--paper-validation-root", "/tmp/pl"}, {}},
      // Refused here, before any display is needed, as every other refused option is.
      {"a missing paper-ledger folder", {"--paper-validation-root"}, paperRefusal},
      {"an empty paper-ledger folder", {"--paper-validation-root", ""}, paperRefusal},
      {"a relative paper-ledger folder", {"--paper-validation-root", "ledger"}, paperRefusal},
      {"the root as the paper-ledger folder", {"--paper-validation-root", "/tmp/.."}, paperRefusal},
      {"a long option", {"--no-such-option"}, "lumbrevault: unknown option '--no-such-option'." + help},
      {"a short option", {"-x", "--verify-free-workflows", "/tmp/ev"}, "lumbrevault: unknown option '-x'." + help},
      {"a misspelt verification", {"--verify-native-workflow", "/tmp/ev"},
       "lumbrevault: unknown option '--verify-native-workflow'." + help},
      {"Qt's own options, read before Qt has seen them", {"-platform", "offscreen", "--style", "Fusion", "-reverse"}, {}},
      {"Chromium's arguments after --webEngineArgs", {"--webEngineArgs", "--disable-gpu", "--no-sandbox"}, {}},
      {"the program's options before them still count", {"-x", "--webEngineArgs", "--disable-gpu"},
       "lumbrevault: unknown option '-x'." + help},
      {"a folder after '=' would be ignored, so it is refused",
       {"--paper-validation-root=/tmp/pl"},
       "lumbrevault: give the folder of --paper-validation-root as the next argument, not after '='." + help},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const auto refusal = refusedCommandLine(QStringList{QStringLiteral("lumbrevault")} + c.arguments);
    EXPECT_EQ(refusal.value_or(QString()), c.refusal);
  }
}

// Sets the display variables for one case and puts the old values back.
class DisplayEnvironment {
public:
  DisplayEnvironment(const char *display, const char *wayland, const char *platform) {
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", wayland);
    set("QT_QPA_PLATFORM", platform);
  }
  ~DisplayEnvironment() {
    for (const auto &[name, value] : saved_)
      value ? (void)qputenv(name, *value) : (void)qunsetenv(name);
  }

private:
  void set(const char *name, const char *value) {
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    value ? (void)qputenv(name, value) : (void)qunsetenv(name);
  }
  std::vector<std::pair<const char *, std::optional<QByteArray>>> saved_;
};

TEST(LaunchOptions, AStartWithoutADisplayIsRefusedInPlainWords) {
  struct Case {
    const char *description;
    const char *display;
    const char *wayland;
    const char *platform;
    QStringList arguments;
    bool refused;
  };
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, {}, true},
      {"empty variables are no display", "", "", nullptr, {}, true},
      {"an X display", ":0", nullptr, nullptr, {}, false},
      {"a Wayland display", nullptr, "wayland-0", nullptr, {}, false},
      {"X chosen without a display", nullptr, nullptr, "xcb", {}, true},
      {"Wayland chosen without a display", nullptr, nullptr, "wayland", {}, true},
      {"the offscreen platform needs none", nullptr, nullptr, "offscreen", {}, false},
      {"nor does a platform with options", nullptr, nullptr, "minimal:enable_fonts", {}, false},
      {"one platform of a list without a server is enough", nullptr, nullptr, "wayland;offscreen", {}, false},
      {"a list of server platforms is not", nullptr, nullptr, "wayland;xcb", {}, true},
      {"-platform on the line wins over the variable", nullptr, nullptr, "xcb", {"-platform", "offscreen"}, false},
      {"as does a server platform on the line", nullptr, nullptr, "offscreen", {"--platform", "xcb"}, true},
      {"-display names one", nullptr, nullptr, nullptr, {"-display", ":1"}, false},
      {"Chromium's arguments are not the program's", nullptr, nullptr, nullptr,
       {"--webEngineArgs", "-platform", "offscreen"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const DisplayEnvironment environment(c.display, c.wayland, c.platform);
    const auto refusal = missingDisplay(QStringList{QStringLiteral("lumbrevault")} + c.arguments);
    EXPECT_EQ(refusal.value_or(QString()),
              c.refused ? QStringLiteral("lumbrevault: no display: set DISPLAY or WAYLAND_DISPLAY") : QString());
  }
}

TEST(LaunchOptions, TheVersionCarriesTheBuild) {
  // The form a package version and tools that read "name version" expect.
  EXPECT_EQ(versionAndBuild(QStringLiteral("0.1.0"), QStringLiteral("512")), "0.1.0+512");
  EXPECT_EQ(versionAndBuild(QStringLiteral("0.1.0"), std::nullopt), "0.1.0");
  EXPECT_EQ(versionAndBuild(std::nullopt, std::nullopt), "development");
}

} // namespace
} // namespace lv
