// A row of small labelled readouts heading a screen or card, each value in its own colour.
#include "app/kit/StatusRail.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lv {

namespace {

// A value may be a name the user gave: once it is elided, its tooltip holds it whole.
class RailValue final : public FittingLabel {
public:
  RailValue(const QString &text, QWidget *parent) : FittingLabel(text, kRailValueMinimumScale, parent) {}

protected:
  void resizeEvent(QResizeEvent *event) override {
    FittingLabel::resizeEvent(event);
    const QString tip = fit().elided ? plainToolTip(text()) : QString();
    if (toolTip() != tip)
      setToolTip(tip);
  }
};

} // namespace

StatusRail::Item::Item(QString label, QString value, QColor tint)
    : id(QUuid::createUuid()), label(std::move(label)), value(std::move(value)), tint(std::move(tint)) {}

StatusRail::StatusRail(std::vector<Item> items, QWidget *parent) : QWidget(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  setItems(std::move(items));
}

void StatusRail::setItems(std::vector<Item> items) {
  items_ = std::move(items);
  auto *row = static_cast<QHBoxLayout *>(layout());
  while (QLayoutItem *item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const Item &item : items_) {
    auto *cell = new QWidget(this);
    cell->setObjectName(QStringLiteral("status_rail_cell"));
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(cell);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    QLabel *label = makeLabel(item.label.toUpper(), tracked(AppType::sectionLabel(), 0.8), AppPalette::mutedText, cell);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *value = new RailValue(item.value, cell);
    styleLabel(value, AppType::dataValue(), item.tint);
    stack->addWidget(label);
    stack->addWidget(value);
    row->addWidget(cell, 1, Qt::AlignVCenter);
  }
}

std::vector<FittingLabel *> StatusRail::valueLabels() const {
  std::vector<FittingLabel *> labels;
  for (int index = 0; index < layout()->count(); ++index)
    if (QWidget *cell = layout()->itemAt(index)->widget())
      labels.push_back(cell->findChild<FittingLabel *>());
  return labels;
}

} // namespace lv
