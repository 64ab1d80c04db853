// The notebook file through its store: first use, order, refusals, schema and the verified commit.
#include "core/notebook/ResearchNotebookStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "tests/core/notebook/NotebookSamples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;
namespace samples = notebook_samples;

// Members are initialised in the order they are declared, so folder must come before file, and
// file and clock before store. The folders between the scratch folder and the file do not exist at
// the start, which lets a test see whether an operation creates them.
struct Notebook {
  samples::ScratchFolder folder;
  fs::path file = folder.path / "Library" / "Lumbrevault" / "research-notebook.json";
  ManualClock clock;
  ResearchNotebookStore store{file, clock};
};

// What the operation threw: "<kind>: <what()>", or "" when it returned.
std::string failureOf(const std::function<void()> &operation) {
  // Handlers are tried in order, so the narrower one stands first; behind the general one, a
  // SelectionError that is also a std::exception would come out labelled "other". The prefix keeps
  // a failure with an empty message distinct from success.
  try {
    operation();
  } catch (const SelectionError &error) {
    return "SelectionError: " + std::string(error.what());
  } catch (const std::exception &error) {
    return "other: " + std::string(error.what());
  }
  return "";
}

std::vector<std::string> thesisIDs(const ResearchNotebookArchive &archive) {
  std::vector<std::string> ids;
  for (const ResearchThesis &thesis : archive.theses)
    ids.push_back(thesis.id);
  return ids;
}

