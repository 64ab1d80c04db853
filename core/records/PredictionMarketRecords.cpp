// JSON forms of the prediction-market records.
#include "core/records/PredictionMarketRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const PredictionMarket &market) {
  return JsonObjectWriter()
      .field("conditionId", market.conditionId)
      .field("question", market.question)
      .field("slug", market.slug)
      .field("category", market.category)
      .field("outcomeYesPrice", market.outcomeYesPrice)
      .field("outcomeNoPrice", market.outcomeNoPrice)
      .field("volume24h", market.volume24h)
      .field("liquidity", market.liquidity)
      .field("endDate", market.endDate)
      .field("active", market.active)
      .done();
}

void fromJson(const JsonReader &reader, PredictionMarket &out) {
  out.conditionId = reader.required<std::string>("conditionId");
  out.question = reader.required<std::string>("question");
  out.slug = reader.required<std::string>("slug");
  out.category = reader.required<std::string>("category");
  out.outcomeYesPrice = reader.required<double>("outcomeYesPrice");
  out.outcomeNoPrice = reader.required<double>("outcomeNoPrice");
  out.volume24h = reader.required<double>("volume24h");
  out.liquidity = reader.required<double>("liquidity");
  out.endDate = reader.required<std::string>("endDate");
  out.active = reader.required<bool>("active");
}

Json toJson(const PredictionMarketSignal &signal) {
  return JsonObjectWriter()
      .field("ticker", signal.ticker)
      .field("question", signal.question)
      .field("probability", signal.probability)
      .field("relevance", signal.relevance)
      .field("direction", signal.direction)
      .field("marketSlug", signal.marketSlug)
      .done();
}

void fromJson(const JsonReader &reader, PredictionMarketSignal &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.question = reader.required<std::string>("question");
  out.probability = reader.required<double>("probability");
  out.relevance = reader.required<std::string>("relevance");
  out.direction = reader.required<std::string>("direction");
  out.marketSlug = reader.required<std::string>("marketSlug");
}

} // namespace lv
