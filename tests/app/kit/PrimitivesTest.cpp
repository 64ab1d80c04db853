// Primitive views: section title, metric tile, empty state, disclaimer and the flat row.
#include "app/kit/AppTokens.hpp"
#include "app/kit/DisclaimerStrip.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/FlatRow.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/MetricTooltip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/ThemeScope.hpp"

#include "KitTestSupport.hpp"

#include <QAccessible>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTest>

namespace lv {
namespace {

using test::KitTest;
using test::picture;

TEST_F(KitTest, StageSectionTitleUpperCasesOnlyTheTitle) {
  StageSectionTitle title(QStringLiteral("Paper portfolio"), QStringLiteral("Book of record"));
  EXPECT_EQ(title.titleLabel()->text(), QStringLiteral("PAPER PORTFOLIO"));
  EXPECT_EQ(title.subtitleLabel()->text(), QStringLiteral("Book of record"));
  EXPECT_EQ(title.subtitleLabel()->font().pixelSize(), 20);
}

TEST_F(KitTest, MetricTilePaddingAndValueSizeByCompactAndDensity) {
  struct Case {
    const char *what;
    bool compact;
    AppDensity density;
    double padding;
    int valueSize;
  } cases[] = {
      {"regular, comfortable", false, AppDensity::comfortable, 16, 18},
      {"regular, compact density", false, AppDensity::compact, 12.48, 18},
      {"compact tile, comfortable", true, AppDensity::comfortable, 12, 14},
      {"compact tile, compact density", true, AppDensity::compact, 9.36, 14},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QWidget scope;
    setAppDensity(&scope, c.density);
    auto *metric = new LabeledMetric(QStringLiteral("Cash"), QStringLiteral("$1,200.00"), c.compact, &scope);
    EXPECT_NEAR(metric->padding(), c.padding, 1e-9);
    EXPECT_EQ(metric->layout()->contentsMargins(), paddingMargins(c.padding));
    EXPECT_EQ(metric->valueText()->font().pixelSize(), c.valueSize);
  }
}

TEST_F(KitTest, MetricTileReadsAsOneElement) {
  LabeledMetric metric(QStringLiteral("Cash"), QStringLiteral("$1,200.00"));
  EXPECT_EQ(metric.labelText()->text(), QStringLiteral("CASH"));
  EXPECT_EQ(metric.accessibleName(), QStringLiteral("Cash: $1,200.00"));
  metric.setValue(QStringLiteral("$900.00"));
  EXPECT_EQ(metric.accessibleName(), QStringLiteral("Cash: $900.00"));
}

TEST_F(KitTest, CallerTextsAreShownVerbatimNotAsMarkup) {
  LabeledMetric metric(QStringLiteral("<b>Cash</b>"), QStringLiteral("<i>1</i>"));
  EXPECT_EQ(metric.valueText()->textFormat(), Qt::PlainText);
  EXPECT_EQ(metric.labelText()->text(), QStringLiteral("<B>CASH</B>"));
}

TEST_F(KitTest, MetricTooltipExplainsItsContent) {
  auto *content = new LabeledMetric(QStringLiteral("Return"), QStringLiteral("+12.3%"));
  MetricTooltip tip(QStringLiteral("Change since the first candle."), content);
  EXPECT_EQ(tip.toolTip(), QStringLiteral("Change since the first candle."));
  EXPECT_EQ(tip.content(), content);
  EXPECT_EQ(content->parentWidget(), &tip);
}

TEST_F(KitTest, EmptyStateButtonNeedsBothLabelAndAction) {
  struct Case {
    const char *what;
    std::optional<QString> label;
    bool withAction;
    bool shown;
  } cases[] = {
      {"label and action", QStringLiteral("Create a list"), true, true},
      {"label only", QStringLiteral("Create a list"), false, false},
      {"action only", std::nullopt, true, false},
      {"neither", std::nullopt, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int runs = 0;
    std::function<void()> action;
    if (c.withAction)
      action = [&runs] { ++runs; };
    EmptyStateView view(QStringLiteral("tray"), QStringLiteral("No watchlists yet"), QStringLiteral("Group tickers."),
                        std::nullopt, c.label, action);
    ASSERT_EQ(view.actionButton() != nullptr, c.shown);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("No watchlists yet. Group tickers."));
    if (c.shown) {
      view.show();
      QTest::mouseClick(view.actionButton(), Qt::LeftButton);
      EXPECT_EQ(runs, 1);
      EXPECT_FALSE(view.actionButton()->isGhost());
    }
  }
}

TEST_F(KitTest, EmptyStateMessageWrapsToTheWidthItGets) {
  const QString message =
      QStringLiteral("Group the instruments you follow; the active list feeds charts, research and alerts.");
  QWidget host;
  auto *row = new QHBoxLayout(&host);
  row->addWidget(new EmptyStateView(QStringLiteral("tray"), QStringLiteral("No watchlists yet"), message));
  picture(host, {330, 500});
  const auto labels = host.findChildren<QLabel *>();
  const auto body = std::find_if(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == message; });
  ASSERT_NE(body, labels.end());
  EXPECT_LE((*body)->width(), 320);
  EXPECT_GT((*body)->width(), 250) << "the message uses the width it is given";
  EXPECT_EQ((*body)->height(), (*body)->heightForWidth((*body)->width())) << "no lines cut, no empty lines";
}

TEST_F(KitTest, EmptyStateIllustrationReplacesTheSymbol) {
  EmptyStateView withIllustration(QStringLiteral("tray"), QStringLiteral("Nothing"), QStringLiteral("Yet."),
                                  QStringLiteral("hero-settings"));
  EmptyStateView withSymbol(QStringLiteral("tray"), QStringLiteral("Nothing"), QStringLiteral("Yet."));
  auto *illustration = qobject_cast<IllustrationView *>(withIllustration.picture());
  ASSERT_NE(illustration, nullptr);
  EXPECT_EQ(illustration->size(), QSize(180, 120));
  EXPECT_TRUE(withIllustration.findChildren<SymbolView *>().isEmpty());
  auto *symbol = qobject_cast<SymbolView *>(withSymbol.picture());
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->width(), 32);
  EXPECT_TRUE(withSymbol.findChildren<IllustrationView *>().isEmpty());
}

