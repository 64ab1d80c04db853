// One mutex per file in the process, so separate stores on one file never interleave their cycles.
#include "core/workspace/FileMutexRegistry.hpp"

#include <map>
#include <string>

namespace lv {

std::shared_ptr<std::mutex> processMutexForFile(const std::filesystem::path &path) {
  const std::string key = std::filesystem::weakly_canonical(std::filesystem::absolute(path)).string();
  static std::mutex registryMutex;
  static std::map<std::string, std::shared_ptr<std::mutex>> registry;
  const std::lock_guard lock(registryMutex);
  auto &entry = registry[key];
  if (!entry)
    entry = std::make_shared<std::mutex>();
  return entry;
}

} // namespace lv
