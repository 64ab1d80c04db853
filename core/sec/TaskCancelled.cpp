// The task cancellation error.
#include "core/sec/TaskCancelled.hpp"

#include "core/foundation/Http.hpp"

namespace lv {

// Gives cancellation its own exception type and fixed message, plus a check that a null token
// always passes.
TaskCancelled::TaskCancelled() : std::runtime_error("The operation was cancelled.") {}

void throwIfCancelled(const CancelToken *cancel) {
  if (cancel != nullptr && cancel->isCancelled())
    throw TaskCancelled();
}

} // namespace lv
