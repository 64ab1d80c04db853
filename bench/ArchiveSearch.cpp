// Local archive search over a synthetic archive, next to a plain case-insensitive byte scan of the same files.
#include "bench/BenchArchive.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/search/ArchiveFileSources.hpp"
#include "core/search/IntelligenceWorkbenchSource.hpp"
#include "core/search/LocalArchiveSearch.hpp"
#include "core/search/ResearchNotebookSource.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Times the local archive search against the bare cost of reading, scanning and hashing the same
// generated files. The first benchmark to run fills a scratch folder through buildArchive, later
// ones reuse it, and main deletes it at the end. In each iteration SearchVersusPlainScan runs one
// search, then plainScan and hashFiles, and it reports the two spans as separate counters. These
// words are the vocabulary of the generated text; their mixed case and accents make the result
// depend on how each side folds letters.
const char *const kWords[] = {
    "revenue",  "Margin",    "guidance", "quarterly", "NVDA",      "semiconductor", "liabilities", "assets",
    "observed", "net",       "Growth",   "filing",    "statement", "the",           "of",          "and",
    "demand",   "inventory", "Café",     "outlook",   "rates",     "Fed",           "supply",      "capex",
    "AAPL",     "10-K",      "ratio",    "quality",   "momentum",  "dividend",      "buyback",     "Zürich"};

using lv::bench::BenchWords;
using lv::bench::writeBenchFile;

// One run holds 20 companies with 26 facts each, 520 fact objects in all, which give the file most
// of its structure; the generated sentences give it searchable words.
json selectionRun(BenchWords &words, int index) {
  json facts = json::array();
  json snapshots = json::array();
  std::string size;
  for (int company = 0; company < 20; ++company) {
    json companyFacts = json::array();
    for (int fact = 0; fact < 26; ++fact) {
      companyFacts.push_back({{"id", words.id()},
                              {"concept", "us-gaap:Revenues"},
                              {"value", 1.0e9 + fact * 12345.5},
                              {"unit", "USD"},
                              {"periodEnd", "2024-03-31"},
                              {"publishedAt", "2024-05-01T00:00:00Z"},
                              {"retrievedAt", "2024-06-01T00:00:00Z"},
                              {"sourceURL", "https://data.sec.gov/api/xbrl/companyfacts/CIK000" + std::to_string(company) + ".json"}});
    }
    snapshots.push_back({{"ticker", "T" + std::to_string(company)},
                         {"companyName", words.sentence(30)},
                         {"facts", companyFacts},
                         {"warnings", json::array({words.sentence(60)})}});
  }
  char created[32];
  // Index 13 gives month 1 + 13 % 12 = 2 and day 1 + 13 % 28 = 14, so "2024-02-14T10:00:00Z". Days
  // stop at 28, which keeps the date valid in every month.
  std::snprintf(created, sizeof created, "2024-%02d-%02dT10:00:00Z", 1 + index % 12, 1 + index % 28);
  return {{"id", words.id()},
          {"createdAt", created},
          {"schemaVersion", 1},
          {"engineVersion", "1.0.0-fixed-bounds"},
          {"request", {{"question", words.sentence(80)}, {"tickers", json::array({"AAPL", "MSFT", "NVDA"})}}},
          {"snapshots", snapshots},
          {"warnings", json::array()}};
}

// The archive lives in a scratch folder for the length of the run.
const fs::path &archiveRoot() {
  // Static, so the build, the benchmarks and the cleanup in main all use the same folder.
  static const fs::path root = lv::bench::benchArchiveFolder("lv-bench-archive-search");
  return root;
}

