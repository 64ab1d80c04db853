// A scratch intelligence folder and a store over it with faked seams.
#pragma once

#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/intel/PdfTextExtractor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace lv::testing {

class ScratchFolder {
public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-intel-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

// Stands in for the desktop's PDF reader: a document "%PDF" + text yields the text.
class PrefixPdfText final : public PdfTextExtractor {
public:
  std::string documentText(std::string_view bytes) const override {
    return bytes.substr(0, 4) == "%PDF" ? std::string(bytes.substr(4)) : std::string();
  }
};

inline std::string readBytes(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path &file, const std::string &bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Replaces the first `from` in the file with `to` (of the same length) in place: same inode, same size.
inline void editInPlace(const std::filesystem::path &file, const std::string &from, const std::string &to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = readBytes(file);
  const auto at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at, from.size(), to);
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct WorkbenchRig {
  ScratchFolder scratch;
  std::filesystem::path folder = scratch.path / "data" / "intelligence";
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'767'225'600)); // 2026-01-01

  std::unique_ptr<IntelligenceWorkbenchStore> makeStore() const {
    return std::make_unique<IntelligenceWorkbenchStore>(
        folder, IntelligenceWorkbenchStore::Seams{http, clock, std::make_shared<PrefixPdfText>(), nullptr});
  }
  std::unique_ptr<IntelligenceWorkbenchStore> store = makeStore();

  std::filesystem::path archiveFile() const { return folder / "workbench.json"; }
};

// A hand-made provider answer under the test's fixtures folder.
inline std::string intelFixture(const std::string &name) {
  return FakeHttpClient::readFixture(std::string(LV_INTEL_FIXTURES_DIR) + "/" + name);
}

// The what() of the exception `run` throws, or "" when it throws none.
inline std::string failureText(const std::function<void()> &run) {
  try {
    run();
  } catch (const std::exception &error) {
    return error.what();
  }
  return "";
}

} // namespace lv::testing
