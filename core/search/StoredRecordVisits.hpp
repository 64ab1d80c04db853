// Handing an owner's decoded records to the search, as stored where the stored text allows.
#pragma once

#include "core/foundation/JsonKit.hpp"
#include "core/search/ArchiveSource.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// Each record of `records` (a list inside `owner`) in list order with its title. With one stored
// span per record the walk reads the stored text, and a hit encodes its record later, keeping
// `owner` alive until then; otherwise (no spans, or a count that differs from the decoded list)
// every record is encoded for the walk.
template <class Owner, class Record, class TitleOf>
void visitStoredRecords(ArchiveCategory category, const std::shared_ptr<const Owner> &owner,
                        const std::vector<Record> &records, const std::vector<std::string_view> *stored,
                        TitleOf titleOf, const ArchiveVisitor &visit) {
  const bool asStored = stored && stored->size() == records.size();
  std::string json;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record &record = records[i];
    const std::string_view title = titleOf(record);
    if (!asStored) {
      json = writeJsonCompact(toJson(record));
      visit(ArchiveRecord{category, record.id, title, json});
      continue;
    }
    const std::function<Json()> encode = [kept = std::shared_ptr<const Record>(owner, &record)] {
      return toJson(*kept);
    };
    visit(ArchiveRecord{category, record.id, title, (*stored)[i], &encode});
  }
}

} // namespace lv
