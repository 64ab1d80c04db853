// The desktop notification service as the program uses it: may it notify, and post one notification.
#pragma once

#include "core/foundation/DiagnosticStatus.hpp"

#include <string>

namespace lv {

// Both calls block and are made from a worker thread; neither throws.
class NotificationManager {
public:
  virtual ~NotificationManager() = default;
  // A refusal or failure is a warning status.
  virtual DiagnosticStatus requestAuthorization() = 0;
  // Posts one notification and returns its delivery status, which callers store as it is on the
  // record that caused it. Every failure text begins with "not delivered: ".
  virtual std::string deliverAlert(const std::string &title, const std::string &body) = 0;
};

} // namespace lv
