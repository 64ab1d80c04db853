// The intelligence workbench as the archive search reads it: through its store's verified load.
#include "core/search/IntelligenceWorkbenchSource.hpp"

#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"

namespace lv {

namespace {

template <class Record>
void visitRecord(ArchiveCategory category, const Record &record, std::string_view title, const ArchiveVisitor &visit,
                 std::string &json) {
  json = writeJsonCompact(toJson(record));
  visit(ArchiveRecord{category, record.id, title, json});
}

} // namespace

void IntelligenceWorkbenchSource::collect(const CancelToken *cancel, const ArchiveVisitor &visit) const {
  IntelligenceArchive archive;
  try {
    archive = store_->load(cancel);
  } catch (const HttpError &error) {
    if (error.failure == HttpFailure::cancelled)
      throw ArchiveSearchCancelled();
    throw;
  }
  std::string json;
  for (const EvidenceCapture &capture : archive.captures)
    visitRecord(ArchiveCategory::capturedDocuments, capture, capture.title, visit, json);
  for (const EvidenceAnnotation &annotation : archive.annotations)
    visitRecord(ArchiveCategory::sourcedStatements, annotation, annotation.claim, visit, json);
  for (const IntelligenceEvent &event : archive.events)
    visitRecord(ArchiveCategory::intelligenceEvents, event, event.title, visit, json);
}

} // namespace lv
