// The self-verification run of a launch with a verification option, as the program's entry runs it.
#pragma once

#include "app/core/Async.hpp"
#include "app/core/ScratchFolders.hpp"
#include "core/verify/VerificationHarness.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv {

class HttpClient;
class LanguageModelRuntime;
class SecretStore;

// What the run uses beyond the report's header; absent parts take the desktop's own.
struct VerificationDesktop {
  std::vector<std::string> arguments;          // empty: the application's arguments
  std::shared_ptr<HttpClient> liveHttp;        // the production client when absent
  std::shared_ptr<SecretStore> secrets;        // the Secret Service, reached on the GUI thread
  std::function<std::string(const std::string &, const std::string &)> notify; // the session bus
  LanguageModelRuntime *modelRuntime = nullptr; // the on-device runtime when absent
  bool scriptedModel = false;
  std::optional<std::filesystem::path> modelCache;     // the model hub's usual cache folder when absent
  std::optional<std::string> issuerDividendPage;      // the standard settings suite's value when absent
  std::optional<std::string> settingsFailure;         // why the user's settings file was kept aside; told first
  std::optional<std::filesystem::path> home;   // the home folder when absent
  std::function<void(const std::string &)> console; // standard output when absent
};

// The model cache and the settings of the user's own folders, for a run whose process folders are scratch
// ones; a folder that is absent leaves its part to the process's own.
VerificationDesktop userVerificationDesktop(const UserFolders &user);

// Runs the mode's checks one after another, each off the GUI thread, rewriting the report after
// each; returns the exit status (1 on a fatal error, printed as the fatal console line). The
// transport follows LUMBREVAULT_VERIFY_REPLAY / LUMBREVAULT_VERIFY_RECORD.
Async<int> runVerificationChecks(TaskScope &tasks, VerificationBuildInfo build, VerificationDesktop desktop);

} // namespace lv
