// Published state of the research screens: the draft, runs, strategies, backtests, alerts, feeds and statuses.
#pragma once

#include "app/core/Published.hpp"
#include "app/core/ResearchDraft.hpp"
#include "core/alerts/AlertCenterSnapshot.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/backtest/RunComparison.hpp"
#include "core/backtest/StrategyDiscoveryJob.hpp"
#include "core/backtest/StrategyDiscoveryResult.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/marketdata/MarketScreener.hpp"
#include "core/records/FlowRecords.hpp"
#include "core/records/MacroRecords.hpp"
#include "core/records/PredictionMarketRecords.hpp"
#include "core/records/PriceAlert.hpp"
#include "core/records/SecFactRecords.hpp"
#include "core/research/DecisionMemoryEntry.hpp"
#include "core/research/DeepReviewRecords.hpp"
#include "core/research/RecommendationRecords.hpp"
#include "core/research/ResearchJobRecords.hpp"
#include "core/research/ResearchRequestRecords.hpp"
#include "core/research/ResearchRunRecords.hpp"
#include "core/settings/StrategyEditorMode.hpp"
#include "core/settings/Watchlist.hpp"
#include "core/strategy/StrategyGraph.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"
#include "core/strategy/StrategyValidation.hpp"
#include "core/workspace/WorkspaceSnapshot.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv {

class UserDefaults;
class WallClock;

// Only the eleven draft fields are persisted: restored from the defaults when the store is made and
// all eleven written again, at once, after every write to any of them. Everything else lives in memory.
class ResearchStore final : public ObservableStore {
  // Seams and the restored draft come first: the draft fields below start from them.
  UserDefaults &defaults_;
  const WallClock &clock_;
  ResearchDraft restored_;

public:
  ResearchStore(UserDefaults &defaults, const WallClock &clock, QObject *parent = nullptr);

  // Draft: the next research run.
  Published<std::string> tickersInput{*this, restored_.tickersInput, [this] { persistDraftNow(); }};
  Published<std::string> startDate{*this, restored_.startDate, [this] { persistDraftNow(); }};
  Published<std::string> endDate{*this, restored_.endDate, [this] { persistDraftNow(); }};
  Published<LLMRuntime> llmRuntime{*this, restored_.llmRuntime, [this] { persistDraftNow(); }};
  Published<BenchmarkMode> benchmarkMode{*this, restored_.benchmarkMode, [this] { persistDraftNow(); }};
  Published<bool> useLightpanda{*this, restored_.useLightpanda, [this] { persistDraftNow(); }};
  Published<bool> paperTrade{*this, restored_.paperTrade, [this] { persistDraftNow(); }};
  Published<std::string> backtestAllocationInput{*this, restored_.backtestAllocationInput, [this] { persistDraftNow(); }};
  Published<PortfolioRebalanceFrequency> backtestRebalanceFrequency{*this, restored_.backtestRebalanceFrequency,
                                                                    [this] { persistDraftNow(); }};

