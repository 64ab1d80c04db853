// The records of the alerts file: the latest check of a rule, a journaled trigger and the whole file.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonFwd.hpp"
#include "core/records/PriceAlert.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// Timestamps here are ISO 8601 texts (UTC, whole seconds, Z), compared and sorted as text.
struct AlertCheckRecord {
  std::string checkedAt;
  std::optional<double> observedValue; // absent when the observation failed
  std::optional<std::string> observedAt;
  std::optional<std::string> source;
  std::optional<std::string> error; // absent when the observation succeeded

  bool operator==(const AlertCheckRecord &) const = default;
};

struct AlertTriggerEvent {
  std::string id; // "fire-" + lower-case UUID
  std::string alertID;
  std::string ticker;
  std::string metric; // "price" when the rule had none
  std::string condition;
  double threshold = 0;
  double observedValue = 0;
  std::string observedAt;
  std::string triggeredAt;
  std::string source;
  std::string notificationStatus; // "pending" until the delivery status is stored

  bool operator==(const AlertTriggerEvent &) const = default;
};

// One observed value for a rule, as the observation function returns it.
struct AlertObservation {
  double value = 0;
  Date observedAt{};
  std::string source;

  bool operator==(const AlertObservation &) const = default;
};

inline constexpr int kAlertFileVersion = 1;

// The whole alerts file. Rules in creation order, one check per rule id, the journal oldest first.
struct NativeAlertState {
  int version = kAlertFileVersion;
  std::vector<PriceAlert> alerts;
  std::map<std::string, AlertCheckRecord> checks;
  std::vector<AlertTriggerEvent> events;

  bool operator==(const NativeAlertState &) const = default;
};

Json toJson(const AlertCheckRecord &check);
void fromJson(const JsonReader &reader, AlertCheckRecord &out);
Json toJson(const AlertTriggerEvent &event);
void fromJson(const JsonReader &reader, AlertTriggerEvent &out);
// Every key required; "version" is decoded, not checked.
Json toJson(const NativeAlertState &state);
void fromJson(const JsonReader &reader, NativeAlertState &out);

} // namespace lv
