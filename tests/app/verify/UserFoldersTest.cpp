// A verification launch's scratch folders, and the user's own model cache and settings its run still reads.
#include "app/core/ScratchFolders.hpp"
#include "app/core/VerificationRun.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/verify/VerificationSeams.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace lv {
namespace {

namespace fs = std::filesystem;

// Sets the variable for the test's length and puts the old value back afterwards.
class ScopedVariable {
public:
  ScopedVariable(const char *name, const std::string &value) : name_(name) {
    // The old value is copied before the variable is set, since setenv may invalidate the pointer
    // that getenv returned. A null pointer leaves old_ empty, which marks a variable that wasn't
    // set.
    if (const char *old = std::getenv(name))
      old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again, not left as an empty string, because code
  // that reads it can tell the two apart.
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  // The name is kept as a pointer, not copied, so it must outlive the object. String literals do.
  const char *name_;
  std::optional<std::string> old_;
};

TEST(ScratchFolders, NameTheUserFoldersAsTheyWereBeforeTheMove) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const fs::path user = base.path().toStdString();
  // The three guards live to the end of the test, so the old values come back even when an
  // assertion returns early.
  const ScopedVariable data("XDG_DATA_HOME", (user / "data").string());
  const ScopedVariable config("XDG_CONFIG_HOME", (user / "config").string());
  const ScopedVariable cache("XDG_CACHE_HOME", (user / "cache").string());

  // The returned user folders must be worked out before the switch. With XDG_CACHE_HOME at
  // <base>/cache, folders.user.cache is <base>/cache/Lumbrevault, while cacheDirectory()
  // afterwards answers with the folder under scratch.
  const ScratchFolders folders = useScratchFolders();
  ASSERT_FALSE(folders.scratch.empty());
  EXPECT_EQ(folders.user.cache, user / "cache" / "Lumbrevault");
  EXPECT_EQ(folders.user.config, user / "config" / "Lumbrevault");
  EXPECT_EQ(cacheDirectory(), folders.scratch / "cache" / "Lumbrevault");
  EXPECT_EQ(configDirectory(), folders.scratch / "config" / "Lumbrevault");
  EXPECT_EQ(applicationSupportDirectory(), folders.scratch / "data" / "Lumbrevault");
  // With the error_code overload a failed removal doesn't throw out of the test.
  std::error_code ignored;
  fs::remove_all(folders.scratch, ignored);
}

TEST(ScratchFolders, TheRunTakesTheInstalledModelsAndTheIssuerPageFromTheUserFolders) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const fs::path cache = fs::path(base.path().toStdString()) / "cache";
  const fs::path config = fs::path(base.path().toStdString()) / "config";
  const std::string page = "https://investor.example.com/dividends";
  // The settings object lives only for this statement, so the value must be in the file by its end
  // for the runs below to find it.
  UserDefaults(UserDefaults::suiteFile(config)).set(kIssuerDividendPageDefaultsKey, page);
  // Nothing in this test creates the models folder, so its path is derived from the cache folder
  // without asking whether it exists. A missing folder gives no value at all, whereas a settings
  // folder without the key gives the default page.
  struct Case {
    const char *description;
    UserFolders user;
    std::optional<fs::path> modelCache;
    std::optional<std::string> issuerPage;
  } cases[] = {
      {"both folders", {cache, config}, cache / "models", page},
      {"a settings folder without the key", {cache, cache}, cache / "models", kDefaultIssuerDividendPage},
      {"no folders: the process's own", {}, std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    const VerificationDesktop desktop = userVerificationDesktop(c.user);
    EXPECT_EQ(desktop.modelCache, c.modelCache) << c.description;
    EXPECT_EQ(desktop.issuerDividendPage, c.issuerPage) << c.description;
  }
}

// The run opens the user's own settings file; one it had to keep aside is told with the rest of the
// run's lines, naming where it went, and the run goes on with the default page.
TEST(ScratchFolders, AUserSettingsFileKeptAsideIsToldToTheRun) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  const fs::path config = fs::path(base.path().toStdString()) / "config";
  const fs::path file = UserDefaults::suiteFile(config);
  fs::create_directories(config);
  // JSON cut off after the colon, so the file exists but can't be parsed.
  writeFileAtomically(file, "{\"verification.issuerDividendPage\": ");
  const VerificationDesktop desktop = userVerificationDesktop(UserFolders{std::nullopt, config});
  EXPECT_EQ(desktop.issuerDividendPage, kDefaultIssuerDividendPage);
  ASSERT_TRUE(desktop.settingsFailure.has_value()) << "kept aside without a word";
  // Only the start of the new name is compared, as the part after the last dash isn't fixed here.
  EXPECT_NE(desktop.settingsFailure->find(file.string() + " could not be read; it was kept as " + file.string() + ".unreadable-"),
            std::string::npos)
      << *desktop.settingsFailure;
  // This has to be the second opening: the first one moved the broken file away, so there is
  // nothing left to report.
  EXPECT_EQ(userVerificationDesktop(UserFolders{std::nullopt, config}).settingsFailure, std::nullopt)
      << "the next run finds a fresh file";
}

} // namespace
} // namespace lv
