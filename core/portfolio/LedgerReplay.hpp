// What the attribution and the dividend entitlement share of a ledger's order replay.
#pragma once

#include "core/records/OrderRecords.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lv {

// "filled", "recorded" and "adjusted", exactly.
bool isCountedOrderStatus(std::string_view status);

// Sorts indices into `orders` (newest first) into replay order: `createdAt` text ascending, and of
// equal texts the order standing later in the list first. Stable; the input order is irrelevant.
void sortForReplay(std::vector<std::size_t> &indices, const std::vector<ExecutionOrder> &orders);

// The counted orders of every ticker in replay order, grouped in one pass over the ledger, so
// per-ticker work never rescans the whole list. Holds indices into the list it was built from.
class CountedOrderGroups {
public:
  explicit CountedOrderGroups(const std::vector<ExecutionOrder> &orders);
  // Empty for a ticker without counted orders.
  const std::vector<std::size_t> &of(const std::string &ticker) const;

private:
  std::unordered_map<std::string, std::vector<std::size_t>> byTicker_;
};

// The last space-separated word of a split order's source, read whole as a decimal; nothing when
// there is no word, it does not read, or it is not finite and above 0.
std::optional<double> splitRatioOf(std::string_view source);

} // namespace lv
