// A recorded set copied out of the source tree, with the answers it borrows from the shared fixtures
// ("fixtures/…" bodies) copied in beside it. Needs LV_VERIFY_SETS_DIR and LV_FIXTURES_DIR.
#pragma once

#include "core/foundation/Files.hpp"
#include "core/verify/ReplayHttpClient.hpp"

#include <filesystem>
#include <string>

namespace lv::testing {

inline std::filesystem::path assembledRecordedSet(const std::string &name, const std::filesystem::path &into) {
  namespace fs = std::filesystem;
  const fs::path folder = into / ("set-" + name);
  fs::copy(fs::path(LV_VERIFY_SETS_DIR) / name, folder, fs::copy_options::recursive);
  const ReplayIndex index = decodeReplayIndex(readFile(folder / kReplayIndexName));
  for (const auto &[key, entry] : index.requests) {
    if (!entry.body.starts_with("fixtures/") || fs::exists(folder / entry.body))
      continue;
    fs::create_directories((folder / entry.body).parent_path());
    fs::copy_file(fs::path(LV_FIXTURES_DIR) / entry.body.substr(9), folder / entry.body);
  }
  return folder;
}

} // namespace lv::testing
