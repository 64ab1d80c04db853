// What the research runtime offers: whether a development runtime exists, where, and why (not).
#pragma once

#include "core/settings/HashCombine.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lv {

struct RuntimeActionAvailability {
  bool isDevelopmentRuntimeAvailable = false;
  std::optional<std::filesystem::path> projectRoot; // absent when there is no such runtime
  std::string reason;                               // shown to the user

  bool operator==(const RuntimeActionAvailability &) const = default;
};

} // namespace lv

// The flag, a presence marker for the root (then its own hash), then the reason.
template <> struct std::hash<lv::RuntimeActionAvailability> {
  std::size_t operator()(const lv::RuntimeActionAvailability &availability) const noexcept {
    std::size_t seed = std::hash<bool>{}(availability.isDevelopmentRuntimeAvailable);
    seed = lv::hashCombine(seed, availability.projectRoot ? 1 : 0);
    if (availability.projectRoot)
      seed = lv::hashCombine(seed, std::filesystem::hash_value(*availability.projectRoot));
    return lv::hashCombine(seed, std::hash<std::string>{}(availability.reason));
  }
};
