// JSON forms of the scenario simulation records.
#include "core/records/ScenarioRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const SentimentPoint &point) {
  return JsonObjectWriter()
      .field("step", point.step)
      .field("averageSentiment", point.averageSentiment)
      .field("bullCount", point.bullCount)
      .field("bearCount", point.bearCount)
      .field("neutralCount", point.neutralCount)
      .done();
}

void fromJson(const JsonReader &reader, SentimentPoint &out) {
  out.step = reader.required<std::int64_t>("step");
  out.averageSentiment = reader.required<double>("averageSentiment");
  out.bullCount = reader.required<std::int64_t>("bullCount");
  out.bearCount = reader.required<std::int64_t>("bearCount");
  out.neutralCount = reader.required<std::int64_t>("neutralCount");
}

Json toJson(const ArchetypeResult &result) {
  return JsonObjectWriter()
      .field("archetype", result.archetype)
      .field("finalAction", result.finalAction)
      .field("averageSentiment", result.averageSentiment)
      .field("keyReasoning", result.keyReasoning)
      .done();
}

void fromJson(const JsonReader &reader, ArchetypeResult &out) {
  out.archetype = reader.required<std::string>("archetype");
  out.finalAction = reader.required<std::string>("finalAction");
  out.averageSentiment = reader.required<double>("averageSentiment");
  out.keyReasoning = reader.required<std::string>("keyReasoning");
}

Json toJson(const TickerImpactScenario &impact) {
  return JsonObjectWriter()
      .field("ticker", impact.ticker)
      .field("predictedDirection", impact.predictedDirection)
      .field("confidence", impact.confidence)
      .field("sentimentScore", impact.sentimentScore)
      .done();
}

void fromJson(const JsonReader &reader, TickerImpactScenario &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.predictedDirection = reader.required<std::string>("predictedDirection");
  out.confidence = reader.required<double>("confidence");
  out.sentimentScore = reader.required<double>("sentimentScore");
}

Json toJson(const FocusGroupExchange &exchange) {
  return JsonObjectWriter()
      .field("agentId", exchange.agentId)
      .field("agentName", exchange.agentName)
      .field("archetype", exchange.archetype)
      .field("question", exchange.question)
      .field("answer", exchange.answer)
      .field("sentiment", exchange.sentiment)
      .done();
}

void fromJson(const JsonReader &reader, FocusGroupExchange &out) {
  out.agentId = reader.required<std::string>("agentId");
  out.agentName = reader.required<std::string>("agentName");
  out.archetype = reader.required<std::string>("archetype");
  out.question = reader.required<std::string>("question");
  out.answer = reader.required<std::string>("answer");
  out.sentiment = reader.required<double>("sentiment");
}

Json toJson(const ScenarioReport &report) {
  return JsonObjectWriter()
      .field("consensusDirection", report.consensusDirection)
      .field("consensusStrength", report.consensusStrength)
      .field("sentimentTimeline", report.sentimentTimeline)
      .field("archetypeBreakdown", report.archetypeBreakdown)
      .field("tickerImpacts", report.tickerImpacts)
      .field("focusGroups", report.focusGroups)
      .done();
}

void fromJson(const JsonReader &reader, ScenarioReport &out) {
  out.consensusDirection = reader.required<std::string>("consensusDirection");
  out.consensusStrength = reader.required<double>("consensusStrength");
  out.sentimentTimeline = reader.required<std::vector<SentimentPoint>>("sentimentTimeline");
  out.archetypeBreakdown = reader.required<std::map<std::string, ArchetypeResult>>("archetypeBreakdown");
  out.tickerImpacts = reader.required<std::map<std::string, TickerImpactScenario>>("tickerImpacts");
  out.focusGroups = reader.optional<std::vector<FocusGroupExchange>>("focusGroups");
}

Json toJson(const ScenarioRun &run) {
  return JsonObjectWriter()
      .field("id", run.id)
      .field("title", run.title)
      .field("inputText", run.inputText)
      .field("inputType", run.inputType)
      .field("tickers", run.tickers)
      .field("agentCount", run.agentCount)
      .field("status", run.status)
      .field("errorMessage", run.errorMessage)
      .field("createdAt", run.createdAt)
      .field("completedAt", run.completedAt)
      .field("report", run.report)
      .done();
}

void fromJson(const JsonReader &reader, ScenarioRun &out) {
  out.id = reader.required<std::string>("id");
  out.title = reader.required<std::string>("title");
  out.inputText = reader.required<std::string>("inputText");
  out.inputType = reader.required<std::string>("inputType");
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.agentCount = reader.required<std::int64_t>("agentCount");
  out.status = reader.required<std::string>("status");
  out.errorMessage = reader.optional<std::string>("errorMessage");
  out.createdAt = reader.required<std::string>("createdAt");
  out.completedAt = reader.optional<std::string>("completedAt");
  out.report = reader.optional<ScenarioReport>("report");
}

} // namespace lv
