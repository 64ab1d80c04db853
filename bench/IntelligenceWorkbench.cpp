// The workbench's verified load, a palette search, an event import and a rule added over it, next to plain peers on the same files.
#include "bench/BenchArchive.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/EvidenceText.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/search/IntelligenceWorkbenchSource.hpp"
#include "core/search/LocalArchiveSearch.hpp"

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

// Builds evidence archives on disk and times the intelligence store and the archive search over
// them, with a plain peer doing comparable file work in the same iteration. buildWorkbench() and
// buildLargeCaptures() make a folder once under a common scratch root and later callers reuse it,
// so a benchmark that changes workbench.json has to put the original bytes back before it returns.
// Library and peer are timed apart with steady_clock and reported as counters with their ratio,
// since the benchmark's own time covers both. main removes the scratch root at the end.
constexpr int kCaptures = 20'000;
constexpr int kStatements = 5'000;
constexpr int kEvents = 50'000;

// The accented words put two-byte UTF-8 letters into the texts, so byte positions and letter
// counts differ, and cuts have to fall on spaces.
const char *const kWords[] = {"revenue", "Margin",  "guidance", "quarterly", "NVDA",    "semiconductor", "rates",
                              "Fed",     "supply",  "capex",    "Café",      "outlook", "demand",        "the",
                              "of",      "and",     "inventory", "Zürich",   "filing",  "statement",     "dividend"};

const fs::path &scratchRoot() {
  // The static makes the folder be chosen once, so the builders and the clean-up in main work on
  // the same path.
  static const fs::path root = lv::bench::benchArchiveFolder("lv-bench-workbench");
  return root;
}

