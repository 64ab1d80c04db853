// The archive's JSON form and the verification every load makes.
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "tests/core/intel/WorkbenchTestSupport.hpp"
#include "tests/support/DataFileHazards.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace lv {
namespace {

using namespace lv::testing;
namespace fs = std::filesystem;

// Covers the archive's JSON encoding first, then the store's load, using real files in a folder
// held by a rig. The JSON tests start from one full document, alter a copy and decode it,
// expecting either an equal archive or a failure that names the path. The load tests put an
// archive on disk, by hand or through the store's own operations, change something and compare the
// message load gives. Later tests compare the store's view with that of a fresh store on the same
// folder, so that what is held in memory and what is on disk cannot drift apart.
Json fullArchive() {
  return Json::parse(R"({
    "version": 1,
    "captures": [{"id": "C1", "title": "t", "sourceURL": "https://a.test/", "retrievedAt": "2026-01-01T00:00:00Z",
                  "sourceHash": "h", "text": "x", "textHash": "h2", "storedSource": "C1.source"}],
    "annotations": [{"id": "A1", "captureID": "C1", "claim": "c", "quote": "x", "offset": 0, "length": 1,
                     "role": "observed", "createdAt": "2026-01-01T00:00:00Z"}],
    "events": [{"id": "E1", "vertical": "macro", "title": "CPI", "ticker": "SPY", "region": "US",
                "occurredAt": "2026-01-01", "publishedAt": "2026-01-01T00:00:00Z", "sourceURL": "https://b.test/",
                "sourceName": "BLS", "detail": "", "dateBasis": "release",
                "measures": [{"name": "actual", "value": 3.1, "unit": "%", "role": "observed"}]}],
    "feeds": [{"id": "F1", "name": "n", "url": "https://c.test/", "rightsReference": "r", "intendedUse": "u",
               "lastRetrievedAt": "2026-01-01T00:00:00Z", "lastError": "e", "provider": "gdeltNews", "query": "q",
               "lastWarning": "w", "autoRefresh": true}],
    "rules": [{"id": "R1", "vertical": "news", "ticker": "SPY", "metric": "m", "threshold": 1.5, "direction": "above",
               "notifications": false}],
    "hits": [{"ruleID": "R1", "eventID": "E1", "recordedAt": "2026-01-01T00:00:00Z", "notificationStatus": "sent"}]
  })");
}

// Returns the message of the failed decode, or an empty string when the document decodes, so
// callers compare with "" to tell the two apart.
std::string decodeFailure(const Json &document) {
  return failureText([&] { JsonReader(document).as<IntelligenceArchive>(); });
}

// Decoding and encoding again must give the same document, so a field dropped or renamed in either
// direction shows up as a difference.
TEST(IntelligenceArchiveJson, EveryFieldRoundTripsAndAbsentOptionalsLeaveNoKey) {
  const IntelligenceArchive archive = JsonReader(fullArchive()).as<IntelligenceArchive>();
  ASSERT_EQ(archive.events.size(), 1u);
  EXPECT_EQ(archive.events[0].ticker, "SPY");
  EXPECT_EQ(archive.feeds[0].provider, PublicIntelligenceProvider::gdeltNews);
  EXPECT_EQ(toJson(archive), fullArchive());

  // Only the two optionals are cleared here, one in an event and one in a feed; the rest stays
  // filled.
  IntelligenceArchive sparse = archive;
  sparse.events[0].ticker.reset();
  sparse.feeds[0].autoRefresh.reset();
  const Json encoded = toJson(sparse);
  // An absent optional must leave out its key altogether; a key written with null would fail here.
  EXPECT_FALSE(encoded["events"][0].contains("ticker"));
  EXPECT_FALSE(encoded["feeds"][0].contains("autoRefresh"));
  // The reverse direction: the missing keys must read back as empty optionals, equal to the
  // archive that was encoded.
  EXPECT_EQ(JsonReader(encoded).as<IntelligenceArchive>(), sparse);
}

