// Lays out wide chart lines, bands and rectangles in device pixels and blends them through the painter.
#include "app/charts/ChartRaster.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace lv {

namespace {

// Columns laid out and blended at a time: narrow enough that a strip's rows span little more
// than the line, wide enough that the blends stay few.
constexpr int kStripWidth = 128;
// The largest side of unclipped rectangles laid out here, in device pixels.
constexpr double kUnclippedSide = 16'384;
// Beyond this distance from an edge a pixel's box no longer meets it.
constexpr float kEdgeReach = 0.7072f;

// One straight stretch of the stroke in device pixels; an end that is not flat is round.
struct Piece {
  double ax, ay, bx, by;
  double ux, uy, length;
  bool flatStart, flatEnd;
};

Piece makePiece(QPointF a, QPointF b, bool flatStart, bool flatEnd) {
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double length = std::sqrt(dx * dx + dy * dy);
  Piece piece{a.x(), a.y(), b.x(), b.y(), 1, 0, length, flatStart, flatEnd};
  if (length > 0) {
    piece.ux = dx / length;
    piece.uy = dy / length;
  }
  return piece;
}

// The share of a unit pixel on the inner side of a straight edge, by the edge's distance from the
// pixel's centre (negative outside): the box filter of a half-plane, exact for a straight edge.
// `major` >= `minor` are the absolute components of the edge's normal.
struct EdgeRamp {
  float half;
  float flat;
  float inverseMajor;
  float inverseTwiceProduct;

  EdgeRamp(float major, float minor)
      : half((major + minor) / 2), flat((major - minor) / 2), inverseMajor(1 / major),
        inverseTwiceProduct(minor > 0 ? 1 / (2 * major * minor) : 0) {}

  float operator()(float inside) const {
    if (inside >= half)
      return 1;
    if (inside <= -half)
      return 0;
    if (inside > flat) {
      const float rest = half - inside;
      return 1 - rest * rest * inverseTwiceProduct;
    }
    if (inside < -flat) {
      const float rest = half + inside;
      return rest * rest * inverseTwiceProduct;
    }
    return 0.5f + inside * inverseMajor;
  }
};

// A round end or join of `radius`: coverage by the distance from its centre, `(ex, ey)` away.
struct DiscRamp {
  float radius;
  float outerSquared;
  float innerSquared;

  explicit DiscRamp(float r)
      : radius(r), outerSquared((r + kEdgeReach) * (r + kEdgeReach)),
        innerSquared(r > kEdgeReach ? (r - kEdgeReach) * (r - kEdgeReach) : -1) {}

