// Status rail fitting and banners: severities, the remedy button and the error form.
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/StatusRail.hpp"

#include "KitTestSupport.hpp"

#include <QLabel>
#include <QLayout>
#include <QTest>

namespace lv {
namespace {

using test::KitTest;
using test::picture;

TEST(FitLine, ShrinksToTheMinimumScaleThenElides) {
  struct Case {
    const char *what;
    qreal natural;
    qreal available;
    LineFit expected;
  } cases[] = {
      {"fits", 100, 120, {1, false}},
      {"exactly fits", 100, 100, {1, false}},
      {"slightly wide shrinks", 100, 90, {0.9, false}},
      {"at the minimum scale", 100, 80, {0.8, false}},
      {"too wide even shrunk", 100, 60, {0.8, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const LineFit fit = fitLine(c.natural, c.available, 0.8);
    EXPECT_NEAR(fit.scale, c.expected.scale, 1e-9);
    EXPECT_EQ(fit.elided, c.expected.elided);
  }
}

TEST_F(KitTest, RailCellsShareTheWidthAndLongValuesShrinkThenTruncate) {
  std::vector<StatusRail::Item> items;
  items.emplace_back(QStringLiteral("Provider"), QStringLiteral("Reachable"), AppPalette::success);
  items.emplace_back(QStringLiteral("Last run"),
                     QStringLiteral("2025-01-31 14:30 GMT · AAPL, MSFT, NVDA, AMZN, GOOGL, META"), AppPalette::ocean);
  items.emplace_back(QStringLiteral("Alerts"), QStringLiteral("2"), AppPalette::warning);
  EXPECT_NE(items[0].id, items[1].id);
  StatusRail rail(std::move(items));
  rail.resize(480, 60);
  rail.show();
  QApplication::processEvents();

  const auto cells = rail.findChildren<QWidget *>(QStringLiteral("status_rail_cell"));
  ASSERT_EQ(cells.size(), 3);
  for (QWidget *cell : cells)
    EXPECT_NEAR(cell->width(), cells[0]->width(), 1);

  const auto values = rail.valueLabels();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0]->fit(), (LineFit{1, false}));
  EXPECT_EQ(values[1]->fit(), (LineFit{0.8, true}));
  EXPECT_TRUE(values[1]->shownText().endsWith(QChar(0x2026)));
  EXPECT_EQ(values[1]->palette().color(QPalette::WindowText), AppPalette::ocean);

  const auto labels = cells[1]->findChildren<QLabel *>();
  const auto caption = std::find_if(labels.begin(), labels.end(), [](QLabel *label) {
    return label->text() == QStringLiteral("LAST RUN");
  });
  ASSERT_NE(caption, labels.end());
  EXPECT_EQ((*caption)->font().pixelSize(), 11) << "labels never shrink";
}

TEST(Banner, SeverityChoosesSymbolAndTint) {
  struct Case {
    const char *what;
    DiagnosticSeverity severity;
    const char *symbol;
    QColor tint;
  } cases[] = {
      {"info", DiagnosticSeverity::info, "info.circle.fill", AppPalette::ocean},
      {"success", DiagnosticSeverity::success, "checkmark.circle.fill", AppPalette::success},
      {"warning", DiagnosticSeverity::warning, "exclamationmark.triangle.fill", AppPalette::warning},
      {"error", DiagnosticSeverity::error, "xmark.octagon.fill", AppPalette::danger},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bannerSymbol(c.severity), QString::fromLatin1(c.symbol));
    EXPECT_EQ(bannerTint(c.severity), c.tint);
    EXPECT_FALSE(symbolPixmap(bannerSymbol(c.severity), 16, c.tint, SymbolWeight::semibold, 1).isNull());
  }
}

TEST_F(KitTest, RemedyButtonNeedsBothTitleAndAction) {
  struct Case {
    const char *what;
    std::optional<QString> title;
    bool withAction;
    bool shown;
  } cases[] = {
      {"title and action", QStringLiteral("Retry"), true, true},
      {"title only", QStringLiteral("Retry"), false, false},
      {"action only", std::nullopt, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int runs = 0;
    std::function<void()> action;
    if (c.withAction)
      action = [&runs] { ++runs; };
    DegradedBanner banner(QStringLiteral("Quotes are delayed"), QStringLiteral("Prices may lag."),
                          DiagnosticSeverity::warning, c.title, action);
    ASSERT_EQ(banner.actionButton() != nullptr, c.shown);
    if (!c.shown) {
      EXPECT_EQ(banner.accessibleName(), QStringLiteral("Quotes are delayed, Prices may lag."));
      continue;
    }
    EXPECT_TRUE(banner.actionButton()->isGhost());
    EXPECT_EQ(banner.accessibleName(), QStringLiteral("Quotes are delayed, Prices may lag., Retry"));
    banner.show();
    QTest::mouseClick(banner.actionButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
  }
}

TEST_F(KitTest, DangerBannerLooksLikeAnErrorBannerWithoutButton) {
  DangerBanner danger(QStringLiteral("Native market access unavailable"), QStringLiteral("The request timed out."));
  DegradedBanner error(QStringLiteral("Native market access unavailable"), QStringLiteral("The request timed out."),
                       DiagnosticSeverity::error);
  EXPECT_EQ(danger.actionButton(), nullptr);
  const QImage a = picture(danger, {420, 70});
  const QImage b = picture(error, {420, 70});
  EXPECT_EQ(a, b);
  // Danger-tinted fill at 0.1 inside the outline.
  const QColor fill = a.pixelColor(210, 66);
  // At so low an opacity the stored channels carry little precision; compare loosely.
  EXPECT_TRUE(test::nearColor(fill, withOpacity(AppPalette::danger, 0.1), 12)) << test::describe(fill);
  EXPECT_NEAR(fill.alpha(), 26, 2);
}

TEST_F(KitTest, LongMessageWrapsAndGrowsTheBannerWithTheIconAtTheTop) {
  const QString message = QStringLiteral(
      "The provider answered slowly three times in a row. Prices on screen may lag the market by up to a few "
      "minutes; a refresh asks again now and the banner clears once quotes arrive on time.");
  DegradedBanner banner(QStringLiteral("Quotes are delayed"), message, DiagnosticSeverity::warning);
  const int wide = banner.layout()->totalHeightForWidth(1200);
  const int narrow = banner.layout()->totalHeightForWidth(320);
  EXPECT_GT(narrow, wide);
  banner.resize(320, narrow);
  banner.show();
  QApplication::processEvents();
  const auto symbols = banner.findChildren<SymbolView *>();
  ASSERT_EQ(symbols.size(), 1);
  EXPECT_EQ(symbols[0]->mapTo(&banner, QPoint(0, 0)).y(), 12);
}

} // namespace
} // namespace lv
