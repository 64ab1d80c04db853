// Enumerations the whole application shares: research runtime, benchmark, recommendation action, agent routing row.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv {

// The language-model runtime a research run asks. Decodes by exact raw text only.
enum class LLMRuntime { cloud, localOllama, localMLX };
EnumCases<LLMRuntime> enumCases(LLMRuntime);

// The benchmark family of a research run or backtest. Decodes by exact raw text only.
enum class BenchmarkMode { blended, sp500, nasdaq100, cryptoBasket };
EnumCases<BenchmarkMode> enumCases(BenchmarkMode);

// The action a recommendation proposes. `short_` carries the raw text "short" (a C++ keyword).
// fromRaw() matches exactly; JSON decoding is the forgiving one below.
enum class RecommendationAction { buy, sell, short_, cover, hold, none };
EnumCases<RecommendationAction> enumCases(RecommendationAction);

// The action named by text after trimming white space and line breaks and lower-casing;
// nothing when no raw value matches. Writes no log line.
std::optional<RecommendationAction> matchRecommendationAction(std::string_view text);

// Forgiving decoding: an unknown (or blank) text gives `none` after one log line naming the
// text as read. Never fails.
RecommendationAction decodeRecommendationAction(std::string_view text);

// A JSON string read forgivingly; anything but a string fails as usual.
void fromJson(const JsonReader &reader, RecommendationAction &out);

// One routing row that sends a research agent to a particular model.
struct AgentModelOverride {
  std::string agentID;
  std::string modelName;
  std::string provider;

  // agentID-modelName-provider, joined as they are (no escaping, so distinct rows may share it).
  std::string id() const { return agentID + "-" + modelName + "-" + provider; }
  bool operator==(const AgentModelOverride &) const = default;
};

Json toJson(const AgentModelOverride &value);
void fromJson(const JsonReader &reader, AgentModelOverride &out);

} // namespace lv
