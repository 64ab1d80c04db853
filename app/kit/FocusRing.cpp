// The ring a focused control wears, so a keyboard user sees where Space and Return will act.
#include "app/kit/FocusRing.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace lv {

namespace {

constexpr char kPointerFocus[] = "lvPointerFocus";

bool tookFocusFromPointer(const QWidget &widget) {
  const QWidget *holder = &widget;
  while (holder->focusProxy())
    holder = holder->focusProxy();
  return holder->property(kPointerFocus).toBool();
}

struct Ring {
  qreal cornerRadius;
  qreal inset;
};

// Qt's own buttons as the style paints them (not a subclass of the program's that paints itself):
// a style sheet on one draws no focus at all. Text boxes, lists and scrolling columns show it round
// their viewport, unless they sit in a kit well, which wears the ring itself.
std::optional<Ring> ringOver(const QWidget &widget) {
  const QMetaObject *kind = widget.metaObject();
  if (kind == &QPushButton::staticMetaObject || kind == &QToolButton::staticMetaObject)
    return showsFocusRing(widget) ? std::optional<Ring>(Ring{8, kFocusRingInset}) : std::nullopt;
  if (kind == &QCheckBox::staticMetaObject || kind == &QRadioButton::staticMetaObject)
    return showsFocusRing(widget) ? std::optional<Ring>(Ring{6, kFocusRingInset}) : std::nullopt;
  const auto *area = qobject_cast<const QAbstractScrollArea *>(widget.parentWidget());
  if (!area || area->viewport() != &widget || !area->hasFocus() || qobject_cast<const FieldWell *>(area->parentWidget()))
    return std::nullopt;
  return Ring{4, 0};
}

} // namespace

QColor focusRingColor() { return AppPalette::ocean.lighter(165); }

bool showsFocusRing(const QWidget &widget) { return widget.hasFocus() && !tookFocusFromPointer(widget); }

bool showsFocusRing(const QStyleOption &option, const QWidget *widget) {
  return option.state.testFlag(QStyle::State_HasFocus) && (!widget || !tookFocusFromPointer(*widget));
}

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal inset) {
  SurfaceLook ring;
  ring.stroke = focusRingColor();
  ring.strokeWidth = kFocusRingWidth;
  ring.cornerRadius = std::max<qreal>(2, cornerRadius - inset);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect.adjusted(inset, inset, -inset, -inset), ring);
  painter.restore();
}

void paintFocusRing(QPainter &painter, const QWidget &widget, qreal cornerRadius) {
  if (showsFocusRing(widget))
    paintFocusRing(painter, QRectF(widget.rect()), cornerRadius);
}

void FocusRingTracker::install(QApplication &application) {
  if (application.findChild<FocusRingTracker *>(QString(), Qt::FindDirectChildrenOnly))
    return;
  application.installEventFilter(new FocusRingTracker(&application));
}

bool FocusRingTracker::eventFilter(QObject *watched, QEvent *event) {
  if (!watched->isWidgetType())
    return false;
  if (event->type() == QEvent::FocusIn) {
    // Coming back to a window or out of a popup keeps the way the focus first came in.
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
      return false;
    const bool pointer = reason == Qt::MouseFocusReason;
    if (watched->property(kPointerFocus).toBool() != pointer)
      watched->setProperty(kPointerFocus, pointer);
    return false;
  }
  if (event->type() != QEvent::Paint || watched == delivering_)
    return false;
  auto *widget = static_cast<QWidget *>(watched);
  const std::optional<Ring> ring = ringOver(*widget);
  if (!ring)
    return false;
  // The widget paints as it would (its own filters included), then the ring goes over it.
  delivering_ = widget;
  QCoreApplication::sendEvent(widget, event);
  delivering_ = nullptr;
  QPainter painter(widget);
  paintFocusRing(painter, QRectF(widget->rect()), ring->cornerRadius, ring->inset);
  return true;
}

} // namespace lv
