// Enumerations shared by research records and the app: runtime, benchmark, recommendation action, agent routing.
//
// The enumerations and the forgiving action decoding are header-only so that record
// libraries below research (backtest) can use them without linking this library.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonReader.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv {

// The language-model runtime a research run asks. Decodes by exact raw text only.
enum class LLMRuntime { cloud, localOllama, localMLX };

inline constexpr EnumCase<LLMRuntime> kLLMRuntimeCases[] = {
    {LLMRuntime::cloud, "cloud"},
    {LLMRuntime::localOllama, "localOllama"},
    {LLMRuntime::localMLX, "localMLX"},
};
inline EnumCases<LLMRuntime> enumCases(LLMRuntime) { return kLLMRuntimeCases; }

// The benchmark family of a research run or backtest. Decodes by exact raw text only.
enum class BenchmarkMode { blended, sp500, nasdaq100, cryptoBasket };

inline constexpr EnumCase<BenchmarkMode> kBenchmarkModeCases[] = {
    {BenchmarkMode::blended, "blended"},
    {BenchmarkMode::sp500, "sp500"},
    {BenchmarkMode::nasdaq100, "nasdaq100"},
    {BenchmarkMode::cryptoBasket, "cryptoBasket"},
};
inline EnumCases<BenchmarkMode> enumCases(BenchmarkMode) { return kBenchmarkModeCases; }

// The action a recommendation proposes. `short_` carries the raw text "short" (a C++ keyword).
enum class RecommendationAction { buy, sell, short_, cover, hold, none };

inline constexpr EnumCase<RecommendationAction> kRecommendationActionCases[] = {
    {RecommendationAction::buy, "buy"},     {RecommendationAction::sell, "sell"},
    {RecommendationAction::short_, "short"}, {RecommendationAction::cover, "cover"},
    {RecommendationAction::hold, "hold"},   {RecommendationAction::none, "none"},
};
inline EnumCases<RecommendationAction> enumCases(RecommendationAction) { return kRecommendationActionCases; }

// The action named by text after trimming white space and line breaks and lower-casing;
// nothing when no raw value matches. Writes no log line.
inline std::optional<RecommendationAction> matchRecommendationAction(std::string_view text) {
  return fromRaw<RecommendationAction>(lowerCased(trimmed(text)));
}

// Forgiving decoding: an unknown (or blank) text gives `none` after one log line naming the text as read.
inline RecommendationAction decodeRecommendationAction(std::string_view text) {
  if (const auto action = matchRecommendationAction(text))
    return *action;
  Logger("RecommendationAction")
      .notice(std::string(kDiagnosticPrefix) + " Unknown recommendation action '" + escapeForLog(text) +
              "' \u2014 decoded as 'none'");
  return RecommendationAction::none;
}

// A JSON string read forgivingly; anything but a string fails as usual.
inline void fromJson(const JsonReader &reader, RecommendationAction &out) {
  out = decodeRecommendationAction(reader.string());
}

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
