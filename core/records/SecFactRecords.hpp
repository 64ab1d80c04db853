// SEC filing facts (XBRL) of one company for six headline measures.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

// One reported value of one us-gaap concept for one period.
struct XBRLFact {
  std::string label;
  double value = 0;
  std::string unit;
  std::string periodEnd;
  std::optional<std::string> periodStart;
  std::string form;
  std::string accession;
  std::optional<std::string> publishedAt;

  // label, start (empty when absent), end, form, accession and unit joined with "-", unescaped;
  // value and publishedAt are not part of it.
  std::string id() const;
  bool operator==(const XBRLFact &) const = default;
};

struct XBRLFinancials {
  std::string ticker;
  std::string cik;
  std::string entityName;
  std::vector<XBRLFact> revenue;
  std::vector<XBRLFact> netIncome;
  std::vector<XBRLFact> totalAssets;
  std::vector<XBRLFact> totalLiabilities;
  std::vector<XBRLFact> operatingCashFlow;
  std::vector<XBRLFact> epsDiluted;
  std::string fetchedAt;

  bool operator==(const XBRLFinancials &) const = default;
};

Json toJson(const XBRLFact &fact);
void fromJson(const JsonReader &reader, XBRLFact &out);
Json toJson(const XBRLFinancials &financials);
void fromJson(const JsonReader &reader, XBRLFinancials &out);

} // namespace lv
