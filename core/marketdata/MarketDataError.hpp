// The market data client's failures; what() is the sentence the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace lv {

class MarketDataError : public std::runtime_error {
public:
  enum class Kind { invalidTicker, invalidInterval, providerFailure, noCandles, invalidResponse, otherSymbol };

  // "Unsupported ticker <ticker>." with the ticker exactly as the caller passed it.
  static MarketDataError invalidTicker(std::string ticker);
  // "Unsupported chart interval <interval>."
  static MarketDataError invalidInterval(std::string interval);
  // "Market provider error: <message>" (no full stop added).
  static MarketDataError providerFailure(std::string message);
  // "Market provider returned no usable candles for <ticker>."
  static MarketDataError noCandles(std::string ticker);
  // "Market provider returned an invalid response."
  static MarketDataError invalidResponse();
  // "Market provider returned candles for <answered>, not <ticker>.", or, when the answer held none,
  // "Market provider answered for <answered>, not <ticker>, and returned no candles."; the payload
  // is the ticker.
  static MarketDataError otherSymbol(std::string ticker, const std::string &answered, bool withCandles = true);

  Kind kind;
  std::string payload;   // the carried ticker, interval or message; empty for invalidResponse
  std::string answeredSymbol;   // otherSymbol only: the instrument the answer named

private:
  MarketDataError(Kind kind, std::string payload, const std::string &description);
};

} // namespace lv
