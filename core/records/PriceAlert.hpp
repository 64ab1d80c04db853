// Price, RSI and volume alert rules, and the failure of one rule in a check pass.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>

namespace lv {

// A change of state (trigger, re-arm) replaces the rule with a copy; texts are kept as decoded.
struct PriceAlert {
  std::string id;
  std::string ticker;
  std::string condition; // "above" or "below"
  double targetPrice = 0; // the threshold of whichever metric
  std::optional<std::string> metric; // "price", "rsi", "volume"; none reads as "price"
  std::optional<std::string> interval; // none reads as "1d"
  std::string note;
  std::string status; // "active" or "triggered"
  std::string createdAt;
  std::optional<std::string> triggeredAt; // present exactly while triggered

  bool operator==(const PriceAlert &) const = default;
};

struct AlertCheckFailure {
  std::string alertID;
  std::string ticker;
  std::string error;

  bool operator==(const AlertCheckFailure &) const = default;
};

Json toJson(const PriceAlert &alert);
void fromJson(const JsonReader &reader, PriceAlert &out);
Json toJson(const AlertCheckFailure &failure);
void fromJson(const JsonReader &reader, AlertCheckFailure &out);

} // namespace lv