// Removes one key at a time from the single entry of each list and expects the failure to name the
// path, for example "captures[0].id". Then it removes the whole list.
TEST(IntelligenceArchiveJson, EachRequiredKeyIsRequired) {
  const Json full = fullArchive();
  const char *lists[] = {"captures", "annotations", "events", "feeds", "rules", "hits"};
  // The set goes by name alone, across all lists: "ticker" is passed over both in events and in
  // rules. A newly optional field has to be added here, or the loop will demand a failure for it.
  const std::set<std::string> optionalKeys = {"ticker", "region", "dateBasis", "lastRetrievedAt", "lastError",
                                              "provider", "query", "lastWarning", "autoRefresh",
                                              "notifications", "notificationStatus"};
  for (const char *list : lists) {
    for (const auto &[key, value] : full[list][0].items()) {
      if (optionalKeys.contains(key))
        continue;
      SCOPED_TRACE(std::string(list) + "." + key);
      // A fresh copy for each key keeps the erased key the only thing missing, so the failure can
      // have no other cause.
      Json document = full;
      document[list][0].erase(key);
      // Only the path is looked for in the message, not the full wording; the list and measure
      // checks below pin the wording exactly.
      EXPECT_NE(decodeFailure(document).find(std::string(list) + "[0]." + key), std::string::npos)
          << decodeFailure(document);
    }
    SCOPED_TRACE(list);
    Json document = full;
    document.erase(list);
    EXPECT_EQ(decodeFailure(document), std::string("expected value at ") + list);
  }
  // The loop above erases only the direct keys of an entry, so a key nested inside a measure needs
  // its own case, which also shows how the path grows through two indexes.
  Json noMeasureName = full;
  noMeasureName["events"][0]["measures"][0].erase("name");
  EXPECT_EQ(decodeFailure(noMeasureName), "expected value at events[0].measures[0].name");
  Json noVersion = full;
  noVersion.erase("version");
  EXPECT_NE(decodeFailure(noVersion), "");
}

// Null and a missing key mean the same for an optional, while an enum text must match a known
// value exactly.
TEST(IntelligenceArchiveJson, NullOptionalsReadAsAbsentAndUnknownEnumTextsFail) {
  Json document = fullArchive();
  for (const char *key : {"ticker", "region", "dateBasis"})
    document["events"][0][key] = nullptr;
  document["feeds"][0]["provider"] = nullptr;
  document["hits"][0]["notificationStatus"] = nullptr;
  // A key the archive does not know is skipped rather than refused; the decode on the next line
  // must not throw.
  document["captures"][0]["unknownKey"] = 7;
  const IntelligenceArchive archive = JsonReader(document).as<IntelligenceArchive>();
  EXPECT_FALSE(archive.events[0].ticker || archive.events[0].region || archive.events[0].dateBasis);
  EXPECT_FALSE(archive.feeds[0].provider || archive.hits[0].notificationStatus);

  Json vertical = fullArchive();
  vertical["events"][0]["vertical"] = "weather";
  EXPECT_EQ(decodeFailure(vertical), "expected one of the known values, not \"weather\" at events[0].vertical");
  Json provider = fullArchive();
  // Differs from the accepted "gdeltNews" only in the case of its first letter, so enum texts are
  // matched with case.
  provider["feeds"][0]["provider"] = "GdeltNews";
  EXPECT_NE(decodeFailure(provider), "");
  Json fraction = fullArchive();
  // Offsets are whole numbers: 1.5 must be refused, not cut down to 1.
  fraction["annotations"][0]["offset"] = 1.5;
  EXPECT_NE(decodeFailure(fraction), "");
}

// Finds where each key starts in the encoded bytes. The keys are listed alphabetically, so their
// positions must rise.
TEST(IntelligenceArchiveJson, TheEmptyArchiveIsWrittenWithSortedKeys) {
  const std::string bytes = SelectionHash::data(toJson(IntelligenceArchive{}));
  std::vector<std::size_t> positions;
  for (const char *key : {"\"annotations\"", "\"captures\"", "\"events\"", "\"feeds\"", "\"hits\"", "\"rules\"",
                          "\"version\""})
    positions.push_back(bytes.find(key));
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << bytes;
  // npos is the largest size_t, so a list of nothing but missing keys would count as sorted too. A
  // found first key rules that out.
  EXPECT_EQ(positions.front() == std::string::npos, false);
  // Keys missing from the end would also pass the sort check, but each of them is required, so
  // this decode would then fail.
  EXPECT_EQ(JsonReader(parseJson(bytes)).as<IntelligenceArchive>(), IntelligenceArchive{});
}

