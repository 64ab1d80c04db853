// The research notebook as the archive search reads it: through its store's load.
#pragma once

#include "core/search/ArchiveSource.hpp"

namespace lv {

class ResearchNotebookStore;

// Theses, then factor protocols, then observations ("<ticker> · <observedAt>"), each in stored
// order and in its own JSON form; trials are not searched. What the store's load() refuses is
// thrown before any record is handed over.
class ResearchNotebookSource final : public ArchiveSource {
public:
  // The store must outlive the source.
  explicit ResearchNotebookSource(const ResearchNotebookStore &store) : store_(store) {}
  void collect(const CancelToken *cancel, const ArchiveVisitor &visit) const override;

private:
  const ResearchNotebookStore &store_;
};

} // namespace lv
