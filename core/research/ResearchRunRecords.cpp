// JSON forms of research run results, run details, list entries and archived runs.
#include "core/research/ResearchRunRecords.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"

#include <type_traits>

namespace lv {

namespace {

std::string topActionLabel(const Recommendation &rec) {
  const std::string action =
      rec.action == RecommendationAction::none ? std::string("OBSERVATION") : upperCased(toRaw(rec.action));
  return rec.ticker + ": " + action;
}

// A run detail is a run result with its request inserted after "createdAt", so the two share
// the result's keys.
template <class Result> Json resultJson(const Result &value) {
  JsonObjectWriter writer;
  if constexpr (std::is_same_v<Result, RunDetail>)
    writer.field("request", value.request);
  return writer.field("runID", value.runID)
      .field("createdAt", value.createdAt)
      .field("recommendations", value.recommendations)
      .field("notes", value.notes)
      .field("llmProvider", value.llmProvider)
      .field("llmModel", value.llmModel)
      .field("portfolioSnapshot", value.portfolioSnapshot)
      .field("backtest", value.backtest)
      .field("alerts", value.alerts)
      .field("frozenMarketSnapshot", value.frozenMarketSnapshot)
      .done();
}

// Keys are read in declared order, so the first bad key is the one reported.
template <class Result> void readResult(const JsonReader &reader, Result &out) {
  out.runID = reader.required<std::string>("runID");
  out.createdAt = reader.required<std::string>("createdAt");
  if constexpr (std::is_same_v<Result, RunDetail>)
    out.request = reader.required<ResearchRequest>("request");
  out.recommendations = reader.required<std::vector<Recommendation>>("recommendations");
  out.notes = reader.required<std::vector<std::string>>("notes");
  out.llmProvider = reader.required<std::string>("llmProvider");
  out.llmModel = reader.required<std::string>("llmModel");
  out.portfolioSnapshot = reader.required<PortfolioSnapshot>("portfolioSnapshot");
  out.backtest = reader.required<BacktestSummary>("backtest");
  out.alerts = reader.required<std::vector<AlertItem>>("alerts");
  out.frozenMarketSnapshot = reader.optional<FrozenMarketSnapshot>("frozenMarketSnapshot");
}

} // namespace

RunDetail makeRunDetail(const StoredResearchRun &run) {
  const ResearchResponse &response = run.response;
  return RunDetail{
      .runID = response.runID,
      .createdAt = response.createdAt,
      .request = run.request,
      .recommendations = response.recommendations,
      .notes = response.notes,
      .llmProvider = response.llmProvider,
      .llmModel = response.llmModel,
      .portfolioSnapshot = response.portfolioSnapshot,
      .backtest = response.backtest,
      .alerts = response.alerts,
      .frozenMarketSnapshot = response.frozenMarketSnapshot,
  };
}

RunSummary makeRunSummary(const StoredResearchRun &run) {
  const ResearchResponse &response = run.response;
  RunSummary summary{
      .runID = response.runID,
      .createdAt = response.createdAt,
      .tickers = run.request.tickers,
      .llmProvider = response.llmProvider,
      .llmModel = response.llmModel,
      .noteCount = static_cast<std::int64_t>(response.notes.size()),
      .topActions = {},
      .alertCount = static_cast<std::int64_t>(response.alerts.size()),
  };
  summary.topActions.reserve(response.recommendations.size());
  for (const auto &rec : response.recommendations)
    summary.topActions.push_back(topActionLabel(rec));
  return summary;
}

Json toJson(const ResearchResponse &value) { return resultJson(value); }
void fromJson(const JsonReader &reader, ResearchResponse &out) { readResult(reader, out); }
Json toJson(const RunDetail &value) { return resultJson(value); }
void fromJson(const JsonReader &reader, RunDetail &out) { readResult(reader, out); }

Json toJson(const RunSummary &value) {
  return JsonObjectWriter()
      .field("runID", value.runID)
      .field("createdAt", value.createdAt)
      .field("tickers", value.tickers)
      .field("llmProvider", value.llmProvider)
      .field("llmModel", value.llmModel)
      .field("noteCount", value.noteCount)
      .field("topActions", value.topActions)
      .field("alertCount", value.alertCount)
      .done();
}

void fromJson(const JsonReader &reader, RunSummary &out) {
  out.runID = reader.required<std::string>("runID");
  out.createdAt = reader.required<std::string>("createdAt");
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.llmProvider = reader.required<std::string>("llmProvider");
  out.llmModel = reader.required<std::string>("llmModel");
  out.noteCount = reader.required<std::int64_t>("noteCount");
  out.topActions = reader.required<std::vector<std::string>>("topActions");
  out.alertCount = reader.required<std::int64_t>("alertCount");
}

Json toJson(const StoredResearchRun &value) {
  return JsonObjectWriter().field("request", value.request).field("response", value.response).done();
}

void fromJson(const JsonReader &reader, StoredResearchRun &out) {
  out.request = reader.required<ResearchRequest>("request");
  out.response = reader.required<ResearchResponse>("response");
}

} // namespace lv
