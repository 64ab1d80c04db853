// A card for one option of a choice: a title, an optional second line and the caller's selected tint.
#include "app/kit/OptionChip.hpp"

#include "app/kit/FocusRing.hpp"
#include "app/kit/KitText.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace lv {

SurfaceLook optionChipLook(bool selected, const QColor &tint) {
  SurfaceLook look;
  look.cornerRadius = 8;
  look.fill = selected ? withOpacity(tint, 0.18) : white(0.06);
  look.stroke = selected ? withOpacity(tint, 0.95) : white(0.08);
  return look;
}

OptionChip::OptionChip(const QString &title, const std::optional<QString> &subtitle, bool isSelected,
                       const QColor &tint, QWidget *parent)
    : SelectableButton(isSelected, parent), tint_(tint) {
  ensureKitAccessibility();
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(12, 10, 12, 10);
  stack->setSpacing(4);
  title_ = makeLabel(title, systemFont(13, QFont::DemiBold), AppPalette::ice, this);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A chip narrower than its title gives it a second line; wrapping also makes the stack measure
  // its height at the chip's width, which the chip's height-for-width asks for.
  title_->setWordWrap(true);
  stack->addWidget(title_);
  QString spoken = title;
  if (subtitle && !subtitle->isEmpty()) {
    subtitle_ = new LineLimitedLabel(*subtitle, 2, this);
    styleLabel(subtitle_, systemFont(11, QFont::Normal), AppPalette::mutedText);
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(subtitle_);
    spoken += QStringLiteral(", ") + *subtitle;
  }
  setText(title);
  setAccessibleName(spoken);
  setCursor(Qt::PointingHandCursor);
  // Only the wrapping second line makes the height depend on the width; a title-only chip keeps
  // its plain height (a layout without that dependence answers -1, which would collapse the chip).
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(subtitle_ != nullptr);
  setSizePolicy(policy);
}

QSize OptionChip::sizeHint() const { return layout()->sizeHint(); }
QSize OptionChip::minimumSizeHint() const { return layout()->minimumSize(); }
bool OptionChip::hasHeightForWidth() const { return layout()->hasHeightForWidth(); }
int OptionChip::heightForWidth(int width) const {
  if (!layout()->hasHeightForWidth())
    return sizeHint().height();
  return layout()->totalHeightForWidth(width);
}


void OptionChip::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintSurface(painter, rect(), optionChipLook(isSelected(), tint_));
  paintFocusRing(painter, *this, optionChipLook(isSelected(), tint_).cornerRadius);
}

} // namespace lv
