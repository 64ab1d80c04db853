// JSON forms of the deep review and debate records.
#include "core/research/DeepReviewRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const DeepReviewVerdict &value) {
  return JsonObjectWriter()
      .field("agentKey", value.agentKey)
      .field("action", value.action)
      .field("confidence", value.confidence)
      .field("reasoning", value.reasoning)
      .done();
}

void fromJson(const JsonReader &reader, DeepReviewVerdict &out) {
  out.agentKey = reader.required<std::string>("agentKey");
  out.action = reader.required<std::string>("action");
  out.confidence = reader.required<double>("confidence");
  out.reasoning = reader.required<std::string>("reasoning");
}

Json toJson(const DeepReviewFinalDecision &value) {
  return JsonObjectWriter()
      .field("action", value.action)
      .field("confidence", value.confidence)
      .field("quantity", value.quantity)
      .field("reasoning", value.reasoning)
      .done();
}

void fromJson(const JsonReader &reader, DeepReviewFinalDecision &out) {
  out.action = reader.required<std::string>("action");
  out.confidence = reader.required<double>("confidence");
  out.quantity = reader.required<std::int64_t>("quantity");
  out.reasoning = reader.required<std::string>("reasoning");
}

Json toJson(const DebateRoundSide &value) {
  return JsonObjectWriter()
      .field("argument", value.argument)
      .field("confidence", value.confidence)
      .field("keyPoint", value.keyPoint)
      .done();
}

void fromJson(const JsonReader &reader, DebateRoundSide &out) {
  out.argument = reader.required<std::string>("argument");
  out.confidence = reader.required<double>("confidence");
  out.keyPoint = reader.required<std::string>("keyPoint");
}

Json toJson(const DebateRound &value) {
  return JsonObjectWriter().field("round", value.round).field("bull", value.bull).field("bear", value.bear).done();
}

void fromJson(const JsonReader &reader, DebateRound &out) {
  out.round = reader.required<std::int64_t>("round");
  out.bull = reader.required<DebateRoundSide>("bull");
  out.bear = reader.required<DebateRoundSide>("bear");
}

Json toJson(const DebateResult &value) {
  return JsonObjectWriter()
      .field("ticker", value.ticker)
      .field("verdict", value.verdict)
      .field("confidence", value.confidence)
      .field("synthesis", value.synthesis)
      .field("bullStrength", value.bullStrength)
      .field("bearStrength", value.bearStrength)
      .field("rounds", value.rounds)
      .field("roundCount", value.roundCount)
      .done();
}

void fromJson(const JsonReader &reader, DebateResult &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.verdict = reader.required<std::string>("verdict");
  out.confidence = reader.required<double>("confidence");
  out.synthesis = reader.required<std::string>("synthesis");
  out.bullStrength = reader.required<double>("bullStrength");
  out.bearStrength = reader.required<double>("bearStrength");
  out.rounds = reader.required<std::vector<DebateRound>>("rounds");
  out.roundCount = reader.required<std::int64_t>("roundCount");
}

Json toJson(const DeepReviewResult &value) {
  return JsonObjectWriter()
      .field("ticker", value.ticker)
      .field("consensus", value.consensus)
      .field("consensusStrength", value.consensusStrength)
      .field("averageConfidence", value.averageConfidence)
      .field("finalDecision", value.finalDecision)
      .field("verdicts", value.verdicts)
      .field("agentCount", value.agentCount)
      .field("notes", value.notes)
      .field("debate", value.debate)
      .done();
}

void fromJson(const JsonReader &reader, DeepReviewResult &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.consensus = reader.required<std::string>("consensus");
  out.consensusStrength = reader.required<double>("consensusStrength");
  out.averageConfidence = reader.required<double>("averageConfidence");
  out.finalDecision = reader.required<DeepReviewFinalDecision>("finalDecision");
  out.verdicts = reader.required<std::vector<DeepReviewVerdict>>("verdicts");
  out.agentCount = reader.required<std::int64_t>("agentCount");
  out.notes = reader.required<std::vector<std::string>>("notes");
  out.debate = reader.optional<DebateResult>("debate");
}

} // namespace lv