  float operator()(float ex, float ey) const {
    const float squared = ex * ex + ey * ey;
    if (squared >= outerSquared)
      return 0;
    if (squared <= innerSquared || squared < 1e-12f)
      return 1;
    const float distance = std::sqrt(squared);
    const float x = std::abs(ex) / distance;
    const float y = std::abs(ey) / distance;
    return EdgeRamp(std::max(x, y), std::min(x, y))(radius - distance);
  }
};

// A round-ended piece's pixel loop: the rows and columns it meets in a strip and its geometry.
struct RoundPiece {
  int cx0, cx1, cy0, cy1;
  int x0, y0, stride;
  float ay, ux, uy, length, radius, startX, outerSquared;
};

bool hasAvx2() {
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
}

// Round at both ends: coverage goes by the distance to the nearest point of the piece, whose
// direction is the edge's normal there, four pixels at a time. The ramp is the box filter of that
// edge written as clamped squares, so no pixel branches; approximate reciprocals (12 bits) move a
// coverage by well under a level of 255. Rows are padded for the last group.
void coverRound(const RoundPiece &piece, float *coverage) {
  const __m128 steps = _mm_setr_ps(0, 1, 2, 3);
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 vx = _mm_set1_ps(piece.ux);
  const __m128 vy = _mm_set1_ps(piece.uy);
  const __m128 span = _mm_set1_ps(piece.length);
  const __m128 radius = _mm_set1_ps(piece.radius);
  const __m128 tiny = _mm_set1_ps(1e-12f);
  const __m128 thin = _mm_set1_ps(1e-3f);
  const __m128 outerSquared = _mm_set1_ps(piece.outerSquared);
  for (int y = piece.cy0; y < piece.cy1; ++y) {
    float *row = coverage + static_cast<std::size_t>(y - piece.y0) * static_cast<std::size_t>(piece.stride) +
                 (piece.cx0 - piece.x0);
    const __m128 dy = _mm_set1_ps(static_cast<float>(y) + 0.5f - piece.ay);
    const __m128 dyAlong = _mm_mul_ps(dy, vy);
    for (int i = 0; i < piece.cx1 - piece.cx0; i += 4) {
      const __m128 dx = _mm_add_ps(_mm_set1_ps(piece.startX + static_cast<float>(i)), steps);
      const __m128 along = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(dx, vx), dyAlong), zero), span);
      const __m128 ex = _mm_sub_ps(dx, _mm_mul_ps(along, vx));
      const __m128 ey = _mm_sub_ps(dy, _mm_mul_ps(along, vy));
      const __m128 squared = _mm_max_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)), tiny);
      if (_mm_movemask_ps(_mm_cmplt_ps(squared, outerSquared)) == 0)
        continue;
      const __m128 inverse = _mm_rsqrt_ps(squared);
      const __m128 distance = _mm_mul_ps(squared, inverse);
      const __m128 p = _mm_mul_ps(_mm_and_ps(ex, signless), inverse);
      const __m128 q = _mm_mul_ps(_mm_and_ps(ey, signless), inverse);
      const __m128 major = _mm_max_ps(p, q);
      const __m128 minor = _mm_max_ps(_mm_min_ps(p, q), thin);
      const __m128 inside = _mm_sub_ps(radius, distance);
      const __m128 outer = _mm_mul_ps(_mm_add_ps(major, minor), half);
      const __m128 flat = _mm_mul_ps(_mm_sub_ps(major, minor), half);
      const __m128 r1 = _mm_max_ps(_mm_add_ps(inside, outer), zero);
      const __m128 r2 = _mm_max_ps(_mm_add_ps(inside, flat), zero);
      const __m128 r3 = _mm_max_ps(_mm_sub_ps(inside, flat), zero);
      const __m128 r4 = _mm_max_ps(_mm_sub_ps(inside, outer), zero);
      const __m128 area = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(r1, r1), _mm_mul_ps(r2, r2)),
                                     _mm_sub_ps(_mm_mul_ps(r4, r4), _mm_mul_ps(r3, r3)));
      const __m128 covered = _mm_min_ps(_mm_mul_ps(area, _mm_rcp_ps(_mm_mul_ps(_mm_add_ps(major, major), minor))), one);
      _mm_storeu_ps(row + i, _mm_max_ps(_mm_loadu_ps(row + i), covered));
    }
  }
}

