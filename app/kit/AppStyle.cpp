// The application's palette and style sheet, made from the kit's tokens so no standard widget
// falls back to the desktop's look.
#include "app/kit/AppStyle.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/AppWidgetStyle.hpp"
#include "app/kit/DateTypingGuard.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KeyboardGuard.hpp"
#include "app/kit/WheelGuard.hpp"

#include <QApplication>
#include <QToolTip>

namespace lv {

namespace {

// A translucent layer laid over an opaque colour, as the eye sees it: palettes need opaque colours.
QColor over(const QColor &layer, const QColor &base) {
  const qreal alpha = layer.alphaF();
  const auto mix = [alpha](float top, float bottom) { return top * alpha + bottom * (1 - alpha); };
  return QColor::fromRgbF(mix(layer.redF(), base.redF()), mix(layer.greenF(), base.greenF()),
                          mix(layer.blueF(), base.blueF()));
}

QColor disabledText() { return over(withOpacity(AppPalette::mutedText, 0.42), AppPalette::carbon); }
QColor fieldFill() { return AppPalette::steel; }
QColor buttonFill() { return over(AppSurface::s2, AppPalette::steel); }
QColor hairline() { return over(AppSurface::borderStrong, AppPalette::steel); }
QColor linkColor() { return AppPalette::ocean.lighter(150); }

void setEnabledRoles(QPalette &palette, QPalette::ColorGroup group) {
  palette.setColor(group, QPalette::Window, AppPalette::carbon);
  palette.setColor(group, QPalette::WindowText, AppPalette::ice);
  palette.setColor(group, QPalette::Base, fieldFill());
  palette.setColor(group, QPalette::AlternateBase, over(AppSurface::s1, AppPalette::carbon));
  palette.setColor(group, QPalette::Text, AppPalette::ice);
  palette.setColor(group, QPalette::Button, buttonFill());
  palette.setColor(group, QPalette::ButtonText, AppPalette::ice);
  palette.setColor(group, QPalette::BrightText, Qt::white);
  palette.setColor(group, QPalette::Light, hairline());
  palette.setColor(group, QPalette::Midlight, over(AppSurface::border, AppPalette::steel));
  // Some screens draw notes in the mid colour, so it stays readable as text.
  palette.setColor(group, QPalette::Mid, over(withOpacity(AppPalette::mutedText, 0.7), AppPalette::carbon));
  palette.setColor(group, QPalette::Dark, AppPalette::deep);
  palette.setColor(group, QPalette::Shadow, Qt::black);
  palette.setColor(group, QPalette::Highlight, AppPalette::ocean);
  palette.setColor(group, QPalette::HighlightedText, Qt::white);
  palette.setColor(group, QPalette::Link, linkColor());
  palette.setColor(group, QPalette::LinkVisited, linkColor());
  palette.setColor(group, QPalette::ToolTipBase, AppPalette::steel);
  palette.setColor(group, QPalette::ToolTipText, AppPalette::ice);
  palette.setColor(group, QPalette::PlaceholderText, over(withOpacity(AppPalette::mutedText, 0.6), fieldFill()));
}

} // namespace

QPalette appPalette() {
  QPalette palette;
  // An unfocused window keeps its colours; only disabled widgets change.
  setEnabledRoles(palette, QPalette::Active);
  setEnabledRoles(palette, QPalette::Inactive);
  setEnabledRoles(palette, QPalette::Disabled);
  const QColor dimmed = disabledText();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                         QPalette::HighlightedText, QPalette::Link, QPalette::PlaceholderText})
    palette.setColor(QPalette::Disabled, role, dimmed);
  palette.setColor(QPalette::Disabled, QPalette::Button, over(AppSurface::s1, AppPalette::carbon));
  palette.setColor(QPalette::Disabled, QPalette::Base, AppPalette::carbon);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, buttonFill());
  return palette;
}

QString appStyleSheet() {
  const auto name = [](const QColor &color) { return color.name(QColor::HexRgb); };
  return QStringLiteral("QToolTip { color: %1; background-color: %2; border: 1px solid %3; }\n"
                        "QComboBox QAbstractItemView { color: %1; background-color: %4; border: 1px solid %3;"
                        " selection-background-color: %5; selection-color: %6; outline: none; }\n")
      .arg(name(AppPalette::ice), name(AppPalette::steel), name(hairline()), name(AppPalette::carbon),
           name(AppPalette::ocean), name(QColor(Qt::white)));
}

void applyAppStyle(QApplication &app) {
  // The style first: installing one hands the application its standard palette.
  if (!qobject_cast<AppWidgetStyle *>(QApplication::style()))
    QApplication::setStyle(new AppWidgetStyle);
  const QPalette palette = appPalette();
  QApplication::setPalette(palette);
  QToolTip::setPalette(palette);
  app.setStyleSheet(appStyleSheet());
  WheelGuard::install(app);
  KeyboardGuard::install(app);
  DateTypingGuard::install(app);
  FocusRingTracker::install(app);
}

} // namespace lv
