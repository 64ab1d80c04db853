// The search over the stores' files finds exactly what a search of their decoded records finds.
#include "core/foundation/Files.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/search/IntelligenceWorkbenchSource.hpp"
#include "core/search/LocalArchiveSearch.hpp"
#include "core/search/ResearchNotebookSource.hpp"
#include "tests/core/search/ArchiveSearchTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;
namespace fs = std::filesystem;

// Checks that searching a store's own file gives the same hits and warnings as searching its
// decoded records. Each case writes a document to a scratch folder, loads it through the store and
// encodes the decoded records again into a FixtureSource, the reference. Both sides then answer
// the same queries, and the answers are compared as lines of text. The documents differ in layout,
// escapes, unknown members and repeated members, so the walk over the file has to agree with the
// decoder on what counts.
const char *const kQueries[] = {"zebra",       "stripes",       "ecole",      "\u00E9cole", "\u00C9COLE normale",
                                "caf\u00E9",   "zurich",        "first",      "thesis",     "question",
                                "conclusion",  "\U0001F600",    "quoted \"x", "back\\",     "open aapl",
                                "observe",     "rate decision", "filing",     "margins",    "outlook"};

// The hits and warnings of every query, one line each.
std::vector<std::string> answers(const LocalArchiveSearch &search) {
  std::vector<std::string> lines;
  for (const char *query : kQueries) {
    // The words zebra and stripes are in neither base document. They enter only through added or
    // repeated members, so a hit on them shows that such text was searched.
    const ArchiveSearchResult result = search.search(query);
    std::string line = std::string(query) + ":";
    for (const ArchiveSearchHit &hit : result.hits)
      line += " " + hit.id;
    // Warnings belong in the line: a source that failed and one that matched nothing would
    // otherwise both leave just the query and a colon.
    for (const std::string &warning : result.warnings)
      line += " [" + warning + "]";
    lines.push_back(std::move(line));
  }
  return lines;
}

// The reference: every decoded record encoded in its own JSON form and handed over as that text.
template <class Record, class TitleOf>
void addEncoded(FixtureSource &source, ArchiveCategory category, const std::vector<Record> &records, TitleOf titleOf) {
  // The title comes from a callback because each record type names its title differently. It has
  // to be the title the walking source gives, since titles are matched and also decide the order
  // of hits.
  for (const Record &item : records)
    source.records.push_back({category, item.id, titleOf(item), writeJsonCompact(toJson(item))});
}

// The source is copied here, so records added to it afterwards don't reach the returned search.
// The reference must sit in the same slot as the walked source, second for the notebook and third
// for the workbench, because the slot decides the label in front of a warning.
LocalArchiveSearch referenceOver(const FixtureSource &source, bool notebook) {
  const auto shared = std::make_shared<FixtureSource>(source);
  return LocalArchiveSearch({nullptr, notebook ? shared : nullptr, notebook ? nullptr : shared, nullptr});
}

// Only the id, question and conclusion vary. The fixed "Observe" lets the query "observe" match a
// thesis through a value that is not its title.
ResearchThesis storedThesis(std::string id, std::string question, std::string conclusion) {
  return ResearchThesis{std::move(id), "2024-05-01T00:00:00Z", std::move(question), "selection", {"AAPL"},
                        std::nullopt, std::move(conclusion), "e", "i", "Observe", "documented hypothesis", {}};
}

Json notebookDocument() {
  ResearchNotebookArchive archive;
  archive.theses = {storedThesis("T1", "First thesis", "\u00C9COLE normale, caf\u00E9 in Z\u00FCrich \U0001F600"),
                    storedThesis("T2", "Second thesis", "quoted \"x\" and back\\slash")};
  archive.protocols = {FactorResearchProtocol{"P1", "2024-05-01T00:00:00Z", "Quality wins", SelectionFactor::quality,
                                              {"AAPL"}, "2020-12-31", "2023-12-31", "2025-12-31", 0.05, 10, "s", "",
                                              ""}};
  archive.observations = {PaperObservation{"O1", "RUN", "AAPL", "2024-05-01", 1.5, std::nullopt, std::nullopt,
                                           std::nullopt, "open", "d"}};
  return toJson(archive);
}

// A value nested `depth` arrays deep around `inner`.
Json nested(int depth, const Json &inner) {
  // Each round wraps the value from the round before in a one-element array: depth 2 around x
  // gives [[x]], and depth 0 gives x itself.
  Json value = inner;
  for (int i = 0; i < depth; ++i)
    value = Json::array({value});
  return value;
}

