// The archive search over sources in memory: matching, ordering, the cap, failures and cancellation.
#include "core/search/LocalArchiveSearch.hpp"

#include "core/foundation/SelectionError.hpp"
#include "tests/core/search/ArchiveSearchTestSupport.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Runs LocalArchiveSearch over four in-memory sources and checks which records match, how hits are
// ordered and capped, and what happens when a source fails or the search is cancelled. A test
// fills the sources of a Rig, calls search and compares hit ids, each made of category name, a bar
// and the identifier, along with the warnings. The search holds the same source objects as the
// Rig, so records and failures set after construction still take effect. Small builders turn plain
// strings into records whose JSON repeats the title among its values.
struct Rig {
  std::shared_ptr<FixtureSource> selection = std::make_shared<FixtureSource>();
  std::shared_ptr<FixtureSource> notebook = std::make_shared<FixtureSource>();
  std::shared_ptr<FixtureSource> intelligence = std::make_shared<FixtureSource>();
  std::shared_ptr<FixtureSource> workspaces = std::make_shared<FixtureSource>();
  // Must stay below the four sources: members are initialized in the order of their declaration,
  // and this initializer copies their pointers. The order inside the braces decides which warning
  // label a source gets.
  LocalArchiveSearch search{{selection, notebook, intelligence, workspaces}};

  // A source counts a call before it can throw, so failed loads are included. A sum of 0 means
  // that no source was asked for anything.
  int collectCalls() const {
    return selection->collectCalls + notebook->collectCalls + intelligence->collectCalls + workspaces->collectCalls;
  }
};

// Keeps the order of the hits, so comparing the list checks sorting as well as matching.
std::vector<std::string> ids(const ArchiveSearchResult &result) {
  std::vector<std::string> out;
  for (const auto &hit : result.hits)
    out.push_back(hit.id);
  return out;
}

FixtureRecord thesis(std::string id, std::string question, Json extra = Json::object()) {
  // The id and question are copied into the JSON before they are moved into the record below. They
  // also replace members of the same name in `extra`.
  extra["id"] = id;
  extra["question"] = question;
  return record(ArchiveCategory::researchDecisions, std::move(id), std::move(question), extra);
}

FixtureRecord protocol(std::string id, std::string hypothesis) {
  // Nothing is moved here because the same call also reads both strings to build the JSON. The
  // order in which arguments are evaluated is not fixed, so a move could leave the JSON with empty
  // values.
  return record(ArchiveCategory::factorProtocols, id, hypothesis, Json{{"id", id}, {"hypothesis", hypothesis}});
}

FixtureRecord capture(std::string id, std::string title, std::string url, std::string text) {
  return record(ArchiveCategory::capturedDocuments, id, title,
                Json{{"id", id}, {"title", title}, {"sourceURL", url}, {"text", text}, {"retrievedAt", "2024-05-01T00:00:00Z"}});
}

FixtureRecord workspace(std::string id, std::string name) {
  // The numbers and the boolean give the record values that are not text beside its one searchable
  // name.
  return record(ArchiveCategory::marketWorkspaces, id, name,
                Json{{"id", id}, {"name", name}, {"version", 1}, {"columns", 2}, {"syncTicker", true}});
}

TEST(LocalArchiveSearch, QueriesShorterThanTwoCharactersReadNothing) {
  Rig rig;
  rig.notebook->records = {thesis("T1", "a")};
  // Length is counted in characters after trimming, not in bytes or code points: é is two bytes,
  // and e followed by U+0301 is two code points, yet each is one character. The stored title "a"
  // would match if such a query were run.
  for (const char *query : {"", "a", "  a  ", "\u00E9", "e\u0301", " \n\t "}) {
    EXPECT_EQ(rig.search.search(query), ArchiveSearchResult{}) << query;
  }
  EXPECT_EQ(rig.collectCalls(), 0);
  rig.search.search("ab");
  // Two characters are enough, and each of the four sources is then read once.
  EXPECT_EQ(rig.collectCalls(), 4);
}

