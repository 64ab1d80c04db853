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
  // One "Legacy research run <id> held text that is not UTF-8; ..." per imported row whose broken
  // bytes were replaced with U+FFFD.
  std::vector<std::string> repairedRows;
};

namespace NativeLegacyResearchImporter {

// No file or no runs table gives an empty result. Rows whose run_id is in `excluding` are skipped
// before decoding. A row that does not decode is left out and named in skippedRows, so one bad row
// cannot block every later migration. Database failures throw NativeResearchError::unavailable.
// A scratch copy of the database with its -wal and -shm files is opened read-only, so rows committed
// only to the log are read too; the original is never written.
LegacyResearchImport load(const std::filesystem::path &database, const std::set<std::string> &excluding);

// "file:" + the path percent-encoded (all but unreserved characters and "/") + "?mode=ro".
std::string readOnlyDatabaseURI(const std::filesystem::path &database);

} // namespace NativeLegacyResearchImporter

} // namespace lv