// The first `before` in `text` gets `insert` put in front of it.
std::string insertedBefore(std::string text, const std::string &before, const std::string &insert) {
  // Repeated members are made by editing text because a Json object keeps one value for each name.
  // The insert therefore brings its own trailing comma, and `before` must match the indented
  // layout, with its space after the colon.
  const std::size_t at = text.find(before);
  EXPECT_NE(at, std::string::npos) << before;
  // EXPECT_NE records a failure but doesn't stop the test, and inserting at npos would throw, so
  // the text goes back unchanged when nothing was found.
  return at == std::string::npos ? text : text.insert(at, insert);
}

// The text is a function so that it is built inside the loop, after SCOPED_TRACE, and a failed
// search in insertedBefore is reported with the description of its case.
struct FileCase {
  const char *description;
  std::function<std::string()> text;
};

TEST(DecodedRecordSearch, TheNotebookWalkFindsWhatItsDecodedRecordsHold) {
  const FileCase cases[] = {
      {"as its own writer lays it out", [] { return notebookDocument().dump(2); }},
      {"every character beyond ASCII escaped", [] { return notebookDocument().dump(2, ' ', true); }},
      {"compact", [] { return notebookDocument().dump(); }},
      {"an unknown member in a thesis",
       [] {
         Json document = notebookDocument();
         // The word is both the member's name and part of its value. The walk may find it only as
         // far as the encoded decoded record still holds it.
         document["theses"][0]["zebra"] = "zebra stripes";
         return document.dump(2);
       }},
      {"an unknown member in an observation and at the top",
       [] {
         Json document = notebookDocument();
         // Here the unknown value is an object inside a record, while the next one stands outside
         // all the lists.
         document["observations"][0]["note"] = Json{{"text", "zebra"}};
         document["comment"] = "stripes";
         return document.dump(2);
       }},
      {"an unknown member nested 600 deep",
       [] {
         Json document = notebookDocument();
         // The walk has to get past 600 open arrays and still find the members and records that
         // follow. The compact dump avoids indenting each of those levels.
         document["theses"][1]["deep"] = nested(600, Json{{"zebra", "zebra stripes"}});
         return document.dump();
       }},
      {"a member written twice: the last counts",
       [] {
         // The insert goes in front of T2's own question, so "zebra stripes" is read first and
         // "Second thesis" is the last value, the one that counts.
         return insertedBefore(notebookDocument().dump(2), "\"question\": \"Second thesis\"",
                               "\"question\": \"zebra stripes\",\n");
       }},
      {"a member written twice: the first is the one kept by nobody",
       [] {
         // Searching for the start of the value picks T2, as T1's conclusion starts differently.
         // The earlier value is also escaped, so it matches "ecole" only once decoded.
         return insertedBefore(notebookDocument().dump(2), "\"conclusion\": \"quoted",
                               "\"conclusion\": \"\\u00c9cole zebra\",\n");
       }},
      {"a list written twice",
       [] {
         // A whole earlier list with a thesis T9 comes before the real one. Hits for T9 would mean
         // that both lists were read, or the wrong one.
         const Json earlier = Json::array({toJson(storedThesis("T9", "zebra thesis", "stripes"))});
         return insertedBefore(notebookDocument().dump(2), "\"theses\":", "\"theses\": " + earlier.dump() + ",\n");
       }},
      {"a thesis written with escapes in place of plain letters",
       [] {
         return insertedBefore(notebookDocument().dump(2), "\"question\": \"First thesis\"",
                               "\"question\": \"\\u0046irst \\u0074hesis \\u00c9COLE\\/\\ud83d\\ude00\",\n");
       }},
  };
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.description);
    // A new folder for each case keeps a store from meeting the file of the case before.
    ScratchFolder folder;
    const fs::path file = folder.path / "research-notebook.json";
    writeFileAtomically(file, c.text());
    ResearchNotebookStore store(file);
    const ResearchNotebookArchive decoded = store.load(); // the decoder accepts every case

    FixtureSource reference;
    addEncoded(reference, ArchiveCategory::researchDecisions, decoded.theses,
               [](const ResearchThesis &item) { return item.question; });
    addEncoded(reference, ArchiveCategory::factorProtocols, decoded.protocols,
               [](const FactorResearchProtocol &item) { return item.hypothesis; });
    addEncoded(reference, ArchiveCategory::prospectiveObservations, decoded.observations,
               [](const PaperObservation &item) { return item.ticker + " \u00B7 " + item.observedAt; });
    const LocalArchiveSearch walked({nullptr, std::make_shared<ResearchNotebookSource>(store), nullptr, nullptr});
    EXPECT_EQ(answers(walked), answers(referenceOver(reference, true)));
  }
}

