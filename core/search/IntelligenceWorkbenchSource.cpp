// The intelligence workbench as the archive search reads it: through its store's verified load.
#include "core/search/IntelligenceWorkbenchSource.hpp"

#include "core/foundation/Http.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/search/StoredRecordSpans.hpp"
#include "core/search/StoredRecordVisits.hpp"

#include <memory>
#include <string_view>
#include <utility>

namespace lv {

void IntelligenceWorkbenchSource::collect(const CancelToken *cancel, const ArchiveVisitor &visit) const {
  IntelligenceWorkbenchStore::StoredArchive stored;
  try {
    stored = store_->loadStored(cancel);
  } catch (const HttpError &error) {
    if (error.failure == HttpFailure::cancelled)
      throw ArchiveSearchCancelled();
    throw;
  }
  if (!stored.searchText && !stored.file)
    return;
  const std::shared_ptr<const IntelligenceArchive> owner = std::move(stored.archive);
  const IntelligenceArchive &archive = *owner;
  // The store has decoded and verified the text; the walk reads the decoded records, each
  // capture's text (the bulk of the file) straight from the decoded capture rather than copied
  // into its JSON value.
  const std::string_view text = stored.searchText ? std::string_view(stored.searchText->rest) : stored.file->text();
  const auto spans = storedRecordSpans(text, {"captures", "annotations", "events"});
  const auto spansOf = [&](std::size_t list) { return spans ? &(*spans)[list] : nullptr; };
  visitStoredRecords(
      ArchiveCategory::capturedDocuments, owner, archive.captures, spansOf(0),
      [](const EvidenceCapture &capture) -> std::string_view { return capture.title; }, visit,
      [](const EvidenceCapture &capture) { return toJson(withoutText(capture)); },
      [&](std::size_t i) -> std::string_view { return archive.captures[i].text; });
  visitStoredRecords(ArchiveCategory::sourcedStatements, owner, archive.annotations, spansOf(1),
                     [](const EvidenceAnnotation &annotation) -> std::string_view { return annotation.claim; },
                     visit);
  visitStoredRecords(ArchiveCategory::intelligenceEvents, owner, archive.events, spansOf(2),
                     [](const IntelligenceEvent &event) -> std::string_view { return event.title; }, visit);
}

} // namespace lv
