// The research notebook's hot paths next to plain peers measured in the same run: the rank
// correlation against a plain loop, a trial of 125,000 rows by phase, and saving a thesis into a
// notebook of 2,000 theses against a plain parse, dump and atomic write.
#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/notebook/FactorStatistics.hpp"
#include "core/notebook/FactorTrialScoring.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each benchmark builds its input from seeded generators, adds steady-clock spans to one sum per
// side or phase, and after the loop divides those sums by the iteration count to publish
// millisecond counters. The two comparisons swap which side runs first on every iteration and also
// report the ratio of the totals. The panel benchmark times the store's whole evaluation, then
// runs scoring steps one by one over the same rows. Trials and panel rows are function-local
// statics, built on first use before the timed loop, and the notebook files share one scratch
// folder.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Removed when the program ends.
const fs::path &scratchRoot() {
  // mkdtemp overwrites the trailing XXXXXX in place, so the pattern has to be a writable string.
  // The returned pointer refers to that same buffer, and the path copies it before the string goes
  // away.
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "lv-bench-notebook-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  // Constructed after root and therefore destroyed before it, so the destructor can still read the
  // path. Swapping the two statics would break that.
  static const struct Cleanup {
    ~Cleanup() {
      // The error_code overload reports failure without throwing a filesystem error, which would
      // end the program if it left a destructor.
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  } cleanup;
  return root;
}

// ---- rank correlation ---------------------------------------------------------------------------

struct Trials {
  std::vector<std::vector<double>> x;
  std::vector<std::vector<double>> y;
};

// 10,000 trials of 500 values; values rounded to two decimals so that ties occur.
const Trials &trials() {
  static const Trials data = [] {
    Trials t;
    std::mt19937 random(19);
    std::normal_distribution<double> normal(0, 1);
    for (int trial = 0; trial < 10'000; ++trial) {
      std::vector<double> x(500), y(500);
      for (int i = 0; i < 500; ++i) {
        // Two decimals: 1.2345 becomes 123.45, rounds to 123 and is stored as 1.23.
        x[i] = std::round(normal(random) * 100) / 100;
        // Built from the rounded x plus unit noise, so the two series correlate at about 0.3 /
        // sqrt(1.09), or 0.29, before y is rounded.
        y[i] = std::round((0.3 * x[i] + normal(random)) * 100) / 100;
      }
      t.x.push_back(std::move(x));
      t.y.push_back(std::move(y));
    }
    return t;
  }();
  return data;
}

// The peer: index sort, average ranks, Pearson on the ranks, scratch reused across calls.
struct PlainSpearman {
  // Scratch that keeps its capacity between calls, so after the first trial of 500 values no
  // further allocation is needed. One instance cannot serve two threads at once.
  std::vector<std::size_t> order;
  std::vector<double> rx, ry;

  // Writes zero-based ranks in the order of the input, with equal values sharing the mean of the
  // positions they fill. For {5, 3, 5} the sorted indexes are {1, 0, 2}: the 3 gets rank 0 and
  // both fives get (1 + 3 - 1) / 2 = 1.5. The values must hold no NaN, which would break the
  // ordering std::sort requires.
  void rank(const std::vector<double> &values, std::vector<double> &out) {
    const std::size_t n = values.size();
    order.resize(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The index settles ties, which makes the order unique. The averaged ranks would be the same
    // without it.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return values[a] < values[b] || (values[a] == values[b] && a < b);
    });
    out.resize(n);
    for (std::size_t s = 0; s < n;) {
      std::size_t e = s + 1;
      while (e < n && values[order[e]] == values[order[s]])
        ++e;
      // Positions s to e - 1 hold one run of equal values. Dividing by 2.0 rather than 2 keeps the
      // half rank of a run of even length.
      for (std::size_t i = s; i < e; ++i)
        out[order[i]] = (s + e - 1) / 2.0;
      s = e;
    }
  }

  // Expects x and y of equal length, since the length of x bounds both loops. Ranks 0 to n - 1
  // average (n - 1) / 2 with or without ties, so 500 values give a mean of 249.5.
  double operator()(const std::vector<double> &x, const std::vector<double> &y) {
    rank(x, rx);
    rank(y, ry);
    const std::size_t n = x.size();
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
      mx += rx[i];
      my += ry[i];
    }
    mx /= n;
    my /= n;
    double cov = 0, vx = 0, vy = 0;
    for (std::size_t i = 0; i < n; ++i) {
      cov += (rx[i] - mx) * (ry[i] - my);
      vx += (rx[i] - mx) * (rx[i] - mx);
      vy += (ry[i] - my) * (ry[i] - my);
    }
    // The sums are not divided by n because that factor cancels out. If either input is constant
    // its variance is zero and the result is NaN.
    return cov / std::sqrt(vx * vy);
  }
};