// Reading must have no side effects: a load before anything was stored answers with an empty
// archive and makes neither the folder nor its parent.
TEST(IntelligenceWorkbenchLoad, NoFolderGivesTheEmptyArchiveAndCreatesNothing) {
  WorkbenchRig rig;
  EXPECT_EQ(rig.store->load(), IntelligenceArchive{});
  EXPECT_FALSE(fs::exists(rig.folder));
  EXPECT_FALSE(fs::exists(rig.folder.parent_path()));
}

// Three stages of refusal: a well-formed archive of another version fails verification, a missing
// list fails the decode, and text that is not complete JSON fails the parse.
TEST(IntelligenceWorkbenchLoad, SchemaVersionAndMissingListsRefuseTheFile) {
  WorkbenchRig rig;
  fs::create_directories(rig.folder);
  Json document = toJson(IntelligenceArchive{});
  document["version"] = 2;
  writeBytes(rig.archiveFile(), document.dump());
  EXPECT_EQ(failureText([&] { rig.store->load(); }), "Selection archive failed verification: intelligence schema");
  // Back to the accepted version, so that the missing "hits" is the only reason left to refuse.
  document["version"] = 1;
  document.erase("hits");
  writeBytes(rig.archiveFile(), document.dump());
  EXPECT_EQ(failureText([&] { rig.store->load(); }), "expected value at hits");
  writeBytes(rig.archiveFile(), "{\"version\": 1,");
  EXPECT_THROW(rig.store->load(), JsonSyntaxError);
}

TEST(IntelligenceWorkbenchLoad, AStoredEventIsCheckedByEveryRuleButTheClock) {
  WorkbenchRig rig;
  fs::create_directories(rig.folder);
  Json document = fullArchive();
  // The sample capture carries made-up hashes that could not pass verification, and the annotation
  // points at that capture, so both lists are emptied to leave the event as the thing under test.
  document["captures"] = Json::array();
  document["annotations"] = Json::array();
  document["events"][0]["vertical"] = "news";
  document["events"][0]["publishedAt"] = "2099-01-01T00:00:00Z"; // the clock may have been set back
  writeBytes(rig.archiveFile(), document.dump());
  EXPECT_EQ(rig.store->load().events.size(), 1u);
  // The date still lies in 2099 and was just accepted, so the refusal comes from the http address
  // alone.
  document["events"][0]["sourceURL"] = "http://b.test/";
  writeBytes(rig.archiveFile(), document.dump());
  EXPECT_EQ(failureText([&] { rig.store->load(); }), "Invalid or future intelligence evidence: E1.");
}

// An archive of two real captures and one statement, made through the store.
struct CapturedRig : WorkbenchRig {
  // The order of the two captures matters: the newest is stored first, so "first" becomes
  // captures[0] and "second" captures[1], the indexes the tampering cases rely on. Both texts
  // contain "quoted words", so a quote alone does not tell which capture a statement belongs to.
  CapturedRig() {
    // The emoji makes the ways of counting differ: the quote starts at UTF-16 unit 8, but at
    // character 7 and at byte 10.
    http->route("https://first.test/", 200, "Alpha \U0001F600quoted words here");
    http->route("https://second.test/", 200, "Beta text with quoted words too");
    second = store->captureURL("https://second.test/");
    first = store->captureURL("https://first.test/");
    store->annotate(first.id, "A claim", "quoted words", "observed");
  }
  Json document() const { return parseJson(readBytes(archiveFile())); }
  // Writes a layout other than the store's own, with no space before the colons. Loads must accept
  // it, since the tampering cases expect failures about content, not about form.
  void rewrite(const Json &json) const { writeBytes(archiveFile(), json.dump(1)); }
  EvidenceCapture first;
  EvidenceCapture second;
};

