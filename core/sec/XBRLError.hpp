// The SEC client's failures; what() is the sentence the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class XBRLError : public std::runtime_error {
public:
  enum class Kind { unknownTicker, providerStatus, emptyFacts, ambiguousTicker, invalidTicker, otherCompany };

  // "SEC EDGAR has no CIK for <ticker>."
  static XBRLError unknownTicker(std::string ticker);
  // "SEC EDGAR returned HTTP <status>."
  static XBRLError providerStatus(int status);
  // "SEC EDGAR returned no company facts for <ticker>."
  static XBRLError emptyFacts(std::string ticker);
  // "SEC ticker map contains conflicting CIKs for <ticker>."
  static XBRLError ambiguousTicker(std::string ticker);
  // "Enter a valid ticker for SEC EDGAR."
  static XBRLError invalidTicker();
  // "SEC returned facts for CIK <answered> (<entity>), not <ticker> (CIK <cik>)."
  static XBRLError otherCompany(std::string ticker, const std::string &cik, const std::string &answeredCIK,
                                const std::string &entityName);

  Kind kind;
  int status = 0;
  std::string ticker;

private:
  XBRLError(Kind kind, const std::string &description) : std::runtime_error(description), kind(kind) {}
};

} // namespace lv
