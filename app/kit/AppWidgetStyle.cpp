// Painting the standard widgets' surfaces with the kit's looks, over Fusion's metrics and text.
#include "app/kit/AppWidgetStyle.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumField.hpp"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

#include <algorithm>

namespace lv {

namespace {

// Disabled parts keep their shape at this share of their opacity, beside the palette's dimmed text.
constexpr qreal kDisabledOpacity = 0.45;
constexpr qreal kButtonRadius = 8;
constexpr qreal kFieldRadius = 8;

bool has(const QStyleOption *option, QStyle::StateFlag flag) { return option->state.testFlag(flag); }

// Paints a look in `rect`, faded for a disabled widget.
void paintPart(QPainter &painter, const QRectF &rect, const SurfaceLook &look, const QStyleOption *option) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (!has(option, QStyle::State_Enabled))
    painter.setOpacity(painter.opacity() * kDisabledOpacity);
  paintSurface(painter, rect, look);
  painter.restore();
}

enum class Chevron { up, down };

// A small open chevron centred in `area`, the way the kit's drop-downs point.
void paintChevron(QPainter &painter, const QRect &area, Chevron direction, const QColor &color) {
  if (area.isEmpty())
    return;
  const qreal half = std::clamp(std::min(area.width(), area.height()) / 4.0, 2.5, 4.0);
  const QPointF centre = QRectF(area).center();
  const qreal rise = direction == Chevron::down ? half / 2 : -half / 2;
  QPainterPath path;
  path.moveTo(centre.x() - half, centre.y() - rise);
  path.lineTo(centre.x(), centre.y() + rise);
  path.lineTo(centre.x() + half, centre.y() - rise);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.restore();
}

QColor chevronColor(const QStyleOption *option, bool stepEnabled = true) {
  const bool live = has(option, QStyle::State_Enabled) && stepEnabled;
  return live ? AppPalette::mutedText : withOpacity(AppPalette::mutedText, kDisabledOpacity);
}

void paintRadio(QPainter &painter, const QStyleOption *option) {
  const bool on = has(option, QStyle::State_On);
  const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
  const qreal side = std::min(box.width(), box.height());
  const QRectF ring(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  SurfaceLook look = standardIndicatorLook(on, has(option, QStyle::State_MouseOver));
  look.cornerRadius = side / 2;
  paintPart(painter, ring, look, option);
  if (!on)
    return;
  const qreal dot = side * 0.4;
  SurfaceLook centre;
  centre.fill = AppPalette::ice;
  centre.cornerRadius = dot / 2;
  paintPart(painter, QRectF(ring.center().x() - dot / 2, ring.center().y() - dot / 2, dot, dot), centre, option);
}

void paintCheck(QPainter &painter, const QStyleOption *option) {
  const bool on = has(option, QStyle::State_On);
  const bool partial = has(option, QStyle::State_NoChange);
  const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
  SurfaceLook look = standardIndicatorLook(on || partial, has(option, QStyle::State_MouseOver));
  look.cornerRadius = 3.5;
  if (on || partial)
    look.fill = AppPalette::accent;
  paintPart(painter, box, look, option);
  if (!on && !partial)
    return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (!has(option, QStyle::State_Enabled))
    painter.setOpacity(painter.opacity() * kDisabledOpacity);
  painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal w = box.width();
  const qreal h = box.height();
  if (partial) {
    painter.drawLine(QPointF(box.left() + w * 0.28, box.center().y()), QPointF(box.right() - w * 0.28, box.center().y()));
  } else {
    QPainterPath tick;
    tick.moveTo(box.left() + w * 0.24, box.top() + h * 0.52);
    tick.lineTo(box.left() + w * 0.43, box.top() + h * 0.70);
    tick.lineTo(box.left() + w * 0.77, box.top() + h * 0.32);
    painter.drawPath(tick);
  }
  painter.restore();
}

SurfaceLook fieldLookFor(const QStyleOption *option) {
  SurfaceLook look = standardFieldLook(has(option, QStyle::State_HasFocus));
  if (!has(option, QStyle::State_HasFocus) && has(option, QStyle::State_MouseOver))
    look.stroke = white(0.2);
  return look;
}

// A field shows its focus however it took it: the caret's place is where typing goes.
void paintFieldFocus(QPainter &painter, const QStyleOption *option) {
  if (has(option, QStyle::State_HasFocus))
    paintFocusRing(painter, QRectF(option->rect), kFieldRadius);
}

// Room between a check box's or radio button's edge and its indicator, for the focus ring.
constexpr int kIndicatorRoom = 5;

} // namespace

SurfaceLook standardButtonLook(bool hovered, bool pressed, bool checked) {
  if (checked) {
    SurfaceLook look = standardTabLook(true, hovered);
    if (pressed)
      look.fill = withOpacity(AppPalette::accent, 0.26);
    return look;
  }
  SurfaceLook look = premiumGhostButtonLook(pressed, hovered);
  look.cornerRadius = kButtonRadius;
  look.shadow = {Qt::transparent, 0, 0};
  look.scale = 1;
  return look;
}

SurfaceLook standardTabLook(bool selected, bool hovered) {
  SurfaceLook look;
  look.cornerRadius = 8;
  if (selected) {
    look.fill = withOpacity(AppPalette::accent, 0.18);
    look.stroke = withOpacity(AppPalette::accent, 0.55);
    return look;
  }
  if (hovered)
    look.fill = AppSurface::s2;
  return look;
}

SurfaceLook standardFieldLook(bool focused) {
  SurfaceLook look = fieldWellLook(focused, kFieldRadius);
  look.glyph = Qt::transparent;
  return look;
}

SurfaceLook standardIndicatorLook(bool on, bool hovered) {
  SurfaceLook look;
  look.strokeWidth = 1.5;
  if (on) {
    look.fill = withOpacity(AppPalette::accent, 0.3);
    look.stroke = AppPalette::accent;
    return look;
  }
  look.fill = white(0.06);
  look.stroke = hovered ? AppPalette::ice : AppPalette::mutedText;
  return look;
}

AppWidgetStyle::AppWidgetStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppWidgetStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const {
  switch (element) {
  case PE_PanelButtonCommand:
  case PE_PanelButtonBevel: {
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    const bool flat = button && button->features.testFlag(QStyleOptionButton::Flat);
    if (flat && !has(option, State_Sunken) && !has(option, State_On))
      return;
    paintPart(*painter, option->rect,
              standardButtonLook(has(option, State_MouseOver), has(option, State_Sunken), has(option, State_On)), option);
    return;
  }
  case PE_PanelButtonTool: {
    const bool active = has(option, State_MouseOver) || has(option, State_Sunken) || has(option, State_On);
    if (has(option, State_AutoRaise) && !active)
      return;
    paintPart(*painter, option->rect,
              standardButtonLook(has(option, State_MouseOver), has(option, State_Sunken), has(option, State_On)), option);
    return;
  }
  case PE_FrameButtonTool:
  case PE_FrameButtonBevel:
  case PE_FrameTabBarBase:
    return;
  case PE_FrameFocusRect:
    // Buttons and tabs wear the ring round their whole shape (see FocusRingTracker and the tab's
    // shape); a list's current row wears it here.
    if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QTabBar *>(widget))
      return;
    paintFocusRing(*painter, QRectF(option->rect), 4);
    return;
  case PE_IndicatorRadioButton:
    paintRadio(*painter, option);
    return;
  case PE_IndicatorCheckBox:
    paintCheck(*painter, option);
    return;
  case PE_PanelLineEdit: {
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    // The text line inside a spin or date field sits in the field's well: a base fill of its own
    // would show as a darker box inside it.
    if (frame && frame->lineWidth <= 0 && widget && qobject_cast<const QAbstractSpinBox *>(widget->parentWidget()))
      return;
    if (!frame || frame->lineWidth <= 0)
      break;
    paintPart(*painter, option->rect, fieldLookFor(option), option);
    paintFieldFocus(*painter, option);
    return;
  }
  case PE_FrameLineEdit: {
    SurfaceLook stroke = fieldLookFor(option);
    stroke.fill = Qt::transparent;
    paintPart(*painter, option->rect, stroke, option);
    return;
  }
  case PE_FrameTabWidget:
  case PE_FrameGroupBox: {
    SurfaceLook look;
    look.cornerRadius = 10;
    look.fill = element == PE_FrameTabWidget ? AppSurface::s1 : Qt::transparent;
    look.stroke = AppSurface::border;
    paintPart(*painter, option->rect, look, option);
    return;
  }
  default:
    break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppWidgetStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const {
  switch (element) {
  case CE_TabBarTabShape: {
    const QRectF shape = QRectF(option->rect).adjusted(2, 3, -2, -3);
    paintPart(*painter, shape, standardTabLook(has(option, State_Selected), has(option, State_MouseOver)), option);
    if (showsFocusRing(*option, widget))
      paintFocusRing(*painter, shape, 8);
    return;
  }
  case CE_TabBarTabLabel:
    if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
      QStyleOptionTab label(*tab);
      const QColor text = has(option, State_Selected) ? AppPalette::ice : AppPalette::mutedText;
      label.palette.setColor(QPalette::WindowText, text);
      label.palette.setColor(QPalette::ButtonText, text);
      QProxyStyle::drawControl(element, &label, painter, widget);
      return;
    }
    break;
  case CE_ProgressBarGroove: {
    SurfaceLook groove;
    groove.cornerRadius = option->rect.height() / 2.0;
    groove.fill = white(0.06);
    groove.stroke = AppSurface::border;
    paintPart(*painter, option->rect, groove, option);
    return;
  }
  case CE_ProgressBarContents:
    if (const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option)) {
      // A busy bar keeps Fusion's moving stripe, drawn in the accent the palette holds.
      const qint64 span = qint64(bar->maximum) - bar->minimum;
      if (span <= 0)
        break;
      const qreal share = std::clamp(qreal(qint64(bar->progress) - bar->minimum) / qreal(span), 0.0, 1.0);
      QRectF filled(option->rect);
      if (has(option, State_Horizontal))
        filled.setWidth(filled.width() * share);
      else
        filled.setTop(filled.bottom() - filled.height() * share);
      if (filled.width() < 1 || filled.height() < 1)
        return;
      SurfaceLook fill;
      fill.cornerRadius = std::min(filled.width(), filled.height()) / 2;
      fill.fill = AppPalette::accent;
      paintPart(*painter, filled, fill, option);
      return;
    }
    break;
  default:
    break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void AppWidgetStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                        const QWidget *widget) const {
  switch (control) {
  case CC_ComboBox:
    if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
      paintPart(*painter, option->rect, fieldLookFor(option), option);
      paintFieldFocus(*painter, option);
      paintChevron(*painter, subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget), Chevron::down,
                   chevronColor(option));
      return;
    }
    break;
  case CC_SpinBox:
    if (const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
      if (spin->frame) {
        paintPart(*painter, option->rect, fieldLookFor(option), option);
        paintFieldFocus(*painter, option);
      }
      if (spin->buttonSymbols == QAbstractSpinBox::NoButtons)
        return;
      paintChevron(*painter, subControlRect(CC_SpinBox, spin, SC_SpinBoxUp, widget), Chevron::up,
                   chevronColor(option, spin->stepEnabled.testFlag(QAbstractSpinBox::StepUpEnabled)));
      paintChevron(*painter, subControlRect(CC_SpinBox, spin, SC_SpinBoxDown, widget), Chevron::down,
                   chevronColor(option, spin->stepEnabled.testFlag(QAbstractSpinBox::StepDownEnabled)));
      return;
    }
    break;
  case CC_Slider:
    if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
      const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
      const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
      const bool horizontal = slider->orientation == Qt::Horizontal;
      const qreal thickness = 4;
      QRectF track = horizontal ? QRectF(groove.left(), groove.center().y() - thickness / 2 + 0.5, groove.width(), thickness)
                                : QRectF(groove.center().x() - thickness / 2 + 0.5, groove.top(), thickness, groove.height());
      SurfaceLook rail;
      rail.cornerRadius = thickness / 2;
      rail.fill = white(0.1);
      paintPart(*painter, track, rail, option);
      QRectF done = track;
      if (horizontal)
        done.setRight(handle.center().x());
      else
        done.setTop(handle.center().y());
      rail.fill = AppPalette::accent;
      paintPart(*painter, done, rail, option);
      const qreal side = std::min<qreal>({16.0, qreal(handle.width()), qreal(handle.height())});
      const QPointF centre = QRectF(handle).center();
      SurfaceLook knob;
      knob.cornerRadius = side / 2;
      knob.fill = AppPalette::ice;
      knob.stroke = withOpacity(AppPalette::accent, has(option, State_HasFocus) ? 1.0 : 0.7);
      knob.strokeWidth = 1.5;
      paintPart(*painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), knob, option);
      // The knob fills the slider's height: the ring goes round its edge.
      if (showsFocusRing(*option, widget))
        paintFocusRing(*painter, QRectF(option->rect), 6, 0);
      return;
    }
    break;
  default:
    break;
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect AppWidgetStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const {
  QRect rect = QProxyStyle::subElementRect(element, option, widget);
  switch (element) {
  case SE_CheckBoxIndicator:
  case SE_RadioButtonIndicator:
  case SE_CheckBoxContents:
  case SE_RadioButtonContents:
  case SE_CheckBoxFocusRect:
  case SE_RadioButtonFocusRect:
    return option->direction == Qt::RightToLeft ? rect.translated(-kIndicatorRoom, 0) : rect.translated(kIndicatorRoom, 0);
  case SE_CheckBoxClickRect:
  case SE_RadioButtonClickRect:
    return rect.adjusted(0, 0, 2 * kIndicatorRoom, 0);
  default:
    return rect;
  }
}