TEST(IntelligenceWorkbenchLoad, AnEmojiBeforeTheQuoteCountsTwoUnits) {
  CapturedRig rig;
  const IntelligenceArchive archive = rig.store->load();
  ASSERT_EQ(archive.annotations.size(), 1u);
  EXPECT_EQ(archive.annotations[0].offset, 8); // "Alpha " is 6 units, the emoji 2
  EXPECT_EQ(archive.annotations[0].length, 12);
}

// Each case damages a freshly built archive in one way, and the load must refuse it with the
// message for that kind of damage: hash mismatch for captures, source offsets for statements.
TEST(IntelligenceWorkbenchLoad, EveryTamperingFailsWithItsMessage) {
  const std::string mismatch = "Selection archive failed verification: captured source or text hash mismatch";
  const std::string offsets = "Selection archive failed verification: claim source offsets";
  struct Case {
    const char *description;
    std::function<void(CapturedRig &)> tamper;
    std::string failure;
  };
  const Case cases[] = {
      {"one changed source byte",
       [](CapturedRig &r) {
         // Flipping the lowest bit turns the leading "A" into "@": same length, one byte
         // different, so only the content can give it away.
         const fs::path file = r.folder / r.first.storedSource;
         std::string bytes = readBytes(file);
         bytes[0] ^= 1;
         writeBytes(file, bytes);
       },
       mismatch},
      {"one edited character of the text",
       [](CapturedRig &r) {
         Json d = r.document();
         // Changes the last letter of the second capture's text and leaves its textHash alone, so
         // the two no longer agree.
         d["captures"][1]["text"] = "Beta text with quoted words toO";
         r.rewrite(d);
       },
       mismatch},
      {"a stored source with a folder part",
       [](CapturedRig &r) {
         Json d = r.document();
         // The copy in the subfolder holds the right bytes and would match the hash, so what has
         // to be refused is the folder part in the name.
         fs::create_directories(r.folder / "sub");
         fs::copy_file(r.folder / r.first.storedSource, r.folder / "sub" / r.first.storedSource);
         d["captures"][0]["storedSource"] = "sub/" + r.first.storedSource;
         r.rewrite(d);
       },
       mismatch},
      {"the stored source of another capture",
       [](CapturedRig &r) {
         Json d = r.document();
         // File name and hash are moved together, so the bytes still match the recorded hash. The
         // refusal must come from the capture pointing at a file that belongs to another one.
         d["captures"][0]["storedSource"] = r.second.storedSource;
         d["captures"][0]["sourceHash"] = r.second.sourceHash;
         r.rewrite(d);
       },
       mismatch},
      {"offsets counted in characters",
       [](CapturedRig &r) {
         Json d = r.document();
         // Counting the emoji as one character gives 7 instead of 8, and the range then no longer
         // covers the quote.
         d["annotations"][0]["offset"] = 7;
         r.rewrite(d);
       },
       offsets},
      {"a range past the end",
       [](CapturedRig &r) {
         Json d = r.document();
         // The text is 25 units long, so a range of 400 from offset 8 runs far beyond it and must
         // be refused before anything is cut out.
         d["annotations"][0]["length"] = 400;
         r.rewrite(d);
       },
       offsets},
      {"a negative length",
       [](CapturedRig &r) {
         Json d = r.document();
         d["annotations"][0]["length"] = -1;
         r.rewrite(d);
       },
       offsets},
      {"a statement naming no capture, though its quote is in another",
       [](CapturedRig &r) {
         Json d = r.document();
         d["annotations"][0]["captureID"] = "NOPE";
         r.rewrite(d);
       },
       offsets},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Tampering changes files on disk, so each case gets its own rig and cannot inherit damage
    // from the one before.
    CapturedRig rig;
    c.tamper(rig);
    EXPECT_EQ(failureText([&] { rig.store->load(); }), c.failure);
    // Every operation goes through the same load.
    EXPECT_EQ(failureText([&] { rig.store->annotate(rig.second.id, "c", "Beta", "observed"); }), c.failure);
    // The address is still routed with a 200 answer, so the failure can only come from loading the
    // archive.
    EXPECT_EQ(failureText([&] { rig.store->captureURL("https://second.test/"); }), c.failure);
  }
}

