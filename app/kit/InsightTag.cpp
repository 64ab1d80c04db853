// A small tag of monospaced text in the caller's tint, solid or outlined, with an optional leading symbol.
#include "app/kit/InsightTag.hpp"

#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"

#include <QPainter>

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
  updateGeometry();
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

QSize InsightTag::minimumSizeHint() const { return sizeHint(); }

void InsightTag::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), insightTagLook(style_, tint_));
  const QColor foreground = insightTagForeground(style_, tint_);
  const QFontMetricsF metrics(font());
  const qreal textWidth = metrics.horizontalAdvance(text());
  const qreal contentWidth = textWidth + (systemImage_ ? kTagSymbolSize + kTagSymbolGap : 0);
  qreal x = (width() - contentWidth) / 2;
  if (systemImage_) {
    const QPixmap glyph = symbolPixmap(*systemImage_, kTagSymbolSize, foreground, SymbolWeight::semibold, devicePixelRatioF());
    if (!glyph.isNull())
      painter.drawPixmap(QPointF(x, (height() - kTagSymbolSize) / 2.0), glyph);
    x += kTagSymbolSize + kTagSymbolGap;
  }
  painter.setFont(font());
  painter.setPen(foreground);
  painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace lv