TEST(LocalArchiveSearch, MatchesDecodedValuesTitlesAndCategoriesOnly) {
  Rig rig;
  rig.notebook->records = {
      thesis("T1", "Does NVDA margin hold?", {{"conclusion", "Thesis holds for now"}}),
      thesis("T2", "Café pricing power", {{"conclusion", "CAFE chains"}}),
      thesis("T3", "Rates and banks", {{"count", 42}, {"conclusion", "café au lait"}}),
      protocol("P1", "Momentum persists"),
      protocol("P2", "The hypothesis of quality"),
  };
  rig.intelligence->records = {
      capture("C1", "Quarterly report", "https://example.com/reports/q3", "Revenue rose"),
      capture("C2", "Press note", "https://example.org/news", "Fed decision/outlook"),
  };
  rig.workspaces->records = {workspace("W1", "Semis"), workspace("W2", "Banks")};

  struct Case {
    const char *description;
    const char *query;
    std::vector<std::string> ids;
  };
  // All tokens must be found in one record, but not in one place: "thesis nvda" takes nvda from
  // T1's title and thesis from its conclusion. "semis banks" finds nothing because the words are
  // in different workspaces. "hypothesis" is a member name in both protocols but a value only in
  // P2. Where several records match, the ids are in title order, so Banks (W2) comes before Semis
  // (W1).
  const Case cases[] = {
      {"both tokens, in any order, across title and value", "thesis nvda",
       {"Research decisions|T1"}},
      {"case and accents are ignored both ways", "cafe", {"Research decisions|T2", "Research decisions|T3"}},
      {"an accented query finds plain capitals", "CAFÉ", {"Research decisions|T2", "Research decisions|T3"}},
      {"a member name matches nothing", "hypothesis", {"Factor protocols|P2"}},
      {"another member name", "sourceurl", {}},
      {"numbers are not text", "42", {}},
      {"a URL with slashes inside a value", "example.com/reports", {"Captured documents|C1"}},
      {"a slash inside text", "decision/outlook", {"Captured documents|C2"}},
      {"a category name matches its whole category", "market workspaces",
       {"Market workspaces|W2", "Market workspaces|W1"}},
      {"a token may sit inside a word", "emi", {"Market workspaces|W1"}},
      {"every token must match somewhere", "semis banks", {}},
  };
  for (const Case &c : cases) {
    const ArchiveSearchResult result = rig.search.search(c.query);
    EXPECT_EQ(ids(result), c.ids) << c.description;
    EXPECT_TRUE(result.warnings.empty()) << c.description;
  }
}

TEST(LocalArchiveSearch, HitsCarryTheRecordLaidOutForReading) {
  Rig rig;
  rig.intelligence->records = {capture("C1", "Quarterly report", "https://example.com/q3", "Revenue rose")};
  const ArchiveSearchResult result = rig.search.search("quarterly");
  // ASSERT stops the test here, since reading hits[0] of an empty result would be undefined.
  ASSERT_EQ(result.hits.size(), 1u);
  const ArchiveSearchHit &hit = result.hits[0];
  EXPECT_EQ(hit.id, "Captured documents|C1");
  EXPECT_EQ(hit.title, "Quarterly report");
  EXPECT_EQ(hit.category, "Captured documents");
  // The hit's JSON is laid out anew, not copied from the record: two spaces of indentation, a
  // space on both sides of the colon, members in alphabetical order and slashes written as \/.
  EXPECT_EQ(hit.json, "{\n"
                      "  \"id\" : \"C1\",\n"
                      "  \"retrievedAt\" : \"2024-05-01T00:00:00Z\",\n"
                      "  \"sourceURL\" : \"https:\\/\\/example.com\\/q3\",\n"
                      "  \"text\" : \"Revenue rose\",\n"
                      "  \"title\" : \"Quarterly report\"\n"
                      "}");
}

TEST(LocalArchiveSearch, SortsByCategoryThenTitleByCodePoint) {
  Rig rig;
  rig.selection->records = {record(ArchiveCategory::selectionRuns, "S1", "growth screen", Json{{"id", "S1"}})};
  rig.notebook->records = {protocol("P1", "alpha growth"), protocol("P2", "Zeta growth"), thesis("T1", "growth")};
  rig.intelligence->records = {capture("C2", "growth b", "u", "t"), capture("C1", "growth a", "u", "t"),
                               capture("C3", "growth a", "u", "t")};
  rig.workspaces->records = {workspace("P1", "growth")};
  const ArchiveSearchResult result = rig.search.search("growth");
  // Categories sort by their displayed names, not by the order of the sources: Selection runs
  // comes last though its source is first. Titles compare by code point, so "Zeta growth" (Z is
  // 90) precedes "alpha growth" (a is 97). C1 and C3 share a title and come out in that order,
  // which is both their order of arrival and the order of their identifiers.
  EXPECT_EQ(ids(result), (std::vector<std::string>{
                             "Captured documents|C1", "Captured documents|C3", "Captured documents|C2",
                             "Factor protocols|P2", "Factor protocols|P1", "Market workspaces|P1",
                             "Research decisions|T1", "Selection runs|S1"}));
}

