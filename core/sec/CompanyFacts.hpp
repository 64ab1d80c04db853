// The company-facts document of the SEC's XBRL service and the six headline figures taken from it.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/records/SecFactRecords.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// What to keep of a figure: the SEC forms, the number of distinct periods and the point-in-time day.
struct CompanyFactsFilter {
  std::vector<std::string> forms;    // exact texts, compared as written in the document
  std::int64_t limit = 1;            // 1...40
  std::optional<std::string> asOf;   // "yyyy-MM-dd", compared as text

  // Pieces of `forms` split at ",", empty pieces dropped, each trimmed and upper-cased; the limit clamped.
  static CompanyFactsFilter make(std::string_view forms, std::int64_t limit, std::optional<std::string> asOf);
};

// Checks the whole document: entityName, and under facts every concept of every taxonomy with
// its units and every entry with val, end, form and accn (start and filed texts when present).
// Throws JsonSyntaxError or JsonDecodeError naming the first faulty member. Returns entityName.
std::string checkCompanyFacts(const Json &document);

// One figure from a checked "us-gaap" object: facts of the concepts in order of preference that
// pass the filter, the first concept owning a shared period, newest period first, duplicates
// dropped, cut to `limit` periods (every fact of a kept period stays). Never throws for data.
std::vector<XBRLFact> extractFigure(const Json &usGaap, std::span<const std::string_view> concepts,
                                    const CompanyFactsFilter &filter);

// Decodes and checks the body, then the six figures. Throws what checkCompanyFacts throws,
// XBRLError::otherCompany when the document's "cik" names another company than `cik` (a document
// without one is taken as asked), and XBRLError::emptyFacts(ticker) when "us-gaap" is missing or
// empty. fetchedAt is left empty.
XBRLFinancials companyFinancials(std::string_view body, const std::string &ticker, const std::string &cik,
                                 const CompanyFactsFilter &filter);

} // namespace lv
