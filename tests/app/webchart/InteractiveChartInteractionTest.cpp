// Real mouse input on the chart page: clicks and drags of drawings come back with the bar's own date
// text; locked and hidden drawings stay put, z-order decides the grab, rays reach the edge.
#include "app/webchart/InteractiveChartView.hpp"

#include "tests/app/webchart/WebChartPageFixture.hpp"

#include <QPoint>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace lv {
namespace {

using testing::evaluate;
using testing::evaluateJson;
using testing::waitUntil;
using testing::WebChartPage;

// Adds synthetic mouse input to the shared page fixture. A test renders its drawings with show(),
// turns bar and price into a pixel with at(), and hands two pixels to drag(). Pixels belong to the
// viewport of the moment, so at() has to be called after show() and again after each new render.
class WebChartMouse : public WebChartPage {
protected:
  // The pixel of a bar's time at a price, in the page's (and the widget's) coordinates.
  static QPoint at(int bar, double price) {
    // The price is written with 17 significant digits, enough for a double to come through the
    // script text unchanged.
    const Json xy = evaluateJson(view->page(), QStringLiteral("[chart.timeScale().timeToCoordinate(active.bars[%1].time), "
                                                              "active.primary.priceToCoordinate(%2)]")
                                                   .arg(bar)
                                                   .arg(price, 0, 'g', 17));
    // Mouse events take whole pixels, so the point can lie up to half a pixel from the exact
    // price. Prices read back from the page are therefore compared with a tolerance of one
    // percent.
    return QPoint(static_cast<int>(std::lround(xy[0].get<double>())), static_cast<int>(std::lround(xy[1].get<double>())));
  }
  // A web view hands keyboard focus and input to an inner widget, its focus proxy. Events go there
  // if it exists, otherwise to the view itself.
  static QWidget *input() { return view->focusProxy() ? view->focusProxy() : view; }
  static void press(QPoint p) { QTest::mousePress(input(), Qt::LeftButton, {}, p); }
  static void move(QPoint p) { QTest::mouseMove(input(), p); }
  static void release(QPoint p) { QTest::mouseRelease(input(), Qt::LeftButton, {}, p); }

