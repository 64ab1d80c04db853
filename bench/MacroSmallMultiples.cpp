// The Macro screen's small multiples offscreen: four cards of 1,000 daily points sharing one hover date.
#include "SideBySide.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/macro/ChartGroupProxy.hpp"
#include "app/macro/SmallMultipleCard.hpp"
#include "app/macro/SmallMultipleModel.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "core/foundation/Dates.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kBenchPoints = 1000;

lv::MacroSeries benchSeries(int seed) {
  lv::MacroSeries series;
  series.seriesId = "BENCH" + std::to_string(seed);
  series.title = series.seriesId;
  for (int day = 0; day < kBenchPoints; ++day) {
    const double value = 100.0 + seed * 10 + 8.0 * std::sin((day + seed * 37) / 40.0) + day * 0.01;
    series.observations.push_back({lv::formatDayGMT(lv::dateFromUnixSeconds(1'577'836'800.0 + 86'400.0 * day)), value});
  }
  return series;
}

double wallMsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Four cards in two columns, as the Macro screen lays them out at 1180 wide.
struct CardGroup {
  lv::ChartGroupProxy proxy;
  QWidget window;
  std::array<lv::SmallMultipleCard *, 4> cards{};

  CardGroup() {
    window.resize(1132, 400);
    auto *grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    const std::array<QColor, 4> tints = {lv::AppPalette::ember, lv::AppPalette::success, lv::AppPalette::danger,
                                         lv::AppPalette::ocean};
    for (int index = 0; index < 4; ++index) {
      cards[index] = new lv::SmallMultipleCard(QStringLiteral("Series %1").arg(index), QStringLiteral("%"),
                                               benchSeries(index), tints[index], proxy, &window);
      grid->addWidget(cards[index], index / 2, index % 2);
    }
    window.show();
    QApplication::processEvents();
    if (cards[0]->chartObs().size() != 334)
      throw std::runtime_error("the cards did not thin 1,000 points to 334");
  }

  void move(double x) {
    QWidget *chart = cards[0]->chart();
    const QPointF at(x, chart->height() / 2.0);
    QMouseEvent event(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &event);
  }
};

// The plain peer: the same search over each card's dates and the same line, area and crosshair drawn by
// hand into an image of the chart's size.
struct PlainCards {
  std::array<std::vector<lv::MacroObs>, 4> parsed;
  std::array<std::vector<lv::MacroObs>, 4> thinned;
  std::array<QImage, 4> images;
  std::array<QColor, 4> tints = {lv::AppPalette::ember, lv::AppPalette::success, lv::AppPalette::danger,
                                 lv::AppPalette::ocean};

  explicit PlainCards(const CardGroup &group) {
    for (int index = 0; index < 4; ++index) {
      parsed[index] = group.cards[index]->parsedObs();
      thinned[index] = group.cards[index]->chartObs();
      images[index] = QImage(group.cards[index]->chart()->size() * group.window.devicePixelRatio(),
                             QImage::Format_ARGB32_Premultiplied);
    }
  }

  static std::size_t nearest(const std::vector<lv::MacroObs> &points, lv::Date hover) {
    const auto at = std::lower_bound(points.begin(), points.end(), hover,
                                     [](const lv::MacroObs &obs, lv::Date date) { return obs.date < date; });
    std::size_t index = static_cast<std::size_t>(std::min(at, points.end() - 1) - points.begin());
    if (index > 0 && hover - points[index - 1].date <= points[index].date - hover)
      --index;
    return index;
  }

