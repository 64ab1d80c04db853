// JSON forms of the research request, agent and run alert records.
#include "core/research/ResearchRequestRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const ResearchRequest &value) {
  return JsonObjectWriter()
      .field("tickers", value.tickers)
      .field("startDate", value.startDate)
      .field("endDate", value.endDate)
      .field("llmRuntime", value.llmRuntime)
      .field("useLightpanda", value.useLightpanda)
      .field("selectedAnalysts", value.selectedAnalysts)
      .field("agentOverrides", value.agentOverrides)
      .field("watchlistID", value.watchlistID)
      .field("paperTrade", value.paperTrade)
      .field("strategyScript", value.strategyScript)
      .field("benchmarkMode", value.benchmarkMode)
      .done();
}

void fromJson(const JsonReader &reader, ResearchRequest &out) {
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.startDate = reader.required<std::string>("startDate");
  out.endDate = reader.required<std::string>("endDate");
  out.llmRuntime = reader.required<LLMRuntime>("llmRuntime");
  out.useLightpanda = reader.required<bool>("useLightpanda");
  out.selectedAnalysts = reader.required<std::vector<std::string>>("selectedAnalysts");
  out.agentOverrides = reader.required<std::vector<AgentModelOverride>>("agentOverrides");
  out.watchlistID = reader.optional<std::string>("watchlistID");
  out.paperTrade = reader.required<bool>("paperTrade");
  out.strategyScript = reader.required<std::string>("strategyScript");
  out.benchmarkMode = reader.required<BenchmarkMode>("benchmarkMode");
}

Json toJson(const AgentInfo &value) {
  return JsonObjectWriter()
      .field("key", value.key)
      .field("displayName", value.displayName)
      .field("description", value.description)
      .field("investingStyle", value.investingStyle)
      .field("type", value.type)
      .field("order", value.order)
      .done();
}

void fromJson(const JsonReader &reader, AgentInfo &out) {
  out.key = reader.required<std::string>("key");
  out.displayName = reader.required<std::string>("displayName");
  out.description = reader.required<std::string>("description");
  out.investingStyle = reader.required<std::string>("investingStyle");
  out.type = reader.required<std::string>("type");
  out.order = reader.required<std::int64_t>("order");
}

Json toJson(const AlertItem &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("severity", value.severity)
      .field("title", value.title)
      .field("body", value.body)
      .field("ticker", value.ticker)
      .done();
}

void fromJson(const JsonReader &reader, AlertItem &out) {
  out.id = reader.required<std::string>("id");
  out.severity = reader.required<std::string>("severity");
  out.title = reader.required<std::string>("title");
  out.body = reader.required<std::string>("body");
  out.ticker = reader.optional<std::string>("ticker");
}

} // namespace lv
