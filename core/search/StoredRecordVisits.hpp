// Handing an owner's decoded records to the search, as stored where the stored text allows.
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

// No string value left out of the stored records.
struct NothingOutside {
  std::pair<std::string_view, bool> operator()(std::size_t) const { return {{}, true}; }
};

// Each record of `records` (a list inside `owner`) in list order with its title. With one stored
// span per record the walk reads the stored text (with the value `outsideOf(i)` gives, and whether
// it was written in ASCII, where the stored text leaves one out), and a hit encodes its record
// later, keeping `owner` alive until then; otherwise (no spans, or a count that differs from the
// decoded list) every record is encoded for the walk.
template <class Owner, class Record, class TitleOf, class OutsideOf = NothingOutside>
void visitStoredRecords(ArchiveCategory category, const std::shared_ptr<const Owner> &owner,
                        const std::vector<Record> &records, const std::vector<std::string_view> *stored,
                        TitleOf titleOf, const ArchiveVisitor &visit, OutsideOf outsideOf = {}) {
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
    const auto [outside, outsideAscii] = outsideOf(i);
    visit(ArchiveRecord{category, record.id, title, (*stored)[i], &encode, outside, outsideAscii});
  }
}

} // namespace lv