// The same eight pixels at a time, where the processor has AVX2: a piece's row is seldom wider.
__attribute__((target("avx2,fma"))) void coverRoundWide(const RoundPiece &piece, float *coverage) {
  const __m256 steps = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 signless = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 vx = _mm256_set1_ps(piece.ux);
  const __m256 vy = _mm256_set1_ps(piece.uy);
  const __m256 span = _mm256_set1_ps(piece.length);
  const __m256 radius = _mm256_set1_ps(piece.radius);
  const __m256 tiny = _mm256_set1_ps(1e-12f);
  const __m256 thin = _mm256_set1_ps(1e-3f);
  const __m256 outerSquared = _mm256_set1_ps(piece.outerSquared);
  for (int y = piece.cy0; y < piece.cy1; ++y) {
    float *row = coverage + static_cast<std::size_t>(y - piece.y0) * static_cast<std::size_t>(piece.stride) +
                 (piece.cx0 - piece.x0);
    const __m256 dy = _mm256_set1_ps(static_cast<float>(y) + 0.5f - piece.ay);
    const __m256 dyAlong = _mm256_mul_ps(dy, vy);
    for (int i = 0; i < piece.cx1 - piece.cx0; i += 8) {
      const __m256 dx = _mm256_add_ps(_mm256_set1_ps(piece.startX + static_cast<float>(i)), steps);
      const __m256 along = _mm256_min_ps(_mm256_max_ps(_mm256_fmadd_ps(dx, vx, dyAlong), zero), span);
      const __m256 ex = _mm256_fnmadd_ps(along, vx, dx);
      const __m256 ey = _mm256_fnmadd_ps(along, vy, dy);
      const __m256 squared = _mm256_max_ps(_mm256_fmadd_ps(ex, ex, _mm256_mul_ps(ey, ey)), tiny);
      if (_mm256_movemask_ps(_mm256_cmp_ps(squared, outerSquared, _CMP_LT_OQ)) == 0)
        continue;
      const __m256 inverse = _mm256_rsqrt_ps(squared);
      const __m256 distance = _mm256_mul_ps(squared, inverse);
      const __m256 p = _mm256_mul_ps(_mm256_and_ps(ex, signless), inverse);
      const __m256 q = _mm256_mul_ps(_mm256_and_ps(ey, signless), inverse);
      const __m256 major = _mm256_max_ps(p, q);
      const __m256 minor = _mm256_max_ps(_mm256_min_ps(p, q), thin);
      const __m256 inside = _mm256_sub_ps(radius, distance);
      const __m256 outer = _mm256_mul_ps(_mm256_add_ps(major, minor), half);
      const __m256 flat = _mm256_mul_ps(_mm256_sub_ps(major, minor), half);
      const __m256 r1 = _mm256_max_ps(_mm256_add_ps(inside, outer), zero);
      const __m256 r2 = _mm256_max_ps(_mm256_add_ps(inside, flat), zero);
      const __m256 r3 = _mm256_max_ps(_mm256_sub_ps(inside, flat), zero);
      const __m256 r4 = _mm256_max_ps(_mm256_sub_ps(inside, outer), zero);
      const __m256 area = _mm256_add_ps(_mm256_fmsub_ps(r1, r1, _mm256_mul_ps(r2, r2)),
                                        _mm256_fmsub_ps(r4, r4, _mm256_mul_ps(r3, r3)));
      const __m256 covered =
          _mm256_min_ps(_mm256_mul_ps(area, _mm256_rcp_ps(_mm256_mul_ps(_mm256_add_ps(major, major), minor))), one);
      _mm256_storeu_ps(row + i, _mm256_max_ps(_mm256_loadu_ps(row + i), covered));
    }
  }
}

