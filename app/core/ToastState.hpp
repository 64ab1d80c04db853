// The one-line outcome of an operation, shown as a toast.
#pragma once

#include <string>

namespace lv {

// No raw value and no JSON form.
enum class ToastType { success, error, info, warning };

// The message is shown unchanged, except `subject`: text the user gave (a name, a file name) that
// the message holds, which the card elides to one line with the whole message in its tooltip.
// Equality only; toasts are never hashed or stored.
struct ToastState {
  std::string message;
  ToastType type = ToastType::info;
  std::string subject;

  bool operator==(const ToastState &) const = default;
};

} // namespace lv
