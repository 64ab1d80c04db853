// The seam between the archive search and the stores that own the archives it reads.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/search/ArchiveSearchResult.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lv {

class CancelToken;

// One record as its owner hands it over. The views live only during the visit.
struct ArchiveRecord {
  ArchiveCategory category = ArchiveCategory::selectionRuns;
  std::string_view identifier;
  std::string_view title;
  std::string_view json; // the record in its JSON form, any layout
  // When set, the record's own JSON value for a hit, where `json` is the record as stored: the same
  // string values, but numbers in the stored writer's spelling. It may be kept and called after
  // the visit.
  const std::function<Json()> *encode = nullptr;
  // When set, the record's decoded value: the search walks its string values instead of those
  // of `json`, which may carry what the decoder dropped.
  const Json *value = nullptr;
  // A string value of the record that `value` (or `json`) leaves out, holding "" in its place,
  // searched as one of its values.
  std::string_view outside;
};

using ArchiveVisitor = std::function<void(const ArchiveRecord &record)>;

// Thrown when the search's cancel token turns true; never shown to the user.
class ArchiveSearchCancelled : public std::runtime_error {
public:
  ArchiveSearchCancelled() : std::runtime_error("The archive search was cancelled.") {}
};

// One owner's archive, read-only. collect() hands every searchable record to the visitor in the
// owner's order. A missing archive hands over nothing; a load the owner refuses throws its error
// before any record is handed over. What the visitor throws passes through unchanged.
class ArchiveSource {
public:
  virtual ~ArchiveSource() = default;
  virtual void collect(const CancelToken *cancel, const ArchiveVisitor &visit) const = 0;
};

} // namespace lv
