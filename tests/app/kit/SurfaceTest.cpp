// Surfaces and the ambient backdrop: paddings by density, fills in pixels, the theme leaving them alone.
#include "app/kit/AmbientBackdrop.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/ThemeScope.hpp"

#include "KitTestSupport.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace lv {
namespace {

using test::KitTest;
using test::describe;
using test::nearColor;
using test::picture;

TEST(SurfacePanel, PaddingByKindAndDensity) {
  struct Case {
    const char *what;
    SurfaceKind kind;
    AppDensity density;
    double padding;
  } cases[] = {
      {"glass comfortable", SurfaceKind::glassPanel, AppDensity::comfortable, 24},
      {"glass compact", SurfaceKind::glassPanel, AppDensity::compact, 18.72},
      {"elevated compact", SurfaceKind::glassPanelElevated, AppDensity::compact, 18.72},
      {"hero compact", SurfaceKind::heroSurface, AppDensity::compact, 18.72},
      {"data comfortable", SurfaceKind::dataPanel, AppDensity::comfortable, 16},
      {"data compact", SurfaceKind::dataPanel, AppDensity::compact, 12.48},
      {"inset comfortable", SurfaceKind::insetTablePanel, AppDensity::comfortable, 12},
      {"inset compact", SurfaceKind::insetTablePanel, AppDensity::compact, 9.36},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(surfacePadding(c.kind, c.density), c.padding, 1e-9);
    QWidget scope;
    setAppDensity(&scope, c.density);
    auto *panel = new SurfacePanel(c.kind, new QLabel(QStringLiteral("x")), &scope);
    EXPECT_NEAR(panel->padding(), c.padding, 1e-9);
    const QMargins margins = panel->layout()->contentsMargins();
    EXPECT_EQ(margins.left() + margins.right(), std::lround(2 * c.padding));
  }
}

TEST(SurfacePanel, WholePixelMarginsKeepTheTotalPadding) {
  struct Case {
    const char *what;
    double padding;
    QMargins margins;
  } cases[] = {
      {"whole figure", 24, {24, 24, 24, 24}},
      {"18.72", 18.72, {18, 18, 19, 19}},
      {"12.48 is not 12", 12.48, {12, 12, 13, 13}},
      {"9.36", 9.36, {9, 9, 10, 10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(paddingMargins(c.padding), c.margins);
  }
}

TEST_F(KitTest, PanelsFillWithTheirTokenColour) {
  struct Case {
    const char *what;
    SurfaceKind kind;
    QColor fill;
  } cases[] = {
      {"glass panel", SurfaceKind::glassPanel, withOpacity(AppPalette::carbon, 0.96)},
      {"elevated panel", SurfaceKind::glassPanelElevated, withOpacity(AppPalette::steel, 0.92)},
      {"hero without illustration", SurfaceKind::heroSurface, withOpacity(AppPalette::carbon, 0.98)},
      {"data panel", SurfaceKind::dataPanel, withOpacity(AppPalette::steel, 0.22)},
      {"inset table", SurfaceKind::insetTablePanel, withOpacity(AppPalette::deep, 0.98)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SurfacePanel panel(c.kind, new QWidget);
    const QImage image = picture(panel, {200, 120});
    const QColor centre = image.pixelColor(100, 60);
    EXPECT_TRUE(nearColor(QColor(centre.rgb()), QColor(c.fill.rgb()), 3)) << describe(centre) << " vs " << describe(c.fill);
    // A shadow below a translucent fill may deepen it, never thin it.
    EXPECT_GE(centre.alpha(), c.fill.alpha() - 1);
    EXPECT_LE(centre.alpha(), c.fill.alpha() + 8);
    // The corner lies outside the rounded shape: at most a trace of shadow there.
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 30);
  }
}

TEST_F(KitTest, ThemeSwitchLeavesPanelsUnchanged) {
  QWidget scope;
  auto *layout = new QVBoxLayout(&scope);
  auto *panel = glassPanel(new QLabel(QStringLiteral("Equity")));
  layout->addWidget(panel);
  scope.resize(300, 160);
  scope.show();
  QApplication::processEvents();
  setAppTheme(&scope, AppTheme::glass);
  const QImage glass = panel->grab().toImage();
  setAppTheme(&scope, AppTheme::flat);
  QApplication::processEvents();
  const QImage flat = panel->grab().toImage();
  EXPECT_EQ(glass, flat);
}

TEST_F(KitTest, HeroIllustrationShowsFaintlyInsideTheCorners) {
  SurfacePanel plain(new QWidget, std::nullopt);
  SurfacePanel illustrated(new QWidget, QStringLiteral("hero-settings"));
  const QImage without = picture(plain, {480, 160});
  const QImage with = picture(illustrated, {480, 160});
  EXPECT_NE(without, with);
  // Aspect-filled and clipped: nothing of the picture outside the rounded corners.
  EXPECT_EQ(with.pixelColor(0, 0), without.pixelColor(0, 0));
  EXPECT_EQ(with.pixelColor(479, 159), without.pixelColor(479, 159));
  // Drawn at 0.16 as one layer, the picture only nudges the carbon fill: even white moves a
  // channel by at most 0.16 of the way.
  int largest = 0;
  for (int x = 0; x < 480; x += 4) {
    const QColor a = without.pixelColor(x, 80);
    const QColor b = with.pixelColor(x, 80);
    largest = std::max({largest, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
  }
  EXPECT_GT(largest, 0);
  EXPECT_LE(largest, 40);
}

// The faded picture is kept between paints; a hero that changes size gets the picture for its new size.
TEST_F(KitTest, AHeroRepaintedAtAnotherSizeShowsThePictureForThatSize) {
  SurfacePanel plain(new QWidget, std::nullopt);
  SurfacePanel illustrated(new QWidget, QStringLiteral("hero-settings"));
  const QImage shortFirst = picture(illustrated, {480, 160});
  const QImage tallFirst = picture(illustrated, {480, 220});
  EXPECT_EQ(picture(illustrated, {480, 160}), shortFirst);
  EXPECT_EQ(picture(illustrated, {480, 220}), tallFirst);
  // Below the short hero's height the tall one still shows the picture, not a layer kept for the short one.
  const QImage plainTall = picture(plain, {480, 220});
  bool pictureBelow = false;
  for (int y = 175; y < 205 && !pictureBelow; y += 3)
    for (int x = 20; x < 460 && !pictureBelow; x += 2)
      pictureBelow = tallFirst.pixelColor(x, y) != plainTall.pixelColor(x, y);
  EXPECT_TRUE(pictureBelow);
}

QStringList &painterWarnings() {
  static QStringList warnings;
  return warnings;
}

void collectPainterWarnings(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtWarningMsg && message.contains(QStringLiteral("QPainter")))
    painterWarnings() << message;
}

int brightness(const QColor &color) { return color.red() + color.green() + color.blue(); }

TEST_F(KitTest, ShadowsFallBeneathAndOutsideTheirCasters) {
  painterWarnings().clear();
  const QtMessageHandler previous = qInstallMessageHandler(collectPainterWarnings);
  QWidget host;
  auto *layout = new QVBoxLayout(&host);
  layout->setContentsMargins(40, 40, 40, 40);
  auto *inner = new QWidget;
  auto *innerLayout = new QVBoxLayout(inner);
  innerLayout->setContentsMargins(0, 0, 0, 0);
  auto *button = new PremiumButton(QStringLiteral("Run"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean});
  innerLayout->addWidget(button, 0, Qt::AlignLeft);
  auto *panel = glassPanel(inner);
  layout->addWidget(panel);
  const QImage image = picture(host, {360, 200});
  qInstallMessageHandler(previous);
  EXPECT_TRUE(painterWarnings().isEmpty()) << painterWarnings().join(QStringLiteral("; ")).toStdString();

  // Over a clear host the panel's shadow shows as black just below the panel, none far from it,
  // and less above the panel than below (it falls 6 points down).
  const QRect panelBox = panel->geometry();
  const QColor below = image.pixelColor(panelBox.center().x(), panelBox.bottom() + 5);
  const QColor above = image.pixelColor(panelBox.center().x(), panelBox.top() - 5);
  EXPECT_GT(below.alpha(), 15) << test::describe(below);
  EXPECT_EQ(brightness(below), 0);
  EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
  EXPECT_LT(above.alpha(), below.alpha());

  // The button, nested inside the shadowed panel, casts its own shadow into the panel.
  const QRect buttonBox(button->mapTo(&host, QPoint(0, 0)), button->size());
  const QColor underButton = image.pixelColor(buttonBox.center().x(), buttonBox.bottom() + 4);
  const QColor panelFill = image.pixelColor(panelBox.right() - 30, buttonBox.bottom() + 4);
  EXPECT_LT(brightness(underButton), brightness(panelFill)) << test::describe(underButton) << " vs "
                                                           << test::describe(panelFill);
}

TEST_F(KitTest, ShadowInAScrollAreaViewportKeepsTheViewportPainting) {
  QPlainTextEdit plain;
  QPlainTextEdit withPanel;
  for (QPlainTextEdit *edit : {&plain, &withPanel}) {
    edit->setReadOnly(true); // no blinking cursor in either picture
    edit->setPlainText(QStringLiteral("WWWWWWWW\nWWWWWWWW\nWWWWWWWW"));
  }
  auto *panel = glassPanel(new QWidget);
  panel->setParent(withPanel.viewport());
  panel->setGeometry(200, 120, 80, 50);
  const QImage expected = picture(plain, {320, 200}).copy(0, 0, 150, 60);
  const QImage actual = picture(withPanel, {320, 200}).copy(0, 0, 150, 60);
  EXPECT_EQ(actual, expected) << "the text edit still paints its text under a shadowed child";
}

// The largest difference of any channel between two images of one size; -1 when the sizes differ.
int largestChannelDifference(const QImage &a, const QImage &b) {
  if (a.size() != b.size())
    return -1;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const QRgb *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      largest = std::max({largest, std::abs(qAlpha(left[x]) - qAlpha(right[x])), std::abs(qRed(left[x]) - qRed(right[x])),
                          std::abs(qGreen(left[x]) - qGreen(right[x])), std::abs(qBlue(left[x]) - qBlue(right[x]))});
  }
  return largest;
}

TEST(SurfaceShadowImage, ALargeShadowIsTheBlurOfTheWholeShape) {
  const struct {
    const char *description;
    QSizeF size;
    qreal cornerRadius;
    Elevation shadow;
    qreal devicePixelRatio;
    int tolerance;
  } cases[] = {
      {"a tall panel of a long list", {900, 2600}, 18, AppElevation::e2, 1, 0},
      {"a wide low strip", {1400, 60}, 12, AppElevation::e3, 1, 0},
      {"small enough to blur whole", {40, 40}, 8, AppElevation::e2, 1, 0},
      {"a capsule", {600, 24}, 12, AppElevation::e2, 1, 0},
      {"square corners", {500, 300}, 0, AppElevation::e3, 1, 0},
      {"a high-density screen", {700, 900}, 18, AppElevation::e3, 2, 0},
      // The far edges fall a fraction of a pixel apart from where the short copy had them.
      {"a fractional size while scaling", {640.5, 480.25}, 14, AppElevation::e2, 1.25, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const QImage whole = blurredShadowImage(c.size, c.cornerRadius, c.shadow, c.devicePixelRatio);
    const QImage shown = shadowImage(c.size, c.cornerRadius, c.shadow, c.devicePixelRatio);
    EXPECT_EQ(shown.devicePixelRatio(), whole.devicePixelRatio());
    const int difference = largestChannelDifference(shown, whole);
    EXPECT_GE(difference, 0) << "sizes " << shown.width() << "x" << shown.height() << " and " << whole.width() << "x"
                             << whole.height();
    EXPECT_LE(difference, c.tolerance);
    EXPECT_GT(qAlpha(whole.pixel(whole.width() / 2, whole.height() / 2)), 0) << "the shadow is not empty";
  }
}

TEST(AmbientBackdrop, GlowStopsScaleWithIntensity) {
  const QGradientStops stops = ambientGlowStops(0.16);
  ASSERT_EQ(stops.size(), 3);
  EXPECT_EQ(stops[0].second.alpha(), 0);
  EXPECT_NEAR(stops[1].second.alphaF(), 0.016, 0.002);
  EXPECT_EQ(stops[1].second.rgb(), AppPalette::ocean.rgb());
  EXPECT_EQ(stops[2].second.alpha(), 0);
  EXPECT_EQ(ambientGlowStops(0)[1].second.alpha(), 0);
}

TEST_F(KitTest, BackdropRunsTheStageDiagonalWithTheGlowAcross) {
  AmbientBackdrop stage(0);
  const QImage plain = picture(stage, {400, 200});
  EXPECT_TRUE(nearColor(plain.pixelColor(0, 0), AppPalette::deep, 3)) << describe(plain.pixelColor(0, 0));
  EXPECT_TRUE(nearColor(plain.pixelColor(399, 199), AppPalette::steel, 3)) << describe(plain.pixelColor(399, 199));
  EXPECT_TRUE(nearColor(plain.pixelColor(200, 100), AppPalette::carbon, 3)) << describe(plain.pixelColor(200, 100));
  // The diagonal runs corner to corner in a wide rectangle too: the other corners sit midway.
  EXPECT_TRUE(nearColor(plain.pixelColor(399, 0), AppPalette::carbon, 3)) << describe(plain.pixelColor(399, 0));

  // A glow at full strength shows where it peaks: the middle, not the top-trailing corner.
  AmbientBackdrop strong(10);
  const QImage glow = picture(strong, {400, 200});
  EXPECT_TRUE(nearColor(glow.pixelColor(200, 100), AppPalette::ocean, 3)) << describe(glow.pixelColor(200, 100));
  EXPECT_TRUE(nearColor(glow.pixelColor(399, 0), plain.pixelColor(399, 0), 3)) << describe(glow.pixelColor(399, 0));
}

} // namespace
} // namespace lv
