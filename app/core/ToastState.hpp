// The one-line outcome of an operation, shown as a toast.
#pragma once

#include <string>

namespace lv {

// No raw value and no JSON form.
enum class ToastType { success, error, info, warning };

// The message is shown unchanged. Equality only; toasts are never hashed or stored.
struct ToastState {
  std::string message;
  ToastType type = ToastType::info;

  bool operator==(const ToastState &) const = default;
};

} // namespace lv
