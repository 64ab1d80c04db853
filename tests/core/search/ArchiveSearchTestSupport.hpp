// Archive sources made of records in memory, for the search tests.
#pragma once

#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/search/ArchiveSource.hpp"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv::testing {

// A fresh folder under the temporary directory, removed with everything in it at the end.
class ScratchFolder {
public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-archive-search-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

struct FixtureRecord {
  ArchiveCategory category;
  std::string identifier;
  std::string title;
  std::string json;
};

inline FixtureRecord record(ArchiveCategory category, std::string identifier, std::string title, const Json &json) {
  return {category, std::move(identifier), std::move(title), json.dump()};
}

// Hands its records over in order; optionally fails before any (as a refused load does) or after
// `failAfter` records, and runs `onEach` after every record it hands over.
class FixtureSource final : public ArchiveSource {
public:
  std::vector<FixtureRecord> records;
  std::optional<std::string> loadFailure;
  std::optional<std::size_t> failAfter;
  std::function<void()> onEach;
  mutable int collectCalls = 0;

  void collect(const CancelToken *, const ArchiveVisitor &visit) const override {
    ++collectCalls;
    if (loadFailure && !failAfter)
      throw std::runtime_error(*loadFailure);
    std::size_t handed = 0;
    for (const FixtureRecord &item : records) {
      if (failAfter && handed == *failAfter)
        throw std::runtime_error(loadFailure.value_or("failed"));
      visit(ArchiveRecord{item.category, item.identifier, item.title, item.json});
      ++handed;
      if (onEach)
        onEach();
    }
  }
};

// What a source hands over, copied out of the visit.
inline std::vector<FixtureRecord> collected(const ArchiveSource &source, const CancelToken *cancel = nullptr) {
  std::vector<FixtureRecord> records;
  source.collect(cancel, [&](const ArchiveRecord &item) {
    records.push_back({item.category, std::string(item.identifier), std::string(item.title), std::string(item.json)});
  });
  return records;
}

} // namespace lv::testing
