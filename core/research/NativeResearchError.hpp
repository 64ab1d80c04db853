// The research service's failures, each carrying the sentence the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class NativeResearchError : public std::runtime_error {
public:
  enum class Case {
    noMarketData,
    invalidModelOutput,
    unavailable,
    missingRun,
    missingAPIKey,
    unsupportedRuntime,
    modelServiceRefused
  };

  static NativeResearchError noMarketData(std::string ticker);
  static NativeResearchError invalidModelOutput(std::string detail);
  static NativeResearchError unavailable(std::string detail);
  static NativeResearchError missingRun(std::string runID);
  static NativeResearchError missingAPIKey();
  static NativeResearchError unsupportedRuntime();
  // The model endpoint answered with an error status; `sentence` names the service and says what it
  // answered, and is the whole description. `httpStatus` is the status answered.
  static NativeResearchError modelServiceRefused(std::string sentence, int httpStatus = 0);

  Case which;
  // The ticker, detail or run id the case carries; empty for the cases without one.
  std::string payload;
  // modelServiceRefused only: the endpoint's HTTP status (401 when it refused the key); else 0.
  int httpStatus = 0;

private:
  NativeResearchError(Case which, std::string payload);
};

// A research run stopped because its caller cancelled it; nothing was stored.
class ResearchCancelled : public std::runtime_error {
public:
  ResearchCancelled() : std::runtime_error("The research run was cancelled.") {}
};

} // namespace lv
