// The drawing layer's canvas against a plain painter that draws the same scene drawing by drawing:
// shared paths of one colour keep the stacking order, translucent colours stay apart, and what
// reaches into the pane from outside it (a label, a handle) is still drawn.
#include "app/webchart/InteractiveChartView.hpp"

#include "tests/app/webchart/WebChartPageFixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

using testing::evaluate;
using testing::evaluateJson;
using testing::WebChartPage;

// Paints every drawing on its own canvas as the layer's rules say, one drawing after the other, then
// compares it with the layer's canvas in premultiplied channels. `differing` counts the pixels where
// a channel is more than 24 apart; `painted` counts the pixels the plain painter covered.
const char *kCompareWithPlainPainter = R"((() => {
  const host = document.getElementById('chart');
  const width = host.clientWidth;
  const ratio = window.devicePixelRatio || 1;
  const canvas = document.createElement('canvas');
  canvas.width = annotationCanvas.width;
  canvas.height = annotationCanvas.height;
  const c = canvas.getContext('2d');
  c.setTransform(ratio, 0, 0, ratio, 0, 0);
  c.beginPath();
  c.rect(0, 0, width, chart.panes()[0].getHeight());
  c.clip();
  c.font = '11px -apple-system, sans-serif';
  for (const d of paintingOrder()) {
    const a = drawingXY(d.start);
    const b = drawingXY(d.end);
    if (!a || !b) continue;
    const color = String(d.color || '#f5b85b');
    c.strokeStyle = color;
    c.fillStyle = color;
    c.lineWidth = Number(d.width) || 1;
    const kind = String(d.kind);
    const label = d.label === undefined || d.label === null ? '' : String(d.label);
    const line = (x0, y0, x1, y1) => { c.beginPath(); c.moveTo(x0, y0); c.lineTo(x1, y1); c.stroke(); };
    if (kind === 'rectangle') {
      const box = [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y)];
      c.globalAlpha = 0.15;
      c.fillRect(...box);
      c.globalAlpha = 1;
      c.strokeRect(...box);
    } else if (kind === 'fibonacci') {
      const left = Math.min(a.x, b.x);
      const right = Math.max(a.x, b.x);
      const levels = [0, 0.236, 0.382, 0.5, 0.618, 0.786, 1];
      for (const r of levels) line(left, a.y + (b.y - a.y) * r, right, a.y + (b.y - a.y) * r);
      for (const r of levels) c.fillText(String(r), right + 3, a.y + (b.y - a.y) * r);
    } else if (kind === 'text') {
      c.fillText(label, a.x, a.y);
    } else {
      const end = kind === 'ray' && b.x !== a.x ? rayEnd(a, b, width) : b;
      line(a.x, a.y, end.x, end.y);
    }
    if (kind === 'measure') c.fillText(measureText(d), (a.x + b.x) / 2, (a.y + b.y) / 2 - 6);
    else if (kind !== 'text' && label) c.fillText(label, a.x, a.y - 7);
    if (!d.locked) {
      for (const p of [a, b]) { c.beginPath(); c.arc(p.x, p.y, 3, 0, Math.PI * 2); c.fill(); }
    }
  }
  drawAnnotations();
  const got = annotationCanvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const want = c.getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  let differing = 0;
  for (let i = 0; i < want.length; i += 4) {
    if (want[i + 3] > 0) painted++;
    let far = Math.abs(got[i + 3] - want[i + 3]) > 24;
    for (let k = 0; k < 3 && !far; k++) far = Math.abs(got[i + k] * got[i + 3] - want[i + k] * want[i + 3]) / 255 > 24;
    if (far) differing++;
  }
  return { painted: painted, differing: differing };
})())";

class WebChartDrawingPaint : public WebChartPage {
protected:
  static ChartDrawing drawing(std::string id, ChartDrawingKind kind, int startBar, double startPrice, int endBar,
                              double endPrice, std::string color, int width, int zIndex) {
    return ChartDrawing{.id = std::move(id),
                        .kind = kind,
                        .start = {(*aapl)[static_cast<std::size_t>(startBar)].date, startPrice},
                        .end = {(*aapl)[static_cast<std::size_t>(endBar)].date, endPrice},
                        .label = "",
                        .color = std::move(color),
                        .width = width,
                        .zIndex = zIndex};
  }
  static void show(std::vector<ChartDrawing> drawings) {
    InteractiveChartInputs inputs = aaplInputs();
    inputs.indicators = {};
    inputs.drawings = std::move(drawings);
    render(inputs);
    evaluate(view->page(), QStringLiteral("lumbrevaultScrollToPresent()"));
    settle();
  }
  // The price at a vertical position of the price pane.
  static double priceAt(double y) {
    return evaluate(view->page(), QStringLiteral("active.primary.coordinateToPrice(%1)").arg(y)).toDouble();
  }
  static double close(int bar) { return (*aapl)[static_cast<std::size_t>(bar)].close; }
};

