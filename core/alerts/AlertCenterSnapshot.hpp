// What the alert center shows: the rules, the latest check of each and the trigger journal.
#pragma once

#include "core/alerts/AlertRecords.hpp"
#include "core/records/PriceAlert.hpp"

#include <map>
#include <string>
#include <vector>

namespace lv {

struct AlertCenterSnapshot {
  std::vector<PriceAlert> alerts;                 // newest first
  std::map<std::string, AlertCheckRecord> checks; // by rule id
  std::vector<AlertTriggerEvent> events;          // most recent trigger first

  bool operator==(const AlertCenterSnapshot &) const = default;

  // No rules, no checks, no events: what the research store starts with.
  static const AlertCenterSnapshot &empty() {
    static const AlertCenterSnapshot snapshot;
    return snapshot;
  }
};

} // namespace lv
