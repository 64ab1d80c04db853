// Hand-made ledger orders for the replay tests.
#pragma once

#include "core/records/OrderRecords.hpp"

#include <string>

namespace lv::test {

// Builds order records for replay tests from the few fields that vary, with fixed values for the
// rest. ledgerSplit goes through ledgerOrder, so both kinds share one id scheme.
inline ExecutionOrder ledgerOrder(std::string ticker, std::string action, double quantity, double price,
                                  std::string createdAt, std::string status = "filled", std::string source = "paper") {
  // Members are initialised in order, so the id reads createdAt before it is moved from. Two
  // orders with the same ticker and time get the same id.
  return ExecutionOrder{.id = ticker + "-" + createdAt,
                        .connectorID = "cx-native-paper",
                        .ticker = ticker,
                        .action = std::move(action),
                        .quantity = quantity,
                        .orderType = "market",
                        .status = std::move(status),
                        .price = price,
                        .createdAt = std::move(createdAt),
                        .source = std::move(source)};
}

inline ExecutionOrder ledgerSplit(std::string ticker, std::string source, std::string createdAt) {
  // A split carries 10 in the quantity field, no price and the status "adjusted" instead of
  // "filled".
  return ledgerOrder(std::move(ticker), "split", 10, 0, std::move(createdAt), "adjusted", std::move(source));
}

} // namespace lv::test
