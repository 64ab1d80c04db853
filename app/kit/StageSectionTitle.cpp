// A two-line section title: a small upper-case caption over a larger subtitle.
#include "app/kit/StageSectionTitle.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"

#include <QVBoxLayout>

namespace lv {

StageSectionTitle::StageSectionTitle(const QString &title, const QString &subtitle, QWidget *parent,
                                     ShownText subtitleKind)
    : QWidget(parent) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(2);
  title_ = makeLabel(title.toUpper(), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, this);
  if (subtitleKind == ShownText::userName) {
    subtitle_ = new NameLabel(subtitle, systemFont(20, QFont::DemiBold), AppPalette::ice, this);
  } else {
    subtitle_ = makeLabel(subtitle, systemFont(20, QFont::DemiBold), AppPalette::ice, this);
    subtitle_->setWordWrap(true); // a long subtitle in a narrow column takes a second line
  }
  stack->addWidget(title_);
  stack->addWidget(subtitle_);
}

void StageSectionTitle::setSubtitle(const QString &subtitle) {
  if (subtitle_->text() == subtitle)
    return;
  setShownText(*subtitle_, subtitle);
}

} // namespace lv