// 20,000 captures (about 60 KB of source and 12 KB of text each), 5,000 statements quoting them,
// 50,000 events; written record by record, as a store would lay them out.
fs::path buildWorkbench() {
  const fs::path folder = scratchRoot() / "intelligence";
  // workbench.json is written last, so its presence marks a finished folder. A build that stopped
  // halfway is done again.
  if (fs::exists(folder / "workbench.json"))
    return folder;
  fs::create_directories(folder);
  lv::bench::BenchWords words(2026, kWords);
  // Ids and texts stay in memory until the statements are made, because each statement quotes one
  // of these texts; that is about 240 MB of text.
  std::vector<std::string> ids;
  std::vector<std::string> texts;
  std::string captures;
  for (int i = 0; i < kCaptures; ++i) {
    const std::string id = words.id();
    std::string text = words.sentence(12'000);
    std::string source = "<html><head><style>p { margin: 0 }</style></head><body>";
    // Whole rows are added until the size is reached, so a source ends a little above 60,000
    // bytes, by less than one row plus the closing tags.
    while (source.size() < 60'000)
      source += "<div class=\"row\"><span>" + words.sentence(400) + "</span></div>\n";
    source += "</body></html>";
    const json capture = lv::bench::benchCapture(words, folder, id, text, source,
                                                 "https://news.example.com/markets/" + std::to_string(i),
                                                 "2026-01-01T00:00:00Z");
    // Records are joined with commas and no enclosing brackets, and each is dumped by itself, so
    // no JSON tree of the whole archive is ever held here.
    captures += (i ? ",\n" : "") + capture.dump(2);
    ids.push_back(id);
    texts.push_back(std::move(text));
  }
  std::string statements;
  for (int i = 0; i < kStatements; ++i) {
    const std::size_t capture = words.random()() % ids.size();
    const std::string &text = texts[capture];
    // The quote starts just after a space and ends before the first space at least 60 bytes on.
    // With a space at 503, from is 504 and the search for the end starts at 564; a space at 570
    // then gives a quote of 66 bytes. Keeping the start out of the last 200 bytes leaves room for
    // both searches.
    std::size_t from = text.find(' ', words.random()() % (text.size() - 200)) + 1;
    const std::string quote = text.substr(from, text.find(' ', from + 60) - from);
    const auto range = lv::findCanonicalQuote(text, quote);
    // range is used without a test, which rests on the quote having been cut verbatim from this
    // very text.
    const json statement = {{"id", words.id()},       {"captureID", ids[capture]}, {"claim", words.sentence(120)},
                            {"quote", quote},         {"offset", range->offset},   {"length", range->length},
                            {"role", "observed"},     {"createdAt", "2026-01-02T00:00:00Z"}};
    statements += (i ? ",\n" : "") + statement.dump(2);
  }
  std::string events;
  const char *verticals[] = {"news", "macro", "whale", "prediction", "geopolitical", "maritime", "scenario"};
  for (int i = 0; i < kEvents; ++i) {
    // The seven verticals take turns by index, and the "evt-" ids stay apart from the "import-"
    // ids of importBatch().
    const json event = {{"id", "evt-" + std::to_string(i)},
                        {"vertical", verticals[i % 7]},
                        {"title", words.sentence(60)},
                        {"ticker", "NVDA"},
                        {"occurredAt", "2025-12-01"},
                        {"publishedAt", "2025-12-01T12:00:00Z"},
                        {"sourceURL", "https://events.example.org/e/" + std::to_string(i)},
                        {"sourceName", "Example wire"},
                        {"detail", words.sentence(200)},
                        {"measures", json::array({{{"name", "actual"}, {"value", 3.1}, {"unit", "%"}, {"role", "observed"}},
                                                  {{"name", "consensus"}, {"value", 2.9}, {"unit", "%"}, {"role", "assumed"}}})}};
    events += (i ? ",\n" : "") + event.dump(2);
  }
  lv::bench::writeBenchFile(folder / "workbench.json", lv::bench::benchWorkbenchDocument(statements, captures, events));
  return folder;
}

std::vector<fs::path> workbenchFiles(const fs::path &folder) {
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(folder))
    files.push_back(entry.path());
  // Directory order is unspecified, so sorting gives the peer the same reading order on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// The reference: every file read in 1 MiB chunks into one buffer and SHA-256'd, one after the
// other; with `scanFor`, "workbench.json" is also ASCII-lower-cased and searched for each token.
std::size_t readAndHash(const std::vector<fs::path> &files, std::string &buffer,
                        const std::vector<std::string> &scanFor = {}) {
  constexpr std::size_t chunk = 1 << 20;
  // The buffer has to hold a full chunk behind the up to 32 bytes carried over from the previous
  // one; 64 spare bytes cover that.
  buffer.resize(chunk + 64);
  std::size_t found = 0;
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (const auto &file : files) {
    const bool scan = !scanFor.empty() && file.filename() == "workbench.json";
    std::vector<char> seen(scanFor.size(), 0);
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    // Initialising again resets the context, so one context serves the files in turn and each
    // digest covers one file.
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::size_t kept = 0;
    while (true) {
      const ssize_t got = ::read(descriptor, buffer.data() + kept, chunk);
      // End of file and a read error both end the loop, and the digest then covers what was read
      // up to there.
      if (got <= 0)
        break;
      // Hashing comes before the lower-casing below, which changes the buffer in place, and starts
      // at kept because the carried bytes were hashed in the previous round.
      EVP_DigestUpdate(context, buffer.data() + kept, static_cast<std::size_t>(got));
      if (!scan)
        continue;
      const std::size_t total = kept + static_cast<std::size_t>(got);
      for (std::size_t i = kept; i < total; ++i) {
        const auto c = static_cast<unsigned char>(buffer[i]);
        // Adds 32 to A-Z without a branch. For 'M', 77 - 65 = 12 is below 26, so 77 becomes 109,
        // 'm'; for 'm' the difference is 44 and for '0' it wraps to 239, so both stay. The bytes
        // of accented letters stay too.
        buffer[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26u) << 5));
      }
      const std::string_view view(buffer.data(), total);
      for (std::size_t t = 0; t < scanFor.size(); ++t)
        seen[t] = seen[t] || view.find(scanFor[t]) != std::string_view::npos;
      // Carrying the tail over lets a token that straddles two chunks be found. With 32 bytes kept
      // this holds for tokens of up to 33 bytes, as at least one byte of such a token lies in the
      // new chunk.
      kept = std::min<std::size_t>(32, total);
      // The ranges can overlap when a read was short, hence memmove and not memcpy.
      std::memmove(buffer.data(), buffer.data() + total - kept, kept);
    }
    ::close(descriptor);
    EVP_DigestFinal_ex(context, digest, &length);
    // A bit of the digest goes into the result so that the hashing has a visible effect. The sum
    // is therefore something to keep the work alive and not a number of matches.
    found += std::count(seen.begin(), seen.end(), 1) + digest[0] % 2;
  }
  EVP_MD_CTX_free(context);
  return found;
}

