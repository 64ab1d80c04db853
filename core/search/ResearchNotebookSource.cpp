// The research notebook as the archive search reads it: through its store's load.
#include "core/search/ResearchNotebookSource.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"

#include <string>

namespace lv {

namespace {

template <class Record>
void visitNotebookRecord(ArchiveCategory category, const Record &record, std::string_view title,
                         const ArchiveVisitor &visit, std::string &json) {
  json = writeJsonCompact(toJson(record));
  visit(ArchiveRecord{category, record.id, title, json});
}

} // namespace

void ResearchNotebookSource::collect(const CancelToken *, const ArchiveVisitor &visit) const {
  const ResearchNotebookArchive archive = store_.load();
  std::string json;
  for (const ResearchThesis &thesis : archive.theses)
    visitNotebookRecord(ArchiveCategory::researchDecisions, thesis, thesis.question, visit, json);
  for (const FactorResearchProtocol &protocol : archive.protocols)
    visitNotebookRecord(ArchiveCategory::factorProtocols, protocol, protocol.hypothesis, visit, json);
  std::string title;
  for (const PaperObservation &observation : archive.observations) {
    title = observation.ticker + " \u00B7 " + observation.observedAt;
    visitNotebookRecord(ArchiveCategory::prospectiveObservations, observation, title, visit, json);
  }
}

} // namespace lv
