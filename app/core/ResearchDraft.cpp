// The inputs of the next research run and strategy backtest, as kept in user defaults under "draft." keys.
#include "app/core/ResearchDraft.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"

namespace lv {

// Turns the stored settings into a complete draft and writes a draft back. Restoring gives each
// plain field its own fallback and leaves the analysts and the script at their defaults. Two
// separate readers return the stored analysts and script, or nullopt, for the caller to lay over
// that draft. Writing hands everything to the defaults in one call, apart from a script over the
// byte limit, and the notice text is chosen by the same limit.
const std::vector<std::string> &defaultDraftAnalysts() {
  static const std::vector<std::string> analysts = {"technical_analyst", "fundamentals_analyst", "sentiment_analyst",
                                                    "valuation_analyst"};
  return analysts;
}

std::string_view starterStrategyScript() {
  // Volatility of 50 or more holds risk at its floor of 0.75, and zero volatility gives 1.25. A
  // rising price at volatility 50 scores 1.12 * 0.75 = 0.84; at volatility 30 the product is
  // 1.064, which the last clamp cuts to 1.
  return "signal momentum = price_change_24h > 0 ? 1.12 : 0.94\n"
         "let risk = clamp(1.25 - (volatility_30d / 100), 0.75, 1.25)\n"
         "score = clamp(momentum * risk, 0, 1)";
}

ResearchDraft restoreResearchDraft(const UserDefaults &defaults, std::string_view today) {
  ResearchDraft draft;
  // Trimming comes before the emptiness test, so a text of spaces alone also gets the fallback
  // tickers.
  const std::string tickers = trimmed(defaults.textValue(draftkey::tickersInput).value_or(""));
  draft.tickersInput = tickers.empty() ? "AAPL,MSFT,NVDA" : tickers;
  draft.startDate = defaults.textValue(draftkey::startDate).value_or("2025-01-01");
  // Only an absent date is replaced; a stored text is taken unparsed, even an empty one.
  draft.endDate = defaults.textValue(draftkey::endDate).value_or(std::string(today));
  // A retired "localOllama" choice lands on the on-device runtime like any other unknown text.
  draft.llmRuntime = defaults.textValue(draftkey::llmRuntime).value_or("") == "cloud" ? LLMRuntime::cloud : LLMRuntime::localMLX;
  // Two fallbacks in a row: an absent key is read as empty text, and a text that fromRaw does not
  // know becomes blended.
  draft.benchmarkMode =
      fromRaw<BenchmarkMode>(defaults.textValue(draftkey::benchmarkMode).value_or("")).value_or(BenchmarkMode::blended);
  draft.useLightpanda = defaults.boolValue(draftkey::useLightpanda).value_or(true);
  draft.paperTrade = defaults.boolValue(draftkey::paperTrade).value_or(true);
  draft.backtestAllocationInput = defaults.textValue(draftkey::backtestAllocation).value_or("");
  draft.backtestRebalanceFrequency =
      fromRaw<PortfolioRebalanceFrequency>(defaults.textValue(draftkey::backtestRebalance).value_or(""))
          .value_or(PortfolioRebalanceFrequency::monthly);
  draft.selectedAnalysts = defaultDraftAnalysts();
  draft.strategyScript = std::string(starterStrategyScript());
  return draft;
}

// A draft saved with no analysts selected gives nullopt here, so the caller keeps the defaults.
std::optional<std::vector<std::string>> storedDraftAnalysts(const UserDefaults &defaults) {
  auto analysts = defaults.textListValue(draftkey::selectedAnalysts);
  if (!analysts || analysts->empty())
    return std::nullopt;
  return analysts;
}

std::optional<std::string> storedDraftScript(const UserDefaults &defaults) {
  auto script = defaults.textValue(draftkey::strategyScript);
  if (!script || script->empty())
    return std::nullopt;
  return script;
}

void retireStoredOllamaRuntime(UserDefaults &defaults) {
  // An absent key compares unequal to the text, so nothing is written for it.
  if (defaults.textValue(draftkey::llmRuntime) == "localOllama")
    defaults.set(draftkey::llmRuntime, std::string(toRaw(LLMRuntime::localMLX)));
}

void writeResearchDraft(UserDefaults &defaults, const ResearchDraft &draft) {
  // One file write for all eleven keys: the draft is written again after every edit.
  std::vector<std::pair<std::string, DefaultsValue>> values{
      {std::string(draftkey::tickersInput), draft.tickersInput},
      {std::string(draftkey::startDate), draft.startDate},
      {std::string(draftkey::endDate), draft.endDate},
      {std::string(draftkey::llmRuntime), std::string(toRaw(draft.llmRuntime))},
      {std::string(draftkey::benchmarkMode), std::string(toRaw(draft.benchmarkMode))},
      {std::string(draftkey::useLightpanda), draft.useLightpanda},
      {std::string(draftkey::paperTrade), draft.paperTrade},
      {std::string(draftkey::selectedAnalysts), draft.selectedAnalysts},
      {std::string(draftkey::strategyScript), draft.strategyScript},
      {std::string(draftkey::backtestAllocation), draft.backtestAllocationInput},
      {std::string(draftkey::backtestRebalance), std::string(toRaw(draft.backtestRebalanceFrequency))},
  };
  // A key missing from the list keeps its stored value. A script of exactly 1,048,576 bytes is
  // still written; one byte more drops it. This test and the one in draftScriptNotKeptText must
  // agree, or the notice would contradict what was saved.
  if (draft.strategyScript.size() > kDraftScriptByteLimit)
    std::erase_if(values, [](const auto &value) { return value.first == draftkey::strategyScript; });
  defaults.setValues(std::move(values));
}

std::optional<std::string> draftScriptNotKeptText(std::size_t scriptBytes) {
  if (scriptBytes <= kDraftScriptByteLimit)
    return std::nullopt;
  return "This script is kept for this session only: it is longer than the " + byteSizeText(kDraftScriptByteLimit) +
         " a draft keeps between launches. Save it as a preset to keep it; the next launch opens the last draft that fit.";
}

} // namespace lv
