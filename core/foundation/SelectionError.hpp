// The application's general validation and archive error.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class SelectionError : public std::runtime_error {
public:
  enum class Kind { invalid, immutable, corrupt };

  // what(): the message unchanged.
  static SelectionError invalid(std::string message);
  // what(): "Run <id> is immutable. Create a new run."
  static SelectionError immutable(std::string identifier);
  // what(): "Selection archive failed verification: <detail>"
  static SelectionError corrupt(std::string detail);

  Kind kind;
  std::string text;   // the carried message, identifier or detail

private:
  SelectionError(Kind kind, std::string text, const std::string &description);
};

} // namespace lv
