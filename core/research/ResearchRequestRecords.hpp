// The input of a research run, the analyst agents on offer and the alerts attached to a run.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/records/SharedEnums.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// What a research run was asked to do. Deliberately not comparable.
struct ResearchRequest {
  std::vector<std::string> tickers;
  std::string startDate;
  std::string endDate;
  LLMRuntime llmRuntime = LLMRuntime::localMLX;
  bool useLightpanda = false;
  std::vector<std::string> selectedAnalysts;
  std::vector<AgentModelOverride> agentOverrides;
  std::optional<std::string> watchlistID;
  bool paperTrade = false;
  std::string strategyScript;
  BenchmarkMode benchmarkMode = BenchmarkMode::blended;
};

// One analyst agent a research run could use; identity `key`.
struct AgentInfo {
  std::string key;
  std::string displayName;
  std::string description;
  std::string investingStyle;
  std::string type;
  std::int64_t order = 0;

  const std::string &id() const { return key; }
  bool operator==(const AgentInfo &) const = default;
};

// An alert raised with a research run; no ticker means the portfolio as a whole. Identity `id`.
struct AlertItem {
  std::string id;
  std::string severity;
  std::string title;
  std::string body;
  std::optional<std::string> ticker;

  bool operator==(const AlertItem &) const = default;
};

// All strict: every non-optional key required, runtime and benchmark by exact raw text.
Json toJson(const ResearchRequest &value);
void fromJson(const JsonReader &reader, ResearchRequest &out);
Json toJson(const AgentInfo &value);
void fromJson(const JsonReader &reader, AgentInfo &out);
Json toJson(const AlertItem &value);
void fromJson(const JsonReader &reader, AlertItem &out);

} // namespace lv
