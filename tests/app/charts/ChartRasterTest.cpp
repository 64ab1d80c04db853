// The chart's own wide lines, bands and rectangles against what Qt paints for the same marks.
#include "app/charts/ChartAxis.hpp"
#include "app/charts/ChartMarkPainter.hpp"
#include "app/charts/ChartProxy.hpp"
#include "app/charts/ChartRaster.hpp"
#include "app/charts/DataColor.hpp"
#include "app/kit/AppTokens.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace lv {
namespace {

const QColor kBackground(10, 14, 20);
const QColor kInk(236, 124, 72);
const QSize kCanvas(600, 240);
const QRect kClip(20, 10, 560, 220);

// An opaque canvas at `ratio`, clipped as a plot frame clips its marks.
QImage paintedAt(double ratio, const std::function<void(QPainter &)> &paint) {
  QImage image((QSizeF(kCanvas) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(kBackground);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setClipRect(kClip);
  paint(painter);
  return image;
}

// A seeded walk across the clip: a dense, jagged series like an equity curve.
QPolygonF walk(int count, double step, unsigned seed) {
  QPolygonF points;
  double y = 120;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    y = std::clamp(y + (static_cast<double>((seed >> 16) % 2001) - 1000) / 1000.0 * step, 20.0, 220.0);
    points << QPointF(24 + 552.0 * i / (count - 1), y);
  }
  return points;
}

QPolygonF wave() {
  QPolygonF points;
  for (int i = 0; i < 400; ++i)
    points << QPointF(24 + 552.0 * i / 399, 120 + 80 * std::sin(i / 30.0));
  return points;
}

int channelDifference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// How far apart two paintings of the same line are. Ink is the summed difference from the
// background (the line's weight); a stray pixel differs from every pixel within one device pixel
// of the same place in the other image, counted both ways, so antialiasing that moves an edge by
// less than a pixel is not stray.
struct Likeness {
  double inkRatio = 0;
  int inked = 0;
  int strayOver48 = 0;
  int strayOver96 = 0;
};

Likeness likeness(const QImage &painted, const QImage &reference) {
  Likeness result;
  double paintedInk = 0;
  double referenceInk = 0;
  const QRgb back = kBackground.rgb();
  const int width = painted.width();
  const int height = painted.height();
  const auto pixelOf = [](const QImage &image, int x, int y) {
    return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
  };
  const auto strayBy = [&](const QImage &from, const QImage &to, int x, int y) {
    int best = 255;
    for (int dy = std::max(0, y - 1); dy <= std::min(height - 1, y + 1); ++dy)
      for (int dx = std::max(0, x - 1); dx <= std::min(width - 1, x + 1); ++dx)
        best = std::min(best, channelDifference(pixelOf(from, x, y), pixelOf(to, dx, dy)));
    return best;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const QRgb own = pixelOf(painted, x, y);
      const QRgb other = pixelOf(reference, x, y);
      paintedInk += channelDifference(own, back);
      referenceInk += channelDifference(other, back);
      if (channelDifference(other, back) > 8)
        ++result.inked;
      if (own == other)
        continue;
      for (const int stray : {strayBy(painted, reference, x, y), strayBy(reference, painted, x, y)}) {
        result.strayOver48 += stray > 48;
        result.strayOver96 += stray > 96;
      }
    }
  result.inkRatio = paintedInk / referenceInk;
  return result;
}

QPen penOf(double width, std::span<const qreal> dash, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
  QPen pen(kInk, width, Qt::SolidLine, cap, join);
  if (!dash.empty()) {
    QVector<qreal> pattern;
    for (const qreal length : dash)
      pattern << length / width;
    pen.setDashPattern(pattern);
  }
  return pen;
}

struct LineCase {
  const char *description;
  QPolygonF points;
  double width;
  std::vector<qreal> dash;
};

std::vector<LineCase> lineCases() {
  return {
      {"a dense jagged walk", walk(700, 8, 7), 2.2, {}},
      {"a smooth wave", wave(), 2.0, {}},
      {"two sharp spikes", QPolygonF{{100, 200}, {102, 30}, {104, 200}, {300, 100}, {302, 120}}, 2.2, {}},
      {"a gentle dashed walk", walk(900, 3, 9), 1.8, {6, 4}},
      {"a jagged dashed walk", walk(900, 10, 11), 1.5, {3, 3}},
  };
}

QImage strokedOwn(const LineCase &line, double ratio) {
  return paintedAt(ratio, [&](QPainter &painter) {
    ASSERT_TRUE(ChartRaster::strokeLine(painter, std::span(line.points.constData(), line.points.size()), kInk,
                                        line.width, line.dash));
  });
}

// What the mark's pen names: Qt's stroke with round joins, round ends on a solid line, flat dashes.
QImage strokedByQt(const LineCase &line, double ratio) {
  return paintedAt(ratio, [&](QPainter &painter) {
    painter.setPen(penOf(line.width, line.dash, line.dash.empty() ? Qt::RoundCap : Qt::FlatCap, Qt::RoundJoin));
    painter.drawPolyline(line.points);
  });
}

// The painter before the chart's own stroker: solid lines in pieces of 32 segments with round
// ends and bevel joins, dashes as one polyline with flat caps and miter joins.
QImage strokedByPieces(const LineCase &line, double ratio) {
  return paintedAt(ratio, [&](QPainter &painter) {
    if (!line.dash.empty()) {
      painter.setPen(penOf(line.width, line.dash, Qt::FlatCap, Qt::MiterJoin));
      painter.drawPolyline(line.points);
      return;
    }
    painter.setPen(penOf(line.width, {}, Qt::RoundCap, Qt::BevelJoin));
    for (qsizetype from = 0; from + 1 < line.points.size(); from += 32)
      painter.drawPolyline(line.points.constData() + from,
                           static_cast<int>(std::min<qsizetype>(33, line.points.size() - from)));
  });
}

// Qt's round-joined stroke painted four times finer and averaged down to `ratio`: close to the
// exact coverage, since the overlaps where Qt's outline crosses itself at a sharp turn shrink.
QImage strokedFinely(const LineCase &line, double ratio) {
  const QImage fine = strokedByQt(line, ratio * 4);
  QImage image((QSizeF(kCanvas) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y) {
    auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      int red = 0;
      int green = 0;
      int blue = 0;
      for (int dy = 0; dy < 4; ++dy) {
        const auto *samples = reinterpret_cast<const QRgb *>(fine.constScanLine(y * 4 + dy)) + x * 4;
        for (int dx = 0; dx < 4; ++dx) {
          red += qRed(samples[dx]);
          green += qGreen(samples[dx]);
          blue += qBlue(samples[dx]);
        }
      }
      row[x] = qRgb((red + 8) / 16, (green + 8) / 16, (blue + 8) / 16);
    }
  }
  return image;
}

TEST(ChartRaster, StrokesAsCloseToTheRoundJoinedPenAsQtDoes) {
  // Both strokes are measured against Qt's stroke of the pen the mark names, resolved four times
  // finer. The chart's own may miss its weight by at most 1.5 % more than Qt's does, and have at
  // most a quarter more pixels off by over 48 (or 96) levels beyond a one-pixel shift than Qt's,
  // plus 1 % (0.2 %) of the line's pixels: inner corners of sharp turns, where Qt's outline overlaps
  // itself and overstates, and dash ends that drift by a pixel over hundreds of dashes.
  for (const LineCase &line : lineCases())
    for (const double ratio : {1.0, 2.0}) {
      SCOPED_TRACE(::testing::Message() << line.description << " at pixel ratio " << ratio);
      const QImage reference = strokedFinely(line, ratio);
      const Likeness own = likeness(strokedOwn(line, ratio), reference);
      const Likeness qt = likeness(strokedByQt(line, ratio), reference);
      EXPECT_LE(std::abs(own.inkRatio - 1), std::abs(qt.inkRatio - 1) + 0.015)
          << "own " << own.inkRatio << ", Qt " << qt.inkRatio;
      EXPECT_LE(own.strayOver48, qt.strayOver48 * 5 / 4 + own.inked / 100)
          << "Qt " << qt.strayOver48 << " of " << own.inked << " inked pixels";
      EXPECT_LE(own.strayOver96, qt.strayOver96 * 5 / 4 + own.inked / 500)
          << "Qt " << qt.strayOver96 << " of " << own.inked << " inked pixels";
    }
}

TEST(ChartRaster, DiffersFromThePieceStrokerNoMoreThanQtsRoundJoinsDo) {
  // The piece stroker's bevel and miter joins already differ from the round joins its pens name;
  // the chart's own stroke may differ from it by that much again, and by a few pixels more.
  for (const LineCase &line : lineCases()) {
    SCOPED_TRACE(line.description);
    const QImage pieces = strokedByPieces(line, 2);
    const Likeness own = likeness(strokedOwn(line, 2), pieces);
    const Likeness qt = likeness(strokedByQt(line, 2), pieces);
    EXPECT_NEAR(own.inkRatio, qt.inkRatio, 0.025);
    EXPECT_LE(own.strayOver48, qt.strayOver48 * 5 / 4 + own.inked / 100);
    EXPECT_LE(own.strayOver96, qt.strayOver96 * 5 / 4 + own.inked / 500);
  }
}

TEST(ChartRaster, KeepsAStraightLineEvenAcrossItsStrips) {
  // A horizontal line over more than 1,000 device columns (several strips) covers every column
  // alike: a seam, a doubled or a lost column between strips shows in one column's sum.
  const QPolygonF points{{24, 100.3}, {300, 100.3}, {576, 100.3}};
  const QImage image = paintedAt(2, [&](QPainter &painter) {
    ASSERT_TRUE(ChartRaster::strokeLine(painter, std::span(points.constData(), points.size()), Qt::white, 2.2, {}));
  });
  const auto columnInk = [&](int x) {
    int sum = 0;
    for (int y = 180; y < 220; ++y)
      sum += qRed(image.pixel(x, y)) - kBackground.red();
    return sum;
  };
  const int expected = columnInk(600);
  EXPECT_NEAR(expected, (255 - kBackground.red()) * 4.4, 12) << "the line is 4.4 device pixels wide";
  for (int x = 60; x < 1140; ++x)
    ASSERT_NEAR(columnInk(x), expected, 3) << "column " << x;
}

TEST(ChartRaster, FillsABandAsQtFillsItsPolygon) {
  const QPolygonF upper = walk(700, 6, 3);
  QPolygonF lower = walk(700, 6, 5);
  const QColor color(220, 60, 60, 64);
  for (const double ratio : {1.0, 2.0, 1.5}) {
    SCOPED_TRACE(::testing::Message() << "pixel ratio " << ratio);
    const QImage own = paintedAt(ratio, [&](QPainter &painter) {
      ASSERT_TRUE(ChartRaster::fillBand(painter, std::span(upper.constData(), upper.size()),
                                        std::span(lower.constData(), lower.size()), color));
    });
    const QImage qt = paintedAt(ratio, [&](QPainter &painter) {
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      QPolygonF band = upper;
      for (auto it = lower.rbegin(); it != lower.rend(); ++it)
        band << *it;
      painter.drawPolygon(band);
    });
    int inked = 0;
    int differing = 0;
    for (int y = 0; y < qt.height(); ++y)
      for (int x = 0; x < qt.width(); ++x) {
        inked += qt.pixel(x, y) != kBackground.rgb();
        differing += own.pixel(x, y) != qt.pixel(x, y);
      }
    // Where the two walks cross, an edge pixel's centre can sit on the other side of a chain.
    EXPECT_GT(inked, 40'000);
    EXPECT_LE(differing, inked / 2'000) << "of " << inked << " filled pixels";
  }
}

TEST(ChartRaster, StampsAsQtDrawsEachImage) {
  // Overlapping antialiased dots at fractional places, some translucent, as trade markers go: the
  // same pixels as one Qt blit per stamp, within two levels of rounding.
  for (const double ratio : {1.0, 2.0}) {
    for (const bool clipped : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "pixel ratio " << ratio << (clipped ? ", clipped" : ", unclipped"));
      std::vector<QImage> images;
      for (const QColor &color : {QColor(80, 200, 120), QColor(230, 80, 70, 200)}) {
        QImage dot(QSize(11, 11) * ratio, QImage::Format_ARGB32_Premultiplied);
        dot.setDevicePixelRatio(ratio);
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(5.5, 5.5), 4.4, 4.4);
        painter.end();
        images.push_back(dot);
      }
      std::vector<ChartRaster::Stamp> stamps;
      unsigned seed = 9;
      for (int i = 0; i < 600; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Some reach past the clip's edges.
        stamps.push_back({&images[i % 2], QPointF(10 + i * 0.97 + 0.13 * (i % 7), 4 + ((seed >> 16) % 2300) / 10.0)});
      }
      const auto painted = [&](bool own) {
        return paintedAt(ratio, [&](QPainter &painter) {
          if (!clipped)
            painter.setClipping(false);
          if (own) {
            ASSERT_TRUE(ChartRaster::drawStamps(painter, stamps));
            return;
          }
          for (const auto &stamp : stamps)
            painter.drawImage(stamp.at, *stamp.image);
        });
      };
      const QImage own = painted(true);
      const QImage qt = painted(false);
      int inked = 0;
      int rounded = 0;
      int apart = 0;
      for (int y = 0; y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x) {
          inked += qt.pixel(x, y) != kBackground.rgb();
          const int difference = channelDifference(own.pixel(x, y), qt.pixel(x, y));
          rounded += difference > 0 && difference <= 2;
          apart += difference > 2;
        }
      // Where translucent stamps overlap they meet each other before the canvas, which rounds once
      // more: a level or two on a few pixels in a hundred.
      EXPECT_GT(inked, 20'000);
      EXPECT_LE(rounded, inked / 5);
      EXPECT_EQ(apart, 0) << "of " << inked << " stamped pixels";
    }
  }
  QImage unpremultiplied(8, 8, QImage::Format_ARGB32);
  unpremultiplied.fill(Qt::red);
  QImage sharp(16, 16, QImage::Format_ARGB32_Premultiplied);
  sharp.fill(Qt::red);
  const QImage untouched = paintedAt(2, [](QPainter &) {});
  const QImage image = paintedAt(2, [&](QPainter &painter) {
    const ChartRaster::Stamp wrongFormat[] = {{&unpremultiplied, QPointF(50, 50)}};
    EXPECT_FALSE(ChartRaster::drawStamps(painter, wrongFormat)) << "not premultiplied";
    const ChartRaster::Stamp wrongRatio[] = {{&sharp, QPointF(50, 50)}};
    EXPECT_FALSE(ChartRaster::drawStamps(painter, wrongRatio)) << "an image of ratio 1 on a painter of 2";
  });
  EXPECT_EQ(image, untouched);
}

TEST(ChartRaster, LeavesToQtWhatItCannotLayOut) {
  const QPolygonF line = walk(50, 5, 3);
  const QPolygonF lower = walk(50, 5, 4);
  const QImage untouched = paintedAt(1, [](QPainter &) {});
  struct Case {
    const char *description;
    std::function<void(QPainter &)> setUp;
    bool linesAndBands;
  };
  const Case cases[] = {
      {"a rotated painter", [](QPainter &painter) { painter.rotate(10); }, false},
      {"a sheared painter", [](QPainter &painter) { painter.shear(0.2, 0); }, false},
      {"unequal scales", [](QPainter &painter) { painter.scale(2, 1); }, false},
      {"no clip", [](QPainter &painter) { painter.setClipping(false); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    bool stroked = true;
    bool banded = true;
    const QImage image = paintedAt(1, [&](QPainter &painter) {
      c.setUp(painter);
      stroked = ChartRaster::strokeLine(painter, std::span(line.constData(), line.size()), kInk, 2, {});
      banded = ChartRaster::fillBand(painter, std::span(line.constData(), line.size()),
                                     std::span(lower.constData(), lower.size()), kInk);
    });
    EXPECT_EQ(stroked, c.linesAndBands);
    EXPECT_EQ(banded, c.linesAndBands);
    EXPECT_EQ(image, untouched) << "nothing is painted when refused";
  }
  const QPolygonF backwards{{200, 50}, {100, 60}, {150, 70}};
  const QPolygonF single{{100, 100}};
  const QImage image = paintedAt(1, [&](QPainter &painter) {
    EXPECT_FALSE(ChartRaster::fillBand(painter, std::span(backwards.constData(), backwards.size()),
                                       std::span(backwards.constData(), backwards.size()), kInk))
        << "x must increase";
    EXPECT_FALSE(ChartRaster::fillBand(painter, std::span(line.constData(), line.size()),
                                       std::span(lower.constData(), 10), kInk))
        << "chains of unequal length";
    EXPECT_FALSE(ChartRaster::strokeLine(painter, std::span(single.constData(), single.size()), kInk, 2, {}))
        << "one point is no line";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QPolygonF gap{{100, 50}, {120, nan}, {140, 70}};
    EXPECT_FALSE(ChartRaster::strokeLine(painter, std::span(gap.constData(), gap.size()), kInk, 2, {}))
        << "a value that is not a number";
    EXPECT_FALSE(ChartRaster::fillBand(painter, std::span(gap.constData(), gap.size()),
                                       std::span(backwards.constData(), backwards.size()), kInk));
  });
  EXPECT_EQ(image, untouched);
}

TEST(ChartRaster, APolylineOfOnePointPaintsNothingWithQtEither) {
  // Trade markers are series of one point, and the painter no longer strokes them: Qt drew
  // nothing for them either, whatever the pen.
  const QPolygonF single{{100.3, 100.6}};
  const QImage untouched = paintedAt(2, [](QPainter &) {});
  for (const auto cap : {Qt::FlatCap, Qt::SquareCap, Qt::RoundCap})
    for (const double width : {1.0, 2.2}) {
      SCOPED_TRACE(::testing::Message() << "cap " << cap << ", width " << width);
      const QImage image = paintedAt(2, [&](QPainter &painter) {
        painter.setPen(QPen(kInk, width, Qt::SolidLine, cap, Qt::RoundJoin));
        painter.drawPolyline(single);
      });
      EXPECT_EQ(image, untouched);
    }
}

} // namespace
} // namespace lv
