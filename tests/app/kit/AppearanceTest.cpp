// Theme and density: stored texts, the density rule and the lookup through the widget tree.
#include "app/kit/AppAppearance.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/ThemeScope.hpp"

#include "KitTestSupport.hpp"

#include "core/foundation/UserDefaults.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace lv {
namespace {

using test::KitTest;

TEST(AppAppearance, DensityPaddingFollowsTheFactor) {
  struct Case {
    const char *what;
    double comfortable;
    AppDensity density;
    double expected;
  } cases[] = {
      {"panel under compact", 24, AppDensity::compact, 18.72},
      {"data panel under compact", 16, AppDensity::compact, 12.48},
      {"inset under compact", 12, AppDensity::compact, 9.36},
      {"comfortable keeps the figure", 16, AppDensity::comfortable, 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(densityPadding(c.comfortable, c.density), c.expected, 1e-9);
  }
  EXPECT_NE(densityPadding(16, AppDensity::compact), 12.0);
}

TEST(AppAppearance, StoredTextsMatchExactlyOrFallBackToDefaults) {
  struct Case {
    const char *what;
    std::optional<DefaultsValue> theme;
    std::optional<DefaultsValue> density;
    AppTheme expectedTheme;
    AppDensity expectedDensity;
  } cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, AppTheme::glass, AppDensity::comfortable},
      {"both stored", std::string("flat"), std::string("compact"), AppTheme::flat, AppDensity::compact},
      {"capitalised theme is not a case", std::string("Flat"), std::string("comfortable"), AppTheme::glass,
       AppDensity::comfortable},
      {"unknown density", std::string("glass"), std::string("dense"), AppTheme::glass, AppDensity::comfortable},
      {"padded text is not a case", std::string(" flat"), std::string("compact "), AppTheme::glass,
       AppDensity::comfortable},
      {"a value of another kind", true, std::int64_t{1}, AppTheme::glass, AppDensity::comfortable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UserDefaults defaults;
    if (c.theme)
      defaults.set(kThemeDefaultsKey, *c.theme);
    if (c.density)
      defaults.set(kDensityDefaultsKey, *c.density);
    EXPECT_EQ(storedAppTheme(defaults), c.expectedTheme);
    EXPECT_EQ(storedAppDensity(defaults), c.expectedDensity);
  }
}

TEST(ThemeScope, NearestScopeWinsAndWindowsSeeTheDefaults) {
  QWidget root;
  auto *scope = new QWidget(&root);
  auto *inner = new QWidget(scope);
  auto *leaf = new QWidget(inner);
  auto *otherWindow = new QWidget(scope, Qt::Window);
  auto *inOtherWindow = new QWidget(otherWindow);
  setAppTheme(&root, AppTheme::flat);
  setAppDensity(scope, AppDensity::compact);
  setAppDensity(inner, AppDensity::comfortable);

  struct Case {
    const char *what;
    QWidget *widget;
    AppTheme theme;
    AppDensity density;
  } cases[] = {
      {"root sets the theme only", &root, AppTheme::flat, AppDensity::comfortable},
      {"scope sets compact", scope, AppTheme::flat, AppDensity::compact},
      {"inner overrides the density", leaf, AppTheme::flat, AppDensity::comfortable},
      {"a window child sees defaults", inOtherWindow, AppTheme::glass, AppDensity::comfortable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(appTheme(c.widget), c.theme);
    EXPECT_EQ(appDensity(c.widget), c.density);
  }
  QWidget unscoped;
  EXPECT_EQ(appTheme(&unscoped), AppTheme::glass);
  EXPECT_EQ(appDensity(&unscoped), AppDensity::comfortable);
}

TEST_F(KitTest, DensityChangeRepadsNestedPanelsAtOnce) {
  QWidget scope;
  auto *layout = new QVBoxLayout(&scope);
  auto *middle = new QWidget;
  auto *middleLayout = new QVBoxLayout(middle);
  auto *panel = dataPanel(new QLabel(QStringLiteral("content")));
  middleLayout->addWidget(panel);
  layout->addWidget(middle);
  EXPECT_DOUBLE_EQ(panel->padding(), 16);

  setAppDensity(&scope, AppDensity::compact);
  EXPECT_NEAR(panel->padding(), 12.48, 1e-9);
  EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(12, 12, 13, 13));

  setAppDensity(&scope, AppDensity::comfortable);
  EXPECT_DOUBLE_EQ(panel->padding(), 16);
  EXPECT_EQ(panel->layout()->contentsMargins(), QMargins(16, 16, 16, 16));
}

TEST_F(KitTest, PanelMovedIntoAScopeTakesItsDensity) {
  QWidget scope;
  new QVBoxLayout(&scope);
  setAppDensity(&scope, AppDensity::compact);
  scope.show();

  auto *direct = glassPanel(new QLabel(QStringLiteral("direct")));
  EXPECT_DOUBLE_EQ(direct->padding(), 24);
  scope.layout()->addWidget(direct);
  EXPECT_NEAR(direct->padding(), 18.72, 1e-9);

  // Only the container is reparented; its panel learns of the move when it is shown.
  auto *container = new QWidget;
  auto *containerLayout = new QVBoxLayout(container);
  auto *nested = insetTablePanel(new QLabel(QStringLiteral("nested")));
  containerLayout->addWidget(nested);
  EXPECT_DOUBLE_EQ(nested->padding(), 12);
  scope.layout()->addWidget(container);
  container->show();
  QApplication::processEvents();
  EXPECT_NEAR(nested->padding(), 9.36, 1e-9);
}

} // namespace
} // namespace lv
