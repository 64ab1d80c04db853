// What this process has written, by the kernel's own count, for tests and benchmarks of write volume.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace lv::testing {

// Bytes handed to write() and its kin so far; nothing when the kernel keeps no count.
inline std::optional<std::uint64_t> bytesWrittenSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:")
      return value;
  return std::nullopt;
}

} // namespace lv::testing
