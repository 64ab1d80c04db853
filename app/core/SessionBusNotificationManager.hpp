// The desktop notification service on the session bus: org.freedesktop.Notifications over QtDBus.
#pragma once

#include "app/core/NotificationManager.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

class QDBusConnection;

namespace lv {

inline constexpr std::string_view kAlertAcceptedStatus =
    "accepted by the desktop notification service; visible presentation not verified";

// Holds no state of its own: every call asks the bus afresh, so a notification server that starts
// later is used from the next delivery on. Such a server shows notifications without a permission
// prompt, so an answering server counts as authorised. Its calls block their caller (a worker, never
// the window's thread) for at most `answerLimit` each; a server that does not answer within it is
// told as such.
class SessionBusNotificationManager final : public NotificationManager {
public:
  using Bus = std::function<QDBusConnection()>;

  // `bus` empty: the process's session bus connection.
  explicit SessionBusNotificationManager(Bus bus = {}, std::chrono::milliseconds answerLimit = std::chrono::seconds(10));

  // Asks the server for its information, so a server the bus starts on demand counts.
  DiagnosticStatus requestAuthorization() override;
  // Notify with app name "Lumbrevault", replaces-id 0 (every delivery its own notification), no
  // actions or hints and the server's default expiry. The summary goes as plain text; the body is
  // escaped when the server renders body markup. Invalid UTF-8 is replaced in both.
  std::string deliverAlert(const std::string &title, const std::string &body) override;

private:
  Bus bus_;
  std::chrono::milliseconds answerLimit_;
};

} // namespace lv
