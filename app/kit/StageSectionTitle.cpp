// A two-line section title: a small upper-case caption over a larger subtitle.
#include "app/kit/StageSectionTitle.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"

#include <QVBoxLayout>

namespace lv {

StageSectionTitle::StageSectionTitle(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(2);
  title_ = makeLabel(title.toUpper(), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, this);
  subtitle_ = makeLabel(subtitle, systemFont(20, QFont::DemiBold), AppPalette::ice, this);
  subtitle_->setWordWrap(true); // a long subtitle in a narrow column takes a second line
  stack->addWidget(title_);
  stack->addWidget(subtitle_);
}

} // namespace lv
