// Collapsible panel state and motion, the status banner and the data bar's fill and spoken value.
#include "app/kit/AppTokens.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/DataBar.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/ThemeScope.hpp"

#include "KitTestSupport.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace lv {
namespace {

using test::KitTest;

QWidget *makeContent() {
  auto *content = makeLabel(QStringLiteral("Equity curve and drawdown"), AppType::caption(), AppPalette::ice);
  content->setFixedHeight(60);
  return content;
}

TEST(CollapsibleHeaderTexts, LabelAndHintFollowTheState) {
  struct Case {
    const char *what;
    QString subtitle;
    bool expanded;
    const char *label;
    const char *hint;
  } cases[] = {
      {"expanded", QStringLiteral("3 runs"), true, "Backtests. 3 runs. Expanded", "Double-tap to collapse"},
      {"collapsed", QStringLiteral("3 runs"), false, "Backtests. 3 runs. Collapsed", "Double-tap to expand"},
      {"empty subtitle leaves the separators together", QString(), false, "Backtests. . Collapsed",
       "Double-tap to expand"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(collapsibleHeaderLabel(QStringLiteral("Backtests"), c.subtitle, c.expanded), QString::fromUtf8(c.label));
    EXPECT_EQ(collapsibleHeaderHint(c.expanded), QString::fromUtf8(c.hint));
  }
}

TEST_F(KitTest, CollapsedPanelShowsOnlyItsHeaderAndAClickOpensIt) {
  CollapsiblePanel panel(QStringLiteral("Backtests"), QStringLiteral("3 runs"), false, makeContent());
  panel.resize(420, 300);
  panel.show();
  QApplication::processEvents();
  QSignalSpy changes(&panel, &CollapsiblePanel::expandedChanged);

  EXPECT_FALSE(panel.isExpanded());
  EXPECT_EQ(panel.header()->chevronRotation(), 0) << "pointing right";
  EXPECT_EQ(panel.contentSpacing(), 0);
  EXPECT_FALSE(panel.panelContent()->isVisible()) << "absent, not merely covered";
  EXPECT_FALSE(panel.body()->isVisible());
  EXPECT_EQ(panel.header()->titleLabel()->text(), QStringLiteral("BACKTESTS"));
  EXPECT_EQ(panel.header()->subtitleLabel()->text(), QStringLiteral("3 runs"));
  const int collapsedHeight = panel.sizeHint().height();

  QTest::mouseClick(panel.header(), Qt::LeftButton);
  EXPECT_TRUE(panel.isExpanded());
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).toBool(), true);
  EXPECT_EQ(panel.header()->chevronRotation(), 90) << "pointing down";
  EXPECT_EQ(panel.contentSpacing(), 12);
  QApplication::processEvents();
  EXPECT_TRUE(panel.panelContent()->isVisible());
  EXPECT_EQ(panel.sizeHint().height(), collapsedHeight + 12 + 60);
  EXPECT_EQ(panel.header()->accessibleName(), QStringLiteral("Backtests. 3 runs. Expanded"));
  EXPECT_EQ(panel.header()->accessibleDescription(), QStringLiteral("Double-tap to collapse"));

  QAccessibleInterface *header = QAccessible::queryAccessibleInterface(panel.header());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->role(), QAccessible::Button);
  EXPECT_EQ(header->childCount(), 0) << "the chevron and labels are not read apart";
  header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(panel.isExpanded());
  EXPECT_EQ(panel.header()->accessibleName(), QStringLiteral("Backtests. 3 runs. Collapsed"));
  EXPECT_FALSE(panel.panelContent()->isVisible());
  EXPECT_EQ(changes.count(), 2);
}

TEST_F(KitTest, CollapsiblePanelIsAGlassPanelAndTakesTheCallersState) {
  QWidget scope;
  setAppDensity(&scope, AppDensity::compact);
  auto *panel = new CollapsiblePanel(QStringLiteral("Runs"), QStringLiteral("Latest first"), true, makeContent(), &scope);
  EXPECT_EQ(panel->kind(), SurfaceKind::glassPanel);
  EXPECT_NEAR(panel->padding(), 18.72, 1e-9);
  scope.show();
  QApplication::processEvents();
  EXPECT_TRUE(panel->panelContent()->isVisible());
  EXPECT_EQ(panel->header()->chevronRotation(), 90);

  QSignalSpy changes(panel, &CollapsiblePanel::expandedChanged);
  panel->setExpanded(false);
  EXPECT_FALSE(panel->panelContent()->isVisible());
  EXPECT_EQ(panel->header()->chevronRotation(), 0);
  panel->setExpanded(false);
  EXPECT_EQ(changes.count(), 1) << "no signal without a change";
}

TEST(CollapsiblePanelMotion, OneSpringMovesChevronSpacingAndContent) {
  setReduceMotion(false);
  CollapsiblePanel panel(QStringLiteral("Backtests"), QStringLiteral("3 runs"), false, makeContent());
  panel.resize(420, 300);
  panel.show();
  QApplication::processEvents();
  QTest::mouseClick(panel.header(), Qt::LeftButton);
  SpringAnimator &spring = panel.animator();
  ASSERT_TRUE(spring.isRunning());
  EXPECT_EQ(spring.spring().response, 0.3);
  EXPECT_EQ(spring.spring().dampingFraction, 0.85);
  spring.animation().pause();
  spring.animation().setCurrentTime(spring.animation().duration() / 10);
  const qreal progress = spring.value();
  ASSERT_GT(progress, 0);
  ASSERT_LT(progress, 1);
  EXPECT_NEAR(panel.header()->chevronRotation(), 90 * progress, 1e-9);
  EXPECT_NEAR(panel.contentSpacing(), 12 * progress, 1e-9);
  EXPECT_TRUE(panel.panelContent()->isVisibleTo(&panel)) << "the content slides in while it opens";
  EXPECT_EQ(panel.body()->heightForWidth(400), qRound(progress * 72));

  spring.animation().setCurrentTime(spring.animation().duration());
  EXPECT_EQ(panel.header()->chevronRotation(), 90);
  EXPECT_EQ(panel.contentSpacing(), 12);
}

