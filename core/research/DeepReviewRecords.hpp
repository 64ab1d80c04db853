// A panel review of one ticker: agents' verdicts, the final decision and an optional bull/bear debate.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// Action, consensus and verdict texts are kept exactly as received (not mapped, not re-cased).

// One agent's verdict; identity `agentKey`.
struct DeepReviewVerdict {
  std::string agentKey;
  std::string action;
  double confidence = 0;
  std::string reasoning;

  const std::string &id() const { return agentKey; }
  bool operator==(const DeepReviewVerdict &) const = default;
};

struct DeepReviewFinalDecision {
  std::string action;
  double confidence = 0;
  std::int64_t quantity = 0;
  std::string reasoning;

  bool operator==(const DeepReviewFinalDecision &) const = default;
};

struct DebateRoundSide {
  std::string argument;
  double confidence = 0;
  std::string keyPoint;

  bool operator==(const DebateRoundSide &) const = default;
};

struct DebateRound {
  std::int64_t round = 0;
  DebateRoundSide bull;
  DebateRoundSide bear;

  bool operator==(const DebateRound &) const = default;
};

// `roundCount` is stored as given; nothing ties it to the length of `rounds`.
struct DebateResult {
  std::string ticker;
  std::string verdict;
  double confidence = 0;
  std::string synthesis;
  double bullStrength = 0;
  double bearStrength = 0;
  std::vector<DebateRound> rounds;
  std::int64_t roundCount = 0;

  bool operator==(const DebateResult &) const = default;
};

// `agentCount` is stored as given; nothing ties it to the length of `verdicts`.
struct DeepReviewResult {
  std::string ticker;
  std::string consensus;
  double consensusStrength = 0;
  double averageConfidence = 0;
  DeepReviewFinalDecision finalDecision;
  std::vector<DeepReviewVerdict> verdicts;
  std::int64_t agentCount = 0;
  std::vector<std::string> notes;
  std::optional<DebateResult> debate;

  bool operator==(const DeepReviewResult &) const = default;
};

// All strict; only `debate` may be absent or null.
Json toJson(const DeepReviewVerdict &value);
void fromJson(const JsonReader &reader, DeepReviewVerdict &out);
Json toJson(const DeepReviewFinalDecision &value);
void fromJson(const JsonReader &reader, DeepReviewFinalDecision &out);
Json toJson(const DebateRoundSide &value);
void fromJson(const JsonReader &reader, DebateRoundSide &out);
Json toJson(const DebateRound &value);
void fromJson(const JsonReader &reader, DebateRound &out);
Json toJson(const DebateResult &value);
void fromJson(const JsonReader &reader, DebateResult &out);
Json toJson(const DeepReviewResult &value);
void fromJson(const JsonReader &reader, DeepReviewResult &out);

} // namespace lv