TEST_F(KitTest, DisclaimerKeepsToTwoLinesAndSpeaksItsOwnSentence) {
  DisclaimerStrip strip;
  EXPECT_EQ(strip.accessibleName(),
            QStringLiteral("Disclaimer: research only, not investment advice. AI output may be inaccurate."));
  EXPECT_TRUE(strip.textLabel()->text().startsWith(QStringLiteral("Research only. Not investment advice.")));
  const int lineSpacing = QFontMetrics(strip.textLabel()->font()).lineSpacing();
  EXPECT_LE(strip.textLabel()->heightForWidth(90), 2 * lineSpacing);
  EXPECT_LT(strip.textLabel()->heightForWidth(2000), 2 * lineSpacing) << "one line when there is room";
  EXPECT_TRUE(hasIllustration(QStringLiteral("legal-disclaimer-badge")));
}

TEST(FlatRowBackground, SelectionWinsOverHover) {
  struct Case {
    const char *what;
    bool selected;
    bool hovered;
    QColor expected;
  } cases[] = {
      {"plain", false, false, Qt::transparent},
      {"hovered", false, true, AppSurface::s1},
      {"selected", true, false, withOpacity(AppPalette::accent, 0.1)},
      {"selected and hovered", true, true, withOpacity(AppPalette::accent, 0.1)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flatRowBackground(c.selected, c.hovered).rgba(), c.expected.rgba());
  }
}

TEST_F(KitTest, FlatRowClickAnywhereRunsTheTapAndHoverShowsWithoutOne) {
  int taps = 0;
  FlatRow row(new QLabel(QStringLiteral("FEDFUNDS")), new QLabel(QStringLiteral("4.33%")), false, [&taps] { ++taps; });
  picture(row, {400, 40});
  // A window shown under the pointer is entered at once; start from outside it.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&row, &leave);
  EXPECT_FALSE(row.isHovered());
  const QImage resting = row.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_GE(row.height(), 40);
  EXPECT_TRUE(test::nearColor(resting.pixelColor(200, 39), AppSurface::border, 2)) << "hairline along the bottom";
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, 20));
  EXPECT_EQ(taps, 1) << "the empty middle of the row is part of the hit area";

  FlatRow inert(new QLabel(QStringLiteral("UNRATE")), new QLabel(QStringLiteral("4.1%")));
  picture(inert, {400, 40});
  QTest::mouseClick(&inert, Qt::LeftButton, {}, QPoint(200, 20));
  QEnterEvent enter(QPointF(200, 20), QPointF(200, 20), QPointF(200, 20));
  QApplication::sendEvent(&inert, &enter);
  EXPECT_TRUE(inert.isHovered());
  const QImage hovered = inert.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_NE(hovered.pixelColor(200, 5), resting.pixelColor(200, 5));
}

TEST_F(KitTest, SelectedRowShowsTheBarAndReportsTheSelectedState) {
  FlatRow row(new QLabel(QStringLiteral("CPI")), nullptr, true);
  const QImage image = picture(row, {300, 44});
  EXPECT_TRUE(test::nearColor(image.pixelColor(0, 20), AppPalette::accent, 2)) << test::describe(image.pixelColor(0, 20));
  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&row);
  ASSERT_NE(accessible, nullptr);
  EXPECT_TRUE(accessible->state().selected);
  row.setSelected(false);
  EXPECT_FALSE(accessible->state().selected);
}

} // namespace
} // namespace lv
