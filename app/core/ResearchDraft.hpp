// The inputs of the next research run and strategy backtest, as kept in user defaults under "draft." keys.
#pragma once

#include "core/backtest/BacktestRunRequest.hpp"
#include "core/records/SharedEnums.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class UserDefaults;

struct ResearchDraft {
  std::string tickersInput;
  std::string startDate;
  std::string endDate;
  LLMRuntime llmRuntime = LLMRuntime::localMLX;
  BenchmarkMode benchmarkMode = BenchmarkMode::blended;
  bool useLightpanda = true;
  bool paperTrade = true;
  std::vector<std::string> selectedAnalysts;
  std::string strategyScript;
  std::string backtestAllocationInput;
  PortfolioRebalanceFrequency backtestRebalanceFrequency = PortfolioRebalanceFrequency::monthly;

  bool operator==(const ResearchDraft &) const = default;
};

namespace draftkey {
inline constexpr std::string_view tickersInput = "draft.tickersInput";
inline constexpr std::string_view startDate = "draft.startDate";
inline constexpr std::string_view endDate = "draft.endDate";
inline constexpr std::string_view llmRuntime = "draft.llmRuntime";
inline constexpr std::string_view benchmarkMode = "draft.benchmarkMode";
inline constexpr std::string_view useLightpanda = "draft.useLightpanda";
inline constexpr std::string_view paperTrade = "draft.paperTrade";
inline constexpr std::string_view selectedAnalysts = "draft.selectedAnalysts";
inline constexpr std::string_view strategyScript = "draft.strategyScript";
inline constexpr std::string_view backtestAllocation = "draft.backtestAllocation";
inline constexpr std::string_view backtestRebalance = "draft.backtestRebalance";
} // namespace draftkey

// The four analysts a draft starts with.
const std::vector<std::string> &defaultDraftAnalysts();
// The three-line script the editor starts with.
std::string_view starterStrategyScript();

// The nine plain draft fields as stored, each falling back on its own when the key is absent or holds
// another kind of value: blank tickers give "AAPL,MSFT,NVDA"; only the exact text "cloud" picks the cloud
// runtime; an unknown benchmark or rebalance text gives blended or monthly. Writes nothing. The analysts
// and the script hold their fallbacks; see storedDraftAnalysts and storedDraftScript.
ResearchDraft restoreResearchDraft(const UserDefaults &defaults, std::string_view today);
// A stored analyst list that replaces the defaults: present, a list of texts, not empty.
std::optional<std::vector<std::string>> storedDraftAnalysts(const UserDefaults &defaults);
// A stored script that replaces the starter: present, a text, not empty (untrimmed).
std::optional<std::string> storedDraftScript(const UserDefaults &defaults);
// Replaces a stored runtime of exactly "localOllama" with "localMLX"; touches nothing otherwise.
void retireStoredOllamaRuntime(UserDefaults &defaults);
// The longest script a draft keeps in the settings: the settings file is read whole at every start and
// has a cap of its own; a longer script belongs in a saved strategy.
inline constexpr std::size_t kDraftScriptByteLimit = 1024u * 1024u;
// Writes the eleven keys in one write of the defaults file, enumerations as their raw values; a script
// over kDraftScriptByteLimit leaves the stored one as it is, so the other settings still save.
void writeResearchDraft(UserDefaults &defaults, const ResearchDraft &draft);
// What the composer tells while its script of `scriptBytes` is too long to be kept as the draft;
// nothing while it fits.
std::optional<std::string> draftScriptNotKeptText(std::size_t scriptBytes);

} // namespace lv
