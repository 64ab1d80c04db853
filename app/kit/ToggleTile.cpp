// A full-width tile with a title, a subtitle and a drawn on/off switch; a click anywhere flips it.
#include "app/kit/ToggleTile.hpp"

#include "app/kit/FocusRing.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

constexpr qreal kTrackWidth = 44;
constexpr qreal kTrackHeight = 24;
constexpr qreal kKnob = 18;
constexpr qreal kKnobInset = 3;

// The hover-driven part of the look, with the off-state outline.
SurfaceLook hoverLook(bool hovered) { return toggleTileLook(false, hovered, Qt::transparent); }

} // namespace

SurfaceLook toggleTileLook(bool on, bool hovered, const QColor &tint) {
  SurfaceLook look;
  look.cornerRadius = 12;
  look.fill = white(hovered ? 0.1 : 0.06);
  look.stroke = on ? withOpacity(tint, 0.65) : white(hovered ? 0.14 : 0.08);
  return look;
}

QRectF toggleKnobRect(QPointF origin, qreal position) {
  const qreal travel = kTrackWidth - kKnob - 2 * kKnobInset;
  return {origin.x() + kKnobInset + travel * position, origin.y() + kKnobInset, kKnob, kKnob};
}

ToggleTile::ToggleTile(const QString &title, const QString &subtitle, bool isOn, const QColor &tint, QWidget *parent)
    : QAbstractButton(parent), tint_(tint), hover_(hoverLook(false)), knob_(kToggleSpring, isOn ? 1 : 0) {
  pressOnReturn(*this);
  ensureKitAccessibility();
  setCheckable(true);
  setChecked(isOn);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_ = makeLabel(title, systemFont(13, QFont::DemiBold), AppPalette::ice, this);
  subtitle_ = new LineLimitedLabel(subtitle, 2, this);
  styleLabel(subtitle_, systemFont(11, QFont::Normal), AppPalette::mutedText);
  for (QWidget *label : {static_cast<QWidget *>(title_), static_cast<QWidget *>(subtitle_)}) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(label);
  }
  row->addLayout(texts, 1);
  switchSlot_ = new QWidget(this);
  switchSlot_->setFixedSize(static_cast<int>(kTrackWidth), static_cast<int>(kTrackHeight));
  switchSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(switchSlot_, 0, Qt::AlignTop);

  setText(title);
  setAccessibleName(title);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  connect(&hover_, &LookAnimator::changed, this, qOverload<>(&QWidget::update));
  connect(&knob_, &SpringAnimator::changed, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    knob_.animateTo(on ? 1 : 0);
    update();
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  });
}

SurfaceLook ToggleTile::look() const {
  SurfaceLook current = hover_.current();
  // The outline follows the switch at once; only hovering eases it.
  if (isOn())
    current.stroke = withOpacity(tint_, 0.65);
  return current;
}

QRectF ToggleTile::trackRect() const { return QRectF(switchSlot_->geometry()); }

QSize ToggleTile::sizeHint() const { return layout()->sizeHint(); }
QSize ToggleTile::minimumSizeHint() const { return layout()->minimumSize(); }
bool ToggleTile::hasHeightForWidth() const { return true; }
int ToggleTile::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QString ToggleTile::accessibleValue() const {
  return isOn() ? QCoreApplication::translate("ToggleTile", "On") : QCoreApplication::translate("ToggleTile", "Off");
}

void ToggleTile::addAccessibleState(QAccessible::State &state) const {
  state.checkable = true;
  state.checked = isOn();
}

QStringList ToggleTile::accessibleActions() const {
  return {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()};
}

void ToggleTile::enterEvent(QEnterEvent *event) {
  hovered_ = true;
  hover_.animateTo(hoverLook(true), kToggleHoverMs);
  QAbstractButton::enterEvent(event);
}

void ToggleTile::leaveEvent(QEvent *event) {
  hovered_ = false;
  hover_.animateTo(hoverLook(false), kToggleHoverMs);
  QAbstractButton::leaveEvent(event);
}

void ToggleTile::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), look());
  paintFocusRing(painter, *this, look().cornerRadius);

  const QRectF track = trackRect();
  const qreal position = knob_.value();
  const qreal colourPosition = std::clamp<qreal>(position, 0, 1);
  SurfaceLook trackLook;
  trackLook.cornerRadius = kTrackHeight / 2;
  trackLook.fill = blendColors(white(0.1), withOpacity(tint_, 0.28), colourPosition);
  paintSurface(painter, track, trackLook);
  painter.setPen(Qt::NoPen);
  painter.setBrush(blendColors(AppPalette::mutedText, tint_, colourPosition));
  painter.drawEllipse(toggleKnobRect(track.topLeft(), position));
}

} // namespace lv
