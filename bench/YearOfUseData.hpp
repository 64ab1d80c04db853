// A heavy user's data folder after a year, written once in each store's own format through the
// records' own encoders: stored runs, research runs, a monitored feed's refresh history, alert rules
// with their checks and journal, and a paper ledger with a year of daily refreshes.
#pragma once

#include "bench/BenchRunArchives.hpp"
#include "core/alerts/AlertRecords.hpp"
#include "core/backtest/NativeStrategyRunStore.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/intel/PublicIntelligenceProvider.hpp"
#include "core/intel/PublicIntelligenceThrottle.hpp"
#include "core/portfolio/NativePortfolioPersistence.hpp"
#include "core/research/NativeResearchService.hpp"
#include "core/sec/ManualWaitingClock.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv::bench {

// How much a year holds; `fraction` scales the three archives that grow with use.
struct YearLoad {
  int backtests = 1000;
  int researchRuns = 1000;
  std::uint64_t workbenchBytes = 500'000'000;
  int alertRules = 200;
  int journaledTriggers = 500;
  int holdings = 50;
  int days = 365;
  // The last day's refreshes, made by the store itself after the user's last own write of the
  // workbench, so they sit in the journal beside "workbench.json" as the program keeps them.
  int refreshesSinceUserWrite = 288;

  static YearLoad scaled(double fraction) {
    YearLoad load;
    load.backtests = std::max(1, static_cast<int>(load.backtests * fraction));
    load.researchRuns = std::max(1, static_cast<int>(load.researchRuns * fraction));
    load.workbenchBytes = static_cast<std::uint64_t>(static_cast<double>(load.workbenchBytes) * fraction);
    return load;
  }
};

inline constexpr int kFeedRefreshSeconds = 300;
inline constexpr const char *kYearFeedID = "F0000000-0000-4000-8000-000000000001";

// A 20-market answer of the markets list, each market one of the recorded answer's three shapes with
// its own id, question and slug, compact as the service serves it.
inline std::string twentyMarketAnswer() {
  const nlohmann::json recorded = nlohmann::json::parse(
      FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/polymarket/MarketDataEngine__markets_compact.json"));
  nlohmann::json markets = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) {
    nlohmann::json market = recorded.at(static_cast<std::size_t>(i) % recorded.size());
    market["id"] = std::to_string(540000 + i * 37);
    market["question"] = market.at("question").get<std::string>() + " (" + std::to_string(i + 1) + ")";
    market["slug"] = market.at("slug").get<std::string>() + "-" + std::to_string(i + 1);
    markets.push_back(std::move(market));
  }
  return markets.dump() + "\n";
}

inline IntelligenceFeed yearFeed(const PublicIntelligenceEndpoints &endpoints) {
  IntelligenceFeed feed;
  feed.id = kYearFeedID;
  feed.name = "Prediction markets";
  feed.provider = PublicIntelligenceProvider::polymarket;
  feed.url = providerEndpoint(PublicIntelligenceProvider::polymarket, "", endpoints);
  feed.rightsReference = "Public markets list, terms of use";
  feed.intendedUse = "Monitoring market odds beside research";
  feed.autoRefresh = true;
  return feed;
}

// The workbench's seams over the fake answer: a throttle of its own, so nothing waits on another run.
inline IntelligenceWorkbenchStore::Seams feedSeams(std::shared_ptr<FakeHttpClient> http,
                                                   std::shared_ptr<const WallClock> clock) {
  static BootTimeWaitingClock waiting;
  IntelligenceWorkbenchStore::Seams seams;
  seams.http = std::move(http);
  seams.clock = std::move(clock);
  seams.throttle = std::make_shared<PublicIntelligenceThrottle>(waiting);
  return seams;
}

// The canonical document of `archive` with the elements of two of its lists given as text: the
// writer's own form, cut at placeholders as the store cuts it for its captures.
class WorkbenchDocumentWriter {
public:
  explicit WorkbenchDocumentWriter(const IntelligenceArchive &rest) {
    IntelligenceArchive shell = rest;
    shell.captures.clear();
    shell.events.clear();
    Json document = toJson(shell);
    document["captures"] = "";
    document["events"] = "";
    text_ = SelectionHash::data(document);
  }
  using Elements = std::pair<std::size_t, std::function<std::string(std::size_t)>>;
  void write(std::ostream &out, const std::vector<std::string> &captures, const std::vector<std::string> &events) const {
    write(out, {captures.size(), [&](std::size_t i) { return captures[i]; }},
          {events.size(), [&](std::size_t i) { return events[i]; }});
  }
  // Writes the document with the captures' and events' element texts (each already nested two
  // levels), asked for one at a time in list order.
  void write(std::ostream &out, const Elements &captures, const Elements &events) const {
    std::size_t from = 0;
    for (const auto &[key, elements] : {std::pair{"captures", &captures}, std::pair{"events", &events}}) {
      const std::string placeholder = std::string("\n  \"") + key + "\" : \"\"";
      const std::size_t at = text_.find(placeholder, from);
      if (at == std::string::npos)
        throw std::logic_error("workbench layout");
      const std::size_t valueAt = at + placeholder.size() - 2;
      out.write(text_.data() + from, static_cast<std::streamsize>(valueAt - from));
      if (elements->first == 0) {
        out << "[]";
      } else {
        out << "[\n    ";
        for (std::size_t i = 0; i < elements->first; ++i)
          out << (i ? ",\n    " : "") << elements->second(i);
        out << "\n  ]";
      }
      from = valueAt + 2;
    }
    out.write(text_.data() + from, static_cast<std::streamsize>(text_.size() - from));
  }

private:
  std::string text_;
};

