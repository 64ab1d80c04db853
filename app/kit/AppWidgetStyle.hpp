// The kit's look for the standard widgets a screen uses as they are: buttons, drop-downs, spin and
// date fields, text fields, tabs, radio buttons, check boxes, group frames, sliders and progress bars.
#pragma once

#include "app/kit/SurfacePainter.hpp"

#include <QProxyStyle>

namespace lv {

// A plain push or tool button: the ghost button of the kit (a faint white wash and outline); a
// checked one wears the accent like a selected tab.
SurfaceLook standardButtonLook(bool hovered, bool pressed, bool checked);
// A selected tab: the sliding tab bar's pill in the accent; a hovered one the hover fill.
SurfaceLook standardTabLook(bool selected, bool hovered);
// Drop-downs, spin and date fields and framed text fields: the kit's field well.
SurfaceLook standardFieldLook(bool focused);
// The ring of a radio button or the box of a check box: light on the dark ground, accent when on.
SurfaceLook standardIndicatorLook(bool on, bool hovered);

// Fusion's metrics, hit areas and text with the kit's surfaces painted over them, so no standard
// widget shows the desktop's grey bevels; scroll areas show the screen's ground behind their page, and a
// page of wrapping content ends where its content ends. Colours come from AppTokens only; nothing here reads
// the theme, since the standard widgets look the same on either.
class AppWidgetStyle final : public QProxyStyle {
  Q_OBJECT

public:
  AppWidgetStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                          const QWidget *widget = nullptr) const override;
  // Check boxes and radio buttons keep room round their indicator for the focus ring.
  QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                         const QWidget *widget = nullptr) const override;
  void polish(QWidget *widget) override;
  using QProxyStyle::polish;

private:
  QObject *pageFitter_ = nullptr; // keeps each scroll area's page as tall as its content
};

} // namespace lv
