// The FRED client's failures.
#include "core/macro/MacroError.hpp"

namespace lv {

// Builds the FRED client's errors through named factories, which the private constructor makes the
// way to create one from a kind and a sentence. Each sentence is composed in full before
// construction, since std::runtime_error cannot change its text later. Details such as the status
// or series are then set on the object where the factory has them, and otherwise keep their
// defaults.
MacroError MacroError::providerStatus(int status) {
  MacroError error(Kind::providerStatus, "FRED returned HTTP " + std::to_string(status) + ".");
  error.status = status;
  return error;
}

MacroError MacroError::providerMessage(int status, const std::string &message) {
  // FRED names the parameter it refused: "The value for variable api_key is not registered."
  const bool aboutKey = message.find("api_key") != std::string::npos;
  const std::string said = aboutKey ? "FRED refused the API key (HTTP " : "FRED answered HTTP ";
  // Status 400 reads "FRED refused the API key (HTTP 400): ..." when the message contains
  // "api_key", and "FRED answered HTTP 400: ..." otherwise.
  MacroError error(Kind::providerMessage,
                   said + std::to_string(status) + (aboutKey ? "): " : ": ") + message);
  error.status = status;
  error.keyRejected = aboutKey;
  return error;
}

MacroError MacroError::noObservations(std::string seriesID) {
  // The sentence must be built before the identifier is moved out on the next line.
  MacroError error(Kind::noObservations, "FRED returned no observations for " + seriesID + ".");
  error.seriesID = std::move(seriesID);
  return error;
}

MacroError MacroError::missingAPIKey() {
  return MacroError(Kind::missingAPIKey, "Add a FRED API key in Settings to load macro data.");
}

MacroError MacroError::invalidSeriesID() { return MacroError(Kind::invalidSeriesID, "Invalid FRED series identifier."); }

MacroError MacroError::invalidEndpoint() { return MacroError(Kind::invalidEndpoint, "Invalid FRED endpoint."); }

// Only the requested identifier is kept in seriesID; the one FRED answered with appears in the
// sentence alone.
MacroError MacroError::otherSeries(std::string seriesID, const std::string &answered) {
  MacroError error(Kind::otherSeries, "FRED returned series " + answered + ", not " + seriesID + ".");
  error.seriesID = std::move(seriesID);
  return error;
}

} // namespace lv
