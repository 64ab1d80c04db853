// Restoring the research draft from user defaults: each key's fallback, the retired runtime and what gets written.
#include "app/core/ResearchStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lv {
namespace {

// 2024-03-15T12:00:00Z: the same calendar day in every zone within eleven hours of UTC.
constexpr double kNoonMarch15 = 1710504000;

// Gathers the fields that make up the draft, so one comparison covers them together. A draft field
// added to the store goes unchecked until it is added here, in PrintTo and in writtenForm.
ResearchDraft draftOf(const ResearchStore &store) {
  ResearchDraft draft;
  draft.tickersInput = store.tickersInput();
  draft.startDate = store.startDate();
  draft.endDate = store.endDate();
  draft.llmRuntime = store.llmRuntime();
  draft.benchmarkMode = store.benchmarkMode();
  draft.useLightpanda = store.useLightpanda();
  draft.paperTrade = store.paperTrade();
  draft.selectedAnalysts = store.selectedAnalysts();
  draft.strategyScript = store.strategyScript();
  draft.backtestAllocationInput = store.backtestAllocationInput();
  draft.backtestRebalanceFrequency = store.backtestRebalanceFrequency();
  return draft;
}

} // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stand in ResearchDraft's own
// namespace; that is why the unnamed namespace closes before it and opens again after it. Analysts
// are printed as a count, so two lists of equal length look the same in a failure message.
void PrintTo(const ResearchDraft &draft, std::ostream *out) {
  *out << "{" << draft.tickersInput << " | " << draft.startDate << " | " << draft.endDate << " | "
       << toRaw(draft.llmRuntime) << " | " << toRaw(draft.benchmarkMode) << " | " << draft.useLightpanda << " | "
       << draft.paperTrade << " | " << draft.selectedAnalysts.size() << " analysts | " << draft.strategyScript << " | "
       << draft.backtestAllocationInput << " | " << toRaw(draft.backtestRebalanceFrequency) << "}";
}