QSize AppWidgetStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                                       const QWidget *widget) const {
  QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
  if (type == CT_CheckBox || type == CT_RadioButton)
    size += QSize(2 * kIndicatorRoom, 4);
  return size;
}

namespace {

// A scroll area's page fills itself with the window colour (QScrollArea turns that on), which shows
// as a lighter sheet over the screen's ground; the page and its viewport show the ground instead. A
// page that was given a palette of its own keeps its fill.
void clearScrolledPage(QWidget *page) {
  if (page && !page->testAttribute(Qt::WA_SetPalette))
    page->setAutoFillBackground(false);
}

constexpr char kFittedPage[] = "lvFittedPage";

// A page of wrapping rows and labels states as its least height what they take stacked at their
// narrowest, and a scroll area never makes a page shorter than that: at a wider window the page runs
// on far below its content. Such a page asks no least height; its scroll area then gives it the height
// its layout needs at its width. A page whose layout does not depend on the width keeps its own.
void fitPageToContent(QWidget &page) {
  const bool wraps = page.layout() && page.layout()->hasHeightForWidth();
  if (!wraps && !page.property(kFittedPage).toBool())
    return;
  QSizePolicy policy = page.sizePolicy();
  const QSizePolicy::Policy wanted = wraps ? QSizePolicy::Ignored : QSizePolicy::Preferred;
  if (policy.verticalPolicy() == wanted)
    return;
  policy.setVerticalPolicy(wanted);
  page.setSizePolicy(policy);
  page.setProperty(kFittedPage, wraps);
}

// The page `widget` is of a scroll area that sizes it, if it is one.
bool isResizedPage(const QWidget &widget) {
  const QWidget *viewport = widget.parentWidget();
  const auto *area = viewport ? qobject_cast<const QScrollArea *>(viewport->parentWidget()) : nullptr;
  return area && area->widget() == &widget && area->widgetResizable();
}

// Fits a page again whenever its layout changes, since a page may gain or lose its wrapping parts, and
// follows a page put into a scroll area after both were made.
class PageFitter final : public QObject {
public:
  using QObject::QObject;

