// The application's palette and style sheet, made from the kit's tokens so no standard widget
// falls back to the desktop's look.
#pragma once

#include <QPalette>
#include <QString>

class QApplication;

namespace lv {

// Dark roles for every colour group: light text on the token backgrounds, the accent as
// selection and links, and dimmed text and fills for disabled widgets.
QPalette appPalette();

// The rules a palette cannot express: tooltip and menu frames, item-view selection, the
// drop-down list and disabled text of style-sheet-styled widgets. Sizes are left alone.
QString appStyleSheet();

// Installs both on the application, with the AppWidgetStyle that paints the standard widgets with
// the kit's surfaces; popups, menus and tooltips, which never inherit a window's palette, wear them
// as well. Also installs the WheelGuard, so the wheel steps only a control that holds focus, the
// KeyboardGuard, so Tab, Return and Enter do on every control what they do on the kit's own, and the
// DateTypingGuard, so a typed whole date lands whole.
void applyAppStyle(QApplication &app);

} // namespace lv
