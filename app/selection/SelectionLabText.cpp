// Text styles of the selection lab, mapped onto the desktop's fonts.
#include "app/selection/SelectionLabText.hpp"

#include <QFontDatabase>
#include <QPalette>

namespace lv {

namespace {

// Builds labels that show their text literally, in a font scaled from the one the label would
// otherwise have, and recolours or unlocks them afterwards. Both labText overloads end in the
// QString one, which asks labFontFor for a font unless the style is body. The makeLab helpers work
// on a label that already exists. Orange and dimmed both replace the window text colour, so the
// later of the two calls wins.
QFont labFontFor(LabTextStyle style, const QFont &base) {
  QFont font = base;
  // A font sized in pixels reports a point size of -1. Then 10 stands in, which makes a caption
  // 8.5 points.
  const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
  switch (style) {
  case LabTextStyle::body:
    return font;
  case LabTextStyle::caption:
    font.setPointSizeF(size * 0.85);
    return font;
  case LabTextStyle::caption2:
    font.setPointSizeF(size * 0.78);
    return font;
  case LabTextStyle::captionMono:
    // This replaces the whole font, so only the size still comes from the base.
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size * 0.85);
    return font;
  case LabTextStyle::calloutMono:
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size * 0.95);
    return font;
  case LabTextStyle::headline:
    font.setBold(true);
    return font;
  case LabTextStyle::callout:
    font.setPointSizeF(size * 0.95);
    return font;
  case LabTextStyle::largeTitle:
    font.setPointSizeF(size * 2.1);
    font.setBold(true);
    return font;
  }
  return font;
}

} // namespace

QLabel *labText(const QString &text, LabTextStyle style, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  // Wrapping makes layouts ask for heights per width; only sentences long enough to wrap pay for it.
  label->setWordWrap(text.size() > 60);
  if (style != LabTextStyle::body)
    label->setFont(labFontFor(style, label->font()));
  return label;
}

QLabel *labText(const std::string &text, LabTextStyle style, QWidget *parent) {
  return labText(QString::fromStdString(text), style, parent);
}

void makeLabOrange(QLabel &label) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, QColor(255, 149, 0));
  label.setPalette(palette);
}

void makeLabDimmed(QLabel &label) {
  QPalette palette = label.palette();
  // The placeholder colour is read for the palette's current colour group but written to all
  // groups.
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  label.setPalette(palette);
}

void makeLabSelectable(QLabel &label) { label.setTextInteractionFlags(Qt::TextSelectableByMouse); }

} // namespace lv
