// The archive files read from a scratch folder: layouts, order, refusals and missing files.
#include "core/search/ArchiveFileSources.hpp"

#include "core/foundation/SelectionHash.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/search/IntelligenceWorkbenchSource.hpp"
#include "core/search/ResearchNotebookSource.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"

#include "core/foundation/Files.hpp"
#include "core/search/ArchiveRecordText.hpp"
#include "core/search/LocalArchiveSearch.hpp"
#include "core/search/StoredRecordSpans.hpp"
#include "tests/core/search/ArchiveSearchTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace lv {
namespace {

using namespace lv::testing;
namespace fs = std::filesystem;

void write(const fs::path &file, const std::string &text) { writeFileAtomically(file, text); }
void write(const fs::path &file, const Json &json) { writeFileAtomically(file, json.dump(2)); }

struct Archives {
  ScratchFolder folder;
  fs::path runs = folder.path / "selection-runs";
  fs::path notebook = folder.path / "research-notebook.json";
  fs::path intelligence = folder.path / "intelligence";
  fs::path workspaces = folder.path / "market-workspaces.json";
  ResearchNotebookStore notebookStore{notebook};
  std::shared_ptr<IntelligenceWorkbenchStore> workbench =
      std::make_shared<IntelligenceWorkbenchStore>(intelligence, IntelligenceWorkbenchStore::Seams{});
  LocalArchiveSearch search{{std::make_shared<SelectionRunFolderSource>(runs),
                             std::make_shared<ResearchNotebookSource>(notebookStore),
                             std::make_shared<IntelligenceWorkbenchSource>(workbench),
                             std::make_shared<MarketWorkspaceFileSource>(workspaces)}};
};

Json run(std::string id, std::string createdAt, std::string question) {
  return Json{{"id", id}, {"createdAt", createdAt}, {"schemaVersion", 1}, {"request", {{"question", question}, {"tickers", {"AAPL"}}}}};
}

ResearchThesis notebookThesis(std::string id, std::string question) {
  return ResearchThesis{std::move(id), "2024-05-01T00:00:00Z", std::move(question), "selection", {"AAPL"},
                        std::nullopt, "c", "e", "i", "Observe", "documented hypothesis", {}};
}

Json notebook(int version) {
  ResearchNotebookArchive archive;
  archive.version = version;
  archive.theses = {notebookThesis("T1", "Second thesis"), notebookThesis("T2", "First thesis")};
  archive.protocols = {FactorResearchProtocol{"P1", "2024-05-01T00:00:00Z", "Quality wins", SelectionFactor::quality,
                                              {"AAPL"}, "2020-12-31", "2023-12-31", "2025-12-31", 0.05, 10, "s",
                                              "", ""}};
  archive.trials = {FactorResearchTrial{"R1", "P1", "2024-05-02T00:00:00Z", "ab", "train", 0, std::nullopt, "FAIL",
                                        "thesis trial"}};
  archive.observations = {PaperObservation{"O1", "RUN", "AAPL", "2024-05-01", 1.5, std::nullopt, std::nullopt,
                                           std::nullopt, "open", "d"}};
  return toJson(archive);
}

// A workbench whose capture, statement and event pass the store's verification.
Json workbench(int version) {
  const std::string text = "thesis text";
  const std::string source = "<p>thesis text</p>";
  return Json{{"version", version},
              {"captures", Json::array({Json{{"id", "C1"}, {"title", "Filing"}, {"sourceURL", "https://a.test/"},
                                             {"retrievedAt", "2024-05-01T00:00:00Z"}, {"sourceHash", sha256Hex(source)},
                                             {"text", text}, {"textHash", sha256Hex(text)},
                                             {"storedSource", "C1.source"}}})},
              {"annotations", Json::array({Json{{"id", "A1"}, {"captureID", "C1"}, {"claim", "Margins widen"},
                                                {"quote", "text"}, {"offset", 7}, {"length", 4}, {"role", "observed"},
                                                {"createdAt", "2024-05-01T00:00:00Z"}}})},
              {"events", Json::array({Json{{"id", "E1"}, {"vertical", "macro"}, {"title", "Rate decision"},
                                           {"occurredAt", "2024-05-01"}, {"publishedAt", "2024-05-01T00:00:00Z"},
                                           {"sourceURL", "https://b.test/"}, {"sourceName", "Bank"}, {"detail", ""},
                                           {"measures", Json::array()}}})},
              {"feeds", Json::array({Json{{"id", "F1"}, {"name", "thesis feed"}, {"url", "https://c.test/"},
                                          {"rightsReference", "r"}, {"intendedUse", "u"}}})},
              {"rules", Json::array()},
              {"hits", Json::array()}};
}

void writeWorkbench(const fs::path &folder, const Json &document) {
  writeFileAtomically(folder / "C1.source", std::string("<p>thesis text</p>"));
  writeFileAtomically(folder / "workbench.json", document.dump(2));
}

std::vector<std::string> idsAndTitles(const std::vector<FixtureRecord> &records) {
  std::vector<std::string> out;
  for (const auto &item : records)
    out.push_back(std::string(categoryName(item.category)) + "|" + item.identifier + "|" + item.title);
  return out;
}

TEST(ArchiveFileSources, NoFilesMeanNoRecordsAndNoWarnings) {
  Archives archives;
  EXPECT_EQ(archives.search.search("anything"), ArchiveSearchResult{});
  EXPECT_FALSE(fs::exists(archives.runs));
  EXPECT_FALSE(fs::exists(archives.intelligence));
}

TEST(ArchiveFileSources, SelectionRunsComeNewestFirstFromJsonFilesOnly) {
  Archives archives;
  write(archives.runs / "b.json", run("B", "2024-05-02T00:00:00Z", "Later run"));
  write(archives.runs / "a.json", run("A", "2024-05-02T00:00:00Z", "Same time, smaller id"));
  write(archives.runs / "c.json", run("C", "2024-04-30T00:00:00Z", "Oldest"));
  write(archives.runs / "d.JSON", run("D", "2025-01-01T00:00:00Z", "Wrong extension"));
  write(archives.runs / "notes.txt", std::string("not a run"));
  const auto records = collected(SelectionRunFolderSource(archives.runs));
  EXPECT_EQ(idsAndTitles(records), (std::vector<std::string>{"Selection runs|A|Same time, smaller id",
                                                            "Selection runs|B|Later run", "Selection runs|C|Oldest"}));
  EXPECT_EQ(Json::parse(records[0].json), run("A", "2024-05-02T00:00:00Z", "Same time, smaller id"));
}

TEST(ArchiveFileSources, NotebookAndWorkbenchHandOverTheirSearchedLists) {
  Archives archives;
  write(archives.notebook, notebook(1));
  writeWorkbench(archives.intelligence, workbench(1));
  EXPECT_EQ(idsAndTitles(collected(ResearchNotebookSource(archives.notebookStore))),
            (std::vector<std::string>{"Research decisions|T1|Second thesis", "Research decisions|T2|First thesis",
                                      "Factor protocols|P1|Quality wins",
                                      "Prospective observations|O1|AAPL \u00B7 2024-05-01"}));
  EXPECT_EQ(idsAndTitles(collected(IntelligenceWorkbenchSource(archives.workbench))),
            (std::vector<std::string>{"Captured documents|C1|Filing", "Sourced statements|A1|Margins widen",
                                      "Intelligence events|E1|Rate decision"}));
  // Trials and feeds are not searched.
  EXPECT_EQ(archives.search.search("thesis").hits.size(), 3u);
}

TEST(ArchiveFileSources, ACancelledWorkbenchLoadIsTheSearchsCancellation) {
  Archives archives;
  writeWorkbench(archives.intelligence, workbench(1));
  CancelToken cancel;
  cancel.cancel();
  EXPECT_THROW(IntelligenceWorkbenchSource(archives.workbench).collect(&cancel, [](const ArchiveRecord &) {}),
               ArchiveSearchCancelled);
}

TEST(ArchiveFileSources, ARefusedFileBecomesItsIndexWarning) {
  struct Case {
    const char *description;
    std::function<void(Archives &)> prepare;
    std::string warning;
  };
  const Case cases[] = {
      {"notebook of another version", [](Archives &a) { write(a.notebook, notebook(2)); },
       "Research index: Selection archive failed verification: unsupported notebook schema"},
      {"notebook without trials",
       [](Archives &a) {
         Json document = notebook(1);
         document.erase("trials");
         write(a.notebook, document);
       },
       "Research index: expected value at trials"},
      {"thesis without a question",
       [](Archives &a) {
         Json document = notebook(1);
         document["theses"][1].erase("question");
         write(a.notebook, document);
       },
       "Research index: expected value at theses[1].question"},
      {"notebook that is not JSON", [](Archives &a) { write(a.notebook, std::string("{\"version\": 1,")); },
       "Research index: The data is not valid JSON (byte 15)."},
      {"workbench of another version",
       [](Archives &a) { writeWorkbench(a.intelligence, workbench(2)); },
       "Intelligence index: Selection archive failed verification: intelligence schema"},
      {"workbench without hits",
       [](Archives &a) {
         Json document = workbench(1);
         document.erase("hits");
         writeWorkbench(a.intelligence, document);
       },
       "Intelligence index: expected value at hits"},
      {"workbench whose source changed",
       [](Archives &a) {
         writeWorkbench(a.intelligence, workbench(1));
         writeFileAtomically(a.intelligence / "C1.source", std::string("<p>thesis text!</p>"));
       },
       "Intelligence index: Selection archive failed verification: captured source or text hash mismatch"},
      {"two workspaces with one id",
       [](Archives &a) {
         write(a.workspaces, Json::array({Json{{"id", "W"}, {"name", "One"}}, Json{{"id", "W"}, {"name", "Two"}}}));
       },
       "Workspace index: Invalid strategy: Duplicate workspace IDs."},
      {"workspaces not in an array", [](Archives &a) { write(a.workspaces, Json{{"id", "W"}, {"name", "One"}}); },
       "Workspace index: expected array at the top level"},
      {"one selection run without its question",
       [](Archives &a) {
         write(a.runs / "a.json", run("A", "2024-05-02T00:00:00Z", "Fine run"));
         Json broken = run("B", "2024-05-03T00:00:00Z", "x");
         broken["request"].erase("question");
         write(a.runs / "b.json", broken);
       },
       "Selection index: expected string at request.question"},
  };
  for (const Case &c : cases) {
    Archives archives;
    // A healthy workspace file unless the case is about that file.
    write(archives.workspaces, Json::array({Json{{"id", "W1"}, {"name", "Fine workspace"}}}));
    c.prepare(archives);
    const ArchiveSearchResult result = archives.search.search("fine");
    EXPECT_EQ(result.warnings, std::vector<std::string>{c.warning}) << c.description;
    for (const auto &hit : result.hits)
      EXPECT_EQ(hit.category, "Market workspaces") << c.description;
  }
}

// The workbench store keeps its file without the captures' texts and the search walks each text
// from the decoded capture: every query must find what a walk of the stored file finds, whether
// the store loaded the file, wrote it, or found it changed under it.
TEST(ArchiveFileSources, TheWorkbenchSearchesItsKeptSplitAsItsStoredFile) {
  // C1 writes its accented text as UTF-8, C2 the same words with an escape, C3 a text of quotes
  // and line breaks; accents fold alike however they are written.
  const std::string texts[] = {"Caf\u00e9 Z\u00fcrich outlook", "Caf\u00e9 Z\u00fcrich outlook", "say \"hi\"\nthen \\ go"};
  Json captures = Json::array();
  for (int i = 0; i < 3; ++i) {
    const std::string id = "C" + std::to_string(i + 1);
    const std::string source = "<p>" + texts[i] + "</p>";
    captures.push_back(Json{{"id", id}, {"title", "Filing " + id}, {"sourceURL", "https://a.test/"},
                            {"retrievedAt", "2024-05-01T00:00:00Z"}, {"sourceHash", sha256Hex(source)},
                            {"text", texts[i]}, {"textHash", sha256Hex(texts[i])}, {"storedSource", id + ".source"}});
  }
  Json document = workbench(1);
  document["captures"] = captures;
  document["annotations"] = Json::array();
  std::string bytes = document.dump(2);
  const std::string accented = "\"Caf\u00e9 Z\u00fcrich outlook\"";
  const std::size_t second = bytes.find(accented, bytes.find(accented) + 1);
  ASSERT_NE(second, std::string::npos);
  bytes.replace(second, accented.size(), "\"Caf\\u00e9 Z\\u00fcrich outlook\"");

  const auto storedHits = [&](const std::string &stored, const std::string &query) {
    // The reference: every stored record handed over as it lies in the file.
    FixtureSource source;
    const Json parsed = parseJson(stored);
    for (const char *list : {"captures", "events"})
      for (const auto &item : parsed.at(list))
        source.records.push_back(record(list == std::string("captures") ? ArchiveCategory::capturedDocuments
                                                                        : ArchiveCategory::intelligenceEvents,
                                        item.at("id"), item.at("title"), item));
    // The fixture's records are compact dumps, so give it the stored spans' own escapes instead.
    const auto spans = storedRecordSpans(stored, {"captures", "events"});
    EXPECT_TRUE(spans);
    std::size_t at = 0;
    for (const auto &list : *spans)
      for (const std::string_view span : list)
        source.records[at++].json = std::string(span);
    std::vector<std::string> ids;
    for (const auto &hit : LocalArchiveSearch({nullptr, nullptr, std::make_shared<FixtureSource>(source), nullptr})
                                .search(query)
                                .hits)
      ids.push_back(hit.id);
    return ids;
  };
  const auto searchedHits = [](const LocalArchiveSearch &search, const std::string &query) {
    const ArchiveSearchResult result = search.search(query);
    EXPECT_TRUE(result.warnings.empty()) << query;
    std::vector<std::string> ids;
    for (const auto &hit : result.hits)
      if (hit.category != "Market workspaces")
        ids.push_back(hit.id);
    return ids;
  };
  const char *const queries[] = {"cafe", "caf\u00e9 zurich", "zurich", "Z\u00fcrich", "outlook", "filing c2",
                                 "\"hi\" go", "then \\", "rate decision", "zqxj"};

  Archives archives;
  writeFileAtomically(archives.intelligence / "workbench.json", bytes);
  for (int i = 0; i < 3; ++i)
    writeFileAtomically(archives.intelligence / ("C" + std::to_string(i + 1) + ".source"), "<p>" + texts[i] + "</p>");
  for (int round = 0; round < 2; ++round)
    for (const char *query : queries)
      EXPECT_EQ(searchedHits(archives.search, query), storedHits(bytes, query)) << query << " round " << round;

  // Written by the store: the first search reads the file, the next ones the split it keeps.
  archives.workbench->addRule({"r1", IntelligenceVertical::news, "AAPL", "price", 1, "above", std::nullopt});
  const std::string written = readFile(archives.intelligence / "workbench.json");
  for (int round = 0; round < 2; ++round)
    for (const char *query : queries)
      EXPECT_EQ(searchedHits(archives.search, query), storedHits(written, query)) << query << " after a write";

  // Changed under the store after it kept a split: found at the next search.
  std::string tampered = written;
  tampered.replace(tampered.find("outlook"), 7, "outlo0k");
  writeFileAtomically(archives.intelligence / "workbench.json", tampered);
  EXPECT_EQ(archives.search.search("outlook").warnings,
            std::vector<std::string>{
                "Intelligence index: Selection archive failed verification: captured source or text hash mismatch"});
  writeFileAtomically(archives.intelligence / "workbench.json", written);
  EXPECT_EQ(searchedHits(archives.search, "outlook"), storedHits(written, "outlook"));
  writeFileAtomically(archives.intelligence / "C3.source", std::string("<p>changed</p>"));
  EXPECT_EQ(archives.search.search("outlook").warnings,
            std::vector<std::string>{
                "Intelligence index: Selection archive failed verification: captured source or text hash mismatch"});
}

// The walk reads the stored text, where the notebook's own writer spells 2.0 as 2; a hit is still
// shown in the record's own JSON form, whatever layout the file has.
TEST(ArchiveFileSources, HitsShowTheRecordsOwnFormWhateverTheStoredLayout) {
  const PaperObservation observation{"O1", "RUN", "AAPL", "2024-05-01", 2.0, 3.0, std::nullopt, 100.0, "open", "d"};
  const std::string ownForm = prettyArchiveJson(writeJsonCompact(toJson(observation)));
  ResearchNotebookArchive archive;
  archive.observations = {observation};
  struct Case {
    const char *description;
    std::function<void(Archives &)> write;
  };
  const Case cases[] = {
      {"written by the store", [&](Archives &a) { a.notebookStore.addObservation(observation); }},
      {"pretty-printed", [&](Archives &a) { write(a.notebook, toJson(archive).dump(2)); }},
      {"compact", [&](Archives &a) { write(a.notebook, toJson(archive).dump()); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Archives archives;
    c.write(archives);
    const ArchiveSearchResult result = archives.search.search("aapl open");
    EXPECT_TRUE(result.warnings.empty());
    ASSERT_EQ(result.hits.size(), 1u);
    EXPECT_EQ(result.hits[0].id, "Prospective observations|O1");
    EXPECT_EQ(result.hits[0].json, ownForm);
  }
}

TEST(ArchiveFileSources, AnUnreadableEntryIsAWarningNotAFailure) {
  Archives archives;
  fs::create_directories(archives.runs / "folder.json");
  fs::create_directories(archives.notebook);
  const ArchiveSearchResult result = archives.search.search("anything");
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"Selection index: Could not read folder.json: it is not a regular file.",
                                      "Research index: Could not read research-notebook.json: it is not a regular file."}));
}

// A hit's own JSON value is laid out as its compact text would be, and refused where that text is.
TEST(ArchiveRecordText, AValueIsLaidOutAsItsCompactText) {
  const Json values[] = {
      Json::object({{"b", 2.0}, {"a", -0.0}, {"c", Json::array({1, -7, 18446744073709551615ull, 1e300, 0.1})}}),
      Json::object({{"url", "https://x.test/a/b"}, {"text", "caf\u00e9 \"q\" \\ \n\t\U0001F600"}, {"none", nullptr}}),
      Json::object({{"empty", Json::object()}, {"list", Json::array()}, {"flag", true}}),
      Json::array({Json::object({{"nested", Json::array({Json::object({{"k", "v"}})})}})}),
      Json("plain"),
  };
  for (const Json &value : values) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(prettyArchiveValue(value), prettyArchiveJson(writeJsonCompact(value)));
  }
  const Json notUtf8 = Json::object({{"text", std::string("a\xff")}});
  EXPECT_THROW(writeJsonCompact(notUtf8), JsonEncodeError);
  EXPECT_THROW(prettyArchiveValue(notUtf8), JsonEncodeError);
}

} // namespace
} // namespace lv
