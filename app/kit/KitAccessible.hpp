// How the kit's composite widgets present themselves to assistive technologies.
#pragma once

#include <QAccessible>
#include <QStringList>

namespace lv {

// Mixed into a kit widget that decides its own role, value, state and actions. Its name and
// description stay the widget's accessibleName and accessibleDescription.
class AccessibleElement {
public:
  virtual ~AccessibleElement() = default;
  virtual QAccessible::Role accessibleRole() const = 0;
  // The spoken value; empty for none.
  virtual QString accessibleValue() const { return {}; }
  virtual void addAccessibleState(QAccessible::State &) const {}
  // One element whose drawn parts and child labels are not read on their own.
  virtual bool hidesAccessibleChildren() const { return true; }
  // Action names (QAccessibleActionInterface's) that run accessiblePress().
  virtual QStringList accessibleActions() const { return {}; }
  virtual void accessiblePress() {}
};

// Installs the factory that serves AccessibleElement widgets; safe to call any number of times.
void ensureKitAccessibility();

} // namespace lv
