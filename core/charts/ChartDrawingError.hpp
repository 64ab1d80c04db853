// The refusals of a chart drawing (trend lines and retracements included); what() is the sentence shown.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class ChartDrawingError : public std::runtime_error {
public:
  enum class Kind { invalidDate, invalidPrice, insufficientCandles, duplicate };

  // "Drawing date is invalid: <text>"
  static ChartDrawingError invalidDate(std::string text);
  // "Drawing price is invalid: <text>"; the caller formats a price.
  static ChartDrawingError invalidPrice(std::string text);
  // "At least two candles are required to create this drawing"
  static ChartDrawingError insufficientCandles();
  // "This drawing already exists"
  static ChartDrawingError duplicate();

  Kind kind;
  std::string text; // invalidDate and invalidPrice: the text after the colon

  bool operator==(const ChartDrawingError &other) const { return kind == other.kind && text == other.text; }

private:
  ChartDrawingError(Kind kind, std::string text, const std::string &message);
};

} // namespace lv
