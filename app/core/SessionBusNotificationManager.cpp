// The desktop notification service as the start-up sees it: is a notification server on the session bus?
#include "app/core/SessionBusNotificationManager.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>

namespace lv {

DiagnosticStatus SessionBusNotificationManager::requestAuthorization() {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    const QString reason = bus.lastError().message();
    return {DiagnosticSeverity::warning,
            "Notifications unavailable: " +
                (reason.isEmpty() ? std::string("no desktop session bus is reachable.") : reason.toStdString())};
  }
  const auto registered = bus.interface()->isServiceRegistered("org.freedesktop.Notifications");
  if (!registered.isValid())
    return {DiagnosticSeverity::warning, "Notifications unavailable: " + registered.error().message().toStdString()};
  if (!registered.value())
    return {DiagnosticSeverity::warning, "Notifications unavailable: no desktop notification service is running."};
  return {DiagnosticSeverity::success, "Notifications authorized"};
}

} // namespace lv