  static ChartDrawing drawing(std::string id, ChartDrawingKind kind, int startBar, double startPrice, int endBar,
                              double endPrice) {
    // The anchors copy the date text of the bars, so a test can compare a returned anchor with the
    // candle by plain equality. Lock, visibility and z-index keep their defaults; tests set them
    // on the returned value.
    return ChartDrawing{.id = std::move(id),
                        .kind = kind,
                        .start = {(*aapl)[startBar].date, startPrice},
                        .end = {(*aapl)[endBar].date, endPrice},
                        .label = "",
                        .color = "#f5b85b",
                        .width = 2};
  }
  // Renders and brings the latest bar back into view; a pass-through press may have panned the chart.
  static void show(const InteractiveChartInputs &inputs) {
    // Render first, then scroll: the scroll acts on the chart just drawn, and pixels taken before
    // both are done would point at other bars.
    render(inputs);
    evaluate(view->page(), QStringLiteral("lumbrevaultScrollToPresent()"));
    settle();
  }
  static InteractiveChartInputs withDrawings(std::vector<ChartDrawing> drawings) {
    InteractiveChartInputs inputs = aaplInputs();
    inputs.indicators = {};
    inputs.drawings = std::move(drawings);
    return inputs;
  }
  // Presses at one point, moves to another and lets go; returns the drawings posted back.
  std::vector<ChartDrawing> drag(QPoint from, QPoint to) {
    std::vector<ChartDrawing> edits;
    // Connected before the press so that no post can slip by. The lambda writes into a local
    // vector while the view lives on after the call, hence the disconnect before returning.
    const auto connection = QObject::connect(view, &InteractiveChartView::drawingEdited,
                                             [&](const ChartDrawing &edited) { edits.push_back(edited); });
    move(from);
    press(from);
    // With equal points there is no move between press and release, which makes this a plain press
    // on the spot. Otherwise the pointer passes the midpoint, so (100, 50) to (200, 80) goes by
    // way of (150, 65).
    if (to != from) {
      move(QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
      move(to);
    }
    release(to);
    // The result is ignored on purpose of the callers: where nothing is grabbed, the full 1.5
    // seconds pass and the vector stays empty. The settle afterwards leaves time for a second
    // post, which a size check of 1 would then reveal.
    waitUntil([&] { return !edits.empty(); }, 1500);
    settle();
    QObject::disconnect(connection);
    return edits;
  }
};

TEST_F(WebChartMouse, ClickCarriesTheBarsOwnDateText) {
  render(aaplInputs());
  std::vector<ChartAnchor> clicks;
  const auto connection = QObject::connect(view, &InteractiveChartView::chartClicked,
                                           [&](const ChartAnchor &anchor) { clicks.push_back(anchor); });
  for (const int bar : {90, 125}) {
    clicks.clear();
    // The predicate cannot hold, so this simply lets 600 ms pass.
    waitUntil([] { return false; }, 600); // the library reads two quick clicks as a double click
    const double price = (*aapl)[bar].close;
    const QPoint point = at(bar, price);
    move(point);
    QTest::mouseClick(input(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(waitUntil([&] { return !clicks.empty(); }, 3000)) << bar;
    EXPECT_EQ(clicks[0].date, (*aapl)[bar].date) << "the bar's own text, not a re-formatted time";
    EXPECT_NEAR(clicks[0].price, price, price * 0.01);
  }
  // Pins the recorded bar the loop ended on. Its odd time of day, 16:38:35, would not survive a
  // date rebuilt from a rounded time.
  EXPECT_EQ((*aapl)[125].date, "2025-08-25T16:38:35Z");
  QObject::disconnect(connection);
}

TEST_F(WebChartMouse, DraggedAnchorComesBackOnABar) {
  const double low = (*aapl)[100].close;
  const double high = (*aapl)[110].close;
  show(withDrawings({drawing("T", ChartDrawingKind::trendline, 100, low, 110, high)}));
  // Grabs the end anchor at bar 110 and drops it at bar 120. The start must come back exactly as
  // sent, while the new end price has passed through pixels and is compared loosely.
  const auto edits = drag(at(110, high), at(120, high));
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].id, "T");
  EXPECT_EQ(edits[0].start, (ChartAnchor{(*aapl)[100].date, low}));
  EXPECT_EQ(edits[0].end.date, (*aapl)[120].date);
  EXPECT_NEAR(edits[0].end.price, high, high * 0.01);
  // JavaScript's own ISO text carries milliseconds, as in ".000Z"; a dot here would mean the date
  // was re-formatted instead of taken from the bar.
  EXPECT_TRUE(edits[0].end.date.find('.') == std::string::npos);

  // Sends the original drawing again so that the second press finds its start anchor at bar 100
  // whatever the first drag left behind.
  show(withDrawings({drawing("T", ChartDrawingKind::trendline, 100, low, 110, high)}));
  const auto unmoved = drag(at(100, low), at(100, low));
  ASSERT_EQ(unmoved.size(), 1u) << "a press and release on an anchor posts the drawing unchanged";
  EXPECT_EQ(unmoved[0].start, (ChartAnchor{(*aapl)[100].date, low}));
}

TEST_F(WebChartMouse, LockedAndHiddenDrawingsAreNotGrabbed) {
  const double price = (*aapl)[90].close;
  ChartDrawing locked = drawing("L", ChartDrawingKind::trendline, 80, price, 90, price);
  locked.locked = true;
  ChartDrawing hidden = drawing("H", ChartDrawingKind::trendline, 95, price, 105, price);
  hidden.isVisible = false;
  show(withDrawings({locked, hidden}));
  // Each press lands exactly on an anchor, the end of the locked line and then the start of the
  // hidden one, so an empty result cannot come from a near miss.
  EXPECT_TRUE(drag(at(90, price), at(100, price)).empty());
  EXPECT_TRUE(drag(at(95, price), at(85, price)).empty());
  // The page's own list is read too: both end dates are as sent, and the hidden drawing is still
  // in the list.
  const Json posted = evaluateJson(view->page(), QStringLiteral("annotations.map(d => d.end.date)"));
  EXPECT_EQ(posted, Json({(*aapl)[90].date, (*aapl)[105].date}));
}

TEST_F(WebChartMouse, HigherZIndexWinsButAnAnchorBeatsABody) {
  const double price = (*aapl)[100].close;
  ChartDrawing lower = drawing("low", ChartDrawingKind::trendline, 95, price, 110, price);
  // Same anchors as the lower line, so the z-index of 5 is the one thing that can decide between
  // the two.
  ChartDrawing upper = drawing("up", ChartDrawingKind::trendline, 95, price, 110, price);
  upper.zIndex = 5;
  // The box covers bars 90 to 115 and three percent of price either way, so the anchors of both
  // lines lie inside its body, and its z-index is the highest of the three.
  ChartDrawing box = drawing("box", ChartDrawingKind::rectangle, 90, price * 0.97, 115, price * 1.03);
  box.zIndex = 9;
  show(withDrawings({lower, upper, box}));
  const auto anchor = drag(at(110, price), at(112, price));
  ASSERT_EQ(anchor.size(), 1u);
  EXPECT_EQ(anchor[0].id, "up") << "the higher of two equal anchors";
  show(withDrawings({lower, box}));
  // Two percent above the line is still inside the box, whose edge is at three, and bar 102 is far
  // from the box's corners.
  const auto body = drag(at(102, price * 1.02), at(103, price * 1.02));
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0].id, "box") << "inside the box and away from an anchor: the box";
  show(withDrawings({lower, box}));
  const auto lowerAnchor = drag(at(95, price), at(93, price));
  ASSERT_EQ(lowerAnchor.size(), 1u);
  EXPECT_EQ(lowerAnchor[0].id, "low") << "an anchor of the lower drawing wins over the higher body";
}

