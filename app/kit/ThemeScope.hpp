// Theme and density travelling down the widget tree: set on a scope widget, read from the nearest one.
#pragma once

#include "app/kit/AppAppearance.hpp"

#include <QEvent>

class QWidget;

namespace lv {

// Sets the value on `scope` and tells every descendant at once (widgets that follow the
// density re-pad before this returns).
void setAppTheme(QWidget *scope, AppTheme theme);
void setAppDensity(QWidget *scope, AppDensity density);

// The value of the nearest ancestor (the widget itself included) within the same window
// that sets it; a window boundary is never crossed, so other windows see the defaults.
AppTheme appTheme(const QWidget *widget);
AppDensity appDensity(const QWidget *widget);

// Sent to descendants of a scope whose theme or density changed.
QEvent::Type appearanceChangeEvent();

// True for the events after which a widget should re-read its appearance: an appearance
// change, a new parent, or being shown.
bool isAppearanceEvent(const QEvent *event);

} // namespace lv
