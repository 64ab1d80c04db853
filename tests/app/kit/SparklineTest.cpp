// Sparkline layout math, paths, the spoken label, equality and where the dots appear.
#include "app/kit/AppTokens.hpp"
#include "app/kit/SparklineView.hpp"

#include "KitTestSupport.hpp"

#include <QAccessible>

#include <cmath>
#include <limits>

namespace lv {
namespace {

using test::KitTest;
using test::nearColor;
using test::picture;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SparklineLayout, PointsExtremesAndLastPoint) {
  const QSizeF size(200, 40); // usable height 32
  struct Case {
    const char *what;
    std::vector<double> values;
    bool showLastPoint;
    std::vector<QPointF> points;
    std::optional<QPointF> minPoint;
    std::optional<QPointF> maxPoint;
    std::optional<QPointF> lastPoint;
  } cases[] = {
      {"no values", {}, true, {}, std::nullopt, std::nullopt, std::nullopt},
      {"one value sits at x 0 with both extremes on it and no last point",
       {5},
       true,
       {{0, 36}},
       QPointF(0, 36),
       QPointF(0, 36),
       std::nullopt},
      {"two values span the whole width", {1, 3}, true, {{0, 36}, {200, 4}}, QPointF(0, 36), QPointF(200, 4),
       QPointF(200, 4)},
      {"equal values lie 4 above the bottom; the first index holds both extremes",
       {7, 7, 7},
       true,
       {{0, 36}, {100, 36}, {200, 36}},
       QPointF(0, 36),
       QPointF(0, 36),
       QPointF(200, 36)},
      {"first of equal extremes wins; no last point when not asked",
       {2, 0, 4, 0, 4},
       false,
       {{0, 20}, {50, 36}, {100, 4}, {150, 36}, {200, 4}},
       QPointF(50, 36),
       QPointF(100, 4),
       std::nullopt},
      {"non-finite values are left out of the line",
       {kNaN, 1, kInf, 3, -kInf},
       true,
       {{0, 36}, {200, 4}},
       QPointF(0, 36),
       QPointF(200, 4),
       QPointF(200, 4)},
      {"nothing finite is no data", {kNaN, kInf}, true, {}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const SparklineLayout layout = computeSparklineLayout(c.values, size, c.showLastPoint);
    ASSERT_EQ(layout.points.size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(layout.points[i].x(), c.points[i].x(), 1e-9) << i;
      EXPECT_NEAR(layout.points[i].y(), c.points[i].y(), 1e-9) << i;
    }
    EXPECT_EQ(layout.minPoint, c.minPoint);
    EXPECT_EQ(layout.maxPoint, c.maxPoint);
    EXPECT_EQ(layout.lastPoint, c.lastPoint);
  }
}

TEST(SparklineLayout, ValueMappingIsUnclampedAndEmptyForNoData) {
  const SparklineLayout layout = computeSparklineLayout({100, 110, 90, 120}, QSizeF(80, 40), true);
  EXPECT_NEAR(*layout.yForValue(90), 36, 1e-9);
  EXPECT_NEAR(*layout.yForValue(120), 4, 1e-9);
  // A baseline above the largest value maps above the series and may leave the area.
  EXPECT_NEAR(*layout.yForValue(150), 4 - 32, 1e-9);
  EXPECT_FALSE(layout.yForValue(kNaN).has_value());
  EXPECT_FALSE(computeSparklineLayout({}, QSizeF(80, 40), true).yForValue(100).has_value());

  // A height too small for the inset keeps a usable band of 1.
  const SparklineLayout flat = computeSparklineLayout({0, 1}, QSizeF(80, 6), false);
  EXPECT_NEAR(flat.points[0].y(), 2, 1e-9);
  EXPECT_NEAR(flat.points[1].y(), 1, 1e-9);
}

TEST(SparklinePaths, LineAndAreaFromTheLayout) {
  const QSizeF size(100, 40);
  EXPECT_TRUE(sparklineLinePath(computeSparklineLayout({}, size, false)).isEmpty());
  EXPECT_TRUE(sparklineFillPath(computeSparklineLayout({}, size, false), size).isEmpty());

  const QPainterPath single = sparklineLinePath(computeSparklineLayout({3}, size, false));
  EXPECT_EQ(single.elementCount(), 1) << "only the move: nothing visible";

  const SparklineLayout layout = computeSparklineLayout({1, 3, 2}, size, false);
  const QPainterPath line = sparklineLinePath(layout);
  ASSERT_EQ(line.elementCount(), 3);
  EXPECT_TRUE(line.elementAt(0).isMoveTo());
  EXPECT_EQ(QPointF(line.elementAt(2)), layout.points[2]);

  const QPainterPath area = sparklineFillPath(layout, size);
  EXPECT_EQ(QPointF(area.elementAt(0)), QPointF(0, 40)) << "the area reaches the bottom edge";
  EXPECT_EQ(area.boundingRect().bottom(), 40);
  EXPECT_EQ(area.boundingRect().top(), 4);
  EXPECT_EQ(area.boundingRect().right(), 100);

  // A non-finite value never reaches the path.
  const QPainterPath mixed = sparklineLinePath(computeSparklineLayout({1, kNaN, 2, kInf}, size, false));
  for (int i = 0; i < mixed.elementCount(); ++i) {
    EXPECT_TRUE(std::isfinite(mixed.elementAt(i).x));
    EXPECT_TRUE(std::isfinite(mixed.elementAt(i).y));
  }
}

TEST(SparklineLabel, ComposesPointsTrendRangeAndLatest) {
  struct Case {
    const char *what;
    std::vector<double> values;
    const char *label;
  } cases[] = {
      {"no values", {}, "Sparkline chart, no data"},
      {"rising", {100, 110, 90, 120}, "Sparkline, 4 points, trending up 20.0%. Range 90.00 to 120.00. Latest 120.00."},
      {"first value zero gives no change", {0, 5}, "Sparkline, 2 points, trending up 0.0%. Range 0.00 to 5.00. Latest 5.00."},
      {"falling", {120, 90}, "Sparkline, 2 points, trending down 25.0%. Range 90.00 to 120.00. Latest 90.00."},
      {"flat is up", {7, 7}, "Sparkline, 2 points, trending up 0.0%. Range 7.00 to 7.00. Latest 7.00."},
      {"non-finite values are not counted or read",
       {kNaN, 100, kInf, 110, kNaN},
       "Sparkline, 2 points, trending up 10.0%. Range 100.00 to 110.00. Latest 110.00."},
      {"nothing finite", {kNaN, -kInf}, "Sparkline chart, no data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sparklineAccessibilityLabel(c.values), QString::fromUtf8(c.label));
  }
}

TEST_F(KitTest, SparklineEqualityIgnoresTheOrnamentWidth) {
  const SparklineData base{{1, 2, 3}, AppPalette::ocean, true, true, true, std::nullopt, 80};
  SparklineData other = base;
  other.minimumWidthForOrnaments = 120;
  EXPECT_EQ(base, other);
  const auto differs = [&base](auto change) {
    SparklineData changed = base;
    change(changed);
    return !(changed == base);
  };
  EXPECT_TRUE(differs([](SparklineData &d) { d.values.back() = 4; }));
  EXPECT_TRUE(differs([](SparklineData &d) { d.lineColor = AppPalette::ember; }));
  EXPECT_TRUE(differs([](SparklineData &d) { d.fill = false; }));
  EXPECT_TRUE(differs([](SparklineData &d) { d.showExtremes = false; }));
  EXPECT_TRUE(differs([](SparklineData &d) { d.showLastPoint = false; }));
  EXPECT_TRUE(differs([](SparklineData &d) { d.baseline = 2.0; }));

  SparklineView view(base);
  EXPECT_EQ(view.height(), 40);
  EXPECT_EQ(view.sizeHint().height(), 40);
  EXPECT_EQ(view.accessibleName(), sparklineAccessibilityLabel(base.values));
  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), view.accessibleName());
  EXPECT_EQ(accessible->childCount(), 0);

  view.setAccessibilityLabelOverride(QStringLiteral("AAPL trend"));
  view.setData({{4, 5}, AppPalette::ocean, true, true, true, std::nullopt, 80});
  EXPECT_EQ(view.accessibleName(), QStringLiteral("AAPL trend")) << "a caller's label survives new data";
}

TEST_F(KitTest, DotsAppearFromTheMinimumWidthOn) {
  // Both extremes lie inside the series, clear of the edges.
  const SparklineData data{{2, 5, 1, 3}, AppPalette::ocean, false, true, false, std::nullopt, 80};
  struct Case {
    const char *what;
    int width;
    bool dots;
  } cases[] = {{"just below", 79, false}, {"exactly at", 80, true}, {"wider", 160, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SparklineView view(data);
    const QImage image = picture(view, QSize(c.width, 40));
    EXPECT_EQ(view.showsOrnaments(), c.dots);
    const SparklineLayout layout = view.computeLayout(QSizeF(c.width, 40));
    // The dots lie over the line, so their centres show the line colour when they are not drawn.
    const auto pixelAt = [](QPointF point) { return QPoint(int(std::floor(point.x())), int(std::floor(point.y()))); };
    const QPoint maxDot = pixelAt(layout.maxPoint.value());
    const QPoint minDot = pixelAt(layout.minPoint.value());
    EXPECT_EQ(nearColor(image.pixelColor(maxDot), AppPalette::success, 40), c.dots)
        << test::describe(image.pixelColor(maxDot));
    EXPECT_EQ(nearColor(image.pixelColor(minDot), AppPalette::danger, 40), c.dots)
        << test::describe(image.pixelColor(minDot));
  }
}

TEST_F(KitTest, BaselineIsDrawnOnlyWhenItMapsToAPosition) {
  SparklineView view({{1, 3}, AppPalette::ocean, false, false, false, 2.0, 80});
  const QImage image = picture(view, QSize(120, 40));
  // The baseline at the middle value runs across the middle row, dashed 3 on, 3 off.
  const int y = qRound(*view.computeLayout(QSizeF(120, 40)).yForValue(2));
  EXPECT_GT(image.pixelColor(1, y).alpha(), 0);
  EXPECT_EQ(image.pixelColor(4, y).alpha(), 0) << "in a gap of the dash";

  SparklineView empty({{}, AppPalette::ocean, true, true, true, 2.0, 80});
  const QImage blank = picture(empty, QSize(120, 40));
  for (int x = 0; x < blank.width(); ++x)
    for (int row = 0; row < blank.height(); ++row)
      ASSERT_EQ(blank.pixelColor(x, row).alpha(), 0) << "no data draws nothing, not even the baseline";
}

} // namespace
} // namespace lv
