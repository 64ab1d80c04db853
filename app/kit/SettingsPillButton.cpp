// The pill-shaped buttons that jump between the sections of the settings screen.
#include "app/kit/SettingsPillButton.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QPainter>

namespace lv {

namespace {

constexpr int kPillPaddingX = 12;
constexpr int kPillPaddingY = 6;
constexpr qreal kCapsule = 1000;

} // namespace

SurfaceLook settingsPillLook(bool pressed) {
  SurfaceLook look;
  look.cornerRadius = kCapsule;
  look.fill = white(pressed ? 0.10 : 0.06);
  look.stroke = white(pressed ? 0.18 : 0.10);
  look.scale = pressed ? 0.97 : 1.0;
  return look;
}

SettingsPillButton::SettingsPillButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent), animator_(settingsPillLook(false)) {
  pressOnReturn(*this);
  setFont(systemFont(12, QFont::Normal));
  setText(text);
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&animator_, &LookAnimator::changed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::pressed, this, &SettingsPillButton::refreshLook);
  connect(this, &QAbstractButton::released, this, &SettingsPillButton::refreshLook);
}

void SettingsPillButton::refreshLook() {
  pressedShown_ = isDown();
  animator_.animateTo(settingsPillLook(pressedShown_), kPillPressMs);
}

QSize SettingsPillButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2 * kPillPaddingX, metrics.height() + 2 * kPillPaddingY};
}

QSize SettingsPillButton::minimumSizeHint() const { return sizeHint(); }

void SettingsPillButton::paintEvent(QPaintEvent *) {
  if (isDown() != pressedShown_)
    refreshLook();
  const SurfaceLook &current = animator_.current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), current);
  paintFocusRing(painter, *this, current.cornerRadius);
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.scale(current.scale, current.scale);
  painter.translate(-centre);
  painter.setFont(font());
  painter.setPen(AppPalette::mutedText);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace lv
