// Builds the node sheet: heading, title and value fields, and the Save button.
#include "app/strategy/StrategyNodeEditor.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

// The constructor does nearly all the work here: it takes its own copy of the node, fills both
// fields from that copy and wires one commit path. Return in either field is routed to the Save
// button, whose click handler writes both texts into the copy, hands it to the callback and
// accepts the dialog. Until that click the copy keeps the title and value it came with, so node()
// does not reflect text that is still being typed.
StrategyNodeEditor::StrategyNodeEditor(StrategyNode node, std::function<void(const StrategyNode &)> onSave,
                                       QWidget *parent)
    : QDialog(parent), node_(std::move(node)), onSave_(std::move(onSave)) {
  setFixedWidth(360);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, AppPalette::deep);
  setPalette(colours);

  auto *heading = new QLabel(QStringLiteral("Edit Node"), this);
  heading->setFont(systemFont(24, QFont::DemiBold));
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(AppPalette::ice.name()));
  heading->setAccessibleName(heading->text());

  // The kind only picks the hint for the value field. Nothing here checks the value, so a constant
  // can be saved with an empty one.
  const bool constant = node_.type == StrategyNodeKind::constant;
  // The length is passed along with the bytes, so the conversion does not rely on a terminating
  // null.
  title_ = new PremiumTextField(QStringLiteral("Title"), QString::fromUtf8(displayName(node_.type).data(),
                                                                           qsizetype(displayName(node_.type).size())),
                                QString::fromStdString(node_.title), std::nullopt, std::nullopt, this);
  value_ = new PremiumTextField(QStringLiteral("Value"), constant ? QStringLiteral("1.0") : QStringLiteral("Optional"),
                                QString::fromStdString(node_.value), std::nullopt, std::nullopt, this);
  save_ = new PremiumButton(QStringLiteral("Save"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, this);
  save_->setObjectName(QStringLiteral("save_strategy_node"));

  auto *row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(save_);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(14);
  layout->addWidget(heading);
  layout->addWidget(title_);
  layout->addWidget(value_);
  layout->addLayout(row);

  for (PremiumTextField *entry : {title_, value_})
    submitOnReturn(*entry->lineEdit(), *save_);
  connect(save_, &QAbstractButton::clicked, this, [this] {
    node_.title = title_->text().toStdString();
    node_.value = value_->text().toStdString();
    // Calling an empty std::function throws, so a sheet built without a callback skips it and
    // still closes. The callback runs before accept(), while the dialog is still open.
    if (onSave_)
      onSave_(node_);
    accept();
  });
}

} // namespace lv