// A store that has already verified, and written, the folder must not go on relying on that once
// the files change beneath it.
TEST(IntelligenceWorkbenchLoad, ChangesAfterTheStoreTrustedTheFolderAreStillFound) {
  const std::string mismatch = "Selection archive failed verification: captured source or text hash mismatch";
  struct Case {
    const char *description;
    std::function<void(CapturedRig &)> change;
    std::string failure; // empty: loads as before
  };
  // The in-place edits replace text with text of equal length, such as "Beta" with "Bet4", so the
  // file size stays the same and cannot reveal the change. The last case is the opposite: a
  // rewritten file with identical content must still load.
  const Case cases[] = {
      {"a source byte, in place", [](CapturedRig &r) { editInPlace(r.folder / r.second.storedSource, "Beta", "Bet4"); },
       mismatch},
      {"a text character, in place", [](CapturedRig &r) { editInPlace(r.archiveFile(), "Beta text", "Beta tex7"); },
       mismatch},
      {"a statement's offset, in place",
       [](CapturedRig &r) { editInPlace(r.archiveFile(), "\"offset\" : 8", "\"offset\" : 9"); },
       "Selection archive failed verification: claim source offsets"},
      {"the same bytes written anew", [](CapturedRig &r) { writeFileAtomically(r.archiveFile(), readBytes(r.archiveFile())); },
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    CapturedRig rig;
    // One load and one write of its own before the change give the store every chance to remember
    // the folder as verified.
    const IntelligenceArchive trusted = rig.store->load();
    rig.store->addRule({"r1", IntelligenceVertical::news, "AAPL", "price", 1, "above", std::nullopt});
    c.change(rig);
    EXPECT_EQ(failureText([&] { rig.store->load(); }), c.failure);
    if (c.failure.empty()) {
      // Only the captures are compared, because the rule added after the first load makes the
      // archives differ elsewhere.
      EXPECT_EQ(rig.store->load().captures, trusted.captures);
    }
  }
}

// A reader's stored archive is the store's verified one, shared: an operation made while the
// reader holds it changes a copy, never what the reader sees, and one made after it lets go
// changes the store's own.
TEST(IntelligenceWorkbenchLoad, AStoredArchiveHeldByAReaderIsNeverChangedUnderIt) {
  CapturedRig rig;
  IntelligenceWorkbenchStore::StoredArchive stored = rig.store->loadStored();
  ASSERT_TRUE(stored.archive && stored.file);
  EXPECT_EQ(*stored.archive, rig.store->load());
  EXPECT_EQ(stored.file->text(), readBytes(rig.archiveFile()));
  // A separate copy of the content; comparing the shared archive with itself later would prove
  // nothing.
  const IntelligenceArchive seen = *stored.archive;

  rig.store->addRule({"r1", IntelligenceVertical::news, "AAPL", "price", 1, "above", std::nullopt});
  EXPECT_EQ(*stored.archive, seen);
  const IntelligenceArchive changed = rig.store->load();
  ASSERT_EQ(changed.rules.size(), seen.rules.size() + 1);
  EXPECT_EQ(changed.captures, seen.captures);

  // Lets go of the shared archive, so that the next operation runs with no reader holding it.
  // Without this line the deletion would only repeat the situation tested above.
  stored = {};
  rig.store->deleteRule("r1");
  EXPECT_EQ(rig.store->load(), seen);
  // Compares the archive the store holds with what a new store reads from disk, which would expose
  // a change made in memory but not written.
  EXPECT_EQ(*rig.store->loadStored().archive, rig.makeStore()->load());
}

// After every step the bytes on disk must equal the encoding of the archive a new store reads from
// them, so no sequence of operations may leave a file in some other form.
TEST(IntelligenceWorkbenchLoad, EachWriteIsTheCanonicalFormOfWhatANewStoreLoads) {
  WorkbenchRig rig;
  // Quotes, a backslash, a slash, a tab, accents and an emoji are the characters that JSON writers
  // may escape differently, and the byte comparison below notices any difference.
  rig.http->route("https://a.test/", 200, "Quoted \"words\" \\ slash / tab\t\u00e9 caf\u00e9 \U0001F600 end");
  rig.http->route("https://b.test/", 200, "<html><body><p>Second &amp; last</p></body></html>");
  struct Step {
    const char *description;
    std::function<void(IntelligenceWorkbenchStore &)> change;
  };
  // Set by the first step and read by the third through the reference capture, since the id is
  // known only once the page is captured. The steps therefore depend on their order, as does
  // deleting the rule after adding it.
  std::string firstID;
  const Step steps[] = {
      {"a first capture", [&](IntelligenceWorkbenchStore &s) { firstID = s.captureURL("https://a.test/").id; }},
      {"a rule", [](IntelligenceWorkbenchStore &s) {
         s.addRule({"r1", IntelligenceVertical::news, "AAPL", "price", 1.5, "above", true});
       }},
      {"a statement", [&](IntelligenceWorkbenchStore &s) { s.annotate(firstID, "It says", "words", "observed"); }},
      {"a second capture", [](IntelligenceWorkbenchStore &s) { s.captureURL("https://b.test/"); }},
      {"the rule gone", [](IntelligenceWorkbenchStore &s) { s.deleteRule("r1"); }},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.description);
    step.change(*rig.store);
    // A new store has nothing in memory, so this result comes from the files alone.
    const IntelligenceArchive fresh = rig.makeStore()->load();
    EXPECT_EQ(readBytes(rig.archiveFile()), SelectionHash::data(toJson(fresh)));
    EXPECT_EQ(rig.store->load(), fresh);
  }
}

