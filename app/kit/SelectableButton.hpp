// A button that is selected or not: chips, tabs and list rows that the caller selects.
#pragma once

#include "app/kit/KitAccessible.hpp"

#include <QAbstractButton>

namespace lv {

// Read out as one selectable button with a press action; a change of selection is announced to
// assistive technologies. Subclasses restyle in selectionChanged().
class SelectableButton : public QAbstractButton, public AccessibleElement {
  Q_OBJECT
public:
  explicit SelectableButton(bool selected = false, QWidget *parent = nullptr);

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  void addAccessibleState(QAccessible::State &state) const override;
  QStringList accessibleActions() const override;
  void accessiblePress() override { click(); }

protected:
  virtual void selectionChanged() { update(); }

private:
  bool selected_;
};

} // namespace lv
