// Every store that reads its file whole under a cap, filled to that cap by its own public write: the
// write that would pass it is refused with a sentence, and every write accepted reads back at once.
#include "core/alerts/NativeAlertService.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/charts/ChartLayout.hpp"
#include "core/charts/ChartStudyPreset.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/foundation/Ids.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/selection/SelectionRunStore.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include "tests/core/intel/MarketFeedSample.hpp"
#include "tests/core/notebook/NotebookSamples.hpp"
#include "tests/core/selection/SelectionSamples.hpp"
#include "tests/core/workspace/MarketWorkspaceTestSupport.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSmallCap = 64 * 1024;
constexpr std::size_t kArchiveCap = 128 * 1024;
// Each write adds about this much, so a store reaches its cap in a few dozen writes.
const std::string kPiece(3000, 'p');
const std::string kShortPiece(40, 's');

struct Folder : testing::ScratchFolder {
  Folder() : ScratchFolder("lv-capped-stores") {}
};

// The ledger under `root` on the test's clock, every symbol quoted at 2 against a previous close of 1.5.
LedgerSetup quotedLedger(const fs::path &root, const std::shared_ptr<ManualClock> &clock) {
  return {.fileURL = root / "ledgers" / "portfolio.json",
          .legacyDatabaseURL = root / "no-legacy.sqlite3",
          .clock = clock.get(),
          .quote = [clock](const std::string &, bool) {
            return NativePortfolioPrice{.price = 2, .observedAt = clock->now(), .previousClose = 1.5};
          }};
}

// One store: the largest file it keeps, a write that adds the n-th item (throwing when it is refused),
// a fresh reader's count of the items on disk, and what its refusal says.
struct Store {
  const char *name;
  std::function<std::uintmax_t()> bytes;
  std::size_t cap;
  std::function<void(int)> add;
  std::function<std::size_t()> reread;
  const char *refusal = "was not saved|would pass its";
};

RunDetail researchRun(int n) {
  RunDetail detail;
  detail.runID = "run-" + std::to_string(n);
  detail.createdAt = "2024-06-28T12:00:00Z";
  detail.request = decodeJsonText<ResearchRequest>(
      R"({"tickers":["AAPL"],"startDate":"2024-01-02","endDate":"2024-06-28","llmRuntime":"cloud","useLightpanda":false,
          "selectedAnalysts":[],"agentOverrides":[],"paperTrade":false,"strategyScript":"","benchmarkMode":"sp500"})");
  detail.notes = {kPiece};
  detail.portfolioSnapshot = PortfolioSnapshot::notEvaluated(detail.createdAt);
  detail.backtest = notRunBacktestSummary();
  return detail;
}

IntelligenceEvent intelligenceEvent(int n) {
  IntelligenceEvent event;
  event.id = "event-" + std::to_string(n);
  event.vertical = IntelligenceVertical::news;
  event.title = "Rule change " + std::to_string(n);
  event.occurredAt = "2025-12-30T08:00:00Z";
  event.publishedAt = "2025-12-30T09:00:00Z";
  event.sourceURL = "https://wire.example.com/item";
  event.sourceName = "Wire";
  event.detail = std::string(1500, 'd');
  return event;
}