// 200 selection runs of about 200 KB, 5,000 notebook records, 2,000 captures of about 50 KB.
fs::path buildArchive() {
  const fs::path &root = archiveRoot();
  // The marker is written after everything else, so its presence means a whole archive. A build
  // cut short leaves no marker and is done again.
  if (fs::exists(root / "complete"))
    return root;
  // The fixed seed and the word list feed all the generated sentences. Changing the order of the
  // calls below changes which text lands in which record.
  BenchWords words(2024, kWords);
  for (int i = 0; i < 200; ++i) {
    json run = selectionRun(words, i);
    // The file is named after the id inside the run, so the two agree.
    writeBenchFile(root / "selection-runs" / (run["id"].get<std::string>() + ".json"), run.dump(2));
  }

  json theses = json::array(), protocols = json::array(), observations = json::array();
  for (int i = 0; i < 2000; ++i)
    theses.push_back({{"id", words.id()},
                      {"createdAt", "2024-05-01T00:00:00Z"},
                      {"question", words.sentence(90)},
                      {"mode", "selection"},
                      {"universe", json::array({"AAPL", "MSFT"})},
                      {"conclusion", words.sentence(400)},
                      {"counterEvidence", words.sentence(200)},
                      {"invalidation", words.sentence(120)},
                      {"action", "Observe"},
                      {"status", "documented hypothesis"},
                      {"reports", json::array()}});
  for (int i = 0; i < 1000; ++i)
    protocols.push_back({{"id", words.id()},
                         {"createdAt", "2024-05-01T00:00:00Z"},
                         {"hypothesis", words.sentence(160)},
                         {"factor", "quality"},
                         {"universe", json::array({"AAPL", "MSFT"})},
                         {"trainEnd", "2020-12-31"},
                         {"validationEnd", "2023-12-31"},
                         {"testEnd", "2025-12-31"},
                         {"minimumRankIC", 0.05},
                         {"maxTrials", 10},
                         {"dataSource", "vendor panel"},
                         {"dataRightsEvidence", ""},
                         {"pointInTimeEvidence", ""}});
  for (int i = 0; i < 2000; ++i)
    observations.push_back({{"id", words.id()},
                            {"runID", words.id()},
                            {"ticker", "AAPL"},
                            {"observedAt", "2024-06-01T00:00:00Z"},
                            {"entryPrice", 190.5},
                            {"status", "open"},
                            {"detail", words.sentence(100)}});
  // All 5,000 records go into this one document, so the plain scan can count the notebook as one
  // matching file at most.
  writeBenchFile(root / "research-notebook.json",
            json{{"version", 1}, {"theses", theses}, {"protocols", protocols}, {"trials", json::array()}, {"observations", observations}}
                .dump(2));

  // The workbench is written record by record: one document of 100 MB would take long to build.
  // Each capture has its frozen source beside the archive, which the store's load hashes.
  std::string captures;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = words.id();
    const std::string text = words.sentence(50'000);
    // The same text goes into the capture and, wrapped in markup, into its source, so the archive
    // carries about 100 MB of capture text twice.
    const std::string source = "<html><body><p>" + text + "</p></body></html>";
    const json capture = lv::bench::benchCapture(words, root / "intelligence", id, text, source,
                                                 "https://news.example.com/markets/2024/" + std::to_string(i),
                                                 "2024-06-01T00:00:00Z");
    // The separator goes before each record but the first, so the string is the inside of a JSON
    // array with no trailing comma.
    captures += (i ? ",\n" : "") + capture.dump(2);
  }
  writeBenchFile(root / "intelligence" / "workbench.json", lv::bench::benchWorkbenchDocument("", captures, ""));
  // Must stay the last write, because the check at the top takes this file as proof that the rest
  // is there.
  writeBenchFile(root / "complete", "");
  return root;
}

// The extension is compared with its dot, and exactly. The "complete" marker has none and so falls
// into neither the .json nor the .source list.
std::vector<fs::path> archiveFiles(const fs::path &root, const char *extension = ".json") {
  std::vector<fs::path> files;
  for (const auto &entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == extension)
      files.push_back(entry.path());
  return files;
}

// What the workbench's verification costs at the least: every frozen source read and SHA-256'd.
void hashFiles(const std::vector<fs::path> &files, std::string &buffer) {
  constexpr std::size_t chunk = 1 << 20;
  // The caller's buffer is shared with plainScan. Shrinking a string keeps its capacity, so after
  // the first iteration neither function allocates it again.
  buffer.resize(chunk);
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (const auto &file : files) {
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    // One context serves all files; initialising it again drops the previous file's state.
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (ssize_t got = ::read(descriptor, buffer.data(), chunk); got > 0; got = ::read(descriptor, buffer.data(), chunk))
      EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got));
    ::close(descriptor);
    EVP_DigestFinal_ex(context, digest, &length);
    // Keeps the optimiser from treating the digest as unused.
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
}

// The reference: each file read in 1 MiB chunks into one buffer, ASCII-lower-cased, and searched for
// every token; a file counts when it holds them all.
std::size_t plainScan(const std::vector<fs::path> &files, const std::vector<std::string> &tokens, std::string &buffer) {
  constexpr std::size_t chunk = 1 << 20;
  std::size_t overlap = 0;
  // The longest token sets how many bytes must be carried from one read to the next.
  for (const auto &token : tokens)
    overlap = std::max(overlap, token.size());
  std::size_t matching = 0;
  for (const auto &file : files) {
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    std::vector<char> found(tokens.size(), 0);
    std::size_t kept = 0;
    // Leaves room for a full chunk behind the carried bytes, which number fewer than overlap.
    buffer.resize(chunk + overlap);
    while (true) {
      const ssize_t got = ::read(descriptor, buffer.data() + kept, chunk);
      if (got <= 0)
        break;
      const std::size_t length = kept + static_cast<std::size_t>(got);
      // Starts at kept because the carried bytes were folded in the previous round.
      for (std::size_t i = kept; i < length; ++i) {
        const auto c = static_cast<unsigned char>(buffer[i]);
        // Branch-free folding: 'M' is 77, 77 - 65 = 12 is below 26, so 1 << 5 = 32 is added and
        // gives 109, 'm'. Anything below 'A' wraps to a large unsigned value and stays as it is,
        // as do the bytes of accented letters.
        buffer[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26u) << 5));
      }
      const std::string_view view(buffer.data(), length);
      // The flags last for the whole file, so tokens may turn up in different chunks and in any
      // order.
      for (std::size_t t = 0; t < tokens.size(); ++t)
        if (!found[t] && view.find(tokens[t]) != std::string_view::npos)
          found[t] = 1;
      // For "quarterly", 9 bytes, the last 8 are kept: a token split between two reads has at most
      // 8 bytes in the first, so it is whole in the next view. Keeping 9 could find the same
      // occurrence twice. A short read keeps no more than it has.
      kept = std::min(overlap > 0 ? overlap - 1 : 0, length);
      // After a short read the two ranges can overlap, which memmove allows and memcpy does not.
      std::memmove(buffer.data(), buffer.data() + length - kept, kept);
    }
    ::close(descriptor);
    // With no tokens this holds for every file.
    if (std::all_of(found.begin(), found.end(), [](char f) { return f != 0; }))
      ++matching;
  }
  return matching;
}

