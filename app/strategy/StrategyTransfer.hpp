// What exporting and importing a strategy package does to the editor, and the clipboard it travels by.
#pragma once

#include "app/core/ToastState.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv {

struct StrategyTransferToast {
  ToastType type = ToastType::info;
  std::string message;

  bool operator==(const StrategyTransferToast &) const = default;
};

// An import that sets `script` also clears the selected preset, persists the draft and then
// validates; one without a script changes nothing but may show a toast.
struct StrategyImportEffect {
  std::optional<std::string> script;
  std::optional<std::string> statusLine;
  std::optional<StrategyTransferToast> toast;

  bool operator==(const StrategyImportEffect &) const = default;
};

// On success `packageText` goes to the transfer draft and the clipboard; on failure only the toast.
struct StrategyExportEffect {
  std::optional<std::string> packageText;
  std::optional<std::string> statusLine;
  std::optional<StrategyTransferToast> toast;

  bool operator==(const StrategyExportEffect &) const = default;
};

StrategyImportEffect strategyImportEffect(std::string_view text);
StrategyExportEffect strategyExportEffect(std::string_view name, std::string_view description,
                                          std::string_view script);

// The toast for an empty or blank clipboard.
StrategyTransferToast emptyStrategyClipboardToast();

// Clears the general clipboard, then puts the text on it as plain text.
void copyStrategyPackageToClipboard(const std::string &text);
// The clipboard's plain text as read; nothing when there is none or it is blank.
std::optional<std::string> strategyClipboardText();

} // namespace lv
