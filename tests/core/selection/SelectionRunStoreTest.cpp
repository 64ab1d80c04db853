// The run store on a real folder: write once, read back, verify on load, and the Markdown report.
#include "core/selection/SelectionRunStore.hpp"

#include "SelectionSamples.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "tests/support/DataFileHazards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

namespace lv {
namespace {

namespace samples = selection_samples;
namespace fs = std::filesystem;

// Runs the store against a real temporary folder and checks it from outside, by file bytes, loaded
// runs and error text. The engine builds a sound run from hand-made snapshots, save writes it as
// one JSON file named after the run id, and load decodes and verifies each run file it picks up.
// The failure tests damage either the run before save or the file after it, then compare the exact
// message. A run id can be written just once, so a test that reuses an id clears the folder or
// deletes the file first. The Markdown test needs no folder and works on a run filled in by hand.
constexpr const char *kStoreRunID = "5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// Turns a throw into comparable text, with "no error" standing for a normal return. The racing
// test also relies on it to keep a store exception inside its thread, because one that escaped
// there would end the whole program.
std::string storeErrorText(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "no error";
}

// Builds a run that passes verification, since the engine computes its ranks, impacts and hashes.
// The id is passed through unchecked, which lets the tests create sound runs with ids the store
// refuses. Equal arguments give equal runs, so a test can call this again in place of keeping a
// copy.
SelectionRun storedRun(const std::string &id = kStoreRunID, const SelectionRequest &request = samples::request()) {
  std::vector<SelectionSnapshot> snapshots;
  // The quality input grows by 0.03 per ticker (0, 0.03, 0.06, 0.09, 0.12), so the five scores
  // differ and the rank order is clear.
  for (std::size_t i = 0; i < request.tickers.size(); ++i)
    snapshots.push_back(samples::handSnapshot(request.tickers[i], 0.03 * static_cast<double>(i)));
  return SelectionEngine::run(request, snapshots, id, samples::later(), false);
}

class SelectionRunStoreTest : public ::testing::Test {
protected:
  // The random suffix keeps tests that run at the same time out of each other's folders.
  fs::path root = fs::temp_directory_path() / ("lv-run-store-" + std::to_string(std::random_device{}()));
  // Neither level exists when a test starts, so the first save has to create the parent folders as
  // well.
  fs::path folder = root / "nested" / "selection-runs";

  // Removes the whole root, not just the run folder. A root that was never created is no error for
  // remove_all.
  void TearDown() override { fs::remove_all(root); }