// The load decodes record by record where it can; every layout must come out as the whole-document
// decode reads it, records or error alike.
TEST(ResearchNotebookStore, LoadReadsEveryLayoutAsTheWholeDocumentDecode) {
  // Each of the four lists gets at least one record, so that the decoding of each record type
  // takes part in the comparison.
  ResearchNotebookArchive base;
  base.theses = {samples::thesis("T1"), samples::thesis("T2")};
  base.protocols = {samples::protocol("P1")};
  base.trials = {samples::trial("R1", "P1")};
  base.observations = {samples::observation("O1")};
  const std::string compact = writeJsonCompact(toJson(base));
  // The next line cuts off the first character and the cases put new members in its place, which
  // gives valid JSON only if that character is the opening brace.
  ASSERT_EQ(compact.front(), '{');
  const std::string body = compact.substr(1);
  // No record in base has this id, so a decoy that is picked up from the wrong place shows as a
  // difference between the two archives.
  const std::string thesis = writeJsonCompact(toJson(samples::thesis("DECOY")));
  std::string negativeZero = compact;
  const std::size_t price = negativeZero.find("\"entryPrice\":");
  ASSERT_NE(price, std::string::npos);
  // The old value runs from the key up to the next comma. Editing the text puts a literal -0 in
  // the file, independent of how the JSON writer would print a negative zero.
  negativeZero.replace(price, negativeZero.find(',', price) - price, "\"entryPrice\":-0");
  // Swaps one whole member of a valid document, so the rest stays correct and a failure can be
  // traced to that member.
  const auto edited = [&base](const char *key, Json value) {
    Json document = toJson(base);
    document[key] = std::move(value);
    return writeJsonCompact(document);
  };
  std::string missing = compact;
  // The 10 is the length of the key with both quotes. The colon and the value stay, so the text is
  // still valid JSON, but the first record now has an unknown key and lacks a required one.
  missing.replace(missing.find("\"question\""), 10, "\"questio\"");

  struct Case {
    const char *description;
    std::string text;
    // States the outcome independently of both decoders. Without it, a text that is meant to load
    // but is refused by both in the same words would pass as agreement.
    bool loads;
  };
  // The two rows with a repeated list put the decoy on opposite sides of the real one: in front of
  // it the real theses win, behind it the decoy does. The NUL is added as a one-character string,
  // because a plain literal holding just a NUL would be read as empty text.
  const Case cases[] = {
      {"canonical", SelectionHash::data(toJson(base)), true},
      {"compact", compact, true},
      {"a list named twice", "{\"theses\":[" + thesis + "]," + body, true},
      {"a list named twice, the last one wins", compact.substr(0, compact.size() - 1) + ",\"theses\":[" + thesis + "]}", true},
      {"lists inside an unknown member", "{\"extra\":{\"theses\":[" + thesis + "],\"x\":[[" + thesis + "]]}," + body, true},
      {"a negative zero", negativeZero, true},
      {"an element that is no object", edited("observations", Json::array({1})), false},
      {"a null element", edited("trials", Json::array({nullptr})), false},
      {"a list that is an object", edited("theses", Json{{"a", toJson(samples::thesis("DECOY"))}}), false},
      {"a list that is null", edited("protocols", nullptr), false},
      {"a missing list", "{\"version\":1,\"theses\":[],\"protocols\":[],\"trials\":[]}", false},
      {"a record without a required member", missing, false},
      {"another version", edited("version", 2), false},
      {"cut short", compact.substr(0, compact.size() / 2), false},
      {"trailing bytes", compact + "{}", false},
      {"a NUL byte", compact + std::string(1, '\0'), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    Notebook notebook;
    writeFileAtomically(notebook.file, c.text);
    ResearchNotebookArchive expected;
    // The reference result comes from decoding the whole text and then applying the version check
    // by hand. For version 2 the decoding itself may succeed, so without that check the reference
    // would have no failure to compare with the one from load.
    const std::string expectedFailure = failureOf([&] {
      expected = decodeJsonText<ResearchNotebookArchive>(c.text);
      if (expected.version != kResearchNotebookVersion)
        throw SelectionError::corrupt("unsupported notebook schema");
    });
    ResearchNotebookArchive loaded;
    EXPECT_EQ(failureOf([&] { loaded = notebook.store.load(); }), expectedFailure);
    EXPECT_EQ(expectedFailure.empty(), c.loads) << expectedFailure;
    // After a refusal neither archive holds a result worth comparing; the equal failure texts are
    // the whole check.
    if (c.loads) {
      EXPECT_EQ(loaded, expected);
    }
  }
}

TEST(ResearchNotebookStore, LoadWithoutAFileIsEmptyAndCreatesNothing) {
  Notebook notebook;
  const ResearchNotebookArchive archive = notebook.store.load();
  EXPECT_EQ(archive, ResearchNotebookArchive{});
  EXPECT_EQ(archive.version, 1);
  // Loading must not leave even the parent folder behind, so that just looking at a notebook has
  // no effect on the disk.
  EXPECT_FALSE(fs::exists(notebook.file.parent_path()));
  EXPECT_EQ(notebook.store.url(), notebook.file);
}

TEST(ResearchNotebookStore, ThesesGoFirstAndReplaceInPlace) {
  Notebook notebook;
  notebook.store.saveThesis(samples::thesis("FIRST"));
  ASSERT_TRUE(fs::exists(notebook.file));
  EXPECT_EQ(thesisIDs(notebook.store.load()), std::vector<std::string>{"FIRST"});

  notebook.store.saveThesis(samples::thesis("SECOND"));
  // SECOND went in front of FIRST, and this save finds FIRST at index 1 and changes it there.
  // Removing it and inserting it again would give FIRST, SECOND and fail the check on the order.
  notebook.store.saveThesis(samples::thesis("FIRST", "Margins shrink."));
  const ResearchNotebookArchive archive = notebook.store.load();
  EXPECT_EQ(thesisIDs(archive), (std::vector<std::string>{"SECOND", "FIRST"}));
  EXPECT_EQ(archive.theses[1].conclusion, "Margins shrink.");
  EXPECT_EQ(archive.theses[1].question, "  Does quality persist?\n") << "stored untrimmed";
}

TEST(ResearchNotebookStore, ObservationsAppendOldestFirstAndDuplicatesStay) {
  Notebook notebook;
  PaperObservation second = samples::observation("O2");
  // Leaving out the optional exit price makes the second record differ from the first in more than
  // its id, and checks that an absent value comes back as absent.
  second.exitPrice.reset();
  notebook.store.addObservation(samples::observation("O1"));
  notebook.store.addObservation(second);
  // The same id is added again on purpose. Unlike a thesis, an observation does not replace an
  // earlier one with its id, so three records are expected.
  notebook.store.addObservation(second);
  const ResearchNotebookArchive archive = notebook.store.load();
  ASSERT_EQ(archive.observations.size(), 3u);
  EXPECT_EQ(archive.observations[0], samples::observation("O1"));
  EXPECT_EQ(archive.observations[1], second);
  EXPECT_EQ(archive.observations[2], second);
}

TEST(ResearchNotebookStore, RefusedInputLeavesTheFileByteIdentical) {
  Notebook notebook;
  notebook.store.saveThesis(samples::thesis("T1"));
  // Comparing raw bytes also catches a rewrite that leaves the records equal but changes the
  // layout.
  const std::string before = samples::fileBytes(notebook.file);

  const auto withQuestion = [](std::string question, std::vector<std::string> universe) {
    ResearchThesis thesis = samples::thesis("T9");
    thesis.question = std::move(question);
    thesis.universe = std::move(universe);
    return thesis;
  };
  const auto withEntry = [](double price) {
    PaperObservation observation = samples::observation("O9");
    observation.entryPrice = price;
    return observation;
  };
  const std::string question = "SelectionError: Provide a research question and universe.";
  const std::string price = "SelectionError: An observed positive entry price is required.";
  struct Case {
    const char *description;
    std::function<void(ResearchNotebookStore &)> operation;
    std::string failure;
  };
  // The price rows rule out a check made of one comparison. Infinity is greater than 0, so testing
  // for a positive value lets it in, and NaN makes every ordered comparison false, so refusing
  // values that are 0 or less lets that in.
  const std::vector<Case> cases = {
      {"blank question", [&](auto &s) { s.saveThesis(withQuestion(" \n\t\r\n ", {"AAA"})); }, question},
      {"empty question", [&](auto &s) { s.saveThesis(withQuestion("", {"AAA"})); }, question},
      {"empty universe", [&](auto &s) { s.saveThesis(withQuestion("Good question?", {})); }, question},
      {"entry price 0", [&](auto &s) { s.addObservation(withEntry(0.0)); }, price},
      {"entry price -0", [&](auto &s) { s.addObservation(withEntry(-0.0)); }, price},
      {"entry price -1", [&](auto &s) { s.addObservation(withEntry(-1)); }, price},
      {"entry price infinity", [&](auto &s) { s.addObservation(withEntry(std::numeric_limits<double>::infinity())); },
       price},
      {"entry price NaN", [&](auto &s) { s.addObservation(withEntry(std::nan(""))); }, price},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(failureOf([&] { c.operation(notebook.store); }), c.failure);
    EXPECT_EQ(samples::fileBytes(notebook.file), before);
  }

  // A tiny positive price is accepted, so the rule is "greater than 0" and not some larger
  // minimum. It also shows that the refusals above left the store usable.
  notebook.store.addObservation(withEntry(0.0001));
  EXPECT_EQ(notebook.store.load().observations.back().entryPrice, 0.0001);
}

TEST(ResearchNotebookStore, RefusedFilesFailEveryOperationAndAreNeverReplaced) {
  Json valid = toJson(ResearchNotebookArchive{});
  const std::string schema = "SelectionError: Selection archive failed verification: unsupported notebook schema";
  struct Case {
    const char *description;
    std::string bytes;
    // An empty string here does not mean success, as it does in the result of failureOf. It means
    // that the wording is left open and just the "other: " prefix is required.
    std::string failure;
  };
  Json version2 = valid;
  version2["version"] = 2;
  Json noTrials = valid;
  noTrials.erase("trials");
  Json badTrial = valid;
  // The record has an id but nothing else, so the expected failure names the path of the first key
  // found missing, protocolID of element 0.
  badTrial["trials"] = Json::array({Json{{"id", "X1"}}});
  const std::vector<Case> cases = {
      {"version 2", version2.dump(), schema},
      {"no trials", noTrials.dump(), "other: expected value at trials"},
      {"a trial missing its keys", badTrial.dump(), "other: expected value at trials[0].protocolID"},
      {"not JSON", "{\"version\": 1,", ""},
      {"empty file", "", ""},
  };
  // The input of the changing operations would raise no complaint of the tests above, and P1 is
  // not registered when evaluate asks for it. The failure must still be the one about the file, so
  // the file has to be read before the protocol is looked up.
  const std::vector<std::pair<const char *, std::function<void(ResearchNotebookStore &)>>> operations = {
      {"load", [](ResearchNotebookStore &s) { s.load(); }},
      {"saveThesis", [](ResearchNotebookStore &s) { s.saveThesis(samples::thesis("T1")); }},
      {"addObservation", [](ResearchNotebookStore &s) { s.addObservation(samples::observation("O1")); }},
      {"registerProtocol", [](ResearchNotebookStore &s) { s.registerProtocol(samples::protocol("P1")); }},
      {"evaluate", [](ResearchNotebookStore &s) { s.evaluate("P1", {}, "train"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // One notebook serves all the operations of a case, so each later one meets the file as the
    // earlier ones left it.
    Notebook notebook;
    writeFileAtomically(notebook.file, c.bytes);
    for (const auto &[name, operation] : operations) {
      SCOPED_TRACE(name);
      const std::string failure = failureOf([&] { operation(notebook.store); });
      if (c.failure.empty())
        EXPECT_TRUE(failure.starts_with("other: ")) << failure;
      else
        EXPECT_EQ(failure, c.failure);
      EXPECT_EQ(samples::fileBytes(notebook.file), c.bytes);
    }
  }
}

TEST(ResearchNotebookStore, UnreadablePathsAreNeverReplaced) {
  {
    SCOPED_TRACE("a folder at the path");
    Notebook notebook;
    // A folder stands where the file belongs. It must not be mistaken for a missing file, which
    // would count as an empty notebook.
    fs::create_directories(notebook.file);
    EXPECT_EQ(failureOf([&] { notebook.store.saveThesis(samples::thesis("T1")); }),
              "other: Could not read research-notebook.json: it is not a regular file.");
    EXPECT_TRUE(fs::is_directory(notebook.file));
  }
  {
    SCOPED_TRACE("a link whose target is gone");
    Notebook notebook;
    fs::create_directories(notebook.file.parent_path());
    // An existence test follows the link and reports false, so a store relying on that would take
    // this for first use and start a new notebook.
    fs::create_symlink(notebook.folder.path / "gone.json", notebook.file);
    EXPECT_EQ(failureOf([&] { notebook.store.load(); }), "other: Could not read research-notebook.json.");
    EXPECT_EQ(failureOf([&] { notebook.store.addObservation(samples::observation("O1")); }),
              "other: Could not read research-notebook.json.");
    // Two checks for two ways of going wrong: replacing the link with a file would end its being a
    // link, and writing through it would create the target.
    EXPECT_TRUE(fs::is_symlink(notebook.file));
    EXPECT_FALSE(fs::exists(notebook.folder.path / "gone.json"));
  }
  {
    SCOPED_TRACE("a folder that cannot be created");
    Notebook notebook;
    // Library is a plain file here, so the folders below it cannot be created. The save just has
    // to fail in some way; the wording is not fixed.
    writeFileAtomically(notebook.folder.path / "Library", "a file where a folder belongs");
    EXPECT_NE(failureOf([&] { notebook.store.saveThesis(samples::thesis("T1")); }), "");
    EXPECT_EQ(samples::fileBytes(notebook.folder.path / "Library"), "a file where a folder belongs");
  }
}

TEST(ResearchNotebookStore, AFullNotebookRoundTripsByteForByte) {
  Notebook notebook;
  ResearchThesis bare = samples::thesis("T1");
  bare.selectionRunID.reset();
  bare.reports.clear();
  notebook.store.saveThesis(bare);
  // The second thesis goes to the front, which is why the bare one is looked up at index 1 below,
  // both in the archive and in the raw JSON.
  notebook.store.saveThesis(samples::thesis("T2"));
  notebook.store.registerProtocol(samples::protocol("P1"));
  notebook.store.evaluate("P1", {}, "train");
  notebook.store.addObservation(samples::observation("O1"));

  const std::string bytes = samples::fileBytes(notebook.file);
  const ResearchNotebookArchive archive = notebook.store.load();
  // Encoding the loaded archive again must give the very bytes on disk, so the file is in
  // canonical form and loading loses nothing that was written.
  EXPECT_EQ(bytes, SelectionHash::data(toJson(archive)));
  EXPECT_EQ(archive.theses[1], bare);
  // An absent optional value is left out of the JSON altogether and not written as null.
  EXPECT_EQ(parseJson(bytes)["theses"][1].contains("selectionRunID"), false);
  EXPECT_EQ(archive.protocols, std::vector<FactorResearchProtocol>{samples::protocol("P1")});
  ASSERT_EQ(archive.trials.size(), 1u);
  // The trial's time comes from the injected clock, which nothing moves in this test, so an exact
  // comparison is possible.
  EXPECT_EQ(archive.trials[0].createdAt, formatIso8601(notebook.clock.now()));

  notebook.store.saveThesis(samples::thesis("T2", "Changed."));
  const ResearchNotebookArchive changed = notebook.store.load();
  EXPECT_EQ(changed.protocols, archive.protocols);
  EXPECT_EQ(changed.trials, archive.trials);
  EXPECT_EQ(changed.observations, archive.observations);

  // A second store on the same path shows that the records come from the file and not from memory
  // held by the first instance.
  ResearchNotebookStore reopened(notebook.file);
  EXPECT_EQ(reopened.load(), changed);
  EXPECT_EQ(samples::fileBytes(notebook.file), SelectionHash::data(toJson(reopened.load())));
}

TEST(ResearchNotebookStore, ConcurrentChangesOfOneInstanceLoseNothing) {
  Notebook notebook;
  // The prefixes keep the ids of the two threads apart, so no thesis replaces another and 2 x 15 =
  // 30 of each kind must remain. A save reads the file, changes the archive and writes it back; if
  // two saves overlapped, the later write would drop the other's record.
  const auto saveMany = [&](const std::string &prefix) {
    for (int i = 0; i < 15; ++i) {
      notebook.store.saveThesis(samples::thesis(prefix + std::to_string(i)));
      notebook.store.addObservation(samples::observation(prefix + std::to_string(i)));
    }
  };
  std::thread first(saveMany, "A");
  std::thread second(saveMany, "B");
  first.join();
  second.join();
  const ResearchNotebookArchive archive = notebook.store.load();
  EXPECT_EQ(archive.theses.size(), 30u);
  EXPECT_EQ(archive.observations.size(), 30u);
}

TEST(ResearchNotebookStore, ANonFiniteNumberFailsTheWriteAndKeepsTheFile) {
  Notebook notebook;
  notebook.store.saveThesis(samples::thesis("T1"));
  const std::string before = samples::fileBytes(notebook.file);
  ResearchThesis broken = samples::thesis("T2");
  // JSON has no number for infinity or NaN. These values sit in fields that the input checks do
  // not refuse, so the failure comes at encoding, which has to happen before the file is replaced.
  broken.reports[0].elapsedSeconds = std::numeric_limits<double>::infinity();
  EXPECT_THROW(notebook.store.saveThesis(broken), JsonEncodeError);
  PaperObservation observation = samples::observation("O1");
  observation.benchmarkEntry = std::nan("");
  EXPECT_THROW(notebook.store.addObservation(observation), JsonEncodeError);
  EXPECT_EQ(samples::fileBytes(notebook.file), before);
}

} // namespace
} // namespace lv
