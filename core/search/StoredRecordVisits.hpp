// Handing an owner's decoded records to the search, with their stored text where it is known.
#pragma once

#include "core/foundation/JsonKit.hpp"
#include "core/search/ArchiveSource.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv {

// Every field of the record in its own JSON value; no text kept beside it.
struct WholeRecord {
  template <class Record> Json operator()(const Record &record) const { return toJson(record); }
};
struct NothingOutside {
  std::string_view operator()(std::size_t) const { return {}; }
};

// Each record of `records` (a list inside `owner`) in list order with its title. The walk reads
// the decoded record: `valueOf(record)`, its JSON value, together with the text `outsideOf(i)`
// gives for a field that value leaves empty. So it finds exactly what the record holds, whatever
// the stored text also carries (unknown members, a member written twice, escapes). A hit encodes
// its record later, keeping `owner` alive until then. The record's `json` is its stored text when
// there is one span per record, otherwise the value written compact.
template <class Owner, class Record, class TitleOf, class ValueOf = WholeRecord, class OutsideOf = NothingOutside>
void visitStoredRecords(ArchiveCategory category, const std::shared_ptr<const Owner> &owner,
                        const std::vector<Record> &records, const std::vector<std::string_view> *stored,
                        TitleOf titleOf, const ArchiveVisitor &visit, ValueOf valueOf = {}, OutsideOf outsideOf = {}) {
  const bool asStored = stored && stored->size() == records.size();
  std::string json;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record &record = records[i];
    const Json value = valueOf(record);
    if (!asStored)
      json = writeJsonCompact(value);
    const std::function<Json()> encode = [kept = std::shared_ptr<const Record>(owner, &record)] {
      return toJson(*kept);
    };
    visit(ArchiveRecord{category, record.id, titleOf(record), asStored ? (*stored)[i] : std::string_view(json),
                        &encode, &value, outsideOf(i)});
  }
}

} // namespace lv
