// Theme and density travelling down the widget tree: set on a scope widget, read from the nearest one.
#include "app/kit/ThemeScope.hpp"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>


namespace lv {

namespace {

constexpr const char *kThemeProperty = "lvAppTheme";
constexpr const char *kDensityProperty = "lvAppDensity";

// The stored text of the nearest scope that sets `property`, or nothing.
QString scopedValue(const QWidget *widget, const char *property) {
  for (const QWidget *current = widget; current; current = current->parentWidget()) {
    const QVariant value = current->property(property);
    if (value.isValid())
      return value.toString();
    if (current->isWindow())
      break;
  }
  return {};
}

void notifyDescendants(QWidget *scope) {
  QEvent self(appearanceChangeEvent());
  QCoreApplication::sendEvent(scope, &self);
  const auto children = scope->findChildren<QWidget *>();
  for (QWidget *child : children) {
    QEvent event(appearanceChangeEvent());
    QCoreApplication::sendEvent(child, &event);
  }
}

template <class E> void setScoped(QWidget *scope, const char *property, E value) {
  const QString stored = QString::fromUtf8(toRaw(value).data(), static_cast<qsizetype>(toRaw(value).size()));
  if (scope->property(property).toString() == stored)
    return;
  scope->setProperty(property, stored);
  notifyDescendants(scope);
}

} // namespace

void setAppTheme(QWidget *scope, AppTheme theme) { setScoped(scope, kThemeProperty, theme); }
void setAppDensity(QWidget *scope, AppDensity density) { setScoped(scope, kDensityProperty, density); }

AppTheme appTheme(const QWidget *widget) {
  return appThemeFromStored(scopedValue(widget, kThemeProperty).toStdString());
}

AppDensity appDensity(const QWidget *widget) {
  return appDensityFromStored(scopedValue(widget, kDensityProperty).toStdString());
}

QEvent::Type appearanceChangeEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool isAppearanceEvent(const QEvent *event) {
  const QEvent::Type type = event->type();
  return type == appearanceChangeEvent() || type == QEvent::ParentChange || type == QEvent::Show;
}

} // namespace lv
