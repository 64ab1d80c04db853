// The two button looks: the tinted primary button and the quiet ghost button.
#include "app/kit/PremiumButton.hpp"

#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>

namespace lv {

namespace {

constexpr int kPaddingX = 14;
constexpr int kPaddingY = 10;
constexpr int kSymbolSize = 14;
constexpr int kSymbolGap = 6;

} // namespace

SurfaceLook premiumButtonLook(const PremiumButtonStyle &style, bool pressed, bool hovered) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = withOpacity(style.tint, pressed ? 0.2 : 0.14);
  look.stroke = withOpacity(style.tint, hovered ? 0.85 : 0.55);
  look.shadow = pressed ? Elevation{black(0.1), 3, 4} : Elevation{black(0.18), 8, 4};
  look.scale = pressed ? 0.99 : 1.0;
  return look;
}

SurfaceLook premiumGhostButtonLook(bool pressed, bool hovered) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = white(pressed ? 0.08 : (hovered ? 0.05 : 0.03));
  look.stroke = white(hovered ? 0.16 : 0.1);
  look.scale = pressed ? 0.99 : 1.0;
  return look;
}

PremiumButton::PremiumButton(const QString &text, bool ghost, const PremiumButtonStyle &style, QWidget *parent)
    : QAbstractButton(parent), ghost_(ghost), style_(style), labelColor_(AppPalette::ice),
      animator_(ghost ? premiumGhostButtonLook(false, false) : premiumButtonLook(style, false, false)) {
  pressOnReturn(*this);
  setFont(systemFont(13, QFont::DemiBold));
  setText(text);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
  if (!ghost_) {
    shadow_ = new SurfaceShadow(this);
    shadow_->setLook(animator_.current());
  }
  connect(&animator_, &LookAnimator::changed, this, [this] {
    if (shadow_)
      shadow_->setLook(animator_.current());
    update();
  });
  connect(this, &QAbstractButton::pressed, this, [this] { refreshLook(kButtonPressMs); });
  connect(this, &QAbstractButton::released, this, [this] { refreshLook(kButtonPressMs); });
}

PremiumButton::PremiumButton(const QString &text, const PremiumButtonStyle &style, QWidget *parent)
    : PremiumButton(text, false, style, parent) {}

PremiumButton::PremiumButton(const QString &text, PremiumGhostButtonStyle, QWidget *parent)
    : PremiumButton(text, true, PremiumButtonStyle{}, parent) {}

SurfaceLook PremiumButton::lookFor(bool pressed, bool hovered) const {
  return ghost_ ? premiumGhostButtonLook(pressed, hovered) : premiumButtonLook(style_, pressed, hovered);
}

void PremiumButton::refreshLook(int durationMs) {
  pressedShown_ = isDown();
  animator_.animateTo(lookFor(pressedShown_, hovered_), durationMs);
}

void PremiumButton::setButtonStyle(const PremiumButtonStyle &style, int durationMs) {
  style_ = style;
  animator_.animateTo(lookFor(isDown(), hovered_), durationMs);
}

void PremiumButton::setSymbol(const QString &systemName) {
  // The same symbol keeps the size: no relayout of the page around the button.
  if (systemName == symbol_)
    return;
  symbol_ = systemName;
  updateGeometry();
  update();
}

void PremiumButton::setLabelColor(const QColor &color) {
  labelColor_ = color;
  update();
}

void PremiumButton::setText(const QString &text) {
  // The same text keeps the size: no relayout of the page around the button.
  const bool same = text == this->text();
  if (!same)
    QAbstractButton::setText(text);
  if (accessibleName() != text)
    setAccessibleName(text);
  if (!same)
    updateGeometry();
}

QSize PremiumButton::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = metrics.horizontalAdvance(text());
  int height = metrics.height();
  if (!symbol_.isEmpty()) {
    width += kSymbolSize + (text().isEmpty() ? 0 : kSymbolGap);
    height = std::max(height, kSymbolSize);
  }
  return {width + 2 * kPaddingX, height + 2 * kPaddingY};
}

QSize PremiumButton::minimumSizeHint() const { return sizeHint(); }

void PremiumButton::enterEvent(QEnterEvent *event) {
  hovered_ = true;
  animator_.animateTo(lookFor(isDown(), hovered_), kButtonHoverMs);
  QAbstractButton::enterEvent(event);
}

void PremiumButton::leaveEvent(QEvent *event) {
  hovered_ = false;
  animator_.animateTo(lookFor(isDown(), hovered_), kButtonHoverMs);
  QAbstractButton::leaveEvent(event);
}

void PremiumButton::changeEvent(QEvent *event) {
  QAbstractButton::changeEvent(event);
  if (event->type() != QEvent::EnabledChange)
    return;
  if (isEnabled())
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
  update();
}

void PremiumButton::paintEvent(QPaintEvent *) {
  // Pressing by keyboard or by a dragged pointer changes isDown() without pressed/released.
  if (isDown() != pressedShown_)
    refreshLook(kButtonPressMs);
  const SurfaceLook &current = animator_.current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A screen that fades the button itself (an opacity effect) keeps its own look.
  if (!isEnabled() && !qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect()))
    painter.setOpacity(kDisabledButtonOpacity);
  const QRectF area = rect();
  paintSurface(painter, area, current);
  paintFocusRing(painter, *this, current.cornerRadius);

  const QPointF centre = area.center();
  painter.translate(centre);
  painter.scale(current.scale, current.scale);
  painter.translate(-centre);
  paintLabel(painter, area);
}

void PremiumButton::paintLabel(QPainter &painter, const QRectF &area) {
  const QPointF centre = area.center();
  const QFontMetricsF metrics(font());
  const qreal textWidth = metrics.horizontalAdvance(text());
  const bool hasSymbol = !symbol_.isEmpty();
  const qreal contentWidth = textWidth + (hasSymbol ? kSymbolSize + (text().isEmpty() ? 0 : kSymbolGap) : 0);
  qreal x = centre.x() - contentWidth / 2;
  if (hasSymbol) {
    const QPixmap glyph = symbolPixmap(symbol_, kSymbolSize, labelColor_, SymbolWeight::semibold, devicePixelRatioF());
    painter.drawPixmap(QPointF(x, centre.y() - kSymbolSize / 2.0), glyph);
    x += kSymbolSize + kSymbolGap;
  }
  painter.setFont(font());
  painter.setPen(labelColor_);
  painter.drawText(QRectF(x, area.top(), textWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace lv
