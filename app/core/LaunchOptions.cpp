// What the command line asks of a launch: a self-verification run, or an isolated paper-ledger folder.
#include "app/core/LaunchOptions.hpp"

#include "core/foundation/SelectionError.hpp"

#include <algorithm>
#include <system_error>

namespace lv {

namespace fs = std::filesystem;

bool verificationRequested(const std::vector<std::string> &arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string &argument) {
    return argument == kVerifyNativeWorkflowsOption || argument == kVerifyFreeWorkflowsOption;
  });
}

std::optional<fs::path> paperValidationDirectory(const std::vector<std::string> &arguments) {
  const auto option = std::find(arguments.begin(), arguments.end(), kPaperValidationRootOption);
  if (option == arguments.end())
    return std::nullopt;
  const auto refuse = [] { return SelectionError::invalid("Provide an absolute isolated paper-ledger directory."); };
  if (std::next(option) == arguments.end() || !std::next(option)->starts_with("/"))
    throw refuse();
  const fs::path given(*std::next(option));
  // The root test runs on the canonical form, so "/tmp/..", "//" or a link to "/" cannot pick the root.
  std::error_code ignored;
  fs::path canonical = fs::weakly_canonical(given, ignored);
  if (canonical.empty())
    canonical = given.lexically_normal();
  if (canonical.relative_path().empty())
    throw refuse();
  fs::path standardised = given.lexically_normal();
  if (!standardised.has_filename())
    standardised = standardised.parent_path();
  return standardised;
}

LaunchOptions parseLaunchOptions(const std::vector<std::string> &arguments) {
  return {verificationRequested(arguments), paperValidationDirectory(arguments)};
}

} // namespace lv
