// Description texts of the strategy error.
#include "core/strategy/NativeStrategyError.hpp"

namespace lv {
namespace {

std::string describe(NativeStrategyError::Kind kind, const std::string &message) {
  switch (kind) {
  case NativeStrategyError::Kind::unsupported:
    return "Unavailable in native strategies: " + message;
  case NativeStrategyError::Kind::invalid:
    return "Invalid strategy: " + message;
  }
  return message;
}

} // namespace

NativeStrategyError::NativeStrategyError(Kind kindValue, std::string messageText)
    : std::runtime_error(describe(kindValue, messageText)), kind(kindValue), message(std::move(messageText)) {}

NativeStrategyError NativeStrategyError::unsupported(std::string message) {
  return NativeStrategyError(Kind::unsupported, std::move(message));
}

NativeStrategyError NativeStrategyError::invalid(std::string message) {
  return NativeStrategyError(Kind::invalid, std::move(message));
}

} // namespace lv
