// The refusals of a chart drawing, with their user-facing sentences.
#include "core/charts/ChartDrawingError.hpp"

#include <utility>

namespace lv {

// Builds each refusal with a kind, the offending text and a finished sentence; the constructor is
// private, so the four factories keep these three in step, and refusals without a text compare
// equal by kind alone.
ChartDrawingError::ChartDrawingError(Kind kindValue, std::string carried, const std::string &message)
    : std::runtime_error(message), kind(kindValue), text(std::move(carried)) {}

ChartDrawingError ChartDrawingError::invalidDate(std::string text) {
  // Built before the text is moved into the error, which would leave nothing to append.
  const std::string message = "Drawing date is invalid: " + text;
  return {Kind::invalidDate, std::move(text), message};
}

ChartDrawingError ChartDrawingError::invalidPrice(std::string text) {
  const std::string message = "Drawing price is invalid: " + text;
  return {Kind::invalidPrice, std::move(text), message};
}

ChartDrawingError ChartDrawingError::insufficientCandles() {
  return {Kind::insufficientCandles, {}, "At least two candles are required to create this drawing"};
}

ChartDrawingError ChartDrawingError::duplicate() { return {Kind::duplicate, {}, "This drawing already exists"}; }

} // namespace lv
