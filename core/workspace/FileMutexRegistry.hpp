// One mutex per file in the process, so separate stores on one file never interleave their cycles.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

namespace lv {

// The process-wide mutex of a file, keyed by its weakly canonical path: two spellings of one file
// (relative, with "." or "..", through a symbolic link to an existing folder) give the same mutex.
// The mutex lives as long as the process. Throws std::filesystem::filesystem_error when the path
// cannot be resolved.
std::shared_ptr<std::mutex> processMutexForFile(const std::filesystem::path &path);

} // namespace lv