std::shared_ptr<lv::IntelligenceWorkbenchStore> benchStore(const fs::path &folder) {
  lv::IntelligenceWorkbenchStore::Seams seams;
  // Sharing with an empty owner makes a pointer that never deletes the clock, which the store
  // merely borrows. The clock has to outlive the store.
  seams.clock = std::shared_ptr<const lv::WallClock>(std::shared_ptr<void>(), &lv::systemWallClock());
  return std::make_shared<lv::IntelligenceWorkbenchStore>(folder, seams);
}

void reportBytes(benchmark::State &state, const std::vector<fs::path> &files) {
  std::size_t bytes = 0;
  for (const auto &file : files)
    bytes += fs::file_size(file);
  state.counters["folder_MB"] = static_cast<double>(bytes) / 1e6;
}

void LoadVersusReadAndHash(benchmark::State &state) {
  const fs::path folder = buildWorkbench();
  const auto store = benchStore(folder);
  // Listed once, outside the timing, so the peer's share is the reading and hashing alone.
  const std::vector<fs::path> files = workbenchFiles(folder);
  std::string buffer;
  double loadSeconds = 0;
  double peerSeconds = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const lv::IntelligenceArchive archive = store->load();
    const auto middle = std::chrono::steady_clock::now();
    // DoNotOptimize keeps the otherwise unused result, and with it the peer's work, from being
    // dropped.
    benchmark::DoNotOptimize(readAndHash(files, buffer));
    const auto end = std::chrono::steady_clock::now();
    loadSeconds += std::chrono::duration<double>(middle - start).count();
    peerSeconds += std::chrono::duration<double>(end - middle).count();
    // The folder was built with 20,000 captures, 5,000 statements and 50,000 events, 75,000
    // records to compare this figure with.
    records = archive.captures.size() + archive.annotations.size() + archive.events.size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = loadSeconds / n * 1e3;
  state.counters["peer_ms"] = peerSeconds / n * 1e3;
  state.counters["load_over_peer"] = loadSeconds / peerSeconds;
  state.counters["records"] = static_cast<double>(records);
  reportBytes(state, files);
}

// tokens must be the words of query in lower case: the peer lower-cases the file but compares the
// tokens as they are given.
void SearchVersusReadHashAndScan(benchmark::State &state, const char *query, std::vector<std::string> tokens) {
  const fs::path folder = buildWorkbench();
  // Of the four sources only the workbench one is supplied, so the search is measured on the same
  // folder that the peer reads.
  const lv::LocalArchiveSearch search({nullptr, nullptr, std::make_shared<lv::IntelligenceWorkbenchSource>(benchStore(folder)), nullptr});
  const std::vector<fs::path> files = workbenchFiles(folder);
  std::string buffer;
  double searchSeconds = 0;
  double peerSeconds = 0;
  std::size_t hits = 0;
  std::size_t warnings = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const lv::ArchiveSearchResult result = search.search(query);
    const auto middle = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(readAndHash(files, buffer, tokens));
    const auto end = std::chrono::steady_clock::now();
    searchSeconds += std::chrono::duration<double>(middle - start).count();
    peerSeconds += std::chrono::duration<double>(end - middle).count();
    // Hits and warnings come from the last iteration and are reported, not checked. A warning
    // there is a hint that the timed search may not have covered the archive in full.
    hits = result.hits.size();
    warnings = result.warnings.size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["search_ms"] = searchSeconds / n * 1e3;
  state.counters["peer_ms"] = peerSeconds / n * 1e3;
  state.counters["search_over_peer"] = searchSeconds / peerSeconds;
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["warnings"] = static_cast<double>(warnings);
  reportBytes(state, files);
}