TEST(LocalArchiveSearch, CapsAtOneHundredHitsWithANoticeLast) {
  struct Case {
    const char *description;
    std::size_t matches;
    bool capped;
  };
  const Case cases[] = {{"exactly one hundred", 100, false}, {"one more", 101, true}, {"many more", 350, true}};
  for (const Case &c : cases) {
    Rig rig;
    for (std::size_t i = 0; i < c.matches; ++i) {
      // Collected in descending title order, so every new hit sorts first.
      char title[32];
      // Four digits with leading zeros make code point order agree with numeric order. With 350
      // matches the titles run from "match 0350" down to "match 0001".
      std::snprintf(title, sizeof title, "match %04zu", c.matches - i);
      rig.notebook->records.push_back(protocol("P" + std::to_string(i), title));
    }
    // A failing source adds a warning of its own, which shows that the notice about the cap comes
    // after it.
    rig.workspaces->loadFailure = "offline";
    const ArchiveSearchResult result = rig.search.search("match");
    ASSERT_EQ(result.hits.size(), 100u) << c.description;
    EXPECT_EQ(result.hits.front().title, "match 0001") << c.description;
    // The cap keeps the first hundred in sorted order, not the first to arrive. With 350 matches
    // the first hundred collected are 0350 to 0251, and none of them may remain.
    EXPECT_EQ(result.hits.back().title, "match 0100") << c.description;
    std::vector<std::string> warnings = {"Workspace index: offline"};
    if (c.capped)
      warnings.emplace_back("Showing the first 100 archive matches; refine the search.");
    EXPECT_EQ(result.warnings, warnings) << c.description;
  }
}

TEST(LocalArchiveSearch, EachSourceFailsOnItsOwn) {
  Rig rig;
  rig.selection->records = {record(ArchiveCategory::selectionRuns, "S1", "bank run", Json{{"id", "S1"}})};
  rig.notebook->records = {thesis("T1", "bank thesis"), thesis("T2", "bank two"), thesis("T3", "bank three")};
  // With failAfter set, loadFailure no longer refuses the load at once but becomes the message of
  // the later failure. T1 and T2 are handed over and stay as hits, and the throw comes before T3.
  rig.notebook->failAfter = 2;
  rig.notebook->loadFailure = "disk went away";
  // C2 is built directly because record() takes a Json value and so can't produce broken text. Its
  // string is never closed: the text is 14 bytes long and the error is reported at byte 15, just
  // past the end. That ends this source, so C1 stays a hit and C3 is not reached.
  rig.intelligence->records = {record(ArchiveCategory::capturedDocuments, "C1", "bank doc", Json{{"id", "C1"}}),
                               FixtureRecord{ArchiveCategory::capturedDocuments, "C2", "other", "{\"text\": \"bank"},
                               record(ArchiveCategory::capturedDocuments, "C3", "bank later", Json{{"id", "C3"}})};
  rig.workspaces->loadFailure = SelectionError::corrupt("workspace readback").what();
  const ArchiveSearchResult result = rig.search.search("bank");
  EXPECT_EQ(ids(result), (std::vector<std::string>{"Captured documents|C1", "Research decisions|T1",
                                                   "Research decisions|T2", "Selection runs|S1"}));
  // Warnings follow the order of the sources, and each starts with the label of the source that
  // failed.
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"Research index: disk went away",
                                      "Intelligence index: The data is not valid JSON (byte 15).",
                                      "Workspace index: Selection archive failed verification: workspace readback"}));
}

TEST(LocalArchiveSearch, KeepsOneHitPerCategoryForASharedIdentifier) {
  Rig rig;
  rig.notebook->records = {thesis("same-id", "semis")};
  rig.workspaces->records = {workspace("same-id", "semis")};
  // The category is part of the hit's id, so the two records stay apart although they share an
  // identifier.
  EXPECT_EQ(ids(rig.search.search("semis")),
            (std::vector<std::string>{"Market workspaces|same-id", "Research decisions|same-id"}));
}

TEST(LocalArchiveSearch, CancellationStopsTheSearchWithoutAResult) {
  Rig rig;
  CancelToken cancel;
  rig.notebook->records = {thesis("T1", "bank one"), thesis("T2", "bank two")};
  // Cancels just after T1 has been visited. The fixture ignores the token it is given, so the
  // search has to notice by itself, on a later visit or before the next source.
  rig.notebook->onEach = [&] { cancel.cancel(); };
  rig.workspaces->records = {workspace("W1", "bank")};
  EXPECT_THROW(rig.search.search("bank", &cancel), ArchiveSearchCancelled);
  // The workspaces come after the notebook, so a search that stops in time never asks for them.
  EXPECT_EQ(rig.workspaces->collectCalls, 0);

  CancelToken early;
  // A token cancelled before the call must also lead to the exception and not to an empty result.
  early.cancel();
  EXPECT_THROW(rig.search.search("bank", &early), ArchiveSearchCancelled);
}

// No token is passed, so the exception can come only from the source. The search must let it
// through, unlike other load errors, which become warnings.
TEST(LocalArchiveSearch, ACancelledLoadIsNotAWarning) {
  class CancellingSource final : public ArchiveSource {
  public:
    void collect(const CancelToken *, const ArchiveVisitor &) const override { throw ArchiveSearchCancelled(); }
  };
  LocalArchiveSearch search({nullptr, std::make_shared<CancellingSource>(), nullptr, nullptr});
  EXPECT_THROW(search.search("bank"), ArchiveSearchCancelled);
}

} // namespace
} // namespace lv
