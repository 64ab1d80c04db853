// Reads the research runs of the legacy database without changing it.
#pragma once

#include "core/research/ResearchRunRecords.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace lv {

struct LegacyResearchImport {
  // Oldest first by the created_at text, none with a frozen market snapshot.
  std::vector<RunDetail> runs;
  // One "Legacy research run <id> could not be imported: <reason>" per row that did not decode.
  std::vector<std::string> skippedRows;
};

namespace NativeLegacyResearchImporter {

// No file or no runs table gives an empty result. Rows whose run_id is in `excluding` are skipped
// before decoding. A row that does not decode is left out and named in skippedRows, so one bad row
// cannot block every later migration. Database failures throw NativeResearchError::unavailable.
// The database is opened read-only and immutable; nothing is ever written to it.
LegacyResearchImport load(const std::filesystem::path &database, const std::set<std::string> &excluding);

// "file:" + the path percent-encoded (all but unreserved characters and "/") + "?immutable=1".
std::string readOnlyDatabaseURI(const std::filesystem::path &database);

} // namespace NativeLegacyResearchImporter

} // namespace lv