inline std::string nestedText(const Json &value) { return canonicalNested(SelectionHash::data(value), 2); }

// The records of one refresh at `at`, as the store's refresh makes them: the provider's raw answer
// as a capture (its source file written beside the archive) and the decoded events.
struct RefreshRecords {
  EvidenceCapture capture;
  std::vector<IntelligenceEvent> events;
};

inline RefreshRecords refreshRecords(const std::string &answer, const IntelligenceFeed &feed, int index, Date at,
                                     const PublicIntelligenceEndpoints &endpoints) {
  RefreshRecords records;
  records.events = decodeProviderResponse(*feed.provider, answer, at, endpoints).events;
  EvidenceCapture &capture = records.capture;
  char id[48];
  std::snprintf(id, sizeof id, "C%07d-0000-4000-8000-%012d", index, index);
  capture.id = id;
  capture.storedSource = capture.id + ".source";
  capture.title = feed.name + " \u00B7 provider response";
  capture.sourceURL = feed.url;
  capture.retrievedAt = formatIso8601(at);
  capture.sourceHash = SelectionHash::bytesDigest(answer);
  capture.textHash = capture.sourceHash;
  capture.text = answer;
  return records;
}

struct WorkbenchWritten {
  int refreshes = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytesPerRefresh = 0;
};

// The workbench of one monitored feed refreshed every five minutes up to `now` until it holds about
// `targetBytes`, each refresh's answer frozen as its own source file. All but the last `journaled`
// refreshes are written as "intelligence/workbench.json", whose form is checked once against the
// canonical writer on the first refreshes; the last ones are refreshes through the store itself.
inline WorkbenchWritten writeWorkbench(const std::filesystem::path &root, std::uint64_t targetBytes, Date now,
                                       int journaled) {
  const std::filesystem::path folder = root / "intelligence";
  std::filesystem::create_directories(folder);
  const PublicIntelligenceEndpoints endpoints;
  const std::string answer = twentyMarketAnswer();
  IntelligenceFeed feed = yearFeed(endpoints);

  // The size one refresh adds, from a first one.
  const RefreshRecords sample = refreshRecords(answer, feed, 0, now, endpoints);
  std::uint64_t perRefresh = nestedText(toJson(sample.capture)).size() + 6;
  for (const IntelligenceEvent &event : sample.events)
    perRefresh += nestedText(toJson(event)).size() + 6;
  const int total = std::max<int>(1, static_cast<int>(targetBytes / perRefresh));
  journaled = std::clamp(journaled, 0, total - 1);
  const int count = total - journaled;
  const auto timeOf = [&](int index) {
    return now - std::chrono::seconds(static_cast<long long>(total - index) * kFeedRefreshSeconds);
  };

  std::vector<std::pair<std::string, std::string>> events; // occurredAt, element text; refresh order
  IntelligenceArchive check;
  for (int i = 0; i < count; ++i) {
    RefreshRecords records = refreshRecords(answer, feed, i, timeOf(i), endpoints);
    writeFileAtomically(folder / records.capture.storedSource, answer);
    for (const IntelligenceEvent &event : records.events)
      events.emplace_back(event.occurredAt, nestedText(toJson(event)));
    if (i < 3) {
      check.captures.insert(check.captures.begin(), records.capture);
      check.events.insert(check.events.end(), records.events.begin(), records.events.end());
    }
  }
  // Each refresh's import appends its events and sorts them all newest first, stably; one stable sort
  // of the whole list in refresh order gives the same order.
  std::stable_sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<std::string> eventTexts;
  eventTexts.reserve(events.size());
  for (auto &event : events)
    eventTexts.push_back(std::move(event.second));
  events.clear();
  feed.lastRetrievedAt = formatIso8601(timeOf(count - 1));
  IntelligenceArchive rest;
  rest.feeds = {feed};

  {
    check.feeds = rest.feeds;
    std::stable_sort(check.events.begin(), check.events.end(),
                     [](const IntelligenceEvent &a, const IntelligenceEvent &b) { return a.occurredAt > b.occurredAt; });
    std::vector<std::string> checkCaptures, checkEvents;
    for (const EvidenceCapture &capture : check.captures)
      checkCaptures.push_back(nestedText(toJson(capture)));
    for (const IntelligenceEvent &event : check.events)
      checkEvents.push_back(nestedText(toJson(event)));
    std::ostringstream written;
    WorkbenchDocumentWriter(rest).write(written, checkCaptures, checkEvents);
    if (written.str() != SelectionHash::data(toJson(check)))
      throw std::logic_error("the workbench document differs from the canonical writer's");
  }

  const std::filesystem::path file = folder / "workbench.json";
  {
    std::ofstream out(file, std::ios::binary);
    // Captures newest first, each made again as it is written rather than all held at once.
    const auto capture = [&](std::size_t i) {
      const int index = count - 1 - static_cast<int>(i);
      return nestedText(toJson(refreshRecords(answer, feed, index, timeOf(index), endpoints).capture));
    };
    WorkbenchDocumentWriter(rest).write(out, {static_cast<std::size_t>(count), capture},
                                        {eventTexts.size(), [&](std::size_t i) { return eventTexts[i]; }});
  }
  if (journaled > 0) {
    auto http = std::make_shared<FakeHttpClient>();
    http->route("/markets", 200, answer);
    auto clock = std::make_shared<ManualClock>(timeOf(count));
    static ManualWaitingClock throttleClock(true);
    IntelligenceWorkbenchStore::Seams seams;
    seams.http = http;
    seams.clock = clock;
    seams.throttle = std::make_shared<PublicIntelligenceThrottle>(throttleClock);
    IntelligenceWorkbenchStore store(folder, seams);
    for (int i = count; i < total; ++i) {
      clock->setWall(timeOf(i));
      if (const std::vector<std::string> warnings = store.refreshMonitoredFeeds(); !warnings.empty())
        throw std::runtime_error("a journaled refresh failed: " + warnings.front());
    }
  }
  std::uint64_t bytes = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() != ".source")
      bytes += entry.file_size();
  return {total, bytes, perRefresh};
}

