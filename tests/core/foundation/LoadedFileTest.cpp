// Archive files read whole: a file cut short under us stays readable, and only regular files are opened.
#include "core/foundation/LoadedFile.hpp"

#include "core/foundation/Files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

namespace fs = std::filesystem;

// Checks LoadedFile against real files in a temporary folder that lives as long as one
// LoadedFileScratch. The constructor makes a uniquely named folder and the destructor removes it
// with its contents. One test truncates a file after loading it and reads the old text; the other
// opens special files, a folder, an empty file and a missing one.
struct LoadedFileScratch {
  LoadedFileScratch() {
    std::string pattern = (fs::temp_directory_path() / "lv-loaded-file-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place with the name it chose, so it needs the string's
    // writable buffer.
    path = ::mkdtemp(pattern.data());
  }
  ~LoadedFileScratch() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

TEST(LoadedFileTest, TruncatingTheFileLeavesTheLoadedTextWhole) {
  LoadedFileScratch scratch;
  const fs::path file = scratch.path / "run.json";
  const std::string text(3 << 20, 'r');
  writeFileAtomically(file, text);
  const LoadedFile loaded = LoadedFile::open(file);
  // Cut in place, as a careless tool would; a mapping of it would fault on the next page touched.
  ASSERT_EQ(::truncate(file.c_str(), 10), 0);
  // Adding up all 3 << 20 bytes (3,145,728) touches the whole text, including everything past the
  // cut at byte 10.
  std::size_t sum = 0;
  for (const char c : loaded.text())
    sum += static_cast<unsigned char>(c);
  EXPECT_EQ(sum, text.size() * static_cast<unsigned char>('r'));
  EXPECT_EQ(LoadedFile::open(file).text(), text.substr(0, 10));
}

TEST(LoadedFileTest, OnlyRegularFilesAreRead) {
  LoadedFileScratch scratch;
  const fs::path fifo = scratch.path / "notebook.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = scratch.path / "folder.json";
  fs::create_directory(folder);
  const fs::path empty = scratch.path / "empty.json";
  writeFileAtomically(empty, "");
  struct Case {
    const char *description;
    fs::path path;
    bool refused;
  };
  const Case cases[] = {
      {"a FIFO is refused at once, without waiting for a writer", fifo, true},
      {"a device", "/dev/zero", true},
      {"a folder", folder, true},
      {"an empty file is empty text", empty, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    if (!c.refused) {
      EXPECT_EQ(LoadedFile::open(c.path).text(), "");
      continue;
    }
    try {
      LoadedFile::openIfExists(c.path);
      ADD_FAILURE() << "read";
    } catch (const FileError &error) {
      EXPECT_EQ(std::string(error.what()), "Could not read " + c.path.filename().string() + ": it is not a regular file.");
    }
  }
  // A missing file is an empty result for openIfExists but an error for open.
  EXPECT_FALSE(LoadedFile::openIfExists(scratch.path / "missing.json"));
  EXPECT_THROW(LoadedFile::open(scratch.path / "missing.json"), FileError);
}

} // namespace
} // namespace lv
