// Mixing of field hashes for the hash specialisations of small value records.
#pragma once

#include <cstddef>

namespace lv {

// Folds one more field hash into a running seed; the order of the folds matters.
inline std::size_t hashCombine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace lv
