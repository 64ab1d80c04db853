// The coordinator's strategy package operations: export to the clipboard, import from it or from a text.
#pragma once

#include "app/core/Async.hpp"

#include <string>

namespace lv {

class AppCoordinator;

// None throws; each failure ends in one toast and leaves the script, the selected preset and the
// status line as they were.

// Writes the editor's script as a package into the transfer draft and onto the clipboard.
void exportStrategyPackage(AppCoordinator &coordinator, const std::string &name, const std::string &description);

// Copies the clipboard's text into the transfer draft, then imports it. A blank clipboard only warns.
Async<void> loadStrategyPackageFromClipboard(AppCoordinator &coordinator);

// A package or a bare script becomes the editor's script, clears the selected preset and is validated.
Async<void> importStrategyPackage(AppCoordinator &coordinator, std::string text);

} // namespace lv
