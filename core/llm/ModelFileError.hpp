// The failure of a model folder that cannot be loaded: missing, malformed or unsupported files.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

// what() is the user-facing sentence; `file` names the file concerned ("" when none).
class ModelFileError : public std::runtime_error {
public:
  ModelFileError(const std::string &message, std::string file = {}) : std::runtime_error(message), file(std::move(file)) {}
  std::string file;
};

} // namespace lv
