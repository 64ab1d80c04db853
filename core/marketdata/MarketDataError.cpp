// Descriptions of the market data client's failures.
#include "core/marketdata/MarketDataError.hpp"

namespace lv {

MarketDataError::MarketDataError(Kind kindValue, std::string payloadText, const std::string &description)
    : std::runtime_error(description), kind(kindValue), payload(std::move(payloadText)) {}

MarketDataError MarketDataError::invalidTicker(std::string ticker) {
  const std::string description = "Unsupported ticker " + ticker + ".";
  return MarketDataError(Kind::invalidTicker, std::move(ticker), description);
}

MarketDataError MarketDataError::invalidInterval(std::string interval) {
  const std::string description = "Unsupported chart interval " + interval + ".";
  return MarketDataError(Kind::invalidInterval, std::move(interval), description);
}

MarketDataError MarketDataError::providerFailure(std::string message) {
  const std::string description = "Market provider error: " + message;
  return MarketDataError(Kind::providerFailure, std::move(message), description);
}

MarketDataError MarketDataError::noCandles(std::string ticker) {
  const std::string description = "Market provider returned no usable candles for " + ticker + ".";
  return MarketDataError(Kind::noCandles, std::move(ticker), description);
}

MarketDataError MarketDataError::invalidResponse() {
  return MarketDataError(Kind::invalidResponse, {}, "Market provider returned an invalid response.");
}

MarketDataError MarketDataError::otherSymbol(std::string ticker, const std::string &answered, bool withCandles) {
  const std::string description = withCandles
                                      ? "Market provider returned candles for " + answered + ", not " + ticker + "."
                                      : "Market provider answered for " + answered + ", not " + ticker +
                                            ", and returned no candles.";
  MarketDataError error(Kind::otherSymbol, std::move(ticker), description);
  error.answeredSymbol = answered;
  return error;
}

} // namespace lv
