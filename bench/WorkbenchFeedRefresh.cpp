// A monitored market feed refreshed over a workbench of 42 KB, 16 MB and 500 MB of its own history,
// and a user's rule added there: the time and the bytes each one writes.
#include "bench/BenchArchive.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Dates.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/intel/PublicIntelligenceProvider.hpp"
#include "tests/core/intel/MarketFeedSample.hpp"
#include "tests/support/WrittenBytes.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Bytes this process has written so far; none counted where the kernel keeps no count.
std::uint64_t bytesWritten() { return lv::testing::bytesWrittenSoFar().value_or(0); }

// A Gamma markets answer of twenty active yes/no markets, each with a description of a few lines.
std::string twentyMarkets() {
  nlohmann::json markets = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    markets.push_back({{"id", std::to_string(5100 + i)},
                       {"question", "Will measure " + n + " close above its threshold this month?"},
                       {"conditionId", "0x" + std::string(62, '0') + (i < 10 ? "0" : "") + n},
                       {"slug", "measure-" + n + "-above-threshold"},
                       {"endDate", "2026-12-31T12:00:00Z"},
                       {"startDate", "2025-10-01T00:00:00Z"},
                       {"liquidity", "15234.87"},
                       {"volume", "982341.2"},
                       {"description", "This market resolves to Yes if the official release for measure " + n +
                                           " reported by its publisher at the end of the month is above the stated "
                                           "threshold. Otherwise it resolves to No. Revisions after the first "
                                           "release are not considered."},
                       {"outcomes", "[\"Yes\", \"No\"]"},
                       {"outcomePrices", "[\"0.41\", \"0.59\"]"},
                       {"active", true},
                       {"closed", false}});
  }
  return markets.dump();
}

struct Folder {
  fs::path path;
  std::shared_ptr<lv::FakeHttpClient> http = std::make_shared<lv::FakeHttpClient>();
  std::shared_ptr<lv::ManualClock> clock = std::make_shared<lv::ManualClock>(lv::dateFromUnixSeconds(1'767'225'600));
  std::unique_ptr<lv::IntelligenceWorkbenchStore> store() const {
    return std::make_unique<lv::IntelligenceWorkbenchStore>(path, lv::IntelligenceWorkbenchStore::Seams{http, clock});
  }

  std::uintmax_t history() const {
    std::uintmax_t bytes = 0;
    for (const char *name : {"workbench.json", "workbench.journal"}) {
      std::error_code error;
      const auto size = fs::file_size(path / name, error);
      bytes += error ? 0 : size;
    }
    return bytes;
  }
};

const fs::path &scratchRoot() {
  static const fs::path root = lv::bench::benchArchiveFolder("lv-bench-feed-refresh");
  return root;
}

// What `refreshes` refreshes of the feed leave in the archive, made at once: each answer frozen as a
// capture with its source file and decoded into its events by the connector's own decoder, the
// archive written whole through the store's encoders. Refresh by refresh, the build alone would
// take the hours this benchmark is about.
void writeHistory(const Folder &folder, const lv::IntelligenceFeed &feed, const std::string &answer, int refreshes) {
  lv::IntelligenceArchive archive;
  archive.feeds.push_back(feed);
  const std::string hash = lv::SelectionHash::bytesDigest(answer);
  lv::Date now = lv::dateFromUnixSeconds(1'767'225'600 - 300LL * refreshes);
  for (int i = 0; i < refreshes; ++i) {
    now = now + std::chrono::seconds(300);
    lv::EvidenceCapture capture;
    capture.id = lv::uuidUpper();
    capture.title = feed.name + " \u00B7 provider response";
    capture.sourceURL = "https://gamma-api.polymarket.com/markets?active=true&closed=false&limit=20";
    capture.retrievedAt = lv::formatIso8601(now);
    capture.sourceHash = hash;
    capture.text = answer;
    capture.textHash = hash;
    capture.storedSource = capture.id + ".source";
    lv::bench::writeBenchFile(folder.path / capture.storedSource, answer);
    archive.captures.push_back(std::move(capture));
    auto batch = lv::decodeProviderResponse(lv::PublicIntelligenceProvider::polymarket, answer, now, {});
    for (auto &event : batch.events)
      archive.events.push_back(std::move(event));
  }
  // Newest first, as the store keeps both lists; a refresh's events share its time and keep their order.
  std::reverse(archive.captures.begin(), archive.captures.end());
  std::stable_sort(archive.events.begin(), archive.events.end(),
                   [](const auto &a, const auto &b) { return a.occurredAt > b.occurredAt; });
  lv::bench::writeBenchFile(folder.path / "workbench.json", lv::SelectionHash::data(lv::toJson(archive)));
}

// The feed's own refreshes until the history reaches `target` bytes (made through the store for
// the small folders, at once for the large one), then written whole by a user's rule: the folder a
// user who ran the monitor that long has.
Folder &folderOf(std::uintmax_t target) {
  static std::map<std::uintmax_t, Folder> folders;
  if (const auto found = folders.find(target); found != folders.end())
    return found->second;
  Folder &folder = folders[target];
  folder.path = scratchRoot() / std::to_string(target);
  folder.http->route("gamma-api.polymarket.com/markets", 200, twentyMarkets());
  auto store = folder.store();
  const lv::IntelligenceFeed feed = lv::testing::monitoredMarketFeed("Gamma markets");
  if (target > 100'000'000) {
    const std::string answer = twentyMarkets();
    // One refresh adds its answer and its twenty events: about 2.3 times the answer.
    writeHistory(folder, feed, answer, static_cast<int>(target / (answer.size() * 23 / 10)));
  } else {
    store->addFeed(feed);
  }
  while (folder.history() < target) {
    folder.clock->advance(std::chrono::seconds(300));
    store->refreshMonitoredFeeds();
  }
  store->addRule({"first", lv::IntelligenceVertical::news, "", "price", 1, "above", false});
  return folder;
}

void FeedRefresh(benchmark::State &state) {
  Folder &folder = folderOf(static_cast<std::uintmax_t>(state.range(0)));
  state.counters["history_MB"] = static_cast<double>(folder.history()) / 1e6;
  // As after a start: a store that reads the folder first.
  auto store = folder.store();
  auto started = std::chrono::steady_clock::now();
  store->load();
  state.counters["first_load_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  double refreshSeconds = 0;
  std::uint64_t refreshBytes = 0;
  for (auto _ : state) {
    folder.clock->advance(std::chrono::seconds(300));
    const std::uint64_t before = bytesWritten();
    started = std::chrono::steady_clock::now();
    const auto warnings = store->refreshMonitoredFeeds();
    refreshSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    refreshBytes += bytesWritten() - before;
    if (!warnings.empty())
      state.SkipWithError(warnings.front().c_str());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["refresh_ms"] = refreshSeconds / n * 1e3;
  state.counters["refresh_written_KB"] = static_cast<double>(refreshBytes) / n / 1e3;
  // The user's small write after the refreshes: it takes their journal into the archive.
  const std::uint64_t before = bytesWritten();
  started = std::chrono::steady_clock::now();
  store->addRule({"later", lv::IntelligenceVertical::news, "", "price", 2, "above", false});
  state.counters["user_rule_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  state.counters["user_rule_written_MB"] = static_cast<double>(bytesWritten() - before) / 1e6;
}

BENCHMARK(FeedRefresh)
    ->Arg(42'000)
    ->Arg(16'700'000)
    ->Arg(500'000'000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratchRoot(), ignored);
  return 0;
}
