// The desktop notification service as the start-up sees it: is a notification server on the session bus?
#pragma once

#include "app/core/NotificationManager.hpp"

namespace lv {

// Such a server shows notifications without a permission prompt, so its presence counts as authorised.
class SessionBusNotificationManager final : public NotificationManager {
public:
  DiagnosticStatus requestAuthorization() override;
};

} // namespace lv
