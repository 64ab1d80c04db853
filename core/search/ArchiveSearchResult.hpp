// The answer of one local archive search: matching records and the warnings raised on the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lv {

// The kinds of record the search finds, in the order it collects them.
enum class ArchiveCategory {
  selectionRuns,
  researchDecisions,
  factorProtocols,
  prospectiveObservations,
  capturedDocuments,
  sourcedStatements,
  intelligenceEvents,
  marketWorkspaces,
};

// "Selection runs", "Research decisions", ... as shown under each hit.
std::string_view categoryName(ArchiveCategory category);

// One matching record; identified by `id`.
struct ArchiveSearchHit {
  std::string id;       // category name, "|", the record's own identifier
  std::string title;
  std::string category; // one of the category names
  std::string json;     // the whole record, pretty-printed with sorted keys
  bool operator==(const ArchiveSearchHit &) const = default;
};

struct ArchiveSearchResult {
  std::vector<ArchiveSearchHit> hits; // sorted by category, then title; at most 100
  std::vector<std::string> warnings;  // in the order they arose
  bool operator==(const ArchiveSearchResult &) const = default;
};

} // namespace lv