// Raises each pixel of the strip (`columns` wide from device column `x0`, rows `y0` to `y1`) to
// the piece's coverage where that is larger: joins are the union of round-ended pieces.
void coverPiece(const Piece &piece, float radius, int x0, int x1, int y0, int y1, int stride, float *coverage) {
  const float reach = radius + kEdgeReach;
  const int cx0 = std::max(x0, static_cast<int>(std::floor(std::min(piece.ax, piece.bx) - reach)));
  const int cx1 = std::min(x1, static_cast<int>(std::ceil(std::max(piece.ax, piece.bx) + reach)));
  const int cy0 = std::max(y0, static_cast<int>(std::floor(std::min(piece.ay, piece.by) - reach)));
  const int cy1 = std::min(y1, static_cast<int>(std::ceil(std::max(piece.ay, piece.by) + reach)));
  const float ux = static_cast<float>(piece.ux);
  const float uy = static_cast<float>(piece.uy);
  const float length = static_cast<float>(piece.length);
  // Pixel centres relative to the piece's start, kept small so floats hold them exactly enough.
  const float bx = static_cast<float>(piece.bx - piece.ax);
  const float by = static_cast<float>(piece.by - piece.ay);
  const float startX = static_cast<float>(cx0 + 0.5 - piece.ax);
  const EdgeRamp side(std::max(std::abs(ux), std::abs(uy)), std::min(std::abs(ux), std::abs(uy)));
  const DiscRamp disc(radius);
  if (!piece.flatStart && !piece.flatEnd) {
    const RoundPiece round{cx0, cx1, cy0, cy1, x0, y0, stride, static_cast<float>(piece.ay), ux, uy, length, radius,
                           startX, disc.outerSquared};
    if (hasAvx2())
      coverRoundWide(round, coverage);
    else
      coverRound(round, coverage);
    return;
  }
  for (int y = cy0; y < cy1; ++y) {
    float *row = coverage + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(stride) + (cx0 - x0);
    const float dy = static_cast<float>(y + 0.5 - piece.ay);
    float dx = startX;
    for (int x = cx0; x < cx1; ++x, dx += 1, ++row) {
      if (*row >= 1)
        continue;
      const float along = dx * ux + dy * uy;
      float covered;
      if (along < 0 && !piece.flatStart) {
        covered = disc(dx, dy);
        if (piece.flatEnd)
          covered *= side(length - along);
      } else if (along > length && !piece.flatEnd) {
        covered = disc(dx - bx, dy - by);
        if (piece.flatStart)
          covered *= side(along);
      } else {
        covered = side(radius - std::abs(dy * ux - dx * uy));
        const float start = piece.flatStart ? side(along) : 1;
        const float end = piece.flatEnd ? side(length - along) : 1;
        covered *= std::clamp(start + end - 1, 0.0f, 1.0f);
      }
      if (covered > *row)
        *row = covered;
    }
  }
}

// Splits the device polyline into dashes of `pattern` (device lengths, on first), each flat at
// both ends and joined round inside.
void addDashes(std::vector<Piece> &pieces, std::span<const QPointF> points, std::span<const double> pattern) {
  std::size_t index = 0;
  double left = pattern[0];
  bool on = true;
  bool open = false;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const QPointF a = points[i];
    const QPointF delta = points[i + 1] - a;
    const double length = std::sqrt(delta.x() * delta.x() + delta.y() * delta.y());
    if (length <= 0)
      continue;
    const QPointF unit = delta / length;
    double at = 0;
    while (at < length) {
      const double step = std::min(left, length - at);
      if (on && step > 0) {
        pieces.push_back(makePiece(a + unit * at, a + unit * (at + step), !open, false));
        open = true;
      }
      at += step;
      left -= step;
      if (left > 1e-9)
        continue;
      if (on && open)
        pieces.back().flatEnd = true;
      open = false;
      on = !on;
      index = (index + 1) % pattern.size();
      left = pattern[index];
    }
  }
  if (open)
    pieces.back().flatEnd = true;
}

// Kept per thread between paints: a dense line's pieces run to hundreds of kilobytes, which the
// allocator would otherwise map and fault in afresh on every stroke.
struct RasterScratch {
  std::vector<QPointF> device;
  std::vector<QPointF> lower;
  std::vector<Piece> pieces;
  std::vector<std::pair<int, int>> spans;
  std::vector<QRect> cells;
  std::vector<float> coverage;
  std::vector<std::vector<std::size_t>> strips;
  QImage image;

  // The image, at least `columns` x `rows`; its pixels are left as they were.
  QImage &imageOf(int columns, int rows) {
    // Four spare columns take the last group of four pixels written at once.
    if (image.width() < columns + 4 || image.height() < rows)
      image = QImage(std::max({columns, kStripWidth, image.width() - 4}) + 4, std::max(rows, image.height()),
                     QImage::Format_ARGB32_Premultiplied);
    return image;
  }
};

RasterScratch &scratch() {
  static thread_local RasterScratch kept;
  return kept;
}

// The painter's scale when it maps by a uniform scale and a translation; nothing otherwise.
std::optional<double> uniformScale(const QTransform &toDevice) {
  if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m11() != toDevice.m22())
    return std::nullopt;
  return toDevice.m11();
}