// "native-strategy-runs.json": `count` backtests, newest first, each the encoder's own text.
inline std::uint64_t writeStrategyRuns(const std::filesystem::path &root, int count, BacktestSummary summary) {
  const std::filesystem::path file = root / kNativeStrategyRunsFileName;
  std::ofstream out(file, std::ios::binary);
  out << '[';
  for (int i = count; i >= 1; --i) {
    summary.runID = backtestID(i);
    out << (i == count ? "" : ",") << encodeJsonText(summary);
  }
  out << ']';
  out.close();
  return std::filesystem::file_size(file);
}

// "research-runs.json": `count` runs spread over the year before `now`, oldest first, as the archive
// appends them.
inline std::uint64_t writeResearchRuns(const std::filesystem::path &root, int count, RunDetail detail, Date now) {
  const std::filesystem::path file = root / kResearchArchiveFileName;
  std::ofstream out(file, std::ios::binary);
  out << "{\"runs\":[";
  for (int i = 0; i < count; ++i) {
    detail.runID = "R" + std::to_string(100000 + i);
    detail.createdAt = formatIso8601(now - std::chrono::seconds(static_cast<long long>(count - i) * 365 * 86400 / count));
    Json response = toJson(detail);
    response.erase("request");
    out << (i == 0 ? "" : ",") << writeJsonCompact(Json{{"request", toJson(detail.request)}, {"response", response}});
  }
  out << "],\"version\":1}";
  out.close();
  return std::filesystem::file_size(file);
}

inline std::string yearTicker(int index) {
  static constexpr const char *kTickers[] = {"AAPL", "MSFT", "NVDA", "AMZN", "GOOG", "META", "TSLA", "AVGO", "COST", "NFLX"};
  const std::string base = kTickers[index % 10];
  return index < 10 ? base : base.substr(0, 3) + static_cast<char>('A' + index / 10);
}

