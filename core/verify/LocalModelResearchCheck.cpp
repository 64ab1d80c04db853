// The seventh native check: research on the on-device model, then role agents over a selection.
#include "core/verify/NativeWorkflowChecks.hpp"

#include "core/export/NativeExportService.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/llm/ModelHubClient.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/notebook/AgentEvidenceRecords.hpp"
#include "core/notebook/ResearchAgentCoordinator.hpp"
#include "core/notebook/ResearchGrounding.hpp"
#include "core/research/NativeInferenceServer.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/selection/NativeSelectionService.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "core/selection/SelectionRecords.hpp"
#include "core/verify/VerificationReport.hpp"

#include <algorithm>

namespace lv {

namespace {

constexpr const char *kVerificationModel = "mlx-community/Llama-3.2-3B-Instruct-4bit";

std::string joinedWarnings(const std::vector<std::string> &warnings) {
  std::string joined;
  for (const auto &warning : warnings)
    joined += (joined.empty() ? "" : "; ") + warning;
  return joined;
}

bool roleRecovered(const AgentResearchReport &report, const std::string &role) {
  const std::string prefix = role + ": recovered after";
  return std::any_of(report.warnings.begin(), report.warnings.end(),
                     [&](const std::string &warning) { return warning.starts_with(prefix); });
}

// Every accepted role's reply must be kept, the second attempt's for a role that recovered.
bool rawResponsesRetained(const AgentResearchReport &report, const std::vector<const SourcedClaim *> &claims) {
  if (!report.rawResponses)
    return false;
  return std::all_of(claims.begin(), claims.end(), [&](const SourcedClaim *claim) {
    const std::string key = claim->role + (roleRecovered(report, claim->role) ? " attempt 2" : " attempt 1");
    return report.rawResponses->contains(key);
  });
}

} // namespace

std::string NativeWorkflowChecks::localModelResearch(NativeMarketDataService &market) const {
  const MarketCandlesResponse prices = market.candles("AAPL", "1d", 90);
  if (prices.candles.size() <= 1)
    throw VerificationError("Insufficient research prices");

  NativeInferenceServer inference(seams_.http, seams_.modelRuntime, MLXRuntimeProfile::current(),
                                  kDefaultModelHubEndpoint,
                                  seams_.modelCache.value_or(ModelHubClient::defaultCacheRoot()));
  inference.loadModel(kVerificationModel);

  ResearchRequest request;
  request.tickers = {"AAPL"};
  request.startDate = prices.candles.front().date.substr(0, 10);
  request.endDate = prices.candles.back().date.substr(0, 10);
  request.llmRuntime = LLMRuntime::localMLX;
  request.benchmarkMode = BenchmarkMode::sp500;
  std::string runID;
  {
    NativeResearchService writer(seams_.http, seams_.wall, nullptr, folder_, placeholder_);
    runID = writer.run(request, market, inference, "").runID;
  }
  NativeResearchService reader(seams_.http, seams_.wall, nullptr, folder_, placeholder_);
  const RunDetail stored = reader.detail(runID);
  if (stored.recommendations.size() != 1 || stored.recommendations.front().action != RecommendationAction::none)
    throw VerificationError("Research did not produce a saved observation");
  writeFileAtomically(folder_ / "memo.md", NativeExportService::memo(stored));
  writeFileAtomically(folder_ / "research.csv", NativeExportService::runCSV(stored));
  writeFileAtomically(folder_ / "audit.json", NativeExportService::json(stored));
  writeFileAtomically(folder_ / "diagnostics.json", NativeExportService::diagnostics(stored));

  SelectionRequest selection;
  selection.tickers = {"AAPL", "MSFT", "NVDA", "GOOGL", "AMZN"};
  selection.question = "What supports or challenges operating quality?";
  selection.asOf = formatDayGMT(seams_.wall.now());
  selection.horizonMonths = 12;
  selection.risk = "Moderate";
  selection.benchmark = "SPY";
  NativeMarketDataService selectionMarket(seams_.http, seams_.wall, seams_.steady);
  SECRequestThrottle throttle(seams_.steady);
  NativeXBRLService sec(seams_.http, seams_.wall, throttle);
  NativeSelectionService selector(selectionMarket, sec, seams_.wall,
                                  SelectionSourceLinks{std::string(kDefaultSecWebBase), std::string(kDefaultQuoteWebBase)});
  const SelectionSnapshot snapshot = selector.snapshot(selection, "AAPL");
  if (snapshot.providerError)
    throw VerificationError("Selection snapshot provider failed");
  const SelectionRun run = SelectionEngine::run(selection, {snapshot}, uuidUpper(), seams_.wall.now(), false);

  const std::string model = inference.status().modelName.value_or("unknown");
  const AgentCompletion completion = [&inference](const std::vector<AgentChatMessage> &messages, int maxTokens,
                                                  const CancelToken &cancel) {
    ChatMessageList chat;
    for (const auto &message : messages)
      chat.push_back({{"role", message.role}, {"content", message.content}});
    return inference.chatCompletion(chat, 0.1, maxTokens, &cancel);
  };
  const ResearchAgentCoordinator agents(seams_.steady, seams_.wall);
  const AgentResearchReport report = agents.investigate(run, "AAPL", model, 240, completion);
  writeFileAtomically(folder_ / "agent-selection-run.json", SelectionHash::data(encodeJson(run)));
  writeFileAtomically(folder_ / "agent-report.json", SelectionHash::data(encodeJson(report)));

  std::vector<const SourcedClaim *> agentClaims;
  for (const auto &claim : report.claims)
    if (claim.status != "calculated")
      agentClaims.push_back(&claim);
  if (agentClaims.size() != 7)
    throw VerificationError("Agent roles incomplete: " + joinedWarnings(report.warnings));
  if (!report.consensus || report.consensus->status != "complete")
    throw VerificationError("Consensus report is incomplete");
  for (const SourcedClaim *claim : agentClaims)
    ResearchGrounding::validate(*claim, snapshot, SelectionScenario::defaults());
  if (!rawResponsesRetained(report, agentClaims))
    throw VerificationError("Agent raw responses were not retained");
  inference.stop();
  return "Seven grounded MLX roles with consensus in " + shortestDoubleText(report.elapsedSeconds) +
         "s; original responses and recovery warnings retained. Native MLX run " + runID +
         " saved, reopened and exported in four formats";
}

} // namespace lv