  // Rewrites a saved run file after `edit` changed its JSON.
  void editRunFile(const std::string &id, const std::function<void(Json &)> &edit) {
    // Goes around save, which would refuse an id that already has a file.
    const fs::path path = folder / (id + ".json");
    Json document = parseJson(readFile(path));
    edit(document);
    // Written in the same encoding save uses, so the edited field is the only difference from a
    // genuine file.
    writeFileAtomically(path, SelectionHash::data(document));
  }
};

TEST_F(SelectionRunStoreTest, SavesOnceAndASecondStoreReadsTheRunBack) {
  EXPECT_TRUE(SelectionRunStore(folder).load().empty()) << "a missing folder holds no runs";
  const SelectionRun run = storedRun();
  SelectionRunStore(folder).save(run);
  // Pins the bytes on disk to the encoding the hashes are computed over.
  EXPECT_EQ(readFile(folder / (std::string(kStoreRunID) + ".json")), SelectionHash::data(encodeJson(run)));

  const SelectionRunStore other(folder);
  ASSERT_EQ(other.load(), std::vector<SelectionRun>{run});
  const std::string before = readFile(folder / (std::string(kStoreRunID) + ".json"));
  // The run is identical to the stored one and still refused: the id decides, not the content.
  EXPECT_EQ(storeErrorText([&] { other.save(run); }),
            std::string("Run ") + kStoreRunID + " is immutable. Create a new run.");
  EXPECT_EQ(readFile(folder / (std::string(kStoreRunID) + ".json")), before);

  const SelectionRun blocked = storedRun("6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  fs::create_directory(folder / "6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.json");
  EXPECT_EQ(storeErrorText([&] { other.save(blocked); }),
            "Run 6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D is immutable. Create a new run.")
      << "a folder in the way counts as taken";
}

TEST_F(SelectionRunStoreTest, TwoStoresRacingForOneIdLeaveOneFile) {
  const SelectionRun run = storedRun();
  for (int round = 0; round < 10; ++round) {
    // Each round starts with no folder, so the two stores race to create it as well as the file.
    fs::remove_all(folder);
    const SelectionRunStore first(folder);
    const SelectionRunStore second(folder);
    // Each thread writes its own slot and the slots are read after join, so no lock is needed.
    std::string outcomes[2];
    std::thread racer([&] { outcomes[0] = storeErrorText([&] { first.save(run); }); });
    outcomes[1] = storeErrorText([&] { second.save(run); });
    racer.join();
    // Either store may win. Sorting puts the refusal first, because 'R' orders before 'n', and the
    // checks need not know the winner.
    std::sort(std::begin(outcomes), std::end(outcomes));
    EXPECT_EQ(outcomes[0], std::string("Run ") + kStoreRunID + " is immutable. Create a new run.");
    EXPECT_EQ(outcomes[1], "no error");
    // The loser must not have damaged the winner's file: it still loads, verifies and equals the
    // run.
    EXPECT_EQ(SelectionRunStore(folder).load(), std::vector<SelectionRun>{run});
  }
}

TEST_F(SelectionRunStoreTest, RefusesRunsThatAreNotSound) {
  SelectionRun lowerCaseID = storedRun("5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  EXPECT_EQ(storeErrorText([&] { SelectionRunStore(folder).save(lowerCaseID); }), "no error") << "either letter case";

  EXPECT_EQ(storeErrorText([&] { SelectionRunStore(folder).save(storedRun("run-1")); }), "Run ID must be a UUID.");
  EXPECT_FALSE(fs::exists(folder / "run-1.json"));

  // Carries two faults, a raised score and an id that is no UUID, so the message reveals which
  // check runs first.
  SelectionRun tampered = storedRun("run-2");
  tampered.ranks.front().score += 1;
  EXPECT_EQ(storeErrorText([&] { SelectionRunStore(folder).save(tampered); }),
            "Selection archive failed verification: rank/impact/state mismatch for run-2")
      << "verification comes before the id check";

  // The message lacks the "rank/impact/state mismatch" part, so a changed engine version is told
  // apart from results that recompute differently.
  SelectionRun otherEngine = storedRun();
  otherEngine.engineVersion = "0.9";
  EXPECT_EQ(storeErrorText([&] { SelectionRunStore(folder).save(otherEngine); }),
            std::string("Selection archive failed verification: ") + kStoreRunID);
}

TEST_F(SelectionRunStoreTest, LoadVerifiesEveryFileByRecomputation) {
  struct Case {
    const char *description;
    std::function<void(Json &)> edit;
    std::string error;
  };
  // The three hashes cover the request, the snapshots and the impacts, so an edited request or
  // impact no longer fits its hash and gives the short message. Ranks and status are in none of
  // them and are caught by running the engine again. With the status set to "cancelled", for
  // example, the recomputation yields no ranks while the file still lists five.
  const Case cases[] = {
      {"edited ranks, hashes untouched", [](Json &run) { run["ranks"][0]["score"] = 99.5; },
       std::string("Selection archive failed verification: rank/impact/state mismatch for ") + kStoreRunID},
      {"edited status", [](Json &run) { run["status"] = "cancelled"; },
       std::string("Selection archive failed verification: rank/impact/state mismatch for ") + kStoreRunID},
      {"edited impacts", [](Json &run) { run["impacts"][0]["delta"] = 12.25; },
       std::string("Selection archive failed verification: ") + kStoreRunID},
      {"edited request", [](Json &run) { run["request"]["question"] = "Another?"; },
       std::string("Selection archive failed verification: ") + kStoreRunID},
      {"a field of the wrong type", [](Json &run) { run["ranks"][0]["rank"] = "first"; },
       std::string("Selection run file ") + kStoreRunID + ".json could not be decoded: expected integer at ranks[0].rank."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Every case saves the same id, which would be refused if the previous case's file were still
    // there.
    fs::remove_all(folder);
    SelectionRunStore(folder).save(storedRun());
    editRunFile(kStoreRunID, c.edit);
    EXPECT_EQ(storeErrorText([&] { SelectionRunStore(folder).load(); }), c.error);
  }
}

TEST_F(SelectionRunStoreTest, ReadsOnlyLowerCaseJsonFilesNewestFirst) {
  SelectionRequest request = samples::request();
  // A negative zero must keep its sign through the file, or the stored bytes and the request hash
  // could not be reproduced.
  request.weights["priceRisk"] = -0.0;
  request.weights["quality"] += 0.10;
  const SelectionRun negativeZero = storedRun("0B000000-0000-4000-8000-000000000002", request);
  SelectionRun older = storedRun("0A000000-0000-4000-8000-000000000001");
  const SelectionRun sameTimeLowerID = storedRun("0A000000-0000-4000-8000-000000000000");
  SelectionRunStore store(folder);
  store.save(negativeZero);
  store.save(older);
  store.save(sameTimeLowerID);
  // The run has to be rebuilt a day earlier, and its id cannot be saved again while the first file
  // exists.
  fs::remove(folder / (older.id + ".json"));
  older = SelectionEngine::run(older.request, older.snapshots, older.id, samples::later() - std::chrono::hours(24), false);
  store.save(older);
  // Neither text is JSON, so a load that opened one of these two files would throw.
  writeFileAtomically(folder / "notes.JSON", "not a run");
  writeFileAtomically(folder / "readme.txt", "not a run");

  const std::vector<SelectionRun> loaded = store.load();
  ASSERT_EQ(loaded.size(), 3u);
  // The first two share a creation time and are ordered by id, 0A before 0B. The older run comes
  // last although its id sorts between them, so time counts before id.
  EXPECT_EQ(loaded[0].id, sameTimeLowerID.id);
  EXPECT_EQ(loaded[1].id, negativeZero.id);
  EXPECT_EQ(loaded[2].id, older.id);
  // Checks the sign bit because -0.0 == 0.0 is true and an equality check would miss a lost sign.
  EXPECT_TRUE(std::signbit(loaded[1].request.weights.at("priceRisk")));

  // A leading dot does not exempt a file, and one undecodable file fails the whole load despite
  // three good runs beside it. The rfind from position 0 is a starts-with check that leaves the
  // parser's own wording open.
  writeFileAtomically(folder / ".hidden.json", "{");
  EXPECT_EQ(storeErrorText([&] { store.load(); }).rfind("Selection run file .hidden.json could not be decoded: ", 0), 0u);
}

TEST(SelectionRunMarkdown, WritesTheReportLineByLine) {
  // The report only formats fields and verifies nothing, so placeholder hashes and an id that is
  // no UUID will do.
  SelectionRun run;
  run.id = "RUN-1";
  run.status = "partial";
  run.engineVersion = "1.0.0-fixed-bounds";
  run.request.question = "Who <b>wins</b>?";
  run.request.asOf = "2024-05-01";
  run.request.horizonMonths = 12;
  run.request.benchmark = "SPY";
  run.requestHash = "r";
  run.snapshotHash = "s";
  run.resultHash = "t";
  run.warnings = {"First caveat."};
  EXPECT_EQ(SelectionRunStore::markdown(run),
            "# Selection Lab \u2014 Who <b>wins</b>?\n\nRun: RUN-1\nState: partial\n"
            "Cutoff: 2024-05-01 \u00b7 horizon: 12 months \u00b7 benchmark: SPY\nEngine: 1.0.0-fixed-bounds\n"
            "Request SHA-256: r\nSnapshot SHA-256: s\nResult SHA-256: t\n\n- First caveat.");

  SelectionSnapshot ranked = samples::handSnapshot("AAA", 0.25);
  // Keeps the quality factor alone. A raw 0.25 normalises to 87.5 points, and at weight 0.5 the
  // report shows a contribution of 43.75.
  ranked.factors.resize(1);
  ranked.factors[0].weight = 0.5;
  SelectionSnapshot failed;
  failed.ticker = "ZZZ";
  failed.companyName = "ZZZ";
  failed.providerError = "SEC EDGAR has no CIK for ZZZ.";
  run.snapshots = {ranked, failed};
  run.ranks = {SelectionRank{"AAA", 1, 73.5}};
  SelectionImpact impact;
  impact.ticker = "ZZZ";
  impact.scenarioID = "rates-up";
  impact.intensity = 1.0;
  // Small enough to need an exponent: the report must print -1e-05, not a value rounded to zero.
  impact.delta = -0.00001;
  run.impacts = {impact};
  const std::string text = SelectionRunStore::markdown(run);
  const std::string factor = ranked.factors[0].factIDs[0] + ", " + ranked.factors[0].factIDs[1];
  const std::string tail = "\n\n## AAA \u2014 AAA Corp\nCIK: 0000000001 \u00b7 currency: USD \u00b7 venue: NMS\n"
                           "Base rank: 1 \u00b7 score: 73.5\n" +
                           ranked.warnings[0] + "\n- Calculated Net margin: 0.25; score contribution " +
                           shortestDoubleText(ranked.factors[0].normalizedValue * 0.5) + "; rule " +
                           ranked.factors[0].formula + "; facts " + factor +
                           "\n- Observed [close](https://quotes.example/quote/AAA/history/): 10.0 USD, period 2024-05-01, "
                           "published 2024-05-01, retrieved 2024-05-01T20:00:00Z, id AAA|price|2024-05-01"
                           "\n\n## ZZZ \u2014 ZZZ\nCIK: unknown \u00b7 currency: unknown \u00b7 venue: unknown\n"
                           "Provider failure: SEC EDGAR has no CIK for ZZZ.\n"
                           "- Hypothesis rates-up, intensity 1.0: score delta -1e-05 points";
  // Guards the subtraction below, which would wrap around for a text shorter than the expected
  // tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(SelectionRunStoreTest, SomethingElseInARunFilesPlaceIsRefusedPromptlyAndKept) {
  for (const hazard::Case &c : hazard::kCases) {
    SCOPED_TRACE(c.description);
    fs::remove_all(folder);
    const fs::path file = folder / (std::string(kStoreRunID) + ".json");
    hazard::place(c.kind, file);
    const SelectionRunStore store(folder);
    EXPECT_EQ(hazard::outcomeOf(file, [&] { store.load(); }), hazard::refusal(c.kind, file));
    // Whatever occupies the path counts as taken, so save gives the same refusal as for an
    // existing run.
    EXPECT_EQ(hazard::outcomeOf(file, [&] { store.save(storedRun()); }), SelectionError::immutable(kStoreRunID).what());
    EXPECT_TRUE(hazard::stillThere(c.kind, file));
  }
}

} // namespace
} // namespace lv
