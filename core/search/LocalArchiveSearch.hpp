// Free-text search over the archives saved on this machine: selection runs, notebook, workbench, workspaces.
#pragma once

#include "core/search/ArchiveSearchResult.hpp"
#include "core/search/ArchiveSource.hpp"

#include <cstddef>
#include <memory>
#include <string_view>

namespace lv {

class CancelToken;
class IntelligenceWorkbenchStore;

inline constexpr std::size_t kArchiveSearchHitLimit = 100;

// Reads every archive afresh on each call and keeps nothing between calls, so one instance serves
// any number of threads at once. It never writes.
class LocalArchiveSearch {
public:
  struct Sources {
    std::shared_ptr<const ArchiveSource> selection;    // selection runs
    std::shared_ptr<const ArchiveSource> notebook;     // theses, factor protocols, observations
    std::shared_ptr<const ArchiveSource> intelligence; // captures, statements, events
    std::shared_ptr<const ArchiveSource> workspaces;   // market workspaces
  };

  // A source left empty contributes nothing.
  explicit LocalArchiveSearch(Sources sources);

  // The archive files in the application's data folder, the notebook through its shared store, and
  // the workbench through its store, which must be the process's one instance so that its loads are
  // ordered with its writes.
  static Sources standardSources(std::shared_ptr<const IntelligenceWorkbenchStore> workbench);

  // A query of fewer than two characters once trimmed reads nothing and finds nothing. Otherwise
  // every white-space separated token must occur, case- and accent-blind, in the record's title,
  // its category name or one of its decoded string values (member names do not count). A source
  // that fails adds one warning naming its index and keeps the hits it gave before failing.
  // Throws ArchiveSearchCancelled once `cancel` turns true; never throws anything else.
  ArchiveSearchResult search(std::string_view query, const CancelToken *cancel = nullptr) const;

private:
  Sources sources_;
};

} // namespace lv
