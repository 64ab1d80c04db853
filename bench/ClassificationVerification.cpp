// Verifying stored SEC classifications as a ledger load does, next to a plain SHA-256 and parse.
#include "core/foundation/Dates.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/portfolio/HoldingClassification.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Measures validating 200 stored classifications against hashing and parsing the same bodies. The
// ledger is built once from an enlarged recorded answer and only read afterwards. In each
// iteration the plain work runs first and the validation second, with clock readings around them,
// and the summed times become per-iteration counters and a ratio.
constexpr int kClassifications = 200;
constexpr std::size_t kTargetBytes = 150'000;
constexpr const char *kHost = "data.sec.gov";

// The recorded Apple submissions answer with its filings.recent rows repeated to about 150 KB,
// written compact as the service sends it.
std::string enlargedAnswer() {
  const std::string recorded = lv::readFile(std::string(LV_FIXTURES_DIR) + "/sec/submissions__CIK0000320193_trimmed.json");
  nlohmann::ordered_json answer = nlohmann::ordered_json::parse(recorded);
  // A reference into answer, so the cells appended below enlarge the document that is measured and
  // returned.
  auto &recent = answer["filings"]["recent"];
  // A copy, so each pass appends the recorded rows once; reading from recent itself would mean
  // iterating over arrays while they grow.
  const nlohmann::ordered_json rows = recent;
  // The size is tested after whole passes, so the columns stay in step and the body ends at or
  // somewhat above the target.
  while (answer.dump().size() < kTargetBytes)
    for (auto column = recent.begin(); column != recent.end(); ++column)
      for (const auto &cell : rows[column.key()])
        column->push_back(cell);
  return answer.dump();
}

struct Ledger {
  std::vector<lv::HoldingClassification> classifications;
  std::size_t bytes = 0;
};

// 200 classifications, each with its own copy of the body, as decoded from a ledger file.
const Ledger &ledger() {
  static const Ledger built = [] {
    const std::string body = enlargedAnswer();
    Ledger result;
    for (int i = 0; i < kClassifications; ++i) {
      // The hash is taken from the very body stored beside it, so the two belong together.
      result.classifications.push_back({.ticker = "AAPL",
                                        .cik = "0000320193",
                                        .company = "Apple Inc.",
                                        .sic = "3571",
                                        .industry = "Electronic Computers",
                                        .businessLocation = "United States · CA",
                                        .sourceURL = "https://data.sec.gov/submissions/CIK0000320193.json",
                                        .retrievedAt = "2026-12-01T00:00:00Z",
                                        .sourceHash = lv::SelectionHash::bytesDigest(body),
                                        .sourceJSON = std::string(body)});
      result.bytes += body.size();
    }
    return result;
  }();
  return built;
}

// Fixed, and later than the retrievedAt of the entries, so the outcome does not depend on the day
// of the run.
const lv::Date kNow = *lv::parseIso8601("2026-12-16T00:00:00Z");

void verifyAll(const Ledger &stored) {
  for (const auto &classification : stored.classifications)
    classification.validate(kNow, kHost);
}

// The results are handed to DoNotOptimize so that the work cannot be removed as unused. Freeing
// each parsed document falls inside the timed span too.
void hashAndParseAll(const Ledger &stored) {
  for (const auto &classification : stored.classifications) {
    auto digest = lv::sha256Hex(*classification.sourceJSON);
    auto document = nlohmann::json::parse(*classification.sourceJSON);
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(document);
  }
}

double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Both sides in every iteration, timed on this thread's CPU clock, so machine load hits both alike.
void VerifyVersusHashAndParse(benchmark::State &state) {
  const Ledger &stored = ledger();
  double peer = 0;
  double verify = 0;
  for (auto _ : state) {
    // Three readings split the iteration, the middle one ending one side and starting the other.
    // Readings of 10, 14 and 20 add 4 to peer and 6 to verify, a ratio of 1.5.
    const double start = threadMilliseconds();
    hashAndParseAll(stored);
    const double hashed = threadMilliseconds();
    verifyAll(stored);
    const double done = threadMilliseconds();
    peer += hashed - start;
    verify += done - hashed;
  }
  // The times are averaged per iteration; the ratio can use the totals because the count cancels.
  const double iterations = static_cast<double>(state.iterations());
  state.counters["peer_ms"] = peer / iterations;
  state.counters["verify_ms"] = verify / iterations;
  state.counters["ratio"] = verify / peer;
  state.counters["body_bytes"] = static_cast<double>(stored.bytes / kClassifications);
}

BENCHMARK(VerifyVersusHashAndParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
