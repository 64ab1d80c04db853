// The research notebook as the archive search reads it: through its store's load.
#include "core/search/ResearchNotebookSource.hpp"

#include "core/notebook/ResearchNotebookStore.hpp"
#include "core/search/StoredRecordSpans.hpp"
#include "core/search/StoredRecordVisits.hpp"

#include <memory>
#include <string>
#include <utility>

namespace lv {

// Loads the notebook once and passes its theses, protocols and observations to the visitor, doing
// nothing when there is no stored file. The decoded archive moves into a shared owner, because a
// hit's encoder may run after this call has returned. The spans are views into the file's text, so
// that file stays held in a local until the last visit.
void ResearchNotebookSource::collect(const CancelToken *, const ArchiveVisitor &visit) const {
  ResearchNotebookStore::StoredArchive stored = store_.loadStored();
  if (!stored.file)
    return;
  const auto owner = std::make_shared<const ResearchNotebookArchive>(std::move(stored.archive));
  const ResearchNotebookArchive &archive = *owner;
  // The store has decoded and checked the text; the walk reads its string values in place.
  const auto spans = storedRecordSpans(stored.file->text(), {"theses", "protocols", "observations"});
  // The index follows the order of the key list above. A null pointer makes visitStoredRecords
  // write each record compact instead.
  const auto spansOf = [&](std::size_t list) { return spans ? &(*spans)[list] : nullptr; };
  visitStoredRecords(ArchiveCategory::researchDecisions, owner, archive.theses, spansOf(0),
                     [](const ResearchThesis &thesis) -> std::string_view { return thesis.question; }, visit);
  visitStoredRecords(ArchiveCategory::factorProtocols, owner, archive.protocols, spansOf(1),
                     [](const FactorResearchProtocol &protocol) -> std::string_view { return protocol.hypothesis; },
                     visit);
  // The title function returns a view, so the joined text needs a home that outlives the call;
  // each observation overwrites it.
  std::string title;
  visitStoredRecords(
      ArchiveCategory::prospectiveObservations, owner, archive.observations, spansOf(2),
      [&title](const PaperObservation &observation) -> std::string_view {
        title = observation.ticker + " \u00B7 " + observation.observedAt;
        return title;
      },
      visit);
}

} // namespace lv