// The device pixels of `bounds` inside the clip. Without a clip nothing is laid out here: the
// painter's device may be a widget redirected into an image, so its size says nothing certain.
QRect paintablePixels(QPainter &painter, const QTransform &toDevice, const QRectF &bounds) {
  if (!painter.hasClipping())
    return {};
  return (bounds & toDevice.mapRect(painter.clipBoundingRect())).toAlignedRect();
}

// Blends the top-left `columns` x `rows` of the scratch image at device pixel (x, y), one to one:
// at a pixel ratio of 1 or 2 Qt blits such an image without resampling or span fills.
void blendStrip(QPainter &painter, const QTransform &fromDevice, const QImage &image, int x, int y, int columns,
                int rows) {
  painter.drawImage(fromDevice.mapRect(QRectF(x, y, columns, rows)), image, QRectF(0, 0, columns, rows));
}

} // namespace

bool ChartRaster::strokeLine(QPainter &painter, std::span<const QPointF> points, const QColor &color, double width,
                             std::span<const qreal> dash) {
  const QTransform toDevice = painter.deviceTransform();
  const auto deviceScale = uniformScale(toDevice);
  if (points.size() < 2 || !deviceScale || !painter.hasClipping())
    return false;
  const double scale = *deviceScale;
  RasterScratch &kept = scratch();
  std::vector<QPointF> &device = kept.device;
  device.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    device[i] = toDevice.map(points[i]);
    if (!std::isfinite(device[i].x()) || !std::isfinite(device[i].y()))
      return false;
  }

  std::vector<Piece> &pieces = kept.pieces;
  pieces.clear();
  std::vector<double> pattern;
  for (const qreal length : dash)
    pattern.push_back(std::max(0.0, length * scale));
  double patternLength = 0;
  for (const double length : pattern)
    patternLength += length;
  if (!pattern.empty() && patternLength > 0) {
    addDashes(pieces, device, pattern);
  } else {
    for (std::size_t i = 0; i + 1 < device.size(); ++i)
      pieces.push_back(makePiece(device[i], device[i + 1], false, false));
  }
  if (pieces.empty())
    return true;

  const double radius = width * scale / 2;
  const double reach = radius + kEdgeReach + 1;
  double left = device.front().x();
  double right = left;
  double top = device.front().y();
  double bottom = top;
  for (const QPointF &point : device) {
    left = std::min(left, point.x());
    right = std::max(right, point.x());
    top = std::min(top, point.y());
    bottom = std::max(bottom, point.y());
  }
  const QRect pixels = paintablePixels(painter, toDevice,
                                       QRectF(QPointF(left - reach, top - reach), QPointF(right + reach, bottom + reach)));
  if (pixels.isEmpty())
    return true;

  const int stripCount = (pixels.width() + kStripWidth - 1) / kStripWidth;
  kept.strips.resize(static_cast<std::size_t>(stripCount));
  for (auto &strip : kept.strips)
    strip.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece &piece = pieces[i];
    const double low = std::min(piece.ax, piece.bx) - reach - pixels.left();
    const double high = std::max(piece.ax, piece.bx) + reach - pixels.left();
    const int first = std::max(0, static_cast<int>(std::floor(low / kStripWidth)));
    const int last = std::min(stripCount - 1, static_cast<int>(std::floor(high / kStripWidth)));
    for (int strip = first; strip <= last; ++strip)
      kept.strips[static_cast<std::size_t>(strip)].push_back(i);
  }

  const QTransform fromDevice = toDevice.inverted();
  const QRgb rgba = color.rgba();
  const float alpha = static_cast<float>(qAlpha(rgba)) / 255;
  const __m128 blueOf = _mm_set1_ps(static_cast<float>(qBlue(rgba)) * alpha);
  const __m128 greenOf = _mm_set1_ps(static_cast<float>(qGreen(rgba)) * alpha);
  const __m128 redOf = _mm_set1_ps(static_cast<float>(qRed(rgba)) * alpha);
  const __m128 alphaOf = _mm_set1_ps(255 * alpha);
  for (int strip = 0; strip < stripCount; ++strip) {
    const auto &members = kept.strips[static_cast<std::size_t>(strip)];
    if (members.empty())
      continue;
    const int x0 = pixels.left() + strip * kStripWidth;
    const int x1 = std::min(pixels.left() + pixels.width(), x0 + kStripWidth);
    double stripTop = pixels.bottom() + 1;
    double stripBottom = pixels.top();
    for (const std::size_t index : members) {
      stripTop = std::min({stripTop, pieces[index].ay - reach, pieces[index].by - reach});
      stripBottom = std::max({stripBottom, pieces[index].ay + reach, pieces[index].by + reach});
    }
    const int y0 = std::max(pixels.top(), static_cast<int>(std::floor(stripTop)));
    const int y1 = std::min(pixels.top() + pixels.height(), static_cast<int>(std::ceil(stripBottom)));
    if (y1 <= y0)
      continue;
    const int columns = x1 - x0;
    const int rows = y1 - y0;
    // Seven spare columns a row take the last group of eight of the pixel loop.
    const int padded = columns + 7;
    kept.coverage.assign(static_cast<std::size_t>(padded) * static_cast<std::size_t>(rows), 0.0f);
    for (const std::size_t index : members)
      coverPiece(pieces[index], static_cast<float>(radius), x0, x1, y0, y1, padded, kept.coverage.data());
    QImage &image = kept.imageOf(columns, rows);
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < rows; ++y) {
      const float *from = kept.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(padded);
      auto *to = reinterpret_cast<QRgb *>(bits + y * stride);
      // The premultiplied colour scaled by the coverage and rounded, four pixels at a time; rows of
      // the image and of the coverage are padded for the last four.
      for (int x = 0; x < columns; x += 4) {
        const __m128 covered = _mm_loadu_ps(from + x);
        __m128i pixels = _mm_setzero_si128();
        if (_mm_movemask_ps(_mm_cmpgt_ps(covered, _mm_setzero_ps())) != 0) {
          const __m128i blue = _mm_cvtps_epi32(_mm_mul_ps(covered, blueOf));
          const __m128i green = _mm_cvtps_epi32(_mm_mul_ps(covered, greenOf));
          const __m128i red = _mm_cvtps_epi32(_mm_mul_ps(covered, redOf));
          const __m128i opacity = _mm_cvtps_epi32(_mm_mul_ps(covered, alphaOf));
          pixels = _mm_or_si128(_mm_or_si128(blue, _mm_slli_epi32(green, 8)),
                                _mm_or_si128(_mm_slli_epi32(red, 16), _mm_slli_epi32(opacity, 24)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x), pixels);
      }
    }
    blendStrip(painter, fromDevice, image, x0, y0, columns, rows);
  }
  return true;
}

