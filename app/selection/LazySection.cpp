// Disclosure sections whose content costs nothing until the user opens them.
#include "app/selection/LazySection.hpp"

#include "app/kit/KitText.hpp"

#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

// Shows a checkable arrow header over content that the builder makes on first opening; later
// toggles just show or hide it. The header's checked state is the one open flag, so clicks and
// setExpanded() meet in the toggled handler.
LazySection::LazySection(const QString &title, Builder build, QWidget *parent)
    : QWidget(parent), header_(new QToolButton(this)), layout_(new QVBoxLayout(this)), build_(std::move(build)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(4);
  header_->setText(mnemonicSafe(title));
  header_->setCheckable(true);
  header_->setAutoRaise(true);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setArrowType(Qt::RightArrow);
  header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout_->addWidget(header_);
  connect(header_, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
}

bool LazySection::isExpanded() const { return header_->isChecked(); }

void LazySection::setExpanded(bool expanded) {
  if (header_->isChecked() != expanded) {
    header_->setChecked(expanded); // comes back here through toggled
    return;
  }
  header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  if (expanded && !content_ && build_) {
    content_ = build_();
    // Dropping the builder releases what it captured and keeps one that returned null from running
    // again.
    build_ = nullptr;
    if (content_) {
      content_->setParent(this);
      layout_->addWidget(content_);
    }
  }
  // Reopening shows the same widget, with its state intact.
  if (content_)
    content_->setVisible(expanded);
}

} // namespace lv