TEST_F(WebChartDrawingPaint, PaintsWhatDrawingByDrawingPaints) {
  const std::string orange = "#f5b85b";
  const std::string blue = "#5bc0eb";
  show({});
  const double top = priceAt(20);
  const double bottom = priceAt(300);
  const double mid = (top + bottom) / 2;
  const double aboveThePane = priceAt(-1);
  const double belowThePane = priceAt(2000);
  using Kind = ChartDrawingKind;

  // Orange runs broken by blue ones: a shared orange path that skipped the blue drawing between
  // would put orange over blue where it was under, or the reverse.
  std::vector<ChartDrawing> runs = {
      drawing("A", Kind::trendline, 92, bottom, 124, top, orange, 3, 0),
      drawing("B", Kind::fibonacci, 98, top, 118, bottom, blue, 3, 0),
      drawing("C", Kind::ray, 94, top, 100, mid, orange, 3, 0),
      drawing("D", Kind::rectangle, 100, mid, 112, bottom, orange, 1, 1),
      drawing("E", Kind::measure, 96, bottom, 122, mid, orange, 2, 1),
      drawing("F", Kind::text, 104, mid, 104, mid, orange, 2, 1),
      drawing("G", Kind::trendline, 95, mid, 123, top, orange, 2, 1),
      drawing("H", Kind::trendline, 93, top, 121, bottom, blue, 1, 2),
      drawing("I", Kind::rectangle, 106, top, 116, mid, blue, 2, 2),
      drawing("J", Kind::fibonacci, 99, mid, 113, top, orange, 2, 3),
      drawing("K", Kind::rectangle, 96, top, 108, (mid + bottom) / 2, orange, 2, 1),
  };
  runs[4].label = "range";
  runs[5].label = "Breakout note";
  runs[6].locked = true;
  runs[7].label = "lower high";

  // The same colour at half opacity: crossings darken only when each line is painted on its own.
  std::vector<ChartDrawing> translucent = {
      drawing("P", Kind::trendline, 92, bottom, 124, top, "#5bc0eb80", 3, 0),
      drawing("Q", Kind::trendline, 92, top, 124, bottom, "#5bc0eb80", 3, 0),
      drawing("R", Kind::fibonacci, 98, top, 118, bottom, "#5bc0eb80", 3, 0),
      drawing("S", Kind::rectangle, 100, mid, 112, bottom, "#5bc0eb80", 2, 0),
  };

  // Anchors outside the pane: a long label from a bar left of the window, handles whose centres sit
  // just above the pane, a fibonacci whose labels run past the bottom, a label wholly below it.
  std::vector<ChartDrawing> edges = {
      drawing("L", Kind::text, 76, mid, 76, mid, orange, 2, 0),
      drawing("M", Kind::trendline, 74, top, 110, mid, blue, 2, 0),
      drawing("N", Kind::trendline, 105, aboveThePane, 120, mid, orange, 2, 0),
      drawing("V", Kind::trendline, 112, aboveThePane, 124, bottom, blue, 1, 0),
      drawing("O", Kind::fibonacci, 100, mid, 116, belowThePane, blue, 2, 0),
      drawing("U", Kind::trendline, 100, belowThePane, 110, belowThePane, orange, 2, 0),
  };
  edges[0].label = "A long thesis note from a bar left of the window reaching well into view";
  edges[1].label = "Support from the spring low, carried to the right";
  edges[5].label = "never seen";

  // Where shapes of one colour share a path, the antialiased pixels where they cross come out a
  // little lighter than painted one over the other: a few of those pass, a misplaced shape does not.
  const struct {
    const char *description;
    std::vector<ChartDrawing> drawings;
    int differingPixels;
  } scenes[] = {
      {"same-colour runs between other colours", runs, 24},
      {"translucent colour", translucent, 4},
      {"anchors outside the pane", edges, 4},
  };
  for (const auto &scene : scenes) {
    SCOPED_TRACE(scene.description);
    show(scene.drawings);
    const Json result = evaluateJson(view->page(), QString::fromLatin1(kCompareWithPlainPainter));
    ASSERT_TRUE(result.is_object());
    EXPECT_GT(result["painted"].get<int>(), 2000) << "the scene draws something";
    EXPECT_LE(result["differing"].get<int>(), scene.differingPixels) << "painted " << result["painted"];
  }
}

} // namespace
} // namespace lv
