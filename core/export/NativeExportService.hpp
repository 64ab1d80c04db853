// The documents a user exports: runs, the paper portfolio and SEC filing facts as CSV, Markdown and JSON.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <string>
#include <vector>

namespace lv {

struct RunDetail;
struct PortfolioSnapshot;
struct XBRLFinancials;

// Pure encoders: each takes a record and returns the document's bytes. No files, no state.
struct NativeExportService {
  NativeExportService() = delete;

  // One CSV cell: text (formula-guarded) or a number (never guarded).
  struct Cell {
    enum class Kind { text, number };
    Kind kind = Kind::text;
    std::string text;
    double number = 0;

    static Cell ofText(std::string value) { return Cell{Kind::text, std::move(value), 0}; }
    static Cell ofNumber(double value) { return Cell{Kind::number, {}, value}; }
    bool operator==(const Cell &) const = default;
  };
  using Row = std::vector<Cell>;

  // UTF-8 with a byte-order mark; every cell quoted, every row (the last too) ends with CRLF.
  // A non-finite number reads "Unavailable". No rows gives the mark and one CRLF. Never fails.
  static std::string csv(const std::vector<Row> &rows);
  // A text cell as written before quoting: an apostrophe first when a spreadsheet would take it as a formula.
  static std::string guardedText(const std::string &text);

  static std::string runCSV(const RunDetail &run);
  // Markdown lines joined with LF, one more LF at the end.
  static std::string memo(const RunDetail &run);
  static std::string portfolioCSV(const PortfolioSnapshot &portfolio);
  static std::string financialsCSV(const XBRLFinancials &financials);
  // Pretty, key-sorted canonical JSON; throws JsonEncodeError on a non-finite number.
  static std::string json(const Json &value);
  // The whole run as its audit record; throws JsonEncodeError on a non-finite number in it.
  static std::string json(const RunDetail &run);
  // The small diagnostics summary of a run; throws JsonEncodeError like json.
  static std::string diagnostics(const RunDetail &run);
};

} // namespace lv
