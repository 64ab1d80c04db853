// A form row: an upper-case caption over any control and an optional hint line under it.
#include "app/kit/PremiumField.hpp"

#include "app/kit/FocusRing.hpp"
#include "app/kit/KitText.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace lv {

bool showsHint(const std::optional<QString> &hint) { return hint.has_value() && !hint->isEmpty(); }

PremiumField::PremiumField(const QString &label, const std::optional<QString> &hint, QWidget *content, QWidget *parent)
    : QWidget(parent), content_(content) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  caption_ = makeLabel(label.toUpper(), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, this);
  layout->addWidget(caption_);
  if (content_)
    layout->addWidget(content_);
  if (showsHint(hint)) {
    hint_ = makeLabel(*hint, systemFont(11, QFont::Normal), withOpacity(AppPalette::mutedText, 0.88), this);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);
  }
}

void PremiumField::setRefusal(const QString &text) {
  if (!refusal_) {
    if (text.isEmpty())
      return;
    refusal_ = makeLabel(QString(), systemFont(12, QFont::Normal), AppPalette::danger, this);
    refusal_->setObjectName(QStringLiteral("field_refusal"));
    refusal_->setWordWrap(true);
    layout()->addWidget(refusal_);
  }
  if (refusal_->text() != text)
    refusal_->setText(text);
  refusal_->setVisible(!text.isEmpty());
}

SurfaceLook fieldWellLook(bool focused, qreal cornerRadius) {
  SurfaceLook look;
  look.cornerRadius = cornerRadius;
  look.fill = white(focused ? 0.1 : 0.08);
  look.stroke = focused ? withOpacity(AppPalette::ocean, 0.7) : white(0.14);
  look.strokeWidth = focused ? 1.5 : 1.0;
  look.glyph = focused ? AppPalette::ember : AppPalette::mutedText;
  return look;
}

FieldWell::FieldWell(qreal cornerRadius, QWidget *parent)
    : QWidget(parent), cornerRadius_(cornerRadius), animator_(fieldWellLook(false, cornerRadius)) {
  connect(&animator_, &LookAnimator::changed, this, [this] {
    update();
    emit lookChanged();
  });
}

void FieldWell::setFocused(bool focused) {
  if (focused == focused_)
    return;
  focused_ = focused;
  animator_.animateTo(fieldWellLook(focused_, cornerRadius_), kFieldFocusMs);
}

void FieldWell::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintSurface(painter, rect(), animator_.current());
  // The well's outline alone changes too little to be seen at a glance; the ring shows the focus.
  if (focused_)
    paintFocusRing(painter, QRectF(rect()), cornerRadius_);
}

} // namespace lv