bool ChartRaster::fillBand(QPainter &painter, std::span<const QPointF> upper, std::span<const QPointF> lower,
                           const QColor &color) {
  const QTransform toDevice = painter.deviceTransform();
  if (!uniformScale(toDevice) || !painter.hasClipping() || upper.size() < 2 || upper.size() != lower.size())
    return false;
  RasterScratch &kept = scratch();
  std::vector<QPointF> &high = kept.device;
  std::vector<QPointF> &low = kept.lower;
  high.resize(upper.size());
  low.resize(lower.size());
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (upper[i].x() != lower[i].x() || (i > 0 && !(upper[i].x() > upper[i - 1].x())))
      return false;
    high[i] = toDevice.map(upper[i]);
    low[i] = toDevice.map(lower[i]);
    if (!std::isfinite(high[i].x()) || !std::isfinite(high[i].y()) || !std::isfinite(low[i].y()))
      return false;
  }
  double top = high.front().y();
  double bottom = top;
  for (std::size_t i = 0; i < high.size(); ++i)
    for (const double y : {high[i].y(), low[i].y()}) {
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  const QRect pixels =
      paintablePixels(painter, toDevice, QRectF(QPointF(high.front().x(), top), QPointF(high.back().x(), bottom + 1)));
  // Columns whose centres lie in [first x, last x), each filled over the rows whose centres lie
  // between the chains at that centre.
  const int firstColumn = std::max(pixels.left(), static_cast<int>(std::ceil(high.front().x() - 0.5)));
  const int endColumn =
      std::min(pixels.left() + pixels.width(), static_cast<int>(std::ceil(high.back().x() - 0.5)));
  if (endColumn <= firstColumn || pixels.isEmpty())
    return true;
  std::vector<std::pair<int, int>> &spans = kept.spans;
  spans.assign(static_cast<std::size_t>(endColumn - firstColumn), {0, 0});
  std::size_t segment = 0;
  for (int column = firstColumn; column < endColumn; ++column) {
    const double centre = column + 0.5;
    while (segment + 2 < high.size() && high[segment + 1].x() <= centre)
      ++segment;
    const double t = (centre - high[segment].x()) / (high[segment + 1].x() - high[segment].x());
    const double a = high[segment].y() + t * (high[segment + 1].y() - high[segment].y());
    const double b = low[segment].y() + t * (low[segment + 1].y() - low[segment].y());
    const int from = std::max(pixels.top(), static_cast<int>(std::ceil(std::min(a, b) - 0.5)));
    const int to = std::min(pixels.top() + pixels.height(), static_cast<int>(std::ceil(std::max(a, b) - 0.5)));
    spans[static_cast<std::size_t>(column - firstColumn)] = {from, std::max(from, to)};
  }
  const QTransform fromDevice = toDevice.inverted();
  const QRgb fill = qPremultiply(color.rgba());
  for (int x0 = firstColumn; x0 < endColumn; x0 += kStripWidth) {
    const int columns = std::min(kStripWidth, endColumn - x0);
    int y0 = pixels.top() + pixels.height();
    int y1 = pixels.top();
    for (int column = x0; column < x0 + columns; ++column) {
      const auto &[from, to] = spans[static_cast<std::size_t>(column - firstColumn)];
      if (to > from) {
        y0 = std::min(y0, from);
        y1 = std::max(y1, to);
      }
    }
    if (y1 <= y0)
      continue;
    const int rows = y1 - y0;
    QImage &image = kept.imageOf(columns, rows);
    // bits() once: scanLine() checks for a shared image on every call.
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const std::pair<int, int> *columnSpans = spans.data() + (x0 - firstColumn);
    for (int y = y0; y < y1; ++y) {
      auto *row = reinterpret_cast<QRgb *>(bits + (y - y0) * stride);
      for (int x = 0; x < columns; ++x)
        row[x] = y >= columnSpans[x].first && y < columnSpans[x].second ? fill : 0;
    }
    blendStrip(painter, fromDevice, image, x0, y0, columns, rows);
  }
  return true;
}

