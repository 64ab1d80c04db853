// What the command line asks of a launch: a self-verification run, or an isolated paper-ledger folder.
#pragma once

#include "core/verify/VerificationOptions.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv {

inline constexpr const char *kPaperValidationRootOption = "--paper-validation-root";

struct LaunchOptions {
  bool verificationRequested = false;
  std::optional<std::filesystem::path> paperValidationRoot;

  bool operator==(const LaunchOptions &) const = default;
};

// True when an argument is exactly one of the two verification options.
bool verificationRequested(const std::vector<std::string> &arguments);

// The folder after the first "--paper-validation-root", standardised (dot and dot-dot resolved, no
// trailing slash); nothing without the option. Throws SelectionError::invalid("Provide an absolute
// isolated paper-ledger directory.") when no argument follows, it is not absolute, or its canonical
// form (symbolic links resolved) is the root folder ("/", "//", "/tmp/..").
std::optional<std::filesystem::path> paperValidationDirectory(const std::vector<std::string> &arguments);

// Both of the above; throws what paperValidationDirectory throws.
LaunchOptions parseLaunchOptions(const std::vector<std::string> &arguments);

} // namespace lv
