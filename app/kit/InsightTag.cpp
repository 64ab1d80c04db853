// A small tag of monospaced text in the caller's tint, solid or outlined, with an optional leading symbol.
#include "app/kit/InsightTag.hpp"

#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

constexpr int kTagPaddingX = 8;
constexpr int kTagPaddingY = 4;
constexpr int kTagSymbolSize = 10;
constexpr int kTagSymbolGap = 4;

} // namespace

SurfaceLook insightTagLook(TagStyle style, const QColor &tint) {
  SurfaceLook look;
  look.cornerRadius = 6;
  switch (style) {
  case TagStyle::solid:
    look.fill = withOpacity(tint, 0.16);
    look.stroke = Qt::transparent;
    break;
  case TagStyle::outline:
    look.fill = Qt::transparent;
    look.stroke = withOpacity(tint, 0.4);
    break;
  }
  return look;
}

QColor insightTagForeground(TagStyle style, const QColor &tint) {
  switch (style) {
  case TagStyle::solid:
    return tint;
  case TagStyle::outline:
    return withOpacity(tint, 0.85);
  }
  return tint;
}

InsightTag::InsightTag(const QString &text, const QColor &tint, const std::optional<QString> &semanticLabel,
                       TagStyle style, const std::optional<QString> &systemImage, QWidget *parent)
    : QLabel(parent), tint_(tint), semanticLabel_(semanticLabel), style_(style), systemImage_(systemImage) {
  styleLabel(this, tracked(monospacedFont(11, QFont::Medium), 0.6), insightTagForeground(style, tint));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setText(text);
}

InsightTag::InsightTag(const QString &text, const QColor &tint, TagStyle style, QWidget *parent)
    : InsightTag(text, tint, std::nullopt, style, std::nullopt, parent) {}

void InsightTag::setText(const QString &text) {
  QLabel::setText(text);
  setAccessibleName(semanticLabel_ ? *semanticLabel_ : text);
  if (elides_)
    setToolTip(text.isEmpty() ? QString() : plainToolTip(text));
  updateGeometry();
}

void InsightTag::setElidesText(bool elides) {
  elides_ = elides;
  setSizePolicy(elides ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
  setToolTip(elides && !text().isEmpty() ? plainToolTip(text()) : QString());
  updateGeometry();
}

qreal InsightTag::textRoom() const {
  return width() - 2 * kTagPaddingX - (systemImage_ ? kTagSymbolSize + kTagSymbolGap : 0);
}

QString InsightTag::shownText() const {
  const QFontMetricsF metrics(font());
  if (metrics.horizontalAdvance(text()) <= textRoom() + 0.5)
    return text();
  return metrics.elidedText(text(), Qt::ElideRight, std::max<qreal>(0, textRoom()));
}

void InsightTag::setTint(const QColor &tint) {
  if (tint == tint_)
    return;
  tint_ = tint;
  const QColor foreground = insightTagForeground(style_, tint_);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, foreground);
  palette.setColor(QPalette::Text, foreground);
  setPalette(palette);
  update();
}

QSize InsightTag::sizeHint() const {
  const QFontMetricsF metrics(font());
  qreal width = metrics.horizontalAdvance(text());
  qreal height = metrics.height();
  if (systemImage_) {
    width += kTagSymbolSize + kTagSymbolGap;
    height = std::max<qreal>(height, kTagSymbolSize);
  }
  return {static_cast<int>(std::ceil(width)) + 2 * kTagPaddingX, static_cast<int>(std::ceil(height)) + 2 * kTagPaddingY};
}

QSize InsightTag::minimumSizeHint() const {
  const QSize whole = sizeHint();
  if (!elides_)
    return whole;
  // Room for a few letters and the ellipsis.
  const QFontMetricsF metrics(font());
  const int least = static_cast<int>(std::ceil(metrics.horizontalAdvance(QStringLiteral("MMM\u2026")))) + 2 * kTagPaddingX +
                    (systemImage_ ? kTagSymbolSize + kTagSymbolGap : 0);
  return {std::min(whole.width(), least), whole.height()};
}

void InsightTag::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), insightTagLook(style_, tint_));
  const QColor foreground = insightTagForeground(style_, tint_);
  const QFontMetricsF metrics(font());
  // Squeezed, the text keeps its start and loses its tail, never both ends.
  const QString shown = shownText();
  const qreal textWidth = metrics.horizontalAdvance(shown);
  const qreal contentWidth = textWidth + (systemImage_ ? kTagSymbolSize + kTagSymbolGap : 0);
  qreal x = std::max<qreal>(kTagPaddingX, (width() - contentWidth) / 2);
  if (systemImage_) {
    const QPixmap glyph = symbolPixmap(*systemImage_, kTagSymbolSize, foreground, SymbolWeight::semibold, devicePixelRatioF());
    if (!glyph.isNull())
      painter.drawPixmap(QPointF(x, (height() - kTagSymbolSize) / 2.0), glyph);
    x += kTagSymbolSize + kTagSymbolGap;
  }
  painter.setFont(font());
  painter.setPen(foreground);
  painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace lv