namespace {

// Source-over of a premultiplied colour onto a premultiplied pixel, rounded as Qt's span fill
// rounds it, so a rectangle that overlaps no other comes out as Qt would paint it.
inline QRgb overPixel(QRgb source, QRgb destination) {
  const uint keep = 255 - qAlpha(source);
  uint redBlue = (destination & 0xff00ff) * keep;
  redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  uint alphaGreen = ((destination >> 8) & 0xff00ff) * keep;
  alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return source + (redBlue | alphaGreen);
}

} // namespace


namespace {

// Source-over of four premultiplied pixels onto four, rounded as overPixel rounds one.
inline __m128i overFour(__m128i source, __m128i destination) {
  const __m128i byteMask = _mm_set1_epi32(0x00ff00ff);
  const __m128i alpha = _mm_srli_epi32(source, 24);
  // 255 less the source's alpha in both 16-bit halves of each pixel.
  const __m128i keep = _mm_sub_epi16(byteMask, _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16)));
  __m128i redBlue = _mm_mullo_epi16(_mm_and_si128(destination, byteMask), keep);
  __m128i alphaGreen = _mm_mullo_epi16(_mm_srli_epi16(destination, 8), keep);
  const __m128i rounding = _mm_set1_epi16(0x80);
  redBlue = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(redBlue, _mm_srli_epi16(redBlue, 8)), rounding), 8);
  alphaGreen = _mm_andnot_si128(byteMask,
                                _mm_add_epi16(_mm_add_epi16(alphaGreen, _mm_srli_epi16(alphaGreen, 8)), rounding));
  return _mm_add_epi8(source, _mm_or_si128(redBlue, alphaGreen));
}

} // namespace

