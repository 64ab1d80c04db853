// The error of a task that was asked to stop, kept apart from an HTTP transfer that a cancel ended.
#pragma once

#include <stdexcept>

namespace lv {

class CancelToken;

class TaskCancelled : public std::runtime_error {
public:
  TaskCancelled();
};

// Throws TaskCancelled when the token is given and cancelled.
void throwIfCancelled(const CancelToken *cancel);

} // namespace lv
