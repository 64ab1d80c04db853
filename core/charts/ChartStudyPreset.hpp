// The study preset file: a chart's list of study configurations as one compact JSON array.
#pragma once

#include "core/charts/ChartStudyConfig.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

inline constexpr std::size_t kStudyPresetEntryLimit = 50;
// Fifty studies take a few hundred kilobytes at most; anything near this is not a preset.
inline constexpr std::size_t kStudyPresetByteLimit = 16u * 1024u * 1024u;
inline constexpr std::string_view kStudyPresetLimitMessage =
    "Preset requires unique study IDs and at most fifty studies.";
inline constexpr std::string_view kStudyPresetTooLargeMessage = "Import exceeds sixteen megabytes.";
inline constexpr std::string_view kStudyPresetNotRegularMessage = "The chosen study preset is not a regular file.";
inline constexpr std::string_view kStudyPresetSuggestedName = "chart-studies.json";

// Compact JSON, every entry with its ten keys, in list order. Throws JsonEncodeError (a non-finite
// multiplier, text that is not UTF-8).
std::string encodeStudyPreset(const std::vector<ChartStudyConfig> &studies);
// Decodes the array strictly (all ten keys, kinds by their raw names), then refuses more than fifty
// entries or a repeated id with NativeStrategyError::invalid(kStudyPresetLimitMessage), then validates
// the entries in file order; the first failure is thrown. Returns the entries as the file holds them.
std::vector<ChartStudyConfig> decodeStudyPreset(std::string_view bytes);

// Encodes and writes atomically; nothing partial is left at `path` when either step throws. A list the
// import would refuse (more than fifty entries, a repeated id) throws as the import does, before
// anything is written.
void writeStudyPreset(const std::filesystem::path &path, const std::vector<ChartStudyConfig> &studies);
// Reads a regular file of at most kStudyPresetByteLimit bytes (FileError otherwise, without waiting on
// a device or a pipe), then decodes it as above.
std::vector<ChartStudyConfig> readStudyPreset(const std::filesystem::path &path);

} // namespace lv