bool ChartRaster::drawStamps(QPainter &painter, std::span<const Stamp> stamps) {
  const QTransform toDevice = painter.deviceTransform();
  const auto deviceScale = uniformScale(toDevice);
  if (!deviceScale)
    return false;
  RasterScratch &kept = scratch();
  std::vector<QRect> &cells = kept.cells;
  cells.clear();
  QRect bounds;
  for (const Stamp &stamp : stamps) {
    if (!stamp.image || stamp.image->format() != QImage::Format_ARGB32_Premultiplied ||
        stamp.image->devicePixelRatio() != *deviceScale)
      return false;
    const QPointF device = toDevice.map(stamp.at);
    if (!std::isfinite(device.x()) || !std::isfinite(device.y()))
      return false;
    // Qt blits an image drawn one to one from its top-left rounded to the nearest pixel.
    cells.push_back(QRect(QPoint(qRound(device.x()), qRound(device.y())), stamp.image->size()));
    bounds |= cells.back();
  }
  if (bounds.isEmpty())
    return true;
  if (!painter.hasClipping() && (bounds.width() > kUnclippedSide || bounds.height() > kUnclippedSide))
    return false;
  const QRect pixels = painter.hasClipping() ? paintablePixels(painter, toDevice, QRectF(bounds)) : bounds;
  if (pixels.isEmpty())
    return true;
  const QTransform fromDevice = toDevice.inverted();
  const int stripCount = (pixels.width() + kStripWidth - 1) / kStripWidth;
  kept.strips.resize(static_cast<std::size_t>(stripCount));
  for (auto &strip : kept.strips)
    strip.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int first = std::max(0, (cells[i].left() - pixels.left()) / kStripWidth);
    const int last = std::min(stripCount - 1, (cells[i].right() - pixels.left()) / kStripWidth);
    if (cells[i].right() < pixels.left())
      continue;
    for (int strip = first; strip <= last; ++strip)
      kept.strips[static_cast<std::size_t>(strip)].push_back(i);
  }
  for (int strip = 0; strip < stripCount; ++strip) {
    const auto &members = kept.strips[static_cast<std::size_t>(strip)];
    const int x0 = pixels.left() + strip * kStripWidth;
    const QRect area(QPoint(x0, pixels.top()), QPoint(std::min(pixels.right(), x0 + kStripWidth - 1), pixels.bottom()));
    QRect used;
    for (const std::size_t index : members)
      used |= cells[index] & area;
    if (used.isEmpty())
      continue;
    QImage &image = kept.imageOf(used.width(), used.height());
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < used.height(); ++y)
      std::fill_n(reinterpret_cast<QRgb *>(bits + y * stride), used.width(), QRgb(0));
    for (const std::size_t index : members) {
      const QRect part = cells[index] & used;
      if (part.isEmpty())
        continue;
      const QImage &source = *stamps[index].image;
      for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(source.constScanLine(y - cells[index].top())) +
                           (part.left() - cells[index].left());
        auto *to = reinterpret_cast<QRgb *>(bits + (y - used.top()) * stride) + (part.left() - used.left());
        int x = 0;
        for (; x + 4 <= part.width(); x += 4) {
          const __m128i over = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(over, _mm_setzero_si128())) == 0xffff)
            continue;
          auto *target = reinterpret_cast<__m128i *>(to + x);
          _mm_storeu_si128(target, overFour(over, _mm_loadu_si128(target)));
        }
        for (; x < part.width(); ++x)
          if (from[x] != 0)
            to[x] = overPixel(from[x], to[x]);
      }
    }
    blendStrip(painter, fromDevice, image, used.left(), used.top(), used.width(), used.height());
  }
  return true;
}

} // namespace lv
