// The SEC client's failures.
#include "core/sec/XBRLError.hpp"

#include <utility>

namespace lv {

// Builds the exceptions for the SEC client's failures through named factories, since the
// constructor is private. The sentence is composed before the ticker is moved into its field; the
// other order would build the text from a moved-from string. A field that a factory does not fill
// keeps its default, so status is 0 for everything but an HTTP failure.
XBRLError XBRLError::unknownTicker(std::string ticker) {
  XBRLError error(Kind::unknownTicker, "SEC EDGAR has no CIK for " + ticker + ".");
  error.ticker = std::move(ticker);
  return error;
}

XBRLError XBRLError::providerStatus(int status) {
  XBRLError error(Kind::providerStatus, "SEC EDGAR returned HTTP " + std::to_string(status) + ".");
  error.status = status;
  return error;
}

XBRLError XBRLError::emptyFacts(std::string ticker) {
  XBRLError error(Kind::emptyFacts, "SEC EDGAR returned no company facts for " + ticker + ".");
  error.ticker = std::move(ticker);
  return error;
}

XBRLError XBRLError::ambiguousTicker(std::string ticker) {
  XBRLError error(Kind::ambiguousTicker, "SEC ticker map contains conflicting CIKs for " + ticker + ".");
  error.ticker = std::move(ticker);
  return error;
}

// Both CIKs and the entity name survive only in the message; the ticker field holds the company
// that was asked for.
XBRLError XBRLError::otherCompany(std::string ticker, const std::string &cik, const std::string &answeredCIK,
                                  const std::string &entityName) {
  XBRLError error(Kind::otherCompany, "SEC returned facts for CIK " + answeredCIK + " (" + entityName + "), not " +
                                          ticker + " (CIK " + cik + ").");
  error.ticker = std::move(ticker);
  return error;
}

XBRLError XBRLError::invalidTicker() { return XBRLError(Kind::invalidTicker, "Enter a valid ticker for SEC EDGAR."); }

} // namespace lv
