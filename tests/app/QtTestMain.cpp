// GoogleTest entry for widget tests: one QApplication for the whole run.
#include <QApplication>
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Fmt's locale apart from the C library's and Qt's, so a number formatted elsewhere stands out.
// Set again before every test: the web engine moves ICU's default to the UI language when it starts.
class FmtLocalePin : public testing::EmptyTestEventListener {
public:
  explicit FmtLocalePin(std::string name) : name_(std::move(name)) {}
  void OnTestStart(const testing::TestInfo &) override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name_.c_str()), status);
    ASSERT_TRUE(U_SUCCESS(status)) << "LV_TEST_FMT_LOCALE " << name_;
  }

private:
  std::string name_;
};

// Data, settings and cache folders of this process alone: the C and de_DE runs of one executable
// run side by side, and a standard defaults file or data file they shared would leak state
// between them. Removed when the run ends.
class PrivateFolders {
public:
  PrivateFolders() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-app-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      return;
    root_ = pattern;
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const std::filesystem::path folder = root_ / name;
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      ::setenv(name, folder.c_str(), 1);
    }
  }
  ~PrivateFolders() {
    std::error_code ignored;
    if (!root_.empty())
      std::filesystem::remove_all(root_, ignored);
  }

private:
  std::filesystem::path root_;
};

} // namespace

int main(int argc, char **argv) {
  const PrivateFolders folders;
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // for the web chart tests' engine
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (const char *fmtLocale = std::getenv("LV_TEST_FMT_LOCALE"))
    testing::UnitTest::GetInstance()->listeners().Append(new FmtLocalePin(fmtLocale));
  return RUN_ALL_TESTS();
}