// For each kind of obstacle placed at the archive's path, both a read and a write must give the
// expected refusal, and the obstacle must still be there afterwards. The write matters most, as it
// could otherwise replace what it found.
TEST(IntelligenceWorkbenchLoad, SomethingElseInTheArchivesPlaceIsRefusedPromptlyAndKept) {
  for (const lv::hazard::Case &c : lv::hazard::kCases) {
    SCOPED_TRACE(c.description);
    WorkbenchRig rig;
    const std::filesystem::path file = rig.archiveFile();
    lv::hazard::place(c.kind, file);
    EXPECT_EQ(lv::hazard::outcomeOf(file, [&] { rig.store->load(); }), lv::hazard::refusal(c.kind, file));
    const IntelligenceWatchRule rule{"r1", IntelligenceVertical::news, "AAPL", "price", 1, "above", std::nullopt};
    EXPECT_EQ(lv::hazard::outcomeOf(file, [&] { rig.store->addRule(rule); }), lv::hazard::refusal(c.kind, file));
    EXPECT_TRUE(lv::hazard::stillThere(c.kind, file));
  }
}

TEST(IntelligenceWorkbenchLoad, AMissingSourceFileFailsWithTheReadError) {
  CapturedRig rig;
  fs::remove(rig.folder / rig.second.storedSource);
  // Checked by exception type, to tell an unreadable file from a hash mismatch. An exception of
  // another type leaves the test and is reported by GoogleTest as a failure.
  try {
    rig.store->load();
    FAIL() << "load passed";
  } catch (const FileError &error) {
    EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos) << error.what();
  }
}

TEST(IntelligenceWorkbenchLoad, ANewStoreVerifiesWhatAnotherWroteAndSourcesAreFrozenAsFetched) {
  CapturedRig rig;
  // A second store on the same folder, which took no part in the writing and has to verify
  // everything from disk.
  const auto again = rig.makeStore();
  const IntelligenceArchive archive = again->load();
  ASSERT_EQ(archive.captures.size(), 2u);
  EXPECT_EQ(archive.captures[0], rig.first); // newest first
  EXPECT_EQ(readBytes(rig.folder / rig.first.storedSource), "Alpha \U0001F600quoted words here");
  const auto files = std::distance(fs::directory_iterator(rig.folder), fs::directory_iterator());
  EXPECT_EQ(files, 4); // the archive, the lock of its commits and two sources, nothing else
  EXPECT_EQ(readBytes(rig.archiveFile()), SelectionHash::data(toJson(archive)));
}

