// Loading saved selection runs, verified by recomputation, against a plain parse and SHA-256 of the same files.
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/records/SecFactRecords.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "core/selection/SelectionRunStore.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lv;
namespace fs = std::filesystem;

constexpr const char *kStoreCutoff = "2024-06-28";
constexpr int kStoreCompanies = 30;
constexpr int kStoreRuns = 20;

std::string storeDay(double unix) { return formatIso8601(dateFromUnixSeconds(unix)).substr(0, 10); }

// 40 periods newest first as the SEC client gives them at limit 40: each annual period reported
// by three annual reports, each quarter by two quarterly reports.
std::vector<XBRLFact> storeFigure(int company, const std::string &label, const std::string &unit, bool duration,
                                  double base, std::mt19937 &random) {
  std::normal_distribution<double> noise(1.0, 0.04);
  std::vector<XBRLFact> facts;
  const double lastEnd = unixSeconds(*parseDayGMT("2024-03-31"));
  for (int period = 0; period < 40; ++period) {
    const bool annual = period % 4 == 3;
    const double end = lastEnd - period * 91.3 * 86400;
    const double value = base * std::pow(0.98, period) * noise(random) * (annual || !duration ? 1 : 0.25);
    for (int copy = 0; copy < (annual ? 3 : 2); ++copy) {
      char accession[32];
      std::snprintf(accession, sizeof accession, "%010d-%02d-%06d", 320193 + company, (24 - period / 4 + copy) % 100,
                    100 + period * 3 + copy);
      XBRLFact fact;
      fact.label = label;
      fact.value = value;
      fact.unit = unit;
      fact.periodEnd = storeDay(end);
      if (duration)
        fact.periodStart = storeDay(end - (annual ? 364 : 90) * 86400.0);
      fact.form = annual ? "10-K" : "10-Q";
      fact.accession = accession;
      fact.publishedAt = storeDay(end + (40 + 365 * copy) * 86400.0);
      facts.push_back(std::move(fact));
    }
  }
  return facts;
}

SelectionSnapshot storeSnapshot(int index, const SelectionRequest &request) {
  std::mt19937 random(static_cast<unsigned>(7 + index));
  XBRLFinancials f;
  f.ticker = request.tickers[static_cast<std::size_t>(index)];
  char cik[16];
  std::snprintf(cik, sizeof cik, "%010d", 320193 + index);
  f.cik = cik;
  f.entityName = f.ticker + " Holdings Inc.";
  f.revenue = storeFigure(index, "RevenueFromContractWithCustomerExcludingAssessedTax", "USD", true, 4.0e10, random);
  f.netIncome = storeFigure(index, "NetIncomeLoss", "USD", true, 5.0e9, random);
  f.totalAssets = storeFigure(index, "Assets", "USD", false, 9.0e10, random);
  f.totalLiabilities = storeFigure(index, "Liabilities", "USD", false, 5.0e10, random);
  f.operatingCashFlow = storeFigure(index, "NetCashProvidedByUsedInOperatingActivities", "USD", true, 7.0e9, random);
  f.epsDiluted = storeFigure(index, "EarningsPerShareDiluted", "USD/shares", true, 6.0, random);
  f.fetchedAt = "2024-06-30T12:00:00Z";

  MarketCandlesResponse m;
  m.ticker = f.ticker;
  m.interval = "1d";
  m.source = "Chart provider";
  m.currency = "USD";
  m.exchange = "NMS";
  m.instrumentType = "EQUITY";
  m.provenance = MarketDataProvenance{"chart", "live", "2024-06-30T12:00:01Z", "2024-06-28T20:00:00Z", ""};
  std::normal_distribution<double> step(0.0003, 0.018);
  double price = 40;
  const double last = unixSeconds(*parseDayGMT(kStoreCutoff)) + 13.5 * 3600;
  for (double day = last - 3652 * 86400.0; day <= last; day += 86400) {
    const int weekday = static_cast<int>(std::floor(day / 86400 + 4)) % 7;
    if (weekday == 0 || weekday == 6)
      continue;
    price *= 1 + step(random);
    MarketCandle candle;
    candle.date = formatIso8601(dateFromUnixSeconds(day));
    candle.open = candle.high = candle.low = candle.close = static_cast<double>(static_cast<float>(price));
    candle.volume = 40'000'000;
    m.candles.push_back(candle);
  }
  return SelectionEngine::snapshot(request, f, m, dateFromUnixSeconds(1719748800),
                                   {"https://www.sec.gov", "https://finance.example.com"});
}

bool gRunsFolderMade = false;

// Twenty verified runs over the same thirty companies, saved once into a fresh folder.
const fs::path &savedRunsFolder() {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("lv-bench-runs-" + std::to_string(std::random_device{}()));
    SelectionRequest request;
    for (int i = 0; i < kStoreCompanies; ++i)
      request.tickers.push_back("T" + std::to_string(1000 + i));
    request.question = "Which of thirty hold up?";
    request.asOf = kStoreCutoff;
    request.horizonMonths = 12;
    request.risk = "balanced";
    request.benchmark = "SPY";
    std::vector<SelectionSnapshot> snapshots;
    for (int i = 0; i < kStoreCompanies; ++i)
      snapshots.push_back(storeSnapshot(i, request));
    const SelectionRunStore store(made);
    for (int run = 0; run < kStoreRuns; ++run) {
      char id[40];
      std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012d", 0x5E1EC700 + run, run);
      store.save(SelectionEngine::run(request, snapshots, id, dateFromUnixSeconds(1719748800.0 + run), false));
    }
    gRunsFolderMade = true;
    return made;
  }();
  return folder;
}

double storeThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Both in every iteration, alternating which goes first, timed on the thread's CPU clock.
void BM_LoadVersusParseAndSha(benchmark::State &state) {
  const fs::path &folder = savedRunsFolder();
  const SelectionRunStore store(folder);
  double plain = 0;
  double loaded = 0;
  std::size_t bytes = 0;
  bool storeFirst = false;
  for (auto _ : state) {
    const auto runPlain = [&] {
      const double start = storeThreadMilliseconds();
      bytes = 0;
      for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        const std::string text = readFile(entry.path());
        bytes += text.size();
        auto document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document);
        benchmark::DoNotOptimize(sha256Hex(text));
      }
      plain += storeThreadMilliseconds() - start;
    };
    const auto runStore = [&] {
      const double start = storeThreadMilliseconds();
      auto runs = store.load();
      benchmark::DoNotOptimize(runs);
      if (runs.size() != static_cast<std::size_t>(kStoreRuns))
        state.SkipWithError("not every run loaded");
      runs = {};
      loaded += storeThreadMilliseconds() - start;
    };
    if (storeFirst) {
      runStore();
      runPlain();
    } else {
      runPlain();
      runStore();
    }
    storeFirst = !storeFirst;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["plain_ms"] = plain / iterations;
  state.counters["load_ms"] = loaded / iterations;
  state.counters["ratio"] = loaded / plain;
}
BENCHMARK(BM_LoadVersusParseAndSha)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  if (gRunsFolderMade)
    fs::remove_all(savedRunsFolder(), ignored);
  return 0;
}