  void watchArea(QScrollArea &area) {
    watch(*area.viewport());
    if (QWidget *page = area.widget())
      watchPage(*page);
  }
  void watchPage(QWidget &page) {
    watch(page);
    if (isResizedPage(page))
      fitPageToContent(page);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (!watched->isWidgetType())
      return false;
    auto &widget = *static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::ChildAdded:
      // A viewport's new child may become its page: it is one by the time it shows.
      if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
          child && qobject_cast<QScrollArea *>(widget.parentWidget()))
        watch(*child);
      break;
    case QEvent::Show:
    case QEvent::LayoutRequest:
      if (isResizedPage(widget))
        fitPageToContent(widget);
      break;
    default:
      break;
    }
    return false;
  }

private:
  void watch(QWidget &widget) {
    widget.removeEventFilter(this);
    widget.installEventFilter(this);
  }
};

void clearScrollGround(QWidget *widget, PageFitter &fitter) {
  if (auto *area = qobject_cast<QScrollArea *>(widget)) {
    clearScrolledPage(area->viewport());
    clearScrolledPage(area->widget());
    fitter.watchArea(*area);
    return;
  }
  QWidget *viewport = widget->parentWidget();
  if (!viewport)
    return;
  if (auto *area = qobject_cast<QScrollArea *>(viewport->parentWidget()); area && area->widget() == widget) {
    clearScrolledPage(widget);
    fitter.watchPage(*widget);
  }
}

} // namespace

void AppWidgetStyle::polish(QWidget *widget) {
  QProxyStyle::polish(widget);
  if (!pageFitter_)
    pageFitter_ = new PageFitter(this);
  clearScrollGround(widget, *static_cast<PageFitter *>(pageFitter_));
  // Hover changes the outline of every control the kit draws here.
  if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget) ||
      qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QTabBar *>(widget) || qobject_cast<QSlider *>(widget))
    widget->setAttribute(Qt::WA_Hover);
}

} // namespace lv
