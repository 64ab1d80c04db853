// Scenario simulation runs and their reports: consensus, sentiment timeline, archetypes, ticker impacts.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct SentimentPoint {
  std::int64_t step = 0;
  double averageSentiment = 0;
  std::int64_t bullCount = 0;
  std::int64_t bearCount = 0;
  std::int64_t neutralCount = 0;

  bool operator==(const SentimentPoint &) const = default;
};

struct ArchetypeResult {
  std::string archetype;
  std::string finalAction;
  double averageSentiment = 0;
  std::string keyReasoning;

  bool operator==(const ArchetypeResult &) const = default;
};

struct TickerImpactScenario {
  std::string ticker;
  std::string predictedDirection;
  double confidence = 0;
  double sentimentScore = 0;

  bool operator==(const TickerImpactScenario &) const = default;
};

struct FocusGroupExchange {
  std::string agentId;
  std::string agentName;
  std::string archetype;
  std::string question;
  std::string answer;
  double sentiment = 0;

  bool operator==(const FocusGroupExchange &) const = default;
};

struct ScenarioReport {
  std::string consensusDirection;
  double consensusStrength = 0;
  std::vector<SentimentPoint> sentimentTimeline;
  std::map<std::string, ArchetypeResult> archetypeBreakdown; // keyed by archetype
  std::map<std::string, TickerImpactScenario> tickerImpacts; // keyed by ticker
  // None and an empty list are different values.
  std::optional<std::vector<FocusGroupExchange>> focusGroups;

  bool operator==(const ScenarioReport &) const = default;
};

struct ScenarioRun {
  std::string id;
  std::string title;
  std::string inputText;
  std::string inputType;
  std::vector<std::string> tickers;
  std::int64_t agentCount = 0;
  std::string status;
  std::optional<std::string> errorMessage;
  std::string createdAt;
  std::optional<std::string> completedAt;
  std::optional<ScenarioReport> report;

  bool operator==(const ScenarioRun &) const = default;
};

Json toJson(const SentimentPoint &point);
void fromJson(const JsonReader &reader, SentimentPoint &out);
Json toJson(const ArchetypeResult &result);
void fromJson(const JsonReader &reader, ArchetypeResult &out);
Json toJson(const TickerImpactScenario &impact);
void fromJson(const JsonReader &reader, TickerImpactScenario &out);
Json toJson(const FocusGroupExchange &exchange);
void fromJson(const JsonReader &reader, FocusGroupExchange &out);
Json toJson(const ScenarioReport &report);
void fromJson(const JsonReader &reader, ScenarioReport &out);
Json toJson(const ScenarioRun &run);
void fromJson(const JsonReader &reader, ScenarioRun &out);

} // namespace lv
