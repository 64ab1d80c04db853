// Archive files walked record by record: the records cut out, the outline's faults, the cut of a
// record's bulk, and a write that copies part of another file through.
#include "core/foundation/JsonArrayFile.hpp"

#include "core/foundation/FileChunks.hpp"
#include "core/foundation/JsonReader.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;

// Owns one temporary folder for the length of a test. Declare it before any file opened inside it:
// locals are destroyed in reverse order, so the folder is then removed last.
struct Scratch {
  Scratch() {
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer rather than a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "lv-json-array-file-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor, which would end the test program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

struct Walked {
  std::vector<std::string> elements;
  std::vector<std::string> members;
  JsonArrayFileLayout layout;
  std::string error;
};

// Writes the text to disk, walks it and records what the callbacks deliver. An exception becomes
// the error string, so records delivered before a fault are kept: "[1] x" yields the element "1"
// as well as an error.
Walked walk(const fs::path &file, const std::string &text, std::string_view key) {
  writeFileAtomically(file, text);
  Walked walked;
  try {
    const std::optional<ReadOnlyFile> opened = ReadOnlyFile::openIfExists(file);
    walked.layout = walkJsonArrayFile(
        *opened, key,
        [&](std::size_t, const JsonFileValue &value) {
          // Offsets count from the start of the whole file, so cutting the original text at that
          // place must give the same bytes as the record.
          EXPECT_EQ(text.substr(value.offset, value.text.size()), value.text) << "the offset is the file's";
          walked.elements.emplace_back(value.text);
        },
        [&](std::string_view name, const JsonFileValue &value) {
          walked.members.push_back(std::string(name) + "=" + std::string(value.text));
        });
  } catch (const std::exception &error) {
    walked.error = error.what();
  }
  return walked;
}

TEST(JsonArrayFile, CutsTheRecordsOutAndRefusesABrokenOutline) {
  struct Case {
    const char *description;
    std::string text;
    // Names the member of the outer object that holds the list, as "runs" does; the cases without
    // a name take the outer value itself as the list.
    std::string_view key;
    std::vector<std::string> elements;
    std::vector<std::string> members;
    std::string error;
  };
  const std::string big(3u << 20, 'x'); // a string across several read chunks
  // Byte numbers in the errors start at 1, and input that ends too early is reported one past its
  // last byte: the ten bytes of the first cut-short case give byte 11. In "[1 2]" the unexpected 2
  // is byte 4.
  const Case cases[] = {
      {"an array with spaces and nesting", " [ {\"a\":[1,{\"b\":\"]}\"}]} ,\n\"s\\\"]\" , 2e3 ,null] \n", "",
       {"{\"a\":[1,{\"b\":\"]}\"}]}", "\"s\\\"]\"", "2e3", "null"}, {}, ""},
      {"an empty array", "[ ]", "", {}, {}, ""},
      {"a record across chunks", "[\"" + big + "\"]", "", {"\"" + big + "\""}, {}, ""},
      {"the array in an object, other members aside", "{\"version\":1,\"runs\":[{},[]],\"x\":{\"y\":2}}", "runs",
       {"{}", "[]"}, {"version=1", "x={\"y\":2}"}, ""},
      {"a member of the key that is no list", "{\"runs\":5}", "runs", {}, {"runs=5"}, ""},
      {"cut short inside a record", "[{\"a\":[1,2", "", {}, {}, "The data is not valid JSON (byte 11)."},
      {"cut short inside a string", "[\"abc", "", {}, {}, "The data is not valid JSON (byte 6)."},
      {"bytes after the outer value", "[1] x", "", {"1"}, {}, "The data is not valid JSON (byte 5)."},
      {"a missing comma", "[1 2]", "", {"1"}, {}, "The data is not valid JSON (byte 4)."},
      {"an empty file", "", "", {}, {}, "The data is not valid JSON (byte 1)."},
      {"an object where a list belongs", "{}", "", {}, {}, "expected array at the top level"},
      {"a list where an object belongs", "[]", "runs", {}, {}, "expected object at the top level"},
      {"no JSON at all", "hello", "", {}, {}, "The data is not valid JSON (byte 1)."},
  };
  Scratch scratch;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const Walked walked = walk(scratch.path / "archive.json", c.text, c.key);
    // Elements and members are compared in failing cases too, which pins down what was already
    // handed out before the error.
    EXPECT_EQ(walked.error, c.error);
    EXPECT_EQ(walked.elements, c.elements);
    EXPECT_EQ(walked.members, c.members);
    // The offsets are compared only when the walk succeeded and reported a list; "runs":5 passes
    // without error but has no brackets to point at.
    if (c.error.empty() && c.text.find('[') != std::string::npos && walked.layout.found) {
      EXPECT_EQ(c.text[walked.layout.open], '[');
      EXPECT_EQ(c.text[walked.layout.close], ']');
      EXPECT_EQ(walked.layout.size, c.text.size());
    }
  }
}

TEST(JsonArrayFile, PutsTheBulkOfARecordAsideAndKeepsTheRest) {
  struct Case {
    const char *description;
    std::string record;
    std::string cut;
    std::optional<std::string> id;
    std::string error;
  };
  // A dot steps into a nested object: "response.prices" is the prices member inside response,
  // while "points" sits at the top of the record.
  const std::array<std::string_view, 2> aside = {"points", "response.prices"};
  const Case cases[] = {
      {"lists become empty, anything else null", R"({"id":"A","points":[1,[2]], "response":{"prices":{"p":"}"},"n":1}})",
       R"({"id":"A","points":[], "response":{"prices":null,"n":1}})", "A", ""},
      {"the id decoded, a record without bulk unchanged", R"({"n":2,"id":"caf\u00e9"})", R"({"n":2,"id":"caf\u00e9"})",
       "caf\xC3\xA9", ""},
      {"an id that is no string is no id", R"({"id":3})", R"({"id":3})", std::nullopt, ""},
      {"the bulk is not looked into", R"({"points":["\q"]})", R"({"points":[]})", std::nullopt, ""},
      {"an outline cut short", R"({"id":"A","points":[1)", "", std::nullopt, "The data is not valid JSON (byte 122)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    try {
      // The record is given a start of 100 in its file, and errors count from there: the cut-short
      // record has 21 bytes, so the fault is at 100 + 21 + 1 = 122.
      const JsonRecordCut cut = cutJsonRecord(JsonFileValue{100, c.record}, aside, "id");
      // Reached only when nothing was thrown, so a case that expects an error fails here if the
      // cut succeeds.
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(cut.text, c.cut);
      EXPECT_EQ(cut.id, c.id);
    } catch (const JsonSyntaxError &error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
}

TEST(JsonArrayFile, AWriteCopiesARangeOfAnotherFileThroughAndFailsWhenItIsCutShort) {
  Scratch scratch;
  const fs::path source = scratch.path / "source";
  const fs::path target = scratch.path / "target";
  const std::string bytes(5u << 20, 'k'); // past the copy buffer
  writeFileAtomically(source, "ab" + bytes + "yz");
  // Must stay open until the last write below, since each FileRange carries only its descriptor,
  // an offset and a length.
  const std::optional<ReadOnlyFile> kept = ReadOnlyFile::openIfExists(source);
  // Offset 2 skips "ab" and the length stops before "yz", so only the k bytes may arrive between
  // the brackets.
  writeFileAtomically(target, FilePieces{std::string_view("["), FileRange{kept->descriptor(), 2, bytes.size()},
                                         std::string_view("]")});
  EXPECT_TRUE(fileHolds(target, FileChunks{"[", bytes, "]"}));

  // A range past the end of its file: nothing is written and the old file stays.
  EXPECT_THROW(writeFileAtomically(target, FilePieces{FileRange{kept->descriptor(), 4, bytes.size() + 10}}), FileError);
  // The source holds 5,242,884 bytes and the refused range would end at 5,242,894, so the target
  // must still have its earlier content.
  EXPECT_TRUE(fileHolds(target, FileChunks{"[", bytes, "]"}));
  // A missing file is an empty optional, whereas a path that exists but is a folder throws.
  EXPECT_FALSE(ReadOnlyFile::openIfExists(scratch.path / "absent").has_value());
  EXPECT_THROW(ReadOnlyFile::openIfExists(scratch.path), FileError) << "a folder is no archive";
}

} // namespace
} // namespace lv