// 10,000 new sourced events, each with two measures, none of them in the built archive.
std::vector<lv::IntelligenceEvent> importBatch() {
  lv::bench::BenchWords words(59, kWords);
  std::vector<lv::IntelligenceEvent> events;
  events.reserve(lv::kEventImportLimit);
  for (std::size_t i = 0; i < lv::kEventImportLimit; ++i) {
    lv::IntelligenceEvent event;
    event.id = "import-" + std::to_string(i);
    event.vertical = lv::IntelligenceVertical::prediction;
    event.title = words.sentence(60);
    // i % 9 gives the days 1 to 9, so one digit after the 0 makes a valid date, and each event
    // occurs before its publication on the 10th.
    event.occurredAt = "2025-12-0" + std::to_string(1 + i % 9) + "T10:00:00Z";
    event.publishedAt = "2025-12-10T10:00:00Z";
    event.sourceURL = "https://markets.example.org/m/" + std::to_string(i);
    event.sourceName = "Example markets";
    event.detail = words.sentence(200);
    event.measures = {{"outcome price: Yes", 0.61, "ratio", "observed"}, {"outcome price: No", 0.39, "ratio", "observed"}};
    events.push_back(std::move(event));
  }
  return events;
}

// importEvents of 10,000 new events against what every change of the archive costs: the store's
// own verified load() and its whole-file write with read-back. The archive is put back between runs.
void ImportVersusLoadAndWrite(benchmark::State &state) {
  const fs::path folder = buildWorkbench();
  const fs::path file = folder / "workbench.json";
  const std::string original = lv::readFile(file);
  const auto store = benchStore(folder);
  const std::vector<lv::IntelligenceEvent> batch = importBatch();
  double importSeconds = 0;
  double peerSeconds = 0;
  std::size_t writtenBytes = 0; // the imported archive
  for (auto _ : state) {
    state.PauseTiming();
    // The archive now holds either the original or what the previous peer wrote, so each import
    // starts from the same bytes and never meets its own ids.
    lv::writeFileAtomically(file, original);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    store->importEvents(batch);
    const auto middle = std::chrono::steady_clock::now();
    state.PauseTiming();
    // Read before the restore below, which would otherwise hide the size of the imported archive.
    writtenBytes = lv::readFile(file).size();
    lv::writeFileAtomically(file, original);
    state.ResumeTiming();
    // A new start and not middle, because reading the size and restoring the file lie between the
    // two and belong to neither side.
    const auto peerStart = std::chrono::steady_clock::now();
    const lv::IntelligenceArchive archive = store->load();
    // The peer encodes the archive it has just loaded, without the new events, so it writes fewer
    // bytes than the import; the ratio includes the cost of those events.
    const std::string bytes = lv::SelectionHash::data(lv::toJson(archive));
    lv::writeFileAtomically(file, bytes);
    if (lv::readFile(file) != bytes)
      throw lv::SelectionError::corrupt("intelligence readback");
    const auto end = std::chrono::steady_clock::now();
    importSeconds += std::chrono::duration<double>(middle - start).count();
    peerSeconds += std::chrono::duration<double>(end - peerStart).count();
  }
  // The peer leaves its own encoding behind, so the bytes the folder was built with are put back
  // for the next benchmark.
  lv::writeFileAtomically(file, original);
  const double n = static_cast<double>(state.iterations());
  state.counters["import_ms"] = importSeconds / n * 1e3;
  state.counters["peer_ms"] = peerSeconds / n * 1e3;
  state.counters["import_over_peer"] = importSeconds / peerSeconds;
  state.counters["written_MB"] = static_cast<double>(writtenBytes) / 1e6;
}

// A folder of `count` captures of 1.9 MB of text each (sources of the same size), written in the
// canonical form as the store writes it, and nothing else.
fs::path buildLargeCaptures(int count) {
  const fs::path folder = scratchRoot() / ("large-" + std::to_string(count));
  if (fs::exists(folder / "workbench.json"))
    return folder;
  fs::create_directories(folder);
  lv::bench::BenchWords words(static_cast<unsigned>(count), kWords);
  lv::IntelligenceArchive archive;
  for (int i = 0; i < count; ++i) {
    lv::EvidenceCapture capture;
    capture.id = words.id();
    capture.storedSource = capture.id + ".source";
    capture.title = words.sentence(40);
    capture.sourceURL = "https://filings.example.com/doc/" + std::to_string(i);
    capture.retrievedAt = "2026-01-01T00:00:00Z";
    // Cut at a space, so that no accented letter is split.
    capture.text = words.sentence(1'900'100);
    // The text asked for is 100 bytes longer than needed, so that the last space at or before byte
    // 1,900,000 can end it.
    capture.text.resize(capture.text.rfind(' ', 1'900'000));
    capture.textHash = lv::sha256Hex(capture.text);
    // Source and text are the same bytes here, so the two hashes are equal, and the file's name
    // has to match storedSource.
    lv::bench::writeBenchFile(folder / capture.storedSource, capture.text);
    capture.sourceHash = lv::sha256Hex(capture.text);
    archive.captures.push_back(std::move(capture));
  }
  // Comes last, after the sources, since its presence tells the next caller that the folder is
  // complete. At 25 captures it holds about 47.5 MB of text, at 100 about 190 MB.
  lv::writeFileAtomically(folder / "workbench.json", lv::SelectionHash::data(lv::toJson(archive)));
  return folder;
}

