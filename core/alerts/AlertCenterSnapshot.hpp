// What the alert center shows: the alert rules (the per-rule checks and the trigger journal join them with the alert service).
#pragma once

#include "core/records/PriceAlert.hpp"

#include <vector>

namespace lv {

struct AlertCenterSnapshot {
  std::vector<PriceAlert> alerts;

  bool operator==(const AlertCenterSnapshot &) const = default;

  // No rules, no checks, no events: what the research store starts with.
  static const AlertCenterSnapshot &empty() {
    static const AlertCenterSnapshot snapshot;
    return snapshot;
  }
};

} // namespace lv
