// How the kit's composite widgets present themselves to assistive technologies.
#include "app/kit/KitAccessible.hpp"

#include <QAccessibleWidget>
#include <QWidget>

namespace lv {

namespace {

class ElementInterface final : public QAccessibleWidget {
public:
  ElementInterface(QWidget *widget, AccessibleElement *element)
      : QAccessibleWidget(widget, element->accessibleRole()), element_(element) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value)
      return element_->accessibleValue();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State current = QAccessibleWidget::state();
    element_->addAccessibleState(current);
    return current;
  }

  int childCount() const override { return element_->hidesAccessibleChildren() ? 0 : QAccessibleWidget::childCount(); }
  QAccessibleInterface *child(int index) const override {
    return element_->hidesAccessibleChildren() ? nullptr : QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface *child) const override {
    return element_->hidesAccessibleChildren() ? -1 : QAccessibleWidget::indexOfChild(child);
  }

  QStringList actionNames() const override { return element_->accessibleActions() + QAccessibleWidget::actionNames(); }
  void doAction(const QString &name) override {
    if (element_->accessibleActions().contains(name) && widget()->isEnabled()) {
      element_->accessiblePress();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

private:
  AccessibleElement *element_;
};

QAccessibleInterface *elementFactory(const QString &, QObject *object) {
  if (!object || !object->isWidgetType())
    return nullptr;
  auto *element = dynamic_cast<AccessibleElement *>(object);
  if (!element)
    return nullptr;
  return new ElementInterface(static_cast<QWidget *>(object), element);
}

} // namespace

void ensureKitAccessibility() {
  static const bool installed = (QAccessible::installFactory(elementFactory), true);
  (void)installed;
}

} // namespace lv
