// The intelligence workbench as the archive search reads it: through its store's verified load.
#pragma once

#include "core/search/ArchiveSource.hpp"

#include <memory>

namespace lv {

class IntelligenceWorkbenchStore;

// Captures, then statements, then events, each in stored order and in its own JSON form. What the
// store's load() refuses (schema, hashes, quote offsets, a missing source, an invalid event) is
// thrown before any record is handed over; a cancelled load throws ArchiveSearchCancelled.
class IntelligenceWorkbenchSource final : public ArchiveSource {
public:
  explicit IntelligenceWorkbenchSource(std::shared_ptr<const IntelligenceWorkbenchStore> store)
      : store_(std::move(store)) {}
  void collect(const CancelToken *cancel, const ArchiveVisitor &visit) const override;

private:
  std::shared_ptr<const IntelligenceWorkbenchStore> store_;
};

} // namespace lv
