// The user-facing texts of the paper-ledger error.
#include "core/portfolio/NativePortfolioError.hpp"

#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"

#include <string_view>
#include <utility>

namespace lv {

namespace {

// Turns each refusal of the paper ledger into an exception with a kind, the bare value behind it
// and a finished English message. Each kind has a factory that composes the message and passes it
// to the one constructor, which escapes control characters in the message only. Factories with
// numeric facts set those fields on the new error before returning it, so callers can read them
// without parsing the message. Dollar amounts are shown with two decimals.
std::string ledgerErrorAmount(double value) { return fixedPointText(value, 2); }

// The prefix and the detail as one sentence: a detail that already ends with a full stop gets no second one.
std::string sentence(std::string_view prefix, const std::string &detail) {
  // Only the last character is examined: "cash overflow" gains a full stop, and an empty detail
  // leaves the prefix followed by one.
  return std::string(prefix) + detail + (detail.ends_with('.') ? "" : ".");
}

} // namespace

// The description may carry what the user typed or a file held; what() stops at the first NUL, so
// control characters are shown escaped. `text` keeps the value as given.
NativePortfolioError::NativePortfolioError(Kind kindValue, std::string textValue, const std::string &description)
    : std::runtime_error(escapedControlCharacters(description)), kind(kindValue), text(std::move(textValue)) {}

NativePortfolioError NativePortfolioError::unsupportedSchema(std::int64_t version) {
  // The text stays empty because the version is the only fact, and it is kept in the number field.
  NativePortfolioError error(Kind::unsupportedSchema, {},
                             "Unsupported portfolio schema version " + std::to_string(version) + ".");
  error.number = version;
  return error;
}

NativePortfolioError NativePortfolioError::legacyImport(std::string detail) {
  // The message has to be built in its own statement before detail is moved; inside the
  // constructor call the order of evaluation is not fixed, and the message could be made from an
  // emptied string. The other factories that take a text follow the same order.
  const std::string description = sentence("Legacy portfolio import failed: ", detail);
  return NativePortfolioError(Kind::legacyImport, std::move(detail), description);
}

NativePortfolioError NativePortfolioError::invalidOrder(std::string detail) {
  const std::string description = sentence("Invalid paper order: ", detail);
  return NativePortfolioError(Kind::invalidOrder, std::move(detail), description);
}

NativePortfolioError NativePortfolioError::unsupportedBroker(std::string venue) {
  // The venue opens the message as given, so it should read well at the start of a sentence.
  const std::string description = venue + " execution is not supported by native trading. No order was sent.";
  return NativePortfolioError(Kind::unsupportedBroker, std::move(venue), description);
}

NativePortfolioError NativePortfolioError::connectorNotFound(std::string connectorID) {
  const std::string description = "Connector " + connectorID + " was not found.";
  return NativePortfolioError(Kind::connectorNotFound, std::move(connectorID), description);
}

NativePortfolioError NativePortfolioError::insufficientCash(double requiredValue, double availableValue) {
  NativePortfolioError error(Kind::insufficientCash, {},
                             "Insufficient paper cash: need $" + ledgerErrorAmount(requiredValue) + ", have $" +
                                 ledgerErrorAmount(availableValue) + ".");
  // The fields keep the unrounded amounts. The message can show two equal figures: needing 100.001
  // with 100.00 at hand prints $100.00 for both.
  error.required = requiredValue;
  error.available = availableValue;
  return error;
}

NativePortfolioError NativePortfolioError::insufficientPosition(std::string ticker) {
  const std::string description = "Insufficient " + ticker + " paper holdings for this sale.";
  return NativePortfolioError(Kind::insufficientPosition, std::move(ticker), description);
}

NativePortfolioError NativePortfolioError::stalePrice(std::string ticker) {
  // The message tells the user that no order was placed, so this error belongs before an order
  // takes effect.
  const std::string description = "No recent observed price for " + ticker + "; paper order was not placed.";
  return NativePortfolioError(Kind::stalePrice, std::move(ticker), description);
}

NativePortfolioError NativePortfolioError::duplicateImport(std::string runID) {
  const std::string description = "Run " + runID + " was already imported into this paper portfolio.";
  return NativePortfolioError(Kind::duplicateImport, std::move(runID), description);
}

// A kind of its own, apart from legacyImport, lets a caller tell a holding the simulator cannot
// manage from a damaged database. The text field carries just the ticker.
NativePortfolioError NativePortfolioError::unsupportedShortPosition(std::string ticker) {
  const std::string description = "Legacy short position in " + ticker +
                                  " cannot be managed by the native long-only simulator. Original data remains "
                                  "untouched; close or export the short before importing.";
  return NativePortfolioError(Kind::unsupportedShortPosition, std::move(ticker), description);
}

NativePortfolioError NativePortfolioError::corporateActionHistory(std::string ticker) {
  // The wording covers valuation as well as orders, so it holds for a refusal of either.
  const std::string description = "Split history does not cover the held " + ticker +
                                  " position; portfolio valuation and orders are withheld to avoid an incorrect "
                                  "share count.";
  return NativePortfolioError(Kind::corporateActionHistory, std::move(ticker), description);
}

// recordDistribution uses this kind for rejected receipts too, so the setup prefix also appears on
// those messages.
NativePortfolioError NativePortfolioError::invalidSetup(std::string detail) {
  const std::string description = sentence("Portfolio setup rejected: ", detail);
  return NativePortfolioError(Kind::invalidSetup, std::move(detail), description);
}

NativePortfolioError NativePortfolioError::invalidImport(std::int64_t row, std::string detail) {
  const std::string description =
      sentence("CSV import rejected at line " + std::to_string(row) + ": ", detail) + " Nothing was imported.";
  NativePortfolioError error(Kind::invalidImport, std::move(detail), description);
  // The same field holds the schema version in unsupportedSchema, so kind must be checked before
  // number is interpreted.
  error.number = row;
  return error;
}

} // namespace lv
