// The study preset file: the round trip, the refused files with their texts, and what reading and
// writing leave behind.
#include "core/charts/ChartStudyPreset.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"

#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

struct Folder : testing::ScratchFolder {
  Folder() : ScratchFolder("lv-study-preset") {}
};

// Sets only the id and the kind; the remaining fields keep their defaults, which form a valid
// study. Tests then change just the fields they are about.
ChartStudyConfig study(std::string id, ChartStudyKind kind = ChartStudyKind::sma) {
  ChartStudyConfig config;
  config.id = std::move(id);
  config.kind = kind;
  return config;
}

// One valid entry as the file holds it, with `edit` applied to its JSON.
Json entryJson(const std::string &id, void (*edit)(Json &) = nullptr) {
  // Starts from the real encoder, so the entry follows the schema when fields are added, and a
  // refused case differs from a valid entry only by its edit. As `edit` is a plain function
  // pointer, the lambdas passed in cannot capture anything.
  Json entry = encodeJson(study(id));
  if (edit)
    edit(entry);
  return entry;
}

// The ids S-0, S-1 and so on are distinct and each entry is valid, so the number of entries is the
// only thing that can get the list refused.
std::string arrayOf(std::size_t count) {
  Json entries = Json::array();
  for (std::size_t index = 0; index < count; ++index)
    entries.push_back(entryJson("S-" + std::to_string(index)));
  return writeJsonCompact(entries);
}

// Turns the outcome into text so that cases can sit in a table. It catches any std::exception,
// which means the cases check the message and not the exception's type.
std::string errorText(const std::string &bytes) {
  try {
    decodeStudyPreset(bytes);
  } catch (const std::exception &failure) {
    return failure.what();
  }
  return "(accepted)";
}

// The four studies between them change flags, numbers and text away from the defaults, so a field
// that is dropped or swapped on the way shows up in the comparison.
TEST(ChartStudyPreset, WritesAndReadsBackTheSameListInOrder) {
  ChartStudyConfig starred = study("1F0C3E5A-0000-4000-8000-000000000001", ChartStudyKind::bollinger);
  starred.favorite = true;
  starred.multiplier = 2.5;
  ChartStudyConfig hidden = study("1F0C3E5A-0000-4000-8000-000000000002", ChartStudyKind::stochastic);
  hidden.enabled = false;
  hidden.period = 14;
  hidden.smoothing = 3;
  // The formula is kept for every kind and checked only for a custom one.
  ChartStudyConfig noted = study("noted-\u00E9t\u00E9", ChartStudyKind::ema);
  // Holds two-, three- and four-byte UTF-8 characters as well as a quote and a backslash, which
  // JSON must escape.
  noted.formula = "\u00E9cart \u2014 \u65E5\u672C \U0001F4C8 \"quoted\" \\ back";
  ChartStudyConfig custom = study("custom", ChartStudyKind::custom);
  custom.formula = "score = (close - sma) / sma * 100";
  const std::vector<ChartStudyConfig> studies{starred, hidden, noted, custom};

  Folder folder;
  const fs::path file = folder.path / "chart-studies.json";
  writeStudyPreset(file, studies);
  // Vector equality compares the order as well as the fields, so a writer that sorted the entries
  // would fail.
  EXPECT_EQ(readStudyPreset(file), studies);

  // Compact, every key present, the kind by its raw name, the hidden entry written as such.
  const std::string bytes = readFile(file);
  // These two searches look at the raw bytes, text values included. No id or formula above may
  // therefore contain a line break or a colon followed by a space.
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  EXPECT_EQ(bytes.find(": "), std::string::npos);
  const Json written = parseJson(bytes);
  ASSERT_EQ(written.size(), 4u);
  // A new field in the file format changes this count, which makes the format change a deliberate
  // one.
  for (const Json &entry : written)
    EXPECT_EQ(entry.size(), 10u);
  EXPECT_EQ(written[0]["kind"], "bollinger");
  EXPECT_EQ(written[1]["enabled"], false);
  EXPECT_EQ(written[0]["favorite"], true);

  // Overwrites the longer file with an empty list: nothing of the old content may remain, and an
  // empty preset is a valid one, not an error.
  writeStudyPreset(file, {});
  EXPECT_EQ(readFile(file), "[]");
  EXPECT_TRUE(readStudyPreset(file).empty());
}