lv::IntelligenceWatchRule benchRule(std::size_t n) {
  // Only the id depends on n, so successive rules differ in nothing else and add nearly the same
  // number of bytes.
  return {"rule-" + std::to_string(n), lv::IntelligenceVertical::news, "NVDA", "price", 100, "above", std::nullopt};
}

// addRule on an archive of large captures against a plain atomic write of the same bytes (in hand,
// no read-back) to a file beside it. The first add of a fresh store, which verifies the folder whole, is
// reported apart; the iterations then add one rule each to the same store, as a user would.
void AddRuleVersusPlainWrite(benchmark::State &state) {
  const fs::path folder = buildLargeCaptures(static_cast<int>(state.range(0)));
  const fs::path file = folder / "workbench.json";
  const std::string original = lv::readFile(file);
  const auto store = benchStore(folder);
  std::size_t rules = 0;
  // Timed by hand outside the loop, so this add's full verification does not weigh on the mean of
  // the later ones.
  const auto firstStart = std::chrono::steady_clock::now();
  store->addRule(benchRule(rules++));
  const double firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstStart).count();
  double addSeconds = 0;
  double plainSeconds = 0;
  std::size_t fileBytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    store->addRule(benchRule(rules++));
    const auto middle = std::chrono::steady_clock::now();
    state.PauseTiming();
    // Takes the bytes the store has just written, so the plain write that follows has exactly the
    // same size. The file grows by one rule per iteration, and this keeps the two sides level.
    const std::string bytes = lv::readFile(file);
    fileBytes = bytes.size();
    state.ResumeTiming();
    // Beside the archive: replacing "workbench.json" itself would make the store read it anew.
    const auto plainStart = std::chrono::steady_clock::now();
    lv::writeFileAtomically(folder / "plain-copy.json", bytes);
    const auto end = std::chrono::steady_clock::now();
    addSeconds += std::chrono::duration<double>(middle - start).count();
    plainSeconds += std::chrono::duration<double>(end - plainStart).count();
  }
  // rules starts at 0 in each call, so rules left in a reused folder would meet their own ids
  // again.
  lv::writeFileAtomically(file, original);
  // The copy would otherwise stay in the folder that a later call reuses.
  fs::remove(folder / "plain-copy.json");
  const double n = static_cast<double>(state.iterations());
  state.counters["first_add_ms"] = firstSeconds * 1e3;
  state.counters["add_ms"] = addSeconds / n * 1e3;
  state.counters["plain_write_ms"] = plainSeconds / n * 1e3;
  state.counters["add_over_plain"] = addSeconds / plainSeconds;
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
}

// A fixed count also spares the trial runs by which the library would otherwise look for one, and
// each iteration here goes through the whole folder.
BENCHMARK(LoadVersusReadAndHash)->Unit(benchmark::kMillisecond)->Iterations(2);
// No word of kWords contains "zqxj", so this case looks for one common and one absent word, while
// the next looks for a word found all over the archive.
BENCHMARK_CAPTURE(SearchVersusReadHashAndScan, rare_two_tokens, "Quarterly zqxj", {"quarterly", "zqxj"})
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(SearchVersusReadHashAndScan, common_word, "guidance", {"guidance"})
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ImportVersusLoadAndWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
// The argument is the number of captures, and each value gets its own folder. Four sizes show
// whether the cost of an add grows in step with the file.
BENCHMARK(AddRuleVersusPlainWrite)->Arg(25)->Arg(50)->Arg(75)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The error code keeps a failed removal from throwing, so it cannot turn a finished run into a
  // failed one.
  fs::remove_all(scratchRoot(), ignored);
  return 0;
}
