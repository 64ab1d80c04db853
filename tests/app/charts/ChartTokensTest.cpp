// The chart colours against the kit's tokens, and tooltip rows' identity.
#include "app/charts/ChartTooltipRow.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <gtest/gtest.h>


namespace lv {
namespace {

// Pins the chart colours to the kit's tokens and then tests how tooltip rows compare. Each table
// row pairs a chart colour with the token it must match in red, green and blue, plus the opacity
// it should carry. The row test builds two rows from equal arguments and a copy of one, to
// separate a row's id from its contents.
TEST(DataColor, EachColourIsItsKitTokenAtItsOpacity) {
  struct Case {
    const char *name;
    const QColor &color;
    const QColor &token;
    double alpha;
  };
  const Case cases[] = {
      {"positive", DataColor::positive(), AppPalette::success, 1},
      {"negative", DataColor::negative(), AppPalette::danger, 1},
      {"neutral", DataColor::neutral(), AppPalette::mutedText, 1},
      {"accent", DataColor::accent(), AppPalette::ember, 1},
      {"baseline", DataColor::baseline(), AppPalette::ocean, 1},
      {"tertiary", DataColor::tertiary(), AppPalette::ice, 0.65},
      {"gridline", DataColor::gridline(), AppSurface::border, 0.08},
      {"crosshair", DataColor::crosshair(), AppPalette::ice, 0.45},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // QColor's rgb() leaves the alpha out, so opacity needs its own check. That one allows a
    // tolerance because QColor stores channels as integers.
    EXPECT_EQ(c.color.rgb(), c.token.rgb()) << "same red, green and blue";
    EXPECT_NEAR(c.color.alphaF(), c.alpha, 1e-3);
  }
  // Literal values catch a changed token, which the table would miss because both of its sides
  // would move together.
  EXPECT_NEAR(DataColor::positive().redF(), 0.44, 1e-3);
  EXPECT_NEAR(DataColor::negative().greenF(), 0.38, 1e-3);
  EXPECT_NEAR(DataColor::baseline().blueF(), 0.63, 1e-3);
  EXPECT_EQ(DataColor::gridline().rgb(), QColor(Qt::white).rgb());
  EXPECT_EQ(&DataColor::accent(), &DataColor::accent()) << "made once";
}

TEST(ChartTooltipRow, RowsMadeAlikeDifferButACopyIsTheSameRow) {
  const ChartTooltipRow close("Close", "$228.38", DataColor::positive());
  const ChartTooltipRow again("Close", "$228.38", DataColor::positive());
  EXPECT_NE(close.id(), again.id());
  EXPECT_NE(close, again);
  EXPECT_EQ(close.systemImage(), std::nullopt);

  ChartTooltipRow copy = close;
  EXPECT_EQ(copy, close);
  EXPECT_EQ(qHash(copy), qHash(close));
  // Only the copy changes. The id still matches afterwards, so equality must look beyond the id.
  copy.setSystemImage(QStringLiteral("arrow.up.right"));
  EXPECT_NE(copy, close) << "the symbol counts too";
  EXPECT_EQ(copy.id(), close.id());

  const ChartTooltipRow marked("Volume", "1.2M", DataColor::neutral(), QStringLiteral("chart.bar"));
  EXPECT_EQ(marked.label(), "Volume");
  EXPECT_EQ(marked.value(), "1.2M");
  EXPECT_EQ(marked.color(), DataColor::neutral());
  EXPECT_EQ(marked.systemImage(), QStringLiteral("chart.bar"));
}

} // namespace
} // namespace lv
