// The research service's failures, each carrying the sentence the user sees.
#include "core/research/NativeResearchError.hpp"

namespace lv {

namespace {

std::string describe(NativeResearchError::Case which, const std::string &payload) {
  switch (which) {
  case NativeResearchError::Case::noMarketData:
    return "No observed daily prices are available for " + payload + " in the selected dates.";
  case NativeResearchError::Case::invalidModelOutput:
    return "The model did not return usable research: " + payload;
  case NativeResearchError::Case::unavailable:
    return payload + " has not yet been migrated to the native research pipeline.";
  case NativeResearchError::Case::missingRun:
    return "Research run " + payload + " was not found in native history.";
  case NativeResearchError::Case::missingAPIKey:
    return "Add an OpenAI API key in Settings before running cloud research.";
  case NativeResearchError::Case::unsupportedRuntime:
    return "Research with the Ollama runtime is not yet available in the native pipeline. Select MLX or Cloud.";
  case NativeResearchError::Case::modelServiceRefused:
    return payload;
  }
  return {};
}

} // namespace

NativeResearchError::NativeResearchError(Case which, std::string payload)
    : std::runtime_error(describe(which, payload)), which(which), payload(std::move(payload)) {}

NativeResearchError NativeResearchError::noMarketData(std::string ticker) { return {Case::noMarketData, std::move(ticker)}; }
NativeResearchError NativeResearchError::invalidModelOutput(std::string detail) {
  return {Case::invalidModelOutput, std::move(detail)};
}
NativeResearchError NativeResearchError::unavailable(std::string detail) { return {Case::unavailable, std::move(detail)}; }
NativeResearchError NativeResearchError::missingRun(std::string runID) { return {Case::missingRun, std::move(runID)}; }
NativeResearchError NativeResearchError::missingAPIKey() { return {Case::missingAPIKey, {}}; }
NativeResearchError NativeResearchError::unsupportedRuntime() { return {Case::unsupportedRuntime, {}}; }
NativeResearchError NativeResearchError::modelServiceRefused(std::string sentence, int httpStatus) {
  NativeResearchError error(Case::modelServiceRefused, std::move(sentence));
  error.httpStatus = httpStatus;
  return error;
}

} // namespace lv
