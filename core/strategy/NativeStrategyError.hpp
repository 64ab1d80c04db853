// The validation error of strategies and of other user-entered definitions.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

// what() is the user-facing description: "Unavailable in native strategies: " or
// "Invalid strategy: " followed by the message.
class NativeStrategyError : public std::runtime_error {
public:
  enum class Kind { unsupported, invalid };

  static NativeStrategyError unsupported(std::string message);
  static NativeStrategyError invalid(std::string message);

  Kind kind;
  std::string message;

  bool operator==(const NativeStrategyError &other) const { return kind == other.kind && message == other.message; }

private:
  NativeStrategyError(Kind kind, std::string message);
};

} // namespace lv