TEST_F(WebChartMouse, RayIsHitBeyondItsEndAndBodyDragsStayOnBars) {
  const double a = (*aapl)[90].close;
  show(withDrawings({drawing("R", ChartDrawingKind::ray, 88, a, 95, a)}));
  // The ray is level and its anchors are at bars 88 and 95; the press is 15 bars past the end. A
  // body drag of two bars shifts both anchors alike: 88 to 90 and 95 to 97.
  const auto moved = drag(at(110, a), at(112, a));
  ASSERT_EQ(moved.size(), 1u) << "grabbed beyond the end anchor";
  EXPECT_EQ(moved[0].start.date, (*aapl)[90].date);
  EXPECT_EQ(moved[0].end.date, (*aapl)[97].date);

  const double b = (*aapl)[120].close;
  // The line ends on bar 125, the last one of the recording. A drag of four bars would need a bar
  // 129, so the whole drawing stays and is posted once with its old dates.
  show(withDrawings({drawing("E", ChartDrawingKind::trendline, 115, b, 125, b)}));
  const auto stuck = drag(at(120, b), at(124, b));
  ASSERT_EQ(stuck.size(), 1u);
  EXPECT_EQ(stuck[0].start.date, (*aapl)[115].date) << "the end would leave the bars: nothing moves";
  EXPECT_EQ(stuck[0].end.date, (*aapl)[125].date);
}

TEST_F(WebChartMouse, DrawingLayerGeometry) {
  show(withDrawings({}));
  // Calls the page's drawing helpers directly with round numbers. From 100 to 110 is 10 percent
  // and March 3 to March 13 is 10 days. The rising ray is carried on to the chart's width, and the
  // one running left stops at x = 0, not at the given width of 500.
  const Json checks = evaluateJson(view->page(), QStringLiteral(R"({
      measure: measureText({start: {date: '2025-03-03T14:30:00Z', price: 100}, end: {date: '2025-03-13T14:30:00Z', price: 110}}),
      rayEdge: rayEnd({x: 10, y: 10}, {x: 20, y: 20}, document.getElementById('chart').clientWidth).x,
      width: document.getElementById('chart').clientWidth,
      leftEdge: rayEnd({x: 30, y: 10}, {x: 20, y: 20}, 500).x,
      paneHeight: chart.panes()[0].getHeight(),
      fontOk: (() => { const c = document.createElement('canvas').getContext('2d'); c.font = '11px -apple-system, sans-serif'; return c.font.includes('sans-serif'); })()
    })"));
  EXPECT_EQ(checks["measure"], "10.00% · 10.0 days");
  EXPECT_EQ(checks["rayEdge"], checks["width"]);
  EXPECT_EQ(checks["leftEdge"], 0);
  EXPECT_EQ(checks["fontOk"], true);
}

} // namespace
} // namespace lv
