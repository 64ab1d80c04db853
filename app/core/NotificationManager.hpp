// The desktop notification service as the app core asks it at start-up: may the program notify?
#pragma once

#include "app/core/DiagnosticStatus.hpp"

namespace lv {

// Called from a worker thread; never throws: a refusal or failure is a warning status.
class NotificationManager {
public:
  virtual ~NotificationManager() = default;
  virtual DiagnosticStatus requestAuthorization() = 0;
};

} // namespace lv
