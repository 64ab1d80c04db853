// The ring a focused control wears, so a keyboard user sees where Space and Return will act.
#pragma once

#include <QObject>
#include <QtGlobal>

class QApplication;
class QColor;
class QPainter;
class QRectF;
class QStyleOption;
class QWidget;

namespace lv {

inline constexpr qreal kFocusRingWidth = 2;
// The ring lies this far inside a control's edge, on the control's own dark fill: it reads apart from
// any outline the control wears unfocused (a primary button's tint, a selected chip's accent).
inline constexpr qreal kFocusRingInset = 2;

// The kit's ocean brightened, so the ring stands out on every fill and either theme's ground.
QColor focusRingColor();

// True while `widget` holds focus it did not take from a pointer click: a button the user clicked
// wears no ring, one reached by Tab, a shortcut or the program's own focus move does.
bool showsFocusRing(const QWidget &widget);
// The same for a control a style draws: the option's focus state, and the widget's way in when known.
bool showsFocusRing(const QStyleOption &option, const QWidget *widget);

// The ring `inset` inside `rect`, following the corner radius of `rect`.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal cornerRadius, qreal inset = kFocusRingInset);
// The ring inside the whole of `widget` while it shows one; the last step of a control's paint.
void paintFocusRing(QPainter &painter, const QWidget &widget, qreal cornerRadius);

// Installed once with the style: notes for every widget whether its focus came from a pointer, and
// puts the ring over Qt's own buttons, text boxes and lists after they paint.
class FocusRingTracker final : public QObject {
  Q_OBJECT

public:
  static void install(QApplication &application);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  using QObject::QObject;
  QObject *delivering_ = nullptr; // the widget whose paint is being handed on
};

} // namespace lv