namespace {

// What a store with nothing stored shows at kNoonMarch15. The end date is the clock's day while
// the start date is fixed, so here the start lies after the end. Fields not set here keep
// ResearchDraft's own initial values.
ResearchDraft fallbackDraft() {
  ResearchDraft draft;
  draft.tickersInput = "AAPL,MSFT,NVDA";
  draft.startDate = "2025-01-01";
  draft.endDate = "2024-03-15";
  draft.selectedAnalysts = {"technical_analyst", "fundamentals_analyst", "sentiment_analyst", "valuation_analyst"};
  draft.strategyScript = "signal momentum = price_change_24h > 0 ? 1.12 : 0.94\n"
                         "let risk = clamp(1.25 - (volatility_30d / 100), 0.75, 1.25)\n"
                         "score = clamp(momentum * risk, 0, 1)";
  return draft;
}

// The eleven keys as the draft would write them.
std::vector<std::pair<std::string, DefaultsValue>> writtenForm(const ResearchDraft &draft) {
  // The entries stand in the order of their keys, as the vector is compared with what contents()
  // reads in the order of keys(). Enums are written as their raw text, flags as booleans and the
  // analysts as a list.
  return {
      {"draft.backtestAllocation", draft.backtestAllocationInput},
      {"draft.backtestRebalance", std::string(toRaw(draft.backtestRebalanceFrequency))},
      {"draft.benchmarkMode", std::string(toRaw(draft.benchmarkMode))},
      {"draft.endDate", draft.endDate},
      {"draft.llmRuntime", std::string(toRaw(draft.llmRuntime))},
      {"draft.paperTrade", draft.paperTrade},
      {"draft.selectedAnalysts", draft.selectedAnalysts},
      {"draft.startDate", draft.startDate},
      {"draft.strategyScript", draft.strategyScript},
      {"draft.tickersInput", draft.tickersInput},
      {"draft.useLightpanda", draft.useLightpanda},
  };
}

// The value is dereferenced unchecked because keys() has just named it.
std::vector<std::pair<std::string, DefaultsValue>> contents(const UserDefaults &defaults) {
  std::vector<std::pair<std::string, DefaultsValue>> all;
  for (const auto &key : defaults.keys())
    all.emplace_back(key, *defaults.value(key));
  return all;
}

// Each case starts from the fallback draft and edits just the fields that the stored values should
// change. Two things are then checked: what the store shows, and whether restoring wrote anything
// back.
TEST(ResearchDraft, RestoresEachKeyByItsOwnRule) {
  using Stored = std::vector<std::pair<std::string, DefaultsValue>>;
  // writesDraft separates two outcomes: true expects the eleven keys, false expects exactly what
  // was stored before.
  struct Case {
    const char *description;
    Stored stored;
    std::function<void(ResearchDraft &)> expect;
    bool writesDraft;
  };
  const auto text = [](const char *value) { return DefaultsValue(std::string(value)); };
  // A value of the wrong kind or with no matching raw value falls back, but date texts are taken
  // as they are, even empty or malformed. Blanks differ by field: tickers are trimmed and fall
  // back when nothing is left, while a script of one blank is kept. A stored analyst list or
  // script that isn't empty is what makes the restore write the full draft; the empty ones fall
  // back without a write.
  const Case cases[] = {
      {"nothing stored", {}, [](ResearchDraft &) {}, false},
      {"blank tickers", {{"draft.tickersInput", text(" \t\n ")}}, [](ResearchDraft &) {}, false},
      {"lower-case tickers lose only the outer blanks", {{"draft.tickersInput", text("  aapl, msft \n")}},
       [](ResearchDraft &d) { d.tickersInput = "aapl, msft"; }, false},
      {"tickers of another kind", {{"draft.tickersInput", DefaultsValue(std::int64_t{5})}}, [](ResearchDraft &) {}, false},
      {"empty dates taken unchanged", {{"draft.startDate", text("")}, {"draft.endDate", text("")}},
       [](ResearchDraft &d) { d.startDate = d.endDate = ""; }, false},
      {"malformed dates not validated", {{"draft.startDate", text("soon")}, {"draft.endDate", text("2024-13-40")}},
       [](ResearchDraft &d) { d.startDate = "soon"; d.endDate = "2024-13-40"; }, false},
      {"cloud runtime", {{"draft.llmRuntime", text("cloud")}}, [](ResearchDraft &d) { d.llmRuntime = LLMRuntime::cloud; },
       false},
      {"capitalised cloud", {{"draft.llmRuntime", text("Cloud")}}, [](ResearchDraft &) {}, false},
      {"empty runtime", {{"draft.llmRuntime", text("")}}, [](ResearchDraft &) {}, false},
      {"unknown runtime", {{"draft.llmRuntime", text("gpu")}}, [](ResearchDraft &) {}, false},
      {"benchmark raw value", {{"draft.benchmarkMode", text("nasdaq100")}},
       [](ResearchDraft &d) { d.benchmarkMode = BenchmarkMode::nasdaq100; }, false},
      {"benchmark of no raw value", {{"draft.benchmarkMode", text("SP500")}}, [](ResearchDraft &) {}, false},
      {"flags stored false", {{"draft.useLightpanda", DefaultsValue(false)}, {"draft.paperTrade", DefaultsValue(false)}},
       [](ResearchDraft &d) { d.useLightpanda = d.paperTrade = false; }, false},
      {"flag stored as text", {{"draft.useLightpanda", text("false")}}, [](ResearchDraft &) {}, false},
      {"allocation kept", {{"draft.backtestAllocation", text("AAPL:0.6, MSFT:0.4")}},
       [](ResearchDraft &d) { d.backtestAllocationInput = "AAPL:0.6, MSFT:0.4"; }, false},
      {"rebalance raw value", {{"draft.backtestRebalance", text("buy_and_hold")}},
       [](ResearchDraft &d) { d.backtestRebalanceFrequency = PortfolioRebalanceFrequency::buyAndHold; }, false},
      {"rebalance of no raw value", {{"draft.backtestRebalance", text("weekly")}}, [](ResearchDraft &) {}, false},
      {"empty analyst list", {{"draft.selectedAnalysts", DefaultsValue(std::vector<std::string>{})}},
       [](ResearchDraft &) {}, false},
      {"analysts of another kind", {{"draft.selectedAnalysts", text("technical_analyst")}}, [](ResearchDraft &) {}, false},
      {"empty script", {{"draft.strategyScript", text("")}}, [](ResearchDraft &) {}, false},
      {"analyst list taken and the draft written",
       {{"draft.selectedAnalysts", DefaultsValue(std::vector<std::string>{"macro_analyst", "technical_analyst"})},
        {"draft.benchmarkMode", text("sp500")}},
       [](ResearchDraft &d) {
         d.selectedAnalysts = {"macro_analyst", "technical_analyst"};
         d.benchmarkMode = BenchmarkMode::sp500;
       },
       true},
      {"stored analysts and script both survive",
       {{"draft.selectedAnalysts", DefaultsValue(std::vector<std::string>{"valuation_analyst"})},
        {"draft.strategyScript", text("score = 0.25")}},
       [](ResearchDraft &d) {
         d.selectedAnalysts = {"valuation_analyst"};
         d.strategyScript = "score = 0.25";
       },
       true},
      {"blank script is not empty: taken and written", {{"draft.strategyScript", text(" ")}},
       [](ResearchDraft &d) { d.strategyScript = " "; }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    for (const auto &[key, value] : c.stored)
      defaults.set(key, value);
    // Taken after seeding and before the store exists, so a restore that must not write is held to
    // the stored form: tickers stay untrimmed there and an unknown runtime stays as text.
    const auto before = contents(defaults);
    const ManualClock clock(dateFromUnixSeconds(kNoonMarch15));
    const ResearchStore store(defaults, clock);
    ResearchDraft expected = fallbackDraft();
    c.expect(expected);
    EXPECT_EQ(draftOf(store), expected);
    EXPECT_EQ(contents(defaults), c.writesDraft ? writtenForm(expected) : before);
  }
}

// The three stored texts end as the same runtime for different reasons: localOllama is mapped and
// rewritten, localMLX is read as it is, and localollama matches no raw value and falls back, with
// its text left alone.
TEST(ResearchDraft, RetiredOllamaRuntimeIsRewritten) {
  struct Case {
    const char *description;
    const char *stored;
    const char *storedAfter;
  };
  const Case cases[] = {
      {"retired runtime", "localOllama", "localMLX"},
      {"on-device runtime", "localMLX", "localMLX"},
      {"near miss left alone", "localollama", "localollama"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    defaults.set("draft.llmRuntime", std::string(c.stored));
    const ManualClock clock(dateFromUnixSeconds(kNoonMarch15));
    const ResearchStore store(defaults, clock);
    EXPECT_EQ(store.llmRuntime(), LLMRuntime::localMLX);
    EXPECT_EQ(defaults.textValue("draft.llmRuntime"), c.storedAfter);
    // The rewrite touches its own key; a retired runtime doesn't cause the full draft to be
    // written.
    EXPECT_EQ(defaults.keys(), std::vector<std::string>{"draft.llmRuntime"});
  }
}

// Each field is set on a fresh store over empty defaults, so one write alone must bring out the
// whole draft.
TEST(ResearchDraft, EveryDraftWriteStoresAllElevenKeys) {
  struct Case {
    const char *description;
    std::function<void(ResearchStore &)> write;
  };
  // Setting an equal value counts as a write too, and so does changing the analysts in place
  // through modify().
  const Case cases[] = {
      {"tickers, same value", [](ResearchStore &s) { s.tickersInput.set(s.tickersInput()); }},
      {"start date", [](ResearchStore &s) { s.startDate.set("2024-01-02"); }},
      {"end date", [](ResearchStore &s) { s.endDate.set(s.endDate()); }},
      {"runtime", [](ResearchStore &s) { s.llmRuntime.set(LLMRuntime::localOllama); }},
      {"benchmark", [](ResearchStore &s) { s.benchmarkMode.set(BenchmarkMode::cryptoBasket); }},
      {"lightpanda flag", [](ResearchStore &s) { s.useLightpanda.set(false); }},
      {"paper trade flag, same value", [](ResearchStore &s) { s.paperTrade.set(true); }},
      {"analysts edited in place", [](ResearchStore &s) { s.selectedAnalysts.modify([](auto &a) { a.pop_back(); }); }},
      {"script", [](ResearchStore &s) { s.strategyScript.set("score = 1"); }},
      {"allocation", [](ResearchStore &s) { s.backtestAllocationInput.set("SPY:1"); }},
      {"rebalance", [](ResearchStore &s) { s.backtestRebalanceFrequency.set(PortfolioRebalanceFrequency::daily); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    UserDefaults defaults;
    const ManualClock clock(dateFromUnixSeconds(kNoonMarch15));
    ResearchStore store(defaults, clock);
    // Building a store over empty defaults writes nothing, so what is found below comes from the
    // one write.
    ASSERT_TRUE(defaults.keys().empty());
    c.write(store);
    EXPECT_EQ(contents(defaults), writtenForm(draftOf(store)));
  }
  // Fields outside the draft are never persisted.
  UserDefaults defaults;
  const ManualClock clock(dateFromUnixSeconds(kNoonMarch15));
  ResearchStore store(defaults, clock);
  store.notes.set({"note"});
  store.backtestCommissionRate.set(0.002);
  store.selectedWatchlistID.set("w1");
  EXPECT_TRUE(defaults.keys().empty());
  // An explicit persist writes the fallbacks although no draft field was edited.
  store.persistDraftNow();
  EXPECT_EQ(contents(defaults), writtenForm(fallbackDraft()));
}

// The second store is built on the same defaults after the first is gone, so the stored values are
// the sole link between them. Start date, browser flag and allocation are left unedited and have
// to survive as well.
TEST(ResearchDraft, ADraftSurvivesANewStore) {
  UserDefaults defaults;
  const ManualClock clock(dateFromUnixSeconds(kNoonMarch15));
  ResearchDraft edited;
  {
    ResearchStore store(defaults, clock);
    store.tickersInput.set("spy, qqq");
    store.endDate.set("2024-02-01");
    store.llmRuntime.set(LLMRuntime::cloud);
    store.benchmarkMode.set(BenchmarkMode::sp500);
    store.paperTrade.set(false);
    store.selectedAnalysts.set({"valuation_analyst"});
    store.strategyScript.set("score = 0.5");
    store.backtestRebalanceFrequency.set(PortfolioRebalanceFrequency::quarterly);
    edited = draftOf(store);
  }
  const ResearchStore reopened(defaults, clock);
  EXPECT_EQ(draftOf(reopened), edited);
}

// A script of megabytes in the composer stays out of the settings file, which every start reads whole
// under its cap: the file still saves and reads back with the rest of the draft.
TEST(ResearchDraft, AScriptTooLongForTheSettingsLeavesTheRestSaving) {
  // The process ID keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("lv-draft-" + std::to_string(::getpid())) / "defaults.json";
  const ManualClock clock(dateFromUnixSeconds(kNoonMarch15));
  {
    UserDefaults defaults(file);
    ResearchStore store(defaults, clock);
    // Gives the script key an earlier value, which is what the file must still hold after the long
    // one is left out.
    store.strategyScript.set("score = 0.5");
    // Ten characters and nine million more. The tickers are set after it, so that write has to go
    // through while the long script is still in the store.
    store.strategyScript.set("score = 1\n" + std::string(9'000'000, '#'));
    store.tickersInput.set("SPY");
    // An empty result means the save reported no error.
    EXPECT_EQ(defaults.flush(), std::nullopt);
  }
  // A second UserDefaults reads the file from disk, so nothing held in memory by the first can
  // answer.
  UserDefaults reread(file);
  EXPECT_EQ(reread.takeLoadFailure(), std::nullopt);
  EXPECT_EQ(reread.textValue(draftkey::tickersInput), "SPY");
  EXPECT_EQ(reread.textValue(draftkey::strategyScript), "score = 0.5");
  std::filesystem::remove_all(file.parent_path());
}

} // namespace
} // namespace lv
