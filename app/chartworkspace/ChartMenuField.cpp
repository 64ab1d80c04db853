// The Charts screen's labelled drop-down field.
#include "app/chartworkspace/ChartMenuField.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumField.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace lv {

// Shows a caption over a button face that opens a menu of options. The options and the shown value
// are kept apart: picking an entry only passes its text to the callback, and the face changes when
// the caller answers with setValue(). The constructor fills the menu through setOptions(), so the
// menu has to be created before that call.
ChartMenuField::ChartMenuField(const QString &title, const QString &value, const QStringList &options,
                               std::function<void(const QString &)> onSelect, QWidget *parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
  face_ = new QToolButton();
  face_->setPopupMode(QToolButton::InstantPopup);
  face_->setObjectName(QStringLiteral("chart_menu_face"));
  face_->setAccessibleName(title);
  face_->setStyleSheet(QStringLiteral("QToolButton#chart_menu_face { background-color: %1; border: 1px solid %1;"
                                      " border-radius: 8px; padding: 0px; }"
                                      " QToolButton#chart_menu_face::menu-indicator { image: none; width: 0px; }")
                           .arg(white(0.08).name(QColor::HexArgb)));
  auto *row = new QHBoxLayout(face_);
  row->setContentsMargins(12, 11, 12, 11);
  row->setSpacing(8);
  valueText_ = makeLabel(value, systemFont(13, QFont::DemiBold), AppPalette::ice, face_);
  // Mouse events pass through to the face, so the text and the chevron behave as part of the
  // button.
  valueText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(valueText_);
  row->addStretch(1);
  auto *chevron = new SymbolView(QStringLiteral("chevron.down"), 12, AppPalette::mutedText, SymbolWeight::regular, face_);
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron);
  // A tool button's own size hint covers its text and icon, not a layout placed inside it, so the
  // minimum is taken from the row.
  face_->setMinimumSize(row->sizeHint());
  menu_ = new QMenu(face_);
  face_->setMenu(menu_);

  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(new PremiumField(title, std::nullopt, face_, this));
  setOptions(options);
}

void ChartMenuField::setOptions(const QStringList &options) {
  if (options == options_ && !menu_->actions().isEmpty())
    return;
  options_ = options;
  menu_->clear();
  for (const QString &option : options_) {
    // Only the displayed text goes through mnemonicSafe; the object name and the callback keep the
    // option exactly as the caller gave it.
    QAction *entry = menu_->addAction(mnemonicSafe(option));
    entry->setObjectName(option);
    connect(entry, &QAction::triggered, this, [this, option] {
      if (onSelect_)
        onSelect_(option);
    });
  }
}

void ChartMenuField::setValue(const QString &value) {
  if (valueText_->text() == value)
    return;
  valueText_->setText(value);
  // The minimum was measured for the old text and is taken again, so the face can grow for a
  // longer value or shrink for a shorter one.
  face_->setMinimumSize(face_->layout()->sizeHint());
}

QString ChartMenuField::value() const { return valueText_->text(); }

} // namespace lv