  // Research run and runs.
  Published<std::vector<Recommendation>> recommendations{*this, {}};
  Published<std::vector<std::string>> notes{*this, {}};
  Published<std::vector<RunSummary>> runs{*this, {}};
  Published<std::vector<ResearchJobStatus>> researchJobs{*this, {}};
  Published<std::vector<DecisionMemoryEntry>> decisionMemory{*this, {}};
  Published<bool> isEvaluatingDecisionMemory{*this, false};
  Published<std::optional<RunDetail>> selectedRunDetail{*this, std::nullopt};
  Published<std::vector<Watchlist>> watchlists{*this, {}};
  Published<AlertCenterSnapshot> alertCenter{*this, AlertCenterSnapshot::empty()};
  Published<DiagnosticStatus> alertMonitorStatus{*this, {DiagnosticSeverity::info, "Alert rules not checked yet"}};
  Published<std::vector<StrategyPreset>> strategies{*this, {}};
  Published<std::optional<std::string>> selectedWatchlistID{*this, std::nullopt};
  Published<std::optional<std::string>> selectedStrategyID{*this, std::nullopt};
  Published<std::optional<std::string>> selectedComparisonRunID{*this, std::nullopt};
  Published<std::optional<RunComparison>> runComparison{*this, std::nullopt};
  Published<std::optional<RunDetail>> comparisonRunDetail{*this, std::nullopt};
  Published<std::optional<Recommendation>> selectedRecommendation{*this, std::nullopt};
  Published<bool> isEvidencePresented{*this, false};
  Published<std::string> statusLine{*this, "Idle"};
  Published<std::string> runPhase{*this, "Idle"};
  Published<std::optional<std::string>> activeResearchJobID{*this, std::nullopt};
  Published<std::vector<std::string>> researchDebugLog{*this, {}};
  Published<std::optional<RunDiagnostics>> selectedRunDiagnostics{*this, std::nullopt};
  Published<std::vector<OperationalAlert>> operationalAlerts{*this, {}};
  Published<bool> isLoadingOperationalAlerts{*this, false};
  Published<bool> isRunning{*this, false};
  // Why the last research launch the user asked for failed or was refused, whole; cleared when the
  // next run starts.
  Published<std::optional<std::string>> researchRunFailure{*this, std::nullopt};
  Published<bool> isLoadingRuns{*this, false};
  Published<std::optional<std::string>> runsLoadError{*this, std::nullopt};
  Published<std::optional<std::string>> pendingRunDetailID{*this, std::nullopt};

  // Strategy and backtest.
  Published<bool> isStrategyValidating{*this, false};
  Published<bool> isBacktestRunning{*this, false};
  Published<BacktestSummary> lastBacktest{*this, defaultBacktestSummary()};
  // Why the last strategy validation the user started failed, whole; cleared when the next one starts.
  Published<std::optional<std::string>> backtestFailure{*this, std::nullopt};
  Published<std::vector<AlertItem>> alerts{*this, {}};
  Published<std::vector<AgentModelOverride>> agentOverrides{*this, defaultAgentOverrides()};
  Published<std::vector<std::string>> selectedAnalysts{*this, restored_.selectedAnalysts, [this] { persistDraftNow(); }};
  Published<std::string> strategyScript{*this, restored_.strategyScript, [this] { persistDraftNow(); }};
  // Why the script is not kept as the draft (too long for the settings); nothing while it is.
  Published<std::optional<std::string>> draftScriptNotice{*this, std::nullopt};
  Published<StrategyValidation> strategyValidation{*this, {true, "", {}, {}, 1.0}};
  Published<std::string> strategyTransferDraft{*this, ""};
  Published<std::vector<BacktestSummary>> backtestRuns{*this, {}};
  Published<std::optional<BacktestSummary>> selectedBacktestRun{*this, std::nullopt};

  // Strategy discovery.
  Published<bool> isDiscoveringStrategies{*this, false};
  Published<std::optional<BacktestDiscoveryResponse>> strategyDiscoveryResult{*this, std::nullopt};
  Published<std::vector<StrategyDiscoveryJobStatus>> strategyDiscoveryJobs{*this, {}};
  Published<std::optional<std::string>> activeStrategyDiscoveryJobID{*this, std::nullopt};
  Published<std::optional<StrategyDiscoveryDossier>> selectedStrategyDiscoveryDossier{*this, std::nullopt};
  Published<std::optional<std::string>> selectedDiscoveredStrategyID{*this, std::nullopt};
  Published<std::map<std::string, StrategyDiscoveryForwardScheduleArtifact>> strategyDiscoveryForwardSchedules{*this, {}};
  Published<double> backtestCommissionRate{*this, 0.001};
  Published<double> backtestSlippageBps{*this, 5.0};
  Published<StrategyEditorMode> strategyEditorMode{*this, StrategyEditorMode::code};
  Published<StrategyGraph> strategyGraph{*this, StrategyGraph::starter()};

