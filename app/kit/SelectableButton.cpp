// A button that is selected or not: chips, tabs and list rows that the caller selects.
#include "app/kit/SelectableButton.hpp"

#include "app/kit/ReturnPress.hpp"

#include <QAccessibleActionInterface>

namespace lv {

SelectableButton::SelectableButton(bool selected, QWidget *parent) : QAbstractButton(parent), selected_(selected) {
  pressOnReturn(*this);
}

void SelectableButton::setSelected(bool selected) {
  if (selected == selected_)
    return;
  selected_ = selected;
  selectionChanged();
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void SelectableButton::addAccessibleState(QAccessible::State &state) const {
  state.selectable = true;
  state.selected = selected_;
}

QStringList SelectableButton::accessibleActions() const { return {QAccessibleActionInterface::pressAction()}; }

} // namespace lv