// A workbench of one capture, statement and event that passes the store's verification; `text` is
// the capture's text and its frozen source.
Json workbenchDocument(const std::string &text) {
  // Both hashes are taken from the same text because the capture's text and its stored source are
  // identical here. The annotation quotes "outlook" at offset 0 with length 7, so any text passed
  // in must begin with that word.
  return Json{{"version", 1},
              {"captures", Json::array({Json{{"id", "C1"}, {"title", "Filing"}, {"sourceURL", "https://a.test/"},
                                             {"retrievedAt", "2024-05-01T00:00:00Z"}, {"sourceHash", sha256Hex(text)},
                                             {"text", text}, {"textHash", sha256Hex(text)},
                                             {"storedSource", "C1.source"}}})},
              {"annotations", Json::array({Json{{"id", "A1"}, {"captureID", "C1"}, {"claim", "Margins widen"},
                                                {"quote", "outlook"}, {"offset", 0}, {"length", 7}, {"role", "observed"},
                                                {"createdAt", "2024-05-01T00:00:00Z"}}})},
              {"events", Json::array({Json{{"id", "E1"}, {"vertical", "macro"}, {"title", "Rate decision"},
                                           {"occurredAt", "2024-05-01"}, {"publishedAt", "2024-05-01T00:00:00Z"},
                                           {"sourceURL", "https://b.test/"}, {"sourceName", "Bank"}, {"detail", ""},
                                           {"measures", Json::array()}}})},
              {"feeds", Json::array()},
              {"rules", Json::array()},
              {"hits", Json::array()}};
}

TEST(DecodedRecordSearch, TheWorkbenchWalkFindsWhatItsDecodedRecordsHold) {
  const std::string text = "outlook: \u00C9COLE normale, caf\u00E9 in Z\u00FCrich \U0001F600";
  const FileCase cases[] = {
      {"as written", [&] { return workbenchDocument(text).dump(2); }},
      {"every character beyond ASCII escaped", [&] { return workbenchDocument(text).dump(2, ' ', true); }},
      {"an unknown member in a capture and in an event",
       [&] {
         Json document = workbenchDocument(text);
         document["captures"][0]["zebra"] = "zebra stripes";
         // The nested value sits in an event, so text has to be stepped over in a second list as
         // well.
         document["events"][0]["note"] = nested(600, Json("stripes"));
         return document.dump();
       }},
      {"an event title written twice",
       [&] {
         return insertedBefore(workbenchDocument(text).dump(2), "\"title\": \"Rate decision\"",
                               "\"title\": \"zebra stripes\",\n");
       }},
      {"a capture title written twice, escaped",
       [&] {
         return insertedBefore(workbenchDocument(text).dump(2), "\"title\": \"Filing\"",
                               "\"title\": \"\\u00c9cole zebra\",\n");
       }},
  };
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.description);
    ScratchFolder folder;
    // The stored source must be on disk before the load and hold exactly the text that was hashed,
    // or the capture would not match its sourceHash.
    writeFileAtomically(folder.path / "C1.source", text);
    writeFileAtomically(folder.path / "workbench.json", c.text());
    // The test and the walking source share one store object, so the rule added below goes through
    // the same store that the search reads.
    const auto store = std::make_shared<IntelligenceWorkbenchStore>(folder.path, IntelligenceWorkbenchStore::Seams{});
    const IntelligenceArchive decoded = store->load();

    FixtureSource reference;
    addEncoded(reference, ArchiveCategory::capturedDocuments, decoded.captures,
               [](const EvidenceCapture &item) { return item.title; });
    addEncoded(reference, ArchiveCategory::sourcedStatements, decoded.annotations,
               [](const EvidenceAnnotation &item) { return item.claim; });
    addEncoded(reference, ArchiveCategory::intelligenceEvents, decoded.events,
               [](const IntelligenceEvent &item) { return item.title; });
    const LocalArchiveSearch walked({nullptr, nullptr, std::make_shared<IntelligenceWorkbenchSource>(store), nullptr});
    // Loaded, then again from what the store keeps, then after the store's own write.
    EXPECT_EQ(answers(walked), answers(referenceOver(reference, false)));
    EXPECT_EQ(answers(walked), answers(referenceOver(reference, false)));
    // A rule is not one of the three kinds of record in the reference, so the expected answers
    // stay as they were even though this one names AAPL.
    store->addRule({"r1", IntelligenceVertical::news, "AAPL", "price", 1, "above", std::nullopt});
    EXPECT_EQ(answers(walked), answers(referenceOver(reference, false)));
  }
}

} // namespace
} // namespace lv
