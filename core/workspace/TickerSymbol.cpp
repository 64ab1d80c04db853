// The shape a typed ticker symbol must have before it is stored.
#include "core/workspace/TickerSymbol.hpp"

namespace lv {

namespace {

bool isUpperAlphanumeric(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

} // namespace

bool isValidTickerSymbol(std::string_view ticker) {
  if (ticker.empty() || ticker.size() > 16)
    return false;
  if (!isUpperAlphanumeric(ticker.front()) && ticker.front() != '^')
    return false;
  for (const char c : ticker.substr(1))
    if (!isUpperAlphanumeric(c) && c != '.' && c != '^' && c != '=' && c != '-')
      return false;
  return true;
}

} // namespace lv
