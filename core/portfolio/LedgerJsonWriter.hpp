// The ledger file's bytes written straight from the records.
#pragma once

#include <string>

namespace lv {

struct NativePortfolioState;

// The same bytes as writeJsonPretty(encodeJson(state)) (two-space indent, keys in byte order),
// without building a JSON tree for the orders and positions that make up nearly all of a large
// ledger. Throws JsonEncodeError for a non-finite number or a text that is not UTF-8.
std::string writeLedgerJson(const NativePortfolioState &state);

} // namespace lv