  double paint(int index, std::optional<lv::Date> hover) {
    QImage &image = images[index];
    image.fill(Qt::transparent);
    const std::vector<lv::MacroObs> &points = thinned[index];
    const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                 [](const lv::MacroObs &a, const lv::MacroObs &b) { return a.value < b.value; });
    const QRectF frame(32, 4, image.width() - 36, image.height() - 8);
    const double t0 = lv::unixSeconds(points.front().date);
    const double span = lv::unixSeconds(points.back().date) - t0;
    const auto position = [&](const lv::MacroObs &obs) {
      return QPointF(frame.left() + (lv::unixSeconds(obs.date) - t0) / span * frame.width(),
                     frame.bottom() - (obs.value - low->value) / (high->value - low->value) * frame.height());
    };
    QPolygonF line;
    line.reserve(static_cast<int>(points.size()));
    for (const lv::MacroObs &obs : points)
      line << position(obs);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath area;
    area.addPolygon(line);
    area.lineTo(line.back().x(), frame.bottom());
    area.lineTo(line.front().x(), frame.bottom());
    QLinearGradient fade(0, frame.top(), 0, frame.bottom());
    fade.setColorAt(0, lv::withOpacity(tints[index], 0.22));
    fade.setColorAt(1, lv::withOpacity(tints[index], 0));
    painter.fillPath(area, fade);
    painter.setPen(QPen(tints[index], 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(line);
    double found = 0;
    if (hover) {
      const lv::MacroObs &obs = parsed[index][nearest(parsed[index], *hover)];
      const QPointF at = position(obs);
      painter.setPen(QPen(lv::AppPalette::ice, 1, Qt::DashLine));
      painter.drawLine(QPointF(at.x(), frame.top()), QPointF(at.x(), frame.bottom()));
      painter.setPen(Qt::NoPen);
      painter.setBrush(tints[index]);
      painter.drawEllipse(at, 3.5, 3.5);
      found = obs.value;
    }
    return found;
  }
};

// One hover move over card 0: the shared date changes, every card finds its nearest point and repaints.
void BM_MacroHoverMove(benchmark::State &state) {
  CardGroup group;
  PlainCards plain(group);
  const double width = group.cards[0]->chart()->width();
  const std::array<double, 2> xs = {32 + (width - 36) * 0.3, 32 + (width - 36) * 0.7};
  double libraryCpu = 0, plainCpu = 0, plainWall = 0, worstWall = 0;
  int turn = 0;
  for (auto _ : state) {
    const double x = xs[static_cast<std::size_t>(turn++ % 2)];
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = lv::bench::threadCpuMilliseconds();
    group.move(x);
    // The cards ask for their repaints; one pass of the event loop paints them together.
    QApplication::processEvents();
    const double cpuMiddle = lv::bench::threadCpuMilliseconds();
    const double wall = wallMsSince(wallStart);
    state.SetIterationTime(wall / 1000);
    worstWall = std::max(worstWall, wall);
    libraryCpu += cpuMiddle - cpuStart;
    if (!group.cards[3]->hoverPoint())
      state.SkipWithError("the hover did not reach every card");

    const auto peerStart = std::chrono::steady_clock::now();
    const double peerCpu = lv::bench::threadCpuMilliseconds();
    const lv::Date hover = *group.proxy.hoverDate();
    double sum = 0;
    for (int index = 0; index < 4; ++index)
      sum += plain.paint(index, hover);
    benchmark::DoNotOptimize(sum);
    plainCpu += lv::bench::threadCpuMilliseconds() - peerCpu;
    plainWall += wallMsSince(peerStart);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["library_cpu_ms"] = libraryCpu / n;
  state.counters["plain_cpu_ms"] = plainCpu / n;
  state.counters["plain_wall_ms"] = plainWall / n;
  state.counters["worst_wall_ms"] = worstWall;
  state.counters["ratio_cpu"] = libraryCpu / plainCpu;
}
BENCHMARK(BM_MacroHoverMove)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A full paint of the four cards (faces and charts, with a hover mark) next to the hand-drawn charts.
// Warm: the charts' line layers are kept. Cold: the window's width changes by two points first, so
// the layout runs and every line layer is drawn again.
void BM_MacroFullPaint(benchmark::State &state) {
  const bool cold = state.range(0) != 0;
  CardGroup group;
  PlainCards plain(group);
  group.move(32 + (group.cards[0]->chart()->width() - 36) * 0.5);
  QApplication::processEvents();
  double libraryCpu = 0, plainCpu = 0, plainWall = 0, worstWall = 0;
  for (auto _ : state) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = lv::bench::threadCpuMilliseconds();
    if (cold) {
      group.window.resize(group.window.width() == 1132 ? 1130 : 1132, 400);
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    group.window.repaint();
    const double cpuMiddle = lv::bench::threadCpuMilliseconds();
    const double wall = wallMsSince(wallStart);
    state.SetIterationTime(wall / 1000);
    worstWall = std::max(worstWall, wall);
    libraryCpu += cpuMiddle - cpuStart;

    const auto peerStart = std::chrono::steady_clock::now();
    const double peerCpu = lv::bench::threadCpuMilliseconds();
    double sum = 0;
    for (int index = 0; index < 4; ++index)
      sum += plain.paint(index, group.proxy.hoverDate());
    benchmark::DoNotOptimize(sum);
    plainCpu += lv::bench::threadCpuMilliseconds() - peerCpu;
    plainWall += wallMsSince(peerStart);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["library_cpu_ms"] = libraryCpu / n;
  state.counters["plain_cpu_ms"] = plainCpu / n;
  state.counters["plain_wall_ms"] = plainWall / n;
  state.counters["worst_wall_ms"] = worstWall;
  state.counters["ratio_cpu"] = libraryCpu / plainCpu;
}
BENCHMARK(BM_MacroFullPaint)->ArgName("cold")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
