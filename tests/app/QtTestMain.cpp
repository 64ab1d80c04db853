// GoogleTest entry for widget tests: one QApplication for the whole run.
#include <QApplication>
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cstdlib>
#include <string>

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

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // for the web chart tests' engine
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (const char *fmtLocale = std::getenv("LV_TEST_FMT_LOCALE"))
    testing::UnitTest::GetInstance()->listeners().Append(new FmtLocalePin(fmtLocale));
  return RUN_ALL_TESTS();
}