// The load reads the captures' texts with its own scanner and parses only the rest of the file; what
// it makes of any text must be what a parse of the whole file makes of it, refusals included.
TEST(IntelligenceWorkbenchLoad, CaptureTextsReadInPlaceDecodeAsTheWholeParse) {
  // Ends in a comma, so that each case adds its own text members and closes the object. SOURCEHASH
  // and TEXTHASH are replaced by real digests further down.
  const std::string capture = R"({"id": "C1", "title": "t", "sourceURL": "https://a.test/",
      "retrievedAt": "2026-01-01T00:00:00Z", "sourceHash": "SOURCEHASH", "textHash": "TEXTHASH",
      "storedSource": "C1.source", )";
  const std::string lists = R"("annotations": [], "events": [], "feeds": [], "rules": [], "hits": [])";
  struct Case {
    const char *description;
    std::string document;
    std::string text; // the text the load must keep; empty when it must refuse the file
  };
  // The accepted cases hash the expected text, so picking "decoy" instead of "real" would fail
  // verification as well as the comparison. In the repeated list the earlier one even contains a
  // 7, which is no capture, and must not matter because the later list replaces it.
  const Case cases[] = {
      {"escapes of every kind",
       R"({"version": 1, "captures": [)" + capture + R"("text": "a\nb \"q\" back\\slash \/ caf\u00e9 \ud83d\ude00 \t"}], )" + lists + "}",
       "a\nb \"q\" back\\slash / caf\u00e9 \U0001F600 \t"},
      {"a repeated text key counts by its last value",
       R"({"version": 1, "captures": [)" + capture + R"("text": "decoy", "text": "real"}], )" + lists + "}", "real"},
      {"a text key inside another member is not the capture's",
       R"({"version": 1, "captures": [)" + capture + R"("text": "real", "note": {"text": "inner"}}], )" + lists + "}",
       "real"},
      {"a repeated captures list counts by its last value",
       R"({"version": 1, "captures": [)" + capture + R"("text": "earlier"}, 7], "captures": [)" + capture +
           R"("text": "later"}], )" + lists + "}",
       "later"},
      {"a last text that is not a string",
       R"({"version": 1, "captures": [)" + capture + R"("text": "real", "text": 5}], )" + lists + "}", ""},
      {"a capture that is not an object", R"({"version": 1, "captures": ["text"], )" + lists + "}", ""},
      {"a text with a raw line break",
       R"({"version": 1, "captures": [)" + capture + "\"text\": \"a\nb\"}], " + lists + "}", ""},
      {"a file cut short", R"({"version": 1, "captures": [)" + capture + R"("text": "real"}], "annot)", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    WorkbenchRig rig;
    fs::create_directories(rig.folder);
    writeBytes(rig.folder / "C1.source", "src");
    std::string document = c.document;
    // Replaces every occurrence, as the case with two lists contains the template twice. Starting
    // over from the front still ends, because a hex digest cannot spell the placeholder.
    for (std::size_t at = document.find("SOURCEHASH"); at != std::string::npos; at = document.find("SOURCEHASH"))
      document.replace(at, 10, sha256Hex("src"));
    for (std::size_t at = document.find("TEXTHASH"); at != std::string::npos; at = document.find("TEXTHASH"))
      document.replace(at, 8, sha256Hex(c.text));
    writeBytes(rig.archiveFile(), document);
    // The yardstick: the outcome of parsing and decoding the whole document in the ordinary way.
    const std::string wholeParse = failureText([&] { JsonReader(parseJson(document)).as<IntelligenceArchive>(); });
    if (c.text.empty()) {
      // Makes sure the case really is invalid before the load's message is required to be the same
      // as the whole parse's.
      ASSERT_NE(wholeParse, "");
      EXPECT_EQ(failureText([&] { rig.store->load(); }), wholeParse);
      continue;
    }
    ASSERT_EQ(wholeParse, "");
    const IntelligenceArchive loaded = rig.store->load();
    EXPECT_EQ(loaded, JsonReader(parseJson(document)).as<IntelligenceArchive>());
    ASSERT_EQ(loaded.captures.size(), 1u);
    // Checks against the literal text too, since the comparison above would pass if both ways of
    // reading made the same mistake.
    EXPECT_EQ(loaded.captures[0].text, c.text);
  }
}


} // namespace
} // namespace lv
