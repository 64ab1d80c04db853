// The block shown where a list or screen has nothing yet: picture, title, message and an optional action.
#include "app/kit/EmptyStateView.hpp"

#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lv {

EmptyStateView::EmptyStateView(const QString &icon, const QString &title, const QString &message,
                               std::optional<QString> illustration, std::optional<QString> actionLabel,
                               std::function<void()> action, QWidget *parent)
    : QWidget(parent) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 32, 0, 32);
  stack->setSpacing(14);
  // Extra height is shared above and below, keeping the block together in the middle.
  stack->addStretch(1);
  if (illustration)
    picture_ = new IllustrationView(*illustration, QSize(180, 120), this);
  else
    picture_ = new SymbolView(icon, 32, withOpacity(AppPalette::ocean, 0.7), SymbolWeight::light, this);
  stack->addWidget(picture_, 0, Qt::AlignHCenter);

  QLabel *heading = makeLabel(title, systemFont(16, QFont::DemiBold), AppPalette::ice, this);
  heading->setAlignment(Qt::AlignHCenter);
  stack->addWidget(heading, 0, Qt::AlignHCenter);

  // Centred in a row of its own so the layout wraps it to the width it really gets (up to 320).
  auto *bodyRow = new QHBoxLayout();
  bodyRow->setContentsMargins(0, 0, 0, 0);
  QLabel *body = makeLabel(message, systemFont(13, QFont::Normal), AppPalette::mutedText, this);
  body->setWordWrap(true);
  body->setAlignment(Qt::AlignHCenter);
  body->setMaximumWidth(320);
  QSizePolicy wrapping(QSizePolicy::Expanding, QSizePolicy::Preferred);
  wrapping.setHeightForWidth(true);
  body->setSizePolicy(wrapping);
  bodyRow->addStretch(1);
  bodyRow->addWidget(body, 1000);
  bodyRow->addStretch(1);
  stack->addLayout(bodyRow);

  if (actionLabel && action) {
    stack->addSpacing(4);
    button_ = new PremiumButton(*actionLabel, PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, this);
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    stack->addWidget(button_, 0, Qt::AlignHCenter);
  }
  stack->addStretch(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAccessibleName(title + QStringLiteral(". ") + message);
}

} // namespace lv
