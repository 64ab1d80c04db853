// The error of every paper-ledger operation; what() is the sentence the user sees.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lv {

class NativePortfolioError : public std::runtime_error {
public:
  enum class Kind {
    unsupportedSchema,
    legacyImport,
    invalidOrder,
    unsupportedBroker,
    connectorNotFound,
    insufficientCash,
    insufficientPosition,
    stalePrice,
    duplicateImport,
    unsupportedShortPosition,
    corporateActionHistory,
    invalidSetup,
    invalidImport,
  };

  static NativePortfolioError unsupportedSchema(std::int64_t version);
  static NativePortfolioError legacyImport(std::string detail);
  static NativePortfolioError invalidOrder(std::string detail);
  static NativePortfolioError unsupportedBroker(std::string venue);
  static NativePortfolioError connectorNotFound(std::string connectorID);
  // Amounts shown with two fixed decimals, "." separator, no grouping.
  static NativePortfolioError insufficientCash(double required, double available);
  static NativePortfolioError insufficientPosition(std::string ticker);
  static NativePortfolioError stalePrice(std::string ticker);
  static NativePortfolioError duplicateImport(std::string runID);
  static NativePortfolioError unsupportedShortPosition(std::string ticker);
  static NativePortfolioError corporateActionHistory(std::string ticker);
  static NativePortfolioError invalidSetup(std::string detail);
  static NativePortfolioError invalidImport(std::int64_t row, std::string detail);

  Kind kind;
  std::string text;          // the carried text (detail, ticker, id or venue); empty for the numeric cases
  std::int64_t number = 0;   // the version or the row
  double required = 0;
  double available = 0;

private:
  NativePortfolioError(Kind kind, std::string text, const std::string &description);
};

} // namespace lv
