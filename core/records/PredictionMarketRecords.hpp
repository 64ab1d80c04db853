// Prediction markets and a market read as a signal for one ticker.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <string>

namespace lv {

struct PredictionMarket {
  std::string conditionId;
  std::string question;
  std::string slug;
  std::string category;
  double outcomeYesPrice = 0;
  double outcomeNoPrice = 0;
  double volume24h = 0;
  double liquidity = 0;
  std::string endDate;
  bool active = false;

  const std::string &id() const { return conditionId; }
  bool operator==(const PredictionMarket &) const = default;
};

struct PredictionMarketSignal {
  std::string ticker;
  std::string question;
  double probability = 0;
  std::string relevance;
  std::string direction;
  std::string marketSlug;

  // ticker|marketSlug, copied unchanged.
  std::string id() const { return ticker + "|" + marketSlug; }
  bool operator==(const PredictionMarketSignal &) const = default;
};

Json toJson(const PredictionMarket &market);
void fromJson(const JsonReader &reader, PredictionMarket &out);
Json toJson(const PredictionMarketSignal &signal);
void fromJson(const JsonReader &reader, PredictionMarketSignal &out);

} // namespace lv
