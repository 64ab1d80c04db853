// The FRED client's failures; what() is the sentence the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class MacroError : public std::runtime_error {
public:
  enum class Kind { providerStatus, providerMessage, noObservations, missingAPIKey, invalidSeriesID, invalidEndpoint, otherSeries };

  // "FRED returned HTTP <status>."
  static MacroError providerStatus(int status);
  // FRED's own `error_message`: "FRED refused the API key (HTTP <status>): <message>" when the
  // message is about the key, else "FRED answered HTTP <status>: <message>".
  static MacroError providerMessage(int status, const std::string &message);
  // "FRED returned no observations for <id>."
  static MacroError noObservations(std::string seriesID);
  // "Add a FRED API key in Settings to load macro data."
  static MacroError missingAPIKey();
  // "Invalid FRED series identifier."
  static MacroError invalidSeriesID();
  // "Invalid FRED endpoint.": the configured base is not an https address.
  static MacroError invalidEndpoint();
  // "FRED returned series <answered>, not <id>."
  static MacroError otherSeries(std::string seriesID, const std::string &answered);

  Kind kind;
  int status = 0;
  // Only for providerMessage: FRED said the key is what it refused.
  bool keyRejected = false;
  std::string seriesID;

private:
  MacroError(Kind kind, const std::string &description) : std::runtime_error(description), kind(kind) {}
};

} // namespace lv