// "alerts.json": the rules (a few triggered), the last check of each from the final pass, and the
// journal full with the year's triggers, oldest first.
inline std::uint64_t writeAlerts(const std::filesystem::path &root, const YearLoad &load, Date now) {
  NativeAlertState state;
  const auto stamp = [&](long long secondsBefore) { return formatIso8601(now - std::chrono::seconds(secondsBefore)); };
  for (int i = 0; i < load.alertRules; ++i) {
    PriceAlert alert;
    char id[48];
    std::snprintf(id, sizeof id, "A%07d-0000-4000-8000-000000000000", i);
    alert.id = id;
    alert.ticker = yearTicker(i % load.holdings);
    alert.metric = i % 3 == 0 ? "price" : i % 3 == 1 ? "rsi" : "volume";
    alert.interval = "1d";
    alert.condition = i % 2 ? "above" : "below";
    alert.targetPrice = 100 + i;
    alert.note = "Watch " + alert.ticker + " around its range";
    alert.createdAt = stamp(365LL * 86400 - i * 3600LL);
    alert.status = i % 10 == 0 ? "triggered" : "active";
    if (alert.status == "triggered")
      alert.triggeredAt = stamp(86400LL * (i % 30 + 1));
    state.alerts.push_back(alert);
    AlertCheckRecord check;
    check.checkedAt = stamp(300);
    check.observedValue = 95.5 + i;
    check.observedAt = stamp(600);
    check.source = "Yahoo chart 1d";
    state.checks[alert.id] = check;
  }
  for (int i = 0; i < load.journaledTriggers; ++i) {
    const PriceAlert &alert = state.alerts[static_cast<std::size_t>(i) % state.alerts.size()];
    AlertTriggerEvent event;
    char id[48];
    std::snprintf(id, sizeof id, "fire-%08x-0000-4000-8000-000000000000", i);
    event.id = id;
    event.alertID = alert.id;
    event.ticker = alert.ticker;
    event.metric = *alert.metric;
    event.condition = alert.condition;
    event.threshold = alert.targetPrice;
    event.observedValue = alert.targetPrice + 1.5;
    event.observedAt = stamp((load.journaledTriggers - i) * 17'000LL + 300);
    event.triggeredAt = stamp((load.journaledTriggers - i) * 17'000LL);
    event.source = "Yahoo chart 1d";
    event.notificationStatus = "accepted by the desktop notification service; visible presentation not verified";
    state.events.push_back(event);
  }
  const std::filesystem::path file = root / "alerts.json";
  writeFileAtomically(file, SelectionHash::data(toJson(state)));
  return std::filesystem::file_size(file);
}

// "portfolio.json": the holdings bought over the first weeks, then one equity observation for each
// day of daily refreshes, saved through the ledger's own persistence.
inline std::uint64_t writeLedger(const std::filesystem::path &root, const YearLoad &load, Date now) {
  const auto stamp = [&](long long secondsBefore) { return formatIso8601(now - std::chrono::seconds(secondsBefore)); };
  const long long yearAgo = load.days * 86400LL;
  NativePortfolioState state = newLedgerState(stamp(yearAgo));
  ManualClock clock(now);
  LedgerSetup setup{.fileURL = root / "portfolio.json", .legacyDatabaseURL = root / "none.sqlite3", .clock = &clock};
  std::vector<PaperEquityObservation> observations;
  for (int p = 0; p < load.holdings; ++p) {
    NativePortfolioState::Position position;
    position.ticker = yearTicker(p);
    position.quantity = 5 + p % 7;
    position.averageCost = 40 + p * 3.25;
    position.currentPrice = position.averageCost * 1.08;
    position.thesis = "Held since the first month";
    position.updatedAt = stamp(yearAgo - p * 3600LL);
    position.priceObservedAt = stamp(3600);
    position.previousClose = position.currentPrice * 0.99;
    position.splitBaselineAt = position.updatedAt;
    position.appliedSplitIDs = std::vector<std::string>{};
    state.cash -= position.quantity * position.averageCost;
    char id[48];
    std::snprintf(id, sizeof id, "ord-%08d-0000-4000-8000-000000000000", p);
    state.orders.insert(state.orders.begin(), ExecutionOrder{.id = id,
                                                             .connectorID = "paper-ledger",
                                                             .ticker = position.ticker,
                                                             .action = "buy",
                                                             .quantity = position.quantity,
                                                             .orderType = "market",
                                                             .status = "filled",
                                                             .price = position.averageCost,
                                                             .createdAt = position.updatedAt,
                                                             .source = "manual-entry"});
    state.positions.push_back(std::move(position));
  }
  for (int day = load.days; day >= 1; --day) {
    PaperEquityObservation observation;
    char id[48];
    std::snprintf(id, sizeof id, "E%07d-0000-4000-8000-000000000000", day);
    observation.id = id;
    observation.observedAt = stamp(day * 86400LL - 3600);
    observation.cash = state.cash;
    observation.equity = 100'000 + (load.days - day) * 12.5;
    observation.source = "refresh";
    observation.benchmarkPrice = 480 + (load.days - day) * 0.2;
    observation.benchmarkObservedAt = observation.observedAt;
    observation.benchmarkTicker = "SPY";
    observations.push_back(std::move(observation));
  }
  state.equityObservations = std::move(observations);
  NativePortfolioPersistence(setup).save(state);
  return std::filesystem::file_size(root / "portfolio.json");
}

} // namespace lv::bench