TEST_F(KitTest, StatusBannerKeepsItsTextsAndCutsTheSubtitleAtTwoLines) {
  PremiumStatusBanner banner(QStringLiteral("Validation issue"),
                             QStringLiteral("The allocation line names a ticker that is not in the basket, so the run "
                                            "cannot start until it is removed or the basket is widened to include it."),
                             AppPalette::danger);
  EXPECT_EQ(banner.title(), QStringLiteral("Validation issue"));
  EXPECT_TRUE(banner.subtitle().startsWith(QStringLiteral("The allocation")));
  EXPECT_EQ(banner.tint(), AppPalette::danger);
  EXPECT_EQ(banner.subtitleLabel()->maxLines(), 2);
  const int lineSpacing = QFontMetrics(banner.subtitleLabel()->font()).lineSpacing();
  EXPECT_EQ(banner.subtitleLabel()->heightForWidth(200), 2 * lineSpacing);
  EXPECT_EQ(banner.titleLabel()->font().pixelSize(), 14);
  EXPECT_EQ(banner.layout()->contentsMargins(), QMargins(14, 14, 14, 14));
  const SurfaceLook look = premiumStatusBannerLook(AppPalette::danger);
  EXPECT_NEAR(look.fill.alphaF(), 0.03, 0.003);
  EXPECT_EQ(look.stroke.rgb(), AppPalette::danger.rgb());
  EXPECT_NEAR(look.stroke.alphaF(), 0.28, 0.003);
  EXPECT_TRUE(banner.accessibleName().isEmpty()) << "the banner adds no label of its own";

  // The dot is painted in the tint, centred in the first 10 points after the padding.
  const QImage image = test::picture(banner, QSize(360, banner.heightForWidth(360)));
  EXPECT_TRUE(test::nearColor(image.pixelColor(19, image.height() / 2), AppPalette::danger, 8));
}

TEST(DataBarValues, ClampAndSpokenPercent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    double ratio;
    double clamped;
    const char *spoken;
  } cases[] = {
      {"inside", 0.456, 0.456, "46 percent"},
      {"rounds to the nearest, not down", 0.29, 0.29, "29 percent"},
      {"empty", 0, 0, "0 percent"},
      {"full", 1, 1, "100 percent"},
      {"above full is not clamped when read", 1.5, 1, "150 percent"},
      {"below empty is not clamped when read", -0.2, 0, "-20 percent"},
      {"a sliver below zero reads as zero", -0.004, 0, "0 percent"},
      {"not a number", nan, 0, ""},
      {"infinite", inf, 1, ""},
      {"minus infinite", -inf, 0, ""},
      {"beyond a 64-bit integer", 1e17, 1, ""},
      {"beyond a 64-bit integer below", -1e17, 0, ""},
      {"the largest finite", std::numeric_limits<double>::max(), 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clampedDataBarRatio(c.ratio), c.clamped);
    EXPECT_EQ(dataBarSpokenValue(c.ratio), QString::fromUtf8(c.spoken));
    EXPECT_EQ(dataBarPercent(c.ratio).has_value(), *c.spoken != '\0');
  }
  EXPECT_EQ(dataBarPercent(9.2e16), 9200000000000000000LL) << "still inside the range";
}

TEST_F(KitTest, DataBarFillsTheTrackAndReadsAsOneElement) {
  DataBar bar(QStringLiteral("Cash"), QStringLiteral("45.6%"), 0.456, AppPalette::ocean, AppPalette::success);
  bar.resize(300, bar.sizeHint().height());
  bar.show();
  QApplication::processEvents();
  EXPECT_EQ(bar.trackRect().height(), 6);
  EXPECT_EQ(bar.trackRect().width(), 300);
  EXPECT_NEAR(bar.fillWidth(), 300 * 0.456, 1e-9);
  EXPECT_EQ(bar.valueText()->palette().color(QPalette::WindowText), AppPalette::success);
  EXPECT_EQ(bar.valueText()->font().styleHint(), QFont::Monospace) << "digits of equal width";

  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&bar);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Cash: 45.6%"));
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("46 percent"));
  EXPECT_EQ(accessible->childCount(), 0);

  bar.setRatio(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(bar.fillWidth(), 0) << "not a number draws an empty bar";
  EXPECT_TRUE(accessible->text(QAccessible::Value).isEmpty());
  bar.setRatio(1.5);
  EXPECT_EQ(bar.fillWidth(), 300);
  bar.setValue(QStringLiteral("150%"));
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Cash: 150%"));
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("150 percent"));

  // The filled part is painted in the tint up to the ratio.
  bar.setRatio(0.5);
  const QImage image = test::picture(bar, QSize(300, bar.sizeHint().height()));
  const int y = qRound(bar.trackRect().center().y());
  EXPECT_TRUE(test::nearColor(image.pixelColor(100, y), AppPalette::ocean, 4));
  EXPECT_TRUE(test::nearColor(image.pixelColor(250, y), white(0.05), 4));
}

} // namespace
} // namespace lv
