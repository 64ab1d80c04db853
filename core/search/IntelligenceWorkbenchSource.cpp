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
  // The store has decoded and verified the text; the walk reads its string values in place. Where
  // the store keeps the file without the captures' texts, each capture's text is walked from the
  // decoded capture instead.
  const std::string_view text = stored.searchText ? std::string_view(stored.searchText->rest) : stored.file->text();
  const auto spans = storedRecordSpans(text, {"captures", "annotations", "events"});
  const auto spansOf = [&](std::size_t list) { return spans ? &(*spans)[list] : nullptr; };
  const auto textOf = [&](std::size_t i) -> std::pair<std::string_view, bool> {
    if (!stored.searchText)
      return {{}, true};
    return {archive.captures[i].text, stored.searchText->asciiTexts[i] != 0};
  };
  visitStoredRecords(ArchiveCategory::capturedDocuments, owner, archive.captures, spansOf(0),
                     [](const EvidenceCapture &capture) -> std::string_view { return capture.title; }, visit, textOf);
  visitStoredRecords(ArchiveCategory::sourcedStatements, owner, archive.annotations, spansOf(1),
                     [](const EvidenceAnnotation &annotation) -> std::string_view { return annotation.claim; },
                     visit);
  visitStoredRecords(ArchiveCategory::intelligenceEvents, owner, archive.events, spansOf(2),
                     [](const IntelligenceEvent &event) -> std::string_view { return event.title; }, visit);
}

} // namespace lv