TEST(ChartStudyPreset, RefusesBadFilesWithTheirTexts) {
  const std::string limit = "Invalid strategy: Preset requires unique study IDs and at most fifty studies.";
  const std::string schema = "Invalid strategy: Invalid study parameters or schema.";
  struct Case {
    const char *description;
    std::string bytes;
    std::string expected; // the whole text, or its start when `prefix`
    bool prefix = false;
  };
  // Each case breaks one rule, except the one with both a bad period and a repeated id. It has two
  // possible messages and fixes which wins: the rule for the whole list comes before the check of
  // single entries.
  const Case cases[] = {
      {"no formula", "[" + writeJsonCompact(entryJson("A", [](Json &e) { e.erase("formula"); })) + "]",
       "expected value at [0].formula"},
      {"an unknown kind", "[" + writeJsonCompact(entryJson("A", [](Json &e) { e["kind"] = "hma"; })) + "]",
       "expected one of the known values, not \"hma\" at [0].kind"},
      {"a kind given by its title", "[" + writeJsonCompact(entryJson("A", [](Json &e) { e["kind"] = "SMA"; })) + "]",
       "expected one of the known values", true},
      {"period 1", "[" + writeJsonCompact(entryJson("A", [](Json &e) { e["period"] = 1; })) + "]", schema},
      {"version 2", "[" + writeJsonCompact(entryJson("A", [](Json &e) { e["version"] = 2; })) + "]", schema},
      {"a formula over the limit", "[" + writeJsonCompact(entryJson("A", [](Json &e) {
         // The kind has to be custom here, because the formula of any other kind is not checked.
         e["kind"] = "custom";
         // 13 characters plus 4090 spaces make 4103. Trailing spaces leave the formula's meaning
         // alone, so its length is the only reason to refuse it.
         e["formula"] = "score = close" + std::string(4090, ' ');
       })) + "]",
       "Invalid strategy: Formula exceeds the size limit."},
      {"51 entries", arrayOf(51), limit},
      {"a duplicate id", "[" + writeJsonCompact(entryJson("A")) + "," + writeJsonCompact(entryJson("A")) + "]", limit},
      {"the count is checked before the entries",
       "[" + writeJsonCompact(entryJson("A", [](Json &e) { e["period"] = 1; })) + "," + writeJsonCompact(entryJson("A")) + "]",
       limit},
      {"not an array", writeJsonCompact(entryJson("A")), "expected array at the top level"},
      {"not JSON", "[{", "", true},
  };
  for (const Case &c : cases) {
    const std::string text = errorText(c.bytes);
    // With `prefix` set, the expected words may be followed by more text, so details such as the
    // rejected value stay unpinned. Acceptance is ruled out separately.
    if (c.prefix) {
      EXPECT_NE(text, "(accepted)") << c.description;
      EXPECT_NE(text.find(c.expected), std::string::npos) << c.description << ": " << text;
    } else {
      EXPECT_EQ(text, c.expected) << c.description;
    }
  }
  // Together with the refused list of 51 this fixes the limit from both sides.
  EXPECT_EQ(decodeStudyPreset(arrayOf(50)).size(), 50u) << "exactly fifty distinct entries are taken";
}

TEST(ChartStudyPreset, ReadsOnlyARegularFileWithinTheLimit) {
  Folder folder;
  const fs::path large = folder.path / "large.json";
  {
    // The enclosing braces close the stream, and so flush it, before the file is read further
    // down.
    std::ofstream out(large, std::ios::binary);
    out << '[';
    // The brackets come on top of the limit, so the file exceeds it. An array with nothing but
    // spaces inside is valid JSON, which leaves the size as the only reason for refusal.
    out << std::string(kStudyPresetByteLimit, ' ');
    out << ']';
  }
  const fs::path fifo = folder.path / "pipe.json";
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that did not
  // check the file type first would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char *description;
    fs::path path;
    std::string expected;
  };
  // The device never reaches an end of file, so it too must be refused by type and not by reading.
  // The message for the missing file gives the file name without its folder.
  const Case cases[] = {
      {"one byte over sixteen megabytes", large, std::string(kStudyPresetTooLargeMessage)},
      {"a pipe nobody writes to", fifo, std::string(kStudyPresetNotRegularMessage)},
      {"a folder", folder.path, std::string(kStudyPresetNotRegularMessage)},
      {"a device", "/dev/zero", std::string(kStudyPresetNotRegularMessage)},
      {"a missing file", folder.path / "missing.json", "Could not read missing.json."},
  };
  for (const Case &c : cases) {
    try {
      // Only FileError is caught below; any other exception leaves the loop and fails the test.
      readStudyPreset(c.path);
      ADD_FAILURE() << c.description << ": accepted";
    } catch (const FileError &failure) {
      EXPECT_EQ(std::string(failure.what()), c.expected) << c.description;
    }
  }
}

TEST(ChartStudyPreset, AFailedWriteLeavesTheOldFileWhole) {
  Folder folder;
  const fs::path file = folder.path / "chart-studies.json";
  writeStudyPreset(file, {study("A")});
  const std::string before = readFile(file);
  ChartStudyConfig broken = study("B");
  // JSON has no notation for NaN, so encoding this study has to fail.
  broken.multiplier = std::numeric_limits<double>::quiet_NaN();
  // The valid study comes first, so the failure happens part way through the list, when some
  // output may already exist.
  EXPECT_THROW(writeStudyPreset(file, {study("A"), broken}), JsonEncodeError);
  EXPECT_EQ(readFile(file), before);
  // Counts what the folder holds after the failed write; the one entry allowed is the preset
  // itself.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder.path))
    ++files;
  EXPECT_EQ(files, 1u) << "no temporary file stays behind";
}

} // namespace
} // namespace lv