// The query goes to the search as typed, while tokens is its lower-case form split by hand for the
// scan. Change both together, or the two sides look for different things.
void SearchVersusPlainScan(benchmark::State &state, const char *query, std::vector<std::string> tokens) {
  const fs::path root = buildArchive();
  const lv::ResearchNotebookStore notebookStore(root / "research-notebook.json");
  // Built once outside the timed loop, so setting up the sources is not measured. buildArchive
  // writes no market-workspaces.json, so the last source points at a path the archive does not
  // fill.
  const lv::LocalArchiveSearch search({std::make_shared<lv::SelectionRunFolderSource>(root / "selection-runs"),
                                       std::make_shared<lv::ResearchNotebookSource>(notebookStore),
                                       std::make_shared<lv::IntelligenceWorkbenchSource>(std::make_shared<lv::IntelligenceWorkbenchStore>(root / "intelligence", lv::IntelligenceWorkbenchStore::Seams{})),
                                       std::make_shared<lv::MarketWorkspaceFileSource>(root / "market-workspaces.json")});
  const std::vector<fs::path> files = archiveFiles(root);
  const std::vector<fs::path> sources = archiveFiles(root, ".source");
  // Counts the .json files and the frozen sources, the same bytes the reference reads.
  std::size_t bytes = 0;
  for (const auto &file : files)
    bytes += fs::file_size(file);
  for (const auto &file : sources)
    bytes += fs::file_size(file);
  std::string buffer;
  double searchSeconds = 0;
  double scanSeconds = 0;
  std::size_t hits = 0;
  std::size_t warnings = 0;
  std::size_t matchingFiles = 0;
  for (auto _ : state) {
    // Both halves run inside the benchmark's own timing, so the time it prints is their sum; the
    // separate figures come from these three clock readings.
    const auto start = std::chrono::steady_clock::now();
    const lv::ArchiveSearchResult result = search.search(query);
    const auto middle = std::chrono::steady_clock::now();
    matchingFiles = plainScan(files, tokens, buffer);
    hashFiles(sources, buffer);
    const auto end = std::chrono::steady_clock::now();
    searchSeconds += std::chrono::duration<double>(middle - start).count();
    scanSeconds += std::chrono::duration<double>(end - middle).count();
    // Overwritten in each iteration, so the counters show the last one, not a total.
    hits = result.hits.size();
    warnings = result.warnings.size();
    benchmark::DoNotOptimize(result);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["search_ms"] = searchSeconds / n * 1e3;
  state.counters["scan_ms"] = scanSeconds / n * 1e3;
  // A ratio of totals: 2 means the search took twice as long as reading, scanning and hashing.
  state.counters["search_over_scan"] = searchSeconds / scanSeconds;
  state.counters["search_MB/s"] = static_cast<double>(bytes) / 1e6 / (searchSeconds / n);
  state.counters["archive_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["warnings"] = static_cast<double>(warnings);
  state.counters["scan_files"] = static_cast<double>(matchingFiles);
}

// "quarterly" is in the word list and "zqxj" is not, so generated sentences cannot satisfy both
// tokens.
BENCHMARK_CAPTURE(SearchVersusPlainScan, rare_two_tokens, "Quarterly zqxj", {"quarterly", "zqxj"})
    ->Unit(benchmark::kMillisecond)->Iterations(5);
// A word from the list, so this case measures a search with many matches.
BENCHMARK_CAPTURE(SearchVersusPlainScan, common_word, "guidance", {"guidance"})
    ->Unit(benchmark::kMillisecond)->Iterations(5);
// The scan folds only ASCII, so "Café" becomes "café" and does not contain "cafe". Its scan_files
// can therefore differ from what an accent-folding search finds.
BENCHMARK_CAPTURE(SearchVersusPlainScan, accented_word, "cafe zurich", {"cafe", "zurich"})
    ->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
  // Removes the flags the library knows from argv, so whatever remains for the next check is
  // unrecognised.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The error_code overload does not throw, so a failed cleanup leaves the exit status at 0.
  fs::remove_all(archiveRoot(), ignored);
  return 0;
}