std::uintmax_t sizeOf(const fs::path &file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

std::function<std::uintmax_t()> sizeOfFile(fs::path file) {
  return [file = std::move(file)] { return sizeOf(file); };
}

// For a store of one file per record.
std::function<std::uintmax_t()> largestFileIn(fs::path folder) {
  return [folder = std::move(folder)] {
    std::uintmax_t largest = 0;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
      largest = std::max(largest, sizeOf(entry.path()));
    return largest;
  };
}

bool saysOneOf(const std::string &text, std::string_view alternatives) {
  for (std::size_t from = 0; from <= alternatives.size();) {
    const std::size_t bar = std::min(alternatives.find('|', from), alternatives.size());
    if (text.find(alternatives.substr(from, bar - from)) != std::string::npos)
      return true;
    from = bar + 1;
  }
  return false;
}

// A selection run whose question holds `size` bytes: the run's own file grows with it.
SelectionRun selectionRun(std::size_t size) {
  SelectionRequest request = selection_samples::request();
  request.question = std::string(size, 'q');
  std::vector<SelectionSnapshot> snapshots;
  for (std::size_t i = 0; i < request.tickers.size(); ++i)
    snapshots.push_back(selection_samples::handSnapshot(request.tickers[i], 0.03 * static_cast<double>(i)));
  return SelectionEngine::run(request, snapshots, uuidUpper(), selection_samples::later(), false);
}

ChartStudyConfig chartStudy(int n) {
  ChartStudyConfig study;
  study.id = "S-" + std::to_string(n);
  study.kind = ChartStudyKind::sma;
  return study;
}

TEST(CappedStores, EachStoreFilledToItsCapReadsBackWhatItAccepted) {
  const ScopedFileByteLimits limits(kSmallCap, kArchiveCap);
  Folder folder;
  const fs::path root = folder.path;
  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  auto http = std::make_shared<FakeHttpClient>();

  auto defaults = std::make_shared<UserDefaults>(root / "config" / "defaults.json");
  NativeWorkspaceStore workspace(root / "workspace.json", root / "no-legacy.sqlite3", *clock);
  NativeAlertService alerts(root / "alerts.json", {}, clock);
  NativeStrategyRunStore strategyRuns(root / "backtests");
  NativeResearchService research(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3");
  ResearchNotebookStore notebook(root / "notebook.json", *clock);
  MarketWorkspaceArchive layouts(root / "market-workspaces.json");
  const LedgerSetup ledgerSetup{.fileURL = root / "ledgers" / "portfolio.json",
                                .legacyDatabaseURL = root / "no-legacy.sqlite3",
                                .clock = clock.get()};
  NativePortfolioService portfolio(ledgerSetup);
  IntelligenceWorkbenchStore workbench(root / "intel", IntelligenceWorkbenchStore::Seams{http, clock});
  IntelligenceWorkbenchStore evidence(root / "evidence", IntelligenceWorkbenchStore::Seams{http, clock});
  fs::create_directories(root / "documents");
  const SelectionRunStore selectionRuns(root / "selection-runs");
  std::vector<ChartStudyConfig> studies;

  const Store stores[] = {
      {"settings", sizeOfFile(root / "config" / "defaults.json"), kSmallCap,
       [&](int n) {
         if (const auto refused = defaults->set("layout." + std::to_string(n), kPiece))
           throw std::runtime_error(*refused);
         if (const auto failure = defaults->flush())
           throw std::runtime_error(*failure);
       },
       [&] { return UserDefaults(root / "config" / "defaults.json").keys().size(); }},
      {"workspace (strategy presets)", sizeOfFile(root / "workspace.json"), kSmallCap,
       [&](int n) { workspace.saveStrategy("Preset " + std::to_string(n), "score = 1 # " + kPiece, ""); },
       [&] {
         return NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).load().strategies.size();
       }},
      {"alerts", sizeOfFile(root / "alerts.json"), kSmallCap,
       [&](int) { alerts.create("AAPL", "price", "above", 100, "1d", kPiece); },
       [&] { return NativeAlertService(root / "alerts.json", {}, clock).snapshot().alerts.size(); }},
      {"strategy runs", sizeOfFile(strategyRuns.fileURL()), kArchiveCap,
       [&](int n) {
         BacktestSummary summary;
         summary.runID = "native-bt-" + std::to_string(n);
         summary.createdAt = "2024-06-28T12:00:00Z";
         summary.summaryNote = kPiece;
         summary.tickers = {"AAPL"};
         strategyRuns.save(summary);
       },
       [&] { return NativeStrategyRunStore(root / "backtests").runs().size(); },
       // Only the program fills it: the stop names what does and what frees room.
       "finished backtests fill it. Move native-strategy-runs.json out of the Lumbrevault data folder"},
      {"research runs", sizeOfFile(research.archiveFile()), kArchiveCap,
       [&](int n) { research.importRuns({researchRun(n)}); },
       [&] {
         return NativeResearchService(*http, *clock, nullptr, root / "research", root / "no-legacy.sqlite3").nativeRuns().size();
       }},
      {"research notebook", sizeOfFile(root / "notebook.json"), kArchiveCap,
       [&](int n) { notebook.saveThesis(notebook_samples::thesis("T" + std::to_string(n), kPiece)); },
       [&] { return ResearchNotebookStore(root / "notebook.json", *clock).load().theses.size(); }},
      {"market workspace layouts", sizeOfFile(root / "market-workspaces.json"), kArchiveCap,
       [&](int n) {
         MarketWorkspaceConfiguration layout = testing::sampleWorkspace({"AAPL", "MSFT", "NVDA", "SPY", "QQQ", "IWM"});
         layout.id = "W" + std::to_string(n);
         layout.name = "Layout " + std::to_string(n);
         layouts.save(layout);
       },
       [&] { return MarketWorkspaceArchive(root / "market-workspaces.json").load().size(); }},
      {"portfolio ledger", sizeOfFile(root / "ledgers" / "portfolio.json"), kArchiveCap,
       [&](int n) {
         const std::string ticker{'L', static_cast<char>('A' + n / 26 % 26), static_cast<char>('A' + n % 26)};
         portfolio.recordHolding(ticker, 1, 1, clock->now(), kPiece);
       },
       [&] { return NativePortfolioPersistence(ledgerSetup).load().positions.size(); }},
      {"intelligence workbench events", sizeOfFile(root / "intel" / "workbench.json"), kArchiveCap,
       [&](int n) { workbench.importEvents({intelligenceEvent(n)}); },
       [&] { return IntelligenceWorkbenchStore(root / "intel", IntelligenceWorkbenchStore::Seams{http, clock}).load().events.size(); }},
      {"evidence captures", sizeOfFile(root / "evidence" / "workbench.json"), kArchiveCap,
       [&](int n) {
         const fs::path document = root / "documents" / ("note-" + std::to_string(n) + ".txt");
         std::ofstream(document) << "Capture " << n << " " << kPiece;
         evidence.captureFile(document);
       },
       [&] {
         const auto captures = IntelligenceWorkbenchStore(root / "evidence", IntelligenceWorkbenchStore::Seams{http, clock}).load().captures;
         // Each capture keeps a source file; a refused one leaves none behind.
         std::size_t sources = 0;
         for (const fs::directory_entry &entry : fs::directory_iterator(root / "evidence"))
           sources += entry.path().extension() == ".source" ? 1 : 0;
         EXPECT_EQ(sources, captures.size()) << "a source file that no capture names";
         return captures.size();
       }},
      // One file per run: each run is held to the cap on its own.
      {"selection runs", largestFileIn(root / "selection-runs"), kArchiveCap,
       [&](int n) { selectionRuns.save(selectionRun(static_cast<std::size_t>(n) * 10'000)); },
       [&] { return SelectionRunStore(root / "selection-runs").load().size(); }},
      // The export's cap is the import's: fifty studies.
      {"study preset", sizeOfFile(root / "chart-studies.json"), kStudyPresetByteLimit,
       [&](int n) {
         std::vector<ChartStudyConfig> grown = studies;
         grown.push_back(chartStudy(n));
         writeStudyPreset(root / "chart-studies.json", grown);
         studies = std::move(grown);
       },
       [&] { return readStudyPreset(root / "chart-studies.json").size(); }, "at most fifty studies"},
  };
  for (const Store &store : stores) {
    SCOPED_TRACE(store.name);
    std::size_t accepted = 0;
    std::string refusal;
    std::string unreadable;
    // Ends at the refusal, once the file has passed its cap, or at a write that does not read back.
    for (int n = 0; n < 10'000 && refusal.empty() && unreadable.empty() && store.bytes() <= store.cap; ++n) {
      try {
        store.add(n);
        ++accepted;
      } catch (const std::exception &error) {
        refusal = error.what();
        break;
      }
      try {
        if (store.reread() < accepted)
          unreadable = "a write was accepted and is not in the file";
      } catch (const std::exception &error) {
        unreadable = error.what();
      }
    }
    EXPECT_EQ(unreadable, "") << "after " << accepted << " writes, a fresh reader could not take the file";
    if (refusal.empty()) {
      ADD_FAILURE() << "no write was refused, and the file passed its cap";
      continue;
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_LE(store.bytes(), store.cap);
    EXPECT_TRUE(saysOneOf(refusal, store.refusal)) << "refused for another reason than its cap: " << refusal;
    std::size_t onDisk = 0;
    EXPECT_NO_THROW(onDisk = store.reread());
    EXPECT_GE(onDisk, accepted) << "a write was accepted and is not in the file";
  }
}

// Filled through the user's own path until the store refuses, then the program's own writes on
// top: each still saves, so one refused change never stops the store. A store the program never
// writes on its own (the market workspace layouts) takes the user's edit in place instead.
TEST(CappedStores, AStoreTheUserFilledStillTakesTheProgramsOwnWrites) {
  const ScopedFileByteLimits limits(kSmallCap, kArchiveCap);
  Folder folder;
  const fs::path root = folder.path;
  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  auto defaults = std::make_shared<UserDefaults>(root / "config" / "defaults.json");
  NativeWorkspaceStore workspace(root / "workspace.json", root / "no-legacy.sqlite3", *clock);
  std::vector<ChartLayout> chartLayouts;
  std::optional<std::string> selected;
  const LedgerSetup ledgerSetup = quotedLedger(root, clock);
  NativePortfolioService portfolio(ledgerSetup);
  portfolio.createPortfolio("Sweep", 1'000'000, std::nullopt);
  int refreshes = 0;
  MarketWorkspaceArchive layouts(root / "market-workspaces.json");
  ResearchNotebookStore notebook(root / "notebook.json", *clock);
  auto http = std::make_shared<FakeHttpClient>();
  IntelligenceWorkbenchStore workbench(root / "intel", IntelligenceWorkbenchStore::Seams{http, clock});
  fs::create_directories(root / "documents");
  // A declared feed whose answer holds three long events the user's captures never saw.
  IntelligenceFeed wire;
  wire.id = "wire";
  wire.name = "Wire";
  wire.url = "https://feeds.example.com/wire.json";
  wire.rightsReference = "public terms";
  wire.intendedUse = "personal research";
  workbench.addFeed(wire);
  http->route("feeds.example.com/wire.json", 200,
              encodeJson(std::vector<IntelligenceEvent>{intelligenceEvent(9001), intelligenceEvent(9002), intelligenceEvent(9003)})
                  .dump());

  struct Filled {
    const char *name;
    std::function<void(int, const std::string &)> userAdds;   // throws when refused
    std::function<void(int)> programWrites;                   // throws when refused
    std::function<bool()> programWriteKept;
    // What the refusal says of who filled the file.
    const char *says = "was not saved|would pass its";
  } stores[] = {
      {"settings, filled with chart layouts",
       [&](int n, const std::string &piece) {
         ChartLayout layout = ChartLayout::legacyDefault("Layout " + std::to_string(n) + " " + piece);
         chartLayouts.push_back(layout);
         if (const auto refused = persistChartLayouts(*defaults, chartLayouts)) {
           chartLayouts.pop_back();
           throw std::runtime_error(*refused);
         }
       },
       [&](int n) {
         // The program keeps the window's place and the palette's recent commands as it runs.
         defaults->set("window.main.geometry", DefaultsBytes{std::string(40, static_cast<char>('a' + n % 26))});
         if (const auto failure = defaults->flush())
           throw std::runtime_error(*failure);
       },
       [&] {
         UserDefaults reader(root / "config" / "defaults.json");
         return reader.bytesValue("window.main.geometry").has_value() &&
                loadChartLayouts(reader).size() == chartLayouts.size();
       }},
      {"workspace, filled with strategy presets",
       [&](int n, const std::string &piece) { workspace.saveStrategy("Preset " + std::to_string(n), "score = 1 # " + piece, ""); },
       [&](int) {
         // The coordinator stores the selection the user moves to.
         const auto snapshot = workspace.load();
         selected = snapshot.watchlists.front().id;
         workspace.updateSelections(selected, snapshot.strategies.back().id);
       },
       [&] {
         return NativeWorkspaceStore(root / "workspace.json", root / "no-legacy.sqlite3", *clock).load().selectedWatchlistID ==
                selected;
       }},
      {"portfolio ledger, filled with holdings",
       [&](int n, const std::string &piece) {
         const std::string ticker{'L', static_cast<char>('A' + n / 26 % 26), static_cast<char>('A' + n % 26)};
         portfolio.recordHolding(ticker, 1, 1, clock->now(), piece);
       },
       [&](int) {
         // A day's price refresh prices every holding and keeps the day's equity observation; the
         // check pass of the risk rules follows it.
         clock->advance(std::chrono::hours(24));
         portfolio.refreshPortfolio();
         portfolio.checkRiskRules([](const std::string &, const std::string &) { return std::string("delivered"); });
         ++refreshes;
       },
       [&] {
         const NativePortfolioState ledger = NativePortfolioPersistence(ledgerSetup).load();
         return !ledger.positions.empty() && refreshes == 3 &&
                std::ranges::all_of(ledger.positions, [](const auto &position) { return position.priceObservedAt.has_value(); }) &&
                ledger.equityObservations.value_or(std::vector<PaperEquityObservation>{}).size() == 3;
       },
       "portfolio.json was not saved: your own entries would take"},
      {"research notebook, filled with theses",
       [&](int n, const std::string &piece) { notebook.saveThesis(notebook_samples::thesis("T" + std::to_string(n), piece)); },
       // The follow-up of a saved run records the observed price of each of its five tickers.
       [&](int n) {
         for (int ticker = 0; ticker < 5; ++ticker)
           notebook.addObservation(notebook_samples::observation("O" + std::to_string(n * 5 + ticker)));
       },
       [&] { return ResearchNotebookStore(root / "notebook.json", *clock).load().observations.size() == 15; },
       "notebook.json was not saved: your own entries would take"},
      {"market workspace layouts, filled with layouts",
       [&](int n, const std::string &piece) {
         MarketWorkspaceConfiguration layout = testing::sampleWorkspace({"AAPL", "MSFT", "NVDA", "SPY", "QQQ", "IWM"});
         layout.id = "W" + std::to_string(n);
         layout.name = "Layout " + std::to_string(n) + " " + piece.substr(0, 40);
         layouts.save(layout);
       },
       // Renaming the first layout to a name of the same length.
       [&](int n) {
         MarketWorkspaceConfiguration first = layouts.load().front();
         first.name.back() = static_cast<char>('a' + n);
         layouts.save(first);
       },
       [&] { return MarketWorkspaceArchive(root / "market-workspaces.json").load().front().name.back() == 'c'; }},
      {"intelligence workbench, filled with evidence captures",
       [&](int n, const std::string &piece) {
         const fs::path document = root / "documents" / ("note-" + std::to_string(n) + ".txt");
         std::ofstream(document) << "Capture " << n << " " << piece;
         workbench.captureFile(document);
       },
       // The refresh of a declared feed imports its events and records when it was retrieved.
       [&](int) { workbench.refreshFeed("wire"); },
       [&] {
         const IntelligenceArchive archive =
             IntelligenceWorkbenchStore(root / "intel", IntelligenceWorkbenchStore::Seams{http, clock}).load();
         const auto &feed = archive.feeds.front();
         return archive.events.size() == 3 && feed.lastRetrievedAt.has_value() && !feed.lastError.has_value();
       },
       "workbench.json was not saved: your own entries would take"},
  };
  for (const Filled &store : stores) {
    SCOPED_TRACE(store.name);
    // Long entries until one is refused, then short ones until one is refused too: the file stands
    // as close to what the user may fill as a user can bring it.
    std::string refusal;
    int n = 0;
    for (const std::string *piece : {&kPiece, &kShortPiece}) {
      refusal.clear();
      for (; n < 10'000 && refusal.empty(); ++n) {
        try {
          store.userAdds(n, *piece);
        } catch (const std::exception &error) {
          refusal = error.what();
        }
      }
    }
    ASSERT_FALSE(refusal.empty()) << "the store was never full";
    EXPECT_TRUE(saysOneOf(refusal, store.says)) << "refused for another reason than room: " << refusal;
    for (int n = 0; n < 3; ++n)
      EXPECT_NO_THROW(store.programWrites(n)) << "the program's own write " << n << " after the refusal";
    EXPECT_TRUE(store.programWriteKept());
  }
}

// Two active markets as the prediction-market connector answers them; each refresh of them is a new
// observation, so the program's own history grows with every one.
std::string marketAnswer() {
  std::string answer = "[";
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    answer += std::string(i ? "," : "") + R"({"id":"70)" + n + R"(","question":"Will measure )" + n +
              R"( close higher?","slug":"measure-)" + n +
              R"(","endDate":"2026-06-30T12:00:00Z","description":")" + std::string(600, 'm') +
              R"(","outcomes":"[\"Yes\", \"No\"]","outcomePrices":"[\"0.6\", \"0.4\"]","active":true,"closed":false})";
  }
  return answer + "]";
}

// Filled through the program's own path until that stops, then the user's small write on top: it
// still saves, and the program's stopped write names the file, its size, what fills it and what
// the user can do.
TEST(CappedStores, AStoreTheProgramFilledStillTakesTheUsersSmallWrites) {
  // A smaller cap than the other sweeps': the program's writes add a few hundred bytes each.
  const ScopedFileByteLimits limits(kSmallCap, 64 * 1024);
  Folder folder;
  const fs::path root = folder.path;
  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  auto http = std::make_shared<FakeHttpClient>();
  http->route("gamma-api.polymarket.com/markets", 200, marketAnswer());
  IntelligenceWorkbenchStore workbench(root / "intel", IntelligenceWorkbenchStore::Seams{http, clock});
  workbench.addFeed(testing::monitoredMarketFeed("Markets"));
  const LedgerSetup ledgerSetup = quotedLedger(root, clock);
  NativePortfolioService portfolio(ledgerSetup);
  portfolio.createPortfolio("Sweep", 1'000'000, std::nullopt);
  portfolio.recordHolding("AAPL", 1, 1, clock->now(), "first");
  ResearchNotebookStore notebook(root / "notebook.json", *clock);
  std::vector<std::string> monitorWarnings;

  struct Filled {
    const char *name;
    std::function<void(int)> programWrites; // throws when stopped
    const char *stopped;                    // the stop's sentence begins so
    const char *fills;                      // and names what fills the file
    std::function<void()> userWrites;       // throws when refused
    std::function<bool()> userWriteKept;
  } stores[] = {
      {"intelligence workbench, filled by a monitored feed's refreshes",
       [&](int) {
         clock->advance(std::chrono::seconds(300));
         monitorWarnings = workbench.refreshMonitoredFeeds();
         if (!monitorWarnings.empty())
           throw std::runtime_error(monitorWarnings.front());
       },
       "Markets: Feed refreshes are no longer saved in workbench.json: it holds ", "of it feed refreshes",
       [&] { workbench.addRule({"late", IntelligenceVertical::prediction, "", "outcome price: Yes", 0.9, "above", true}); },
       [&] {
         const IntelligenceArchive archive =
             IntelligenceWorkbenchStore(root / "intel", IntelligenceWorkbenchStore::Seams{http, clock}).load();
         // The stop is on the feed for the feeds tab, as the monitor's warning is on its status line.
         return archive.rules.size() == 1 && archive.feeds.front().lastError.value_or("").find("no longer saved") != std::string::npos;
       }},
      {"portfolio ledger, filled by daily price refreshes",
       [&](int) {
         clock->advance(std::chrono::hours(24));
         portfolio.refreshPortfolio();
       },
       "Price refreshes and risk checks are no longer saved in portfolio.json: it holds ", "of it price refreshes",
       [&] { portfolio.recordHolding("MSFT", 1, 1, clock->now(), "a short note"); },
       [&] { return NativePortfolioPersistence(ledgerSetup).load().positions.size() == 2; }},
      {"research notebook, filled by run follow-ups",
       [&](int n) { notebook.addObservation(notebook_samples::observation("O" + std::to_string(n))); },
       "Run follow-up observations and trials are no longer saved in notebook.json: it holds ",
       "of it run follow-up observations",
       [&] { notebook.saveThesis(notebook_samples::thesis("T-late", "short")); },
       [&] { return ResearchNotebookStore(root / "notebook.json", *clock).load().theses.size() == 1; }},
  };
  for (const Filled &store : stores) {
    SCOPED_TRACE(store.name);
    std::string stopped;
    int accepted = 0;
    for (int n = 0; n < 5'000 && stopped.empty(); ++n) {
      try {
        store.programWrites(n);
        ++accepted;
      } catch (const std::exception &error) {
        stopped = error.what();
      }
    }
    ASSERT_FALSE(stopped.empty()) << "the program's own writes never stopped";
    EXPECT_GT(accepted, 3);
    EXPECT_EQ(stopped.rfind(store.stopped, 0), 0u) << stopped;
    EXPECT_NE(stopped.find(store.fills), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("is kept for your own entries."), std::string::npos) << stopped;
    EXPECT_NO_THROW(store.userWrites()) << "the user's small write after the program filled the file";
    EXPECT_TRUE(store.userWriteKept());
    // The program stays stopped; the user's write took none of the program's share back.
    EXPECT_THROW(store.programWrites(accepted + 1), std::exception);
  }
}

// A ledger the program's refreshes took past the user's share is saved aside when another is
// created, and taking it back as the active one is never refused for the room the program used.
TEST(CappedStores, ASavedLedgerPastTheUsersShareIsTakenBack) {
  const ScopedFileByteLimits limits(kSmallCap, kArchiveCap);
  Folder folder;
  auto clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600));
  const fs::path file = folder.path / "ledgers" / "portfolio.json";
  NativePortfolioService portfolio(LedgerSetup{.fileURL = file,
                                               .legacyDatabaseURL = folder.path / "no-legacy.sqlite3",
                                               .clock = clock.get(),
                                               .quote = [&](const std::string &, bool) {
                                                 return NativePortfolioPrice{.price = 2, .observedAt = clock->now()};
                                               }});
  portfolio.createPortfolio("Filled", 1'000'000, std::nullopt);
  std::string refusal;
  std::size_t held = 0;
  for (int n = 0; n < 676 && refusal.empty(); ++n) {
    const std::string ticker{'L', static_cast<char>('A' + n / 26 % 26), static_cast<char>('A' + n % 26)};
    try {
      portfolio.recordHolding(ticker, 1, 1, clock->now(), kShortPiece);
      ++held;
    } catch (const std::exception &error) {
      refusal = error.what();
    }
  }
  ASSERT_FALSE(refusal.empty()) << "the ledger was never full";
  portfolio.refreshPortfolio();
  ASSERT_GT(fs::file_size(file), userShareOf(kArchiveCap)) << "the refresh did not pass the user's share";
  portfolio.createPortfolio("Fresh", 1'000, std::nullopt);
  std::string saved;
  for (const PaperLedgerSummary &ledger : portfolio.ledgers())
    if (!ledger.isActive)
      saved = ledger.id;
  ASSERT_FALSE(saved.empty());
  EXPECT_NO_THROW(portfolio.activateLedger(saved));
  EXPECT_EQ(portfolio.portfolio().holdings.size(), held);
}

} // namespace
} // namespace lv