void BM_RankCorrelationVersusLoop(benchmark::State &state) {
  const Trials &data = trials();
  PlainSpearman plain;
  // An untimed pass over every trial, so the timings are reported only if both sides compute the
  // same thing. The tolerance leaves room for rounding from a different order of arithmetic. It
  // also grows the loop's scratch buffers before timing starts.
  for (std::size_t i = 0; i < data.x.size(); ++i) {
    const double library = *lv::FactorStatistics::rankCorrelation(data.x[i], data.y[i]);
    if (std::fabs(library - plain(data.x[i], data.y[i])) > 1e-12) {
      state.SkipWithError("the library and the loop disagree");
      return;
    }
  }
  double librarySeconds = 0, loopSeconds = 0, sink = 0;
  // Alternating the order spreads cache and clock-speed effects over both sides instead of always
  // favouring the second.
  bool libraryFirst = true;
  for (auto _ : state) {
    const auto runLibrary = [&] {
      const auto start = Clock::now();
      for (std::size_t i = 0; i < data.x.size(); ++i)
        sink += *lv::FactorStatistics::rankCorrelation(data.x[i], data.y[i]);
      librarySeconds += secondsSince(start);
    };
    const auto runLoop = [&] {
      const auto start = Clock::now();
      for (std::size_t i = 0; i < data.x.size(); ++i)
        sink += plain(data.x[i], data.y[i]);
      loopSeconds += secondsSince(start);
    };
    if (libraryFirst) {
      runLibrary();
      runLoop();
    } else {
      runLoop();
      runLibrary();
    }
    libraryFirst = !libraryFirst;
  }
  // Both sides add into sink, and using it here keeps the compiler from dropping the calls as
  // unused.
  benchmark::DoNotOptimize(sink);
  // These counters are plain values that the library does not average, hence the division. One
  // iteration covers all 10,000 trials, so 50 ms means 5 microseconds per correlation. A ratio
  // below 1 means the library is faster.
  const double n = static_cast<double>(state.iterations());
  state.counters["library_ms"] = librarySeconds / n * 1e3;
  state.counters["loop_ms"] = loopSeconds / n * 1e3;
  state.counters["library_over_loop"] = librarySeconds / loopSeconds;
}
BENCHMARK(BM_RankCorrelationVersusLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- one trial of 125,000 rows ------------------------------------------------------------------

std::string tickerName(int i) {
  // Room for seven characters and the terminator. The width pads to at least three digits, so 7
  // gives T007.
  char text[8];
  std::snprintf(text, sizeof text, "T%03d", i);
  return text;
}

// Accepts negative offsets: -1 gives 2018-12-31, which the panel needs for its first date.
std::string dayAfter(int days) {
  return lv::formatDayGMT(lv::dateFromUnixSeconds(1'546'300'800.0 + days * 86'400.0));   // from 2019-01-01
}

lv::FactorResearchProtocol benchProtocol(const std::string &id) {
  lv::FactorResearchProtocol protocol;
  protocol.id = id;
  protocol.createdAt = "2024-06-01T08:00:00Z";
  protocol.hypothesis = "Quality ranks forward returns.";
  for (int i = 0; i < 500; ++i)
    protocol.universe.push_back(tickerName(i));
  // The panel's dates run from 2018-12-31 to 2019-10-07, so all of them fall before the end of the
  // training period.
  protocol.trainEnd = "2020-12-31";
  protocol.validationEnd = "2023-12-31";
  protocol.testEnd = "2025-12-31";
  protocol.minimumRankIC = 0.02;
  protocol.maxTrials = 100;
  protocol.dataSource = "Synthetic panel";
  protocol.dataRightsEvidence = "licence";
  protocol.pointInTimeEvidence = "attestation";
  return protocol;
}

// 250 dates x 500 assets, dates in file order, assets shuffled within each date.
const std::vector<lv::FactorEvaluationRow> &panel() {
  static const std::vector<lv::FactorEvaluationRow> rows = [] {
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0, 1);
    std::vector<int> assets(500);
    std::iota(assets.begin(), assets.end(), 0);
    std::vector<lv::FactorEvaluationRow> out;
    out.reserve(125'000);
    for (int date = 0; date < 250; ++date) {
      // Each date reorders the same 500 assets, so a ticker appears exactly once per date and the
      // panel has no duplicate ticker and date pairs.
      std::shuffle(assets.begin(), assets.end(), random);
      // The factor is available the day before its date and the return is realized 30 days after
      // it. Date 0 gives 2019-01-01, 2018-12-31 and 2019-01-31.
      const std::string asOf = dayAfter(date), availableAt = dayAfter(date - 1), realizedAt = dayAfter(date + 30);
      for (const int asset : assets) {
        const double factor = normal(random);
        // The return carries a tenth of the factor under unit noise, a correlation near 0.1. The
        // outer 0.01 only sets the scale and leaves ranks unchanged.
        out.push_back({tickerName(asset), asOf, availableAt, realizedAt, factor, 0.01 * (0.1 * factor + normal(random))});
      }
    }
    return out;
  }();
  return rows;
}

void BM_EvaluatePanel(benchmark::State &state) {
  const std::vector<lv::FactorEvaluationRow> &rows = panel();
  const fs::path file = scratchRoot() / "evaluate" / "research-notebook.json";
  lv::ManualClock clock;
  lv::ResearchNotebookStore store(file, clock);
  // Serves the direct scoring calls only. The store evaluates separately registered protocols that
  // differ from it in their id.
  const lv::FactorResearchProtocol protocol = benchProtocol("P");
  const auto bounds = *lv::FactorTrialScoring::bounds(protocol, "train");
  double evaluateSeconds = 0, checkSeconds = 0, groupSeconds = 0, statisticsSeconds = 0, hashSeconds = 0;
  static int protocolNumber = 0;   // repetitions share the notebook file
  std::string status;
  for (auto _ : state) {
    // Registration is kept out of the reported time. The counter outlives the call, so five
    // iterations use P1 to P5 and a repetition goes on with P6.
    state.PauseTiming();
    const std::string id = "P" + std::to_string(++protocolNumber);
    store.registerProtocol(benchProtocol(id));
    state.ResumeTiming();

    auto start = Clock::now();
    status = store.evaluate(id, rows, "train").status;
    evaluateSeconds += secondsSince(start);

    start = Clock::now();
    // The second check runs only if no duplicate was found, so checks_ms covers both because the
    // panel has none.
    const bool passed =
        !lv::FactorTrialScoring::hasDuplicateTickerDates(rows) && lv::FactorTrialScoring::rowsPass(protocol, rows, bounds);
    checkSeconds += secondsSince(start);
    start = Clock::now();
    const auto groups = lv::FactorTrialScoring::groupsByDate(rows);
    groupSeconds += secondsSince(start);
    start = Clock::now();
    benchmark::DoNotOptimize(lv::FactorTrialScoring::meanRankIC(rows, groups));
    statisticsSeconds += secondsSince(start);
    start = Clock::now();
    benchmark::DoNotOptimize(lv::FactorTrialScoring::dataHash(rows));
    hashSeconds += secondsSince(start);
    benchmark::DoNotOptimize(passed);
  }
  const double n = static_cast<double>(state.iterations());
  // Shows the last answer from evaluate, so that a quick refusal is not mistaken for a fast
  // evaluation.
  state.SetLabel("status " + status);
  state.counters["evaluate_ms"] = evaluateSeconds / n * 1e3;
  state.counters["checks_ms"] = checkSeconds / n * 1e3;
  state.counters["grouping_ms"] = groupSeconds / n * 1e3;
  state.counters["statistics_ms"] = statisticsSeconds / n * 1e3;
  state.counters["hash_ms"] = hashSeconds / n * 1e3;
}
// The time the library reports per iteration spans evaluate and the separate phases together; the
// counters tell them apart.
BENCHMARK(BM_EvaluatePanel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- saving a thesis into a notebook of 2,000 ---------------------------------------------------

std::string words(std::mt19937 &random, int count) {
  // The modulus below must match the 14 entries here. One word has accented letters, so the text
  // is not pure ASCII.
  static const char *vocabulary[] = {"margin", "guidance", "filing", "revenue", "cash", "durable", "cycle",
                                     "peers", "pricing", "résumé", "leverage", "moat", "quarter", "volume"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i)
      text += ' ';
    text += vocabulary[random() % 14];
  }
  return text;
}

// The index fixes the ids and the generator supplies the prose, so theses must be built in the
// same order to get the same text. Run ids repeat every 40, which puts 50 of the 2,000 theses on
// each.
lv::ResearchThesis benchThesis(std::mt19937 &random, int index) {
  lv::AgentResearchReport report;
  report.id = "REPORT-" + std::to_string(index);
  report.runID = "RUN-" + std::to_string(index % 40);
  report.ticker = tickerName(index % 500);
  report.model = "cloud:gpt-4.1-mini";
  report.promptVersion = "selection-agents-v4-consensus";
  report.createdAt = "2024-06-02T09:15:00Z";
  // Claim 0 is the calculated one and has no stance; the other five are hypotheses with one.
  // Figures such as 0.1 + 1 / 7.0 have no short decimal form, so they are written with many
  // digits.
  for (int c = 0; c < 6; ++c)
    report.claims.push_back(lv::SourcedClaim{
        c % 2 ? "Bull" : "Filings", words(random, 24), {"AAA|fact|" + std::to_string(c), "AAA|price|2024-06-28"},
        {lv::ResearchFigure{lv::ResearchFigure::Role::derived, "quality", 0.1 + c / 7.0, "ratio"}},
        c ? "hypothesis; source references and numerical declarations verified, interpretation not established"
          : "calculated",
        c ? std::optional<std::string>("support") : std::nullopt});
  report.warnings = {words(random, 8)};
  report.maxOutputTokens = 4200;
  report.elapsedSeconds = 12.375 + index;
  report.rawResponses = std::map<std::string, std::string>{{"Bull#1", words(random, 60)}, {"Bear#1", words(random, 60)}};
  lv::AgentConsensusReport consensus;
  consensus.status = "partial";
  consensus.synthesisStance = "support";
  consensus.acceptedRoles = {"Filings", "Market", "Bull"};
  consensus.evidenceCoverage = 0.4444444444444444;
  consensus.modelIndependenceStatus = "Model independence NOT TESTED.";
  consensus.calibrationStatus = "Calibration NOT TESTED.";
  consensus.detail = "Advisory only.";
  report.consensus = consensus;

  lv::ResearchThesis thesis;
  thesis.id = "THESIS-" + std::to_string(index);
  thesis.createdAt = "2024-06-02T09:20:00Z";
  thesis.question = words(random, 12) + "?";
  thesis.mode = "selection";
  thesis.universe = {"AAA", "BBB", "CCC"};
  thesis.selectionRunID = report.runID;
  thesis.conclusion = words(random, 60);
  thesis.counterEvidence = words(random, 30);
  thesis.invalidation = words(random, 20);
  thesis.action = "Observe";
  thesis.status = "documented hypothesis";
  // Has to follow the copy of the run id above, since the move leaves report without its contents.
  thesis.reports = {std::move(report)};
  return thesis;
}

void BM_SaveThesisVersusPlainWrite(benchmark::State &state) {
  const fs::path file = scratchRoot() / "save" / "research-notebook.json";
  const fs::path peerFile = scratchRoot() / "save" / "peer.json";
  std::mt19937 random(11);
  lv::ResearchNotebookArchive archive;
  for (int i = 0; i < 2000; ++i)
    archive.theses.push_back(benchThesis(random, i));
  lv::writeFileAtomically(file, lv::SelectionHash::data(lv::toJson(archive)));
  // The peer starts from the same bytes as the store's file.
  lv::writeFileAtomically(peerFile, lv::readFile(file));
  // A thesis from the middle of the archive, so the id being saved is one the notebook already
  // holds.
  const lv::ResearchThesis changed = archive.theses[1000];
  lv::ResearchNotebookStore store(file);
  double storeSeconds = 0, peerSeconds = 0;
  bool storeFirst = true;
  for (auto _ : state) {
    const auto runStore = [&] {
      const auto start = Clock::now();
      store.saveThesis(changed);
      storeSeconds += secondsSince(start);
    };
    const auto runPeer = [&] {
      const auto start = Clock::now();
      // The peer does the least a whole-file save needs: read, parse, serialize and replace, with
      // no thesis types involved.
      const nlohmann::json document = nlohmann::json::parse(lv::readFile(peerFile));
      lv::writeFileAtomically(peerFile, document.dump(2));
      peerSeconds += secondsSince(start);
    };
    if (storeFirst) {
      runStore();
      runPeer();
    } else {
      runPeer();
      runStore();
    }
    storeFirst = !storeFirst;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["store_ms"] = storeSeconds / n * 1e3;
  state.counters["peer_ms"] = peerSeconds / n * 1e3;
  state.counters["store_over_peer"] = storeSeconds / peerSeconds;
}
// An even count, so each side goes first four times.
BENCHMARK(BM_SaveThesisVersusPlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
