// What a verification run is given from outside: transport, clocks, secrets, notifications, model, folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lv {

class HttpClient;
class LanguageModelRuntime;
class SecretStore;
class WaitingSteadyClock;
class WallClock;

// The issuer's own dividend-history page the free dividend check reads (a setting).
inline constexpr const char *kIssuerDividendPageDefaultsKey = "verification.issuerDividendPage";
inline constexpr const char *kDefaultIssuerDividendPage = "https://investor.apple.com/dividend-history/default.aspx";

struct VerificationSeams {
  HttpClient &http;
  const WallClock &wall;
  const WaitingSteadyClock &steady;
  SecretStore &secrets;
  // Posts a system notification and returns its delivery status text.
  std::function<std::string(const std::string &title, const std::string &body)> notify;
  LanguageModelRuntime &modelRuntime;
  bool scriptedModel = false;                        // the runtime is a script, not the on-device model
  std::optional<std::filesystem::path> modelCache;   // absent: the model hub's usual cache folder
  std::filesystem::path home;                        // the user's home folder (the legacy database)
  std::string issuerDividendPage = kDefaultIssuerDividendPage;
};

} // namespace lv
