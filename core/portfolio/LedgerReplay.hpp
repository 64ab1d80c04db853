// What the attribution and the dividend entitlement share of a ledger's order replay.
#pragma once

#include "core/records/OrderRecords.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace lv {

// "filled", "recorded" and "adjusted", exactly.
bool isCountedOrderStatus(std::string_view status);

// Sorts indices into `orders` (newest first) into replay order: `createdAt` text ascending, and of
// equal texts the order standing later in the list first. Stable; the input order is irrelevant.
void sortForReplay(std::vector<std::size_t> &indices, const std::vector<ExecutionOrder> &orders);

// The last space-separated word of a split order's source, read whole as a decimal; nothing when
// there is no word, it does not read, or it is not finite and above 0.
std::optional<double> splitRatioOf(std::string_view source);

} // namespace lv
