// Raw texts of the shared enumerations, the forgiving action decoding and the agent routing row's JSON form.
#include "core/records/SharedEnums.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Text.hpp"

namespace lv {

namespace {

constexpr EnumCase<LLMRuntime> kLLMRuntimeCases[] = {
    {LLMRuntime::cloud, "cloud"},
    {LLMRuntime::localOllama, "localOllama"},
    {LLMRuntime::localMLX, "localMLX"},
};

constexpr EnumCase<BenchmarkMode> kBenchmarkModeCases[] = {
    {BenchmarkMode::blended, "blended"},
    {BenchmarkMode::sp500, "sp500"},
    {BenchmarkMode::nasdaq100, "nasdaq100"},
    {BenchmarkMode::cryptoBasket, "cryptoBasket"},
};

constexpr EnumCase<RecommendationAction> kRecommendationActionCases[] = {
    {RecommendationAction::buy, "buy"},     {RecommendationAction::sell, "sell"},
    {RecommendationAction::short_, "short"}, {RecommendationAction::cover, "cover"},
    {RecommendationAction::hold, "hold"},   {RecommendationAction::none, "none"},
};

} // namespace

EnumCases<LLMRuntime> enumCases(LLMRuntime) { return kLLMRuntimeCases; }
EnumCases<BenchmarkMode> enumCases(BenchmarkMode) { return kBenchmarkModeCases; }
EnumCases<RecommendationAction> enumCases(RecommendationAction) { return kRecommendationActionCases; }

std::optional<RecommendationAction> matchRecommendationAction(std::string_view text) {
  return fromRaw<RecommendationAction>(lowerCased(trimmed(text)));
}

RecommendationAction decodeRecommendationAction(std::string_view text) {
  if (const auto action = matchRecommendationAction(text))
    return *action;
  Logger("RecommendationAction")
      .notice(std::string(kDiagnosticPrefix) + " Unknown recommendation action '" + escapeForLog(text) +
              "' \u2014 decoded as 'none'");
  return RecommendationAction::none;
}

void fromJson(const JsonReader &reader, RecommendationAction &out) {
  out = decodeRecommendationAction(reader.string());
}

Json toJson(const AgentModelOverride &value) {
  return JsonObjectWriter()
      .field("agentID", value.agentID)
      .field("modelName", value.modelName)
      .field("provider", value.provider)
      .done();
}

void fromJson(const JsonReader &reader, AgentModelOverride &out) {
  out.agentID = reader.required<std::string>("agentID");
  out.modelName = reader.required<std::string>("modelName");
  out.provider = reader.required<std::string>("provider");
}

} // namespace lv
