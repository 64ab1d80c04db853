// A bar-replay paper trade: one long or short position opened and closed at replayed closes.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>

namespace lv {

// JSON: the field names as keys; "exitDate" and "exitPrice" left out while open and optional when
// read, every other key required; the side is its raw text only.
struct ChartReplayTrade {
  // `long_` and `short_` carry the raw texts "long" and "short" (C++ keywords).
  enum class Side { long_, short_ };

  std::string id; // "replay-trade-" and an upper-case UUID
  std::string ticker;
  Side side = Side::long_;
  double quantity = 0;
  std::string entryDate;
  double entryPrice = 0;
  std::optional<std::string> exitDate;
  std::optional<double> exitPrice;

  // Open until both exit fields are present.
  bool isClosed() const { return exitDate && exitPrice; }
  // (price − entry) × quantity for a long, its negation for a short.
  double profit(double price) const;

  bool operator==(const ChartReplayTrade &) const = default;
};

inline constexpr EnumCase<ChartReplayTrade::Side> kChartReplayTradeSideCases[] = {
    {ChartReplayTrade::Side::long_, "long"},
    {ChartReplayTrade::Side::short_, "short"},
};
inline EnumCases<ChartReplayTrade::Side> enumCases(ChartReplayTrade::Side) { return kChartReplayTradeSideCases; }

Json toJson(const ChartReplayTrade &value);
void fromJson(const JsonReader &reader, ChartReplayTrade &out);

} // namespace lv