  // Alert rules and the new-rule form.
  Published<std::vector<PriceAlert>> priceAlerts{*this, {}};
  Published<std::string> alertDraftTicker{*this, ""};
  Published<std::string> alertDraftCondition{*this, "below"};
  Published<std::string> alertDraftMetric{*this, "price"};
  Published<std::string> alertDraftInterval{*this, "1d"};
  Published<std::string> alertDraftPrice{*this, ""};
  Published<std::string> alertDraftNote{*this, ""};

  // Agents, intelligence feeds and the screener.
  Published<std::vector<AgentInfo>> availableAgents{*this, {}};
  Published<std::vector<PredictionMarket>> predictionMarkets{*this, {}};
  Published<std::vector<PredictionMarketSignal>> predictionMarketSignals{*this, {}};
  Published<bool> isLoadingPredictionMarkets{*this, false};
  Published<std::vector<WhaleTransaction>> whaleTransactions{*this, {}};
  Published<std::vector<WhaleAlertConfig>> whaleAlerts{*this, {}};
  Published<bool> isLoadingWhale{*this, false};
  Published<std::vector<InsiderTrade>> insiderTrades{*this, {}};
  Published<bool> isLoadingInsider{*this, false};
  Published<std::map<std::string, VolumeAnomaly>> volumeAnomalies{*this, {}};
  Published<bool> isLoadingVolume{*this, false};
  Published<std::vector<MarketScreenerRow>> marketScreenerRows{*this, {}};
  Published<std::vector<MarketScreenerError>> marketScreenerErrors{*this, {}};
  Published<bool> isLoadingMarketScreener{*this, false};
  Published<std::string> marketScreenerSort{*this, "attention"};
  Published<std::string> marketScreenerDirection{*this, "desc"};
  Published<std::vector<PendingTransaction>> pendingTransactions{*this, {}};

  // Deep review, feature statuses, macro and SEC filing facts.
  Published<std::optional<DeepReviewResult>> deepReviewResult{*this, std::nullopt};
  Published<bool> isDeepReviewRunning{*this, false};
  Published<std::optional<DiagnosticStatus>> deepReviewStatus{*this, std::nullopt};
  Published<std::map<std::string, DiagnosticStatus>> featureStatuses{*this, {}};
  Published<std::optional<MacroSnapshot>> macroSnapshot{*this, std::nullopt};
  Published<bool> isLoadingMacro{*this, false};
  Published<DiagnosticStatus> macroDataStatus{*this, {DiagnosticSeverity::info, "Macro data not loaded"}};
  Published<std::map<std::string, XBRLFinancials>> xbrlFinancials{*this, {}};
  Published<bool> isLoadingXBRL{*this, false};
  // Keyed by the upper-cased ticker.
  Published<std::map<std::string, DiagnosticStatus>> xbrlDataStatus{*this, {}};

  // The built-in templates, set once and never published.
  const std::vector<StrategyTemplate> &strategyTemplates;

  // Writes the eleven draft keys now, changed or not, and says in draftScriptNotice when the script
  // is left out.
  void persistDraftNow();
  // Takes the workspace file's watchlists, strategies and selections; the selected watchlist falls back
  // to the first list (never the strategy), then the draft takes the selected preset's script and the
  // selected watchlist's tickers joined by ",".
  void applyNativeWorkspace(const WorkspaceSnapshot &snapshot);

  // The entries whose id equals the selected identifier exactly; nothing without a match.
  std::optional<Watchlist> currentWatchlist() const;
  std::optional<StrategyPreset> currentStrategy() const;
  // The first 12 runs in list order.
  std::vector<RunSummary> latestRunsForComparison() const;

  // The draft's comma-separated tickers, normalised and de-duplicated.
  std::vector<std::string> resolvedTickers() const;
  // Moves an end date of yesterday to today; any other end date stays.
  void refreshEndDateIfStale();
  // Trimmed and upper-cased; empty texts and repeats dropped, first occurrences kept in order.
  static std::vector<std::string> normalizedUniqueTickers(const std::vector<std::string> &tickers);

  // The two routing rows a store starts with: filings and critic on the on-device model.
  static std::vector<AgentModelOverride> defaultAgentOverrides();
};

} // namespace lv
