// JSON forms and identity of the SEC filing fact records.
#include "core/records/SecFactRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

std::string XBRLFact::id() const {
  return label + "-" + periodStart.value_or("") + "-" + periodEnd + "-" + form + "-" + accession + "-" + unit;
}

Json toJson(const XBRLFact &fact) {
  return JsonObjectWriter()
      .field("label", fact.label)
      .field("value", fact.value)
      .field("unit", fact.unit)
      .field("periodEnd", fact.periodEnd)
      .field("periodStart", fact.periodStart)
      .field("form", fact.form)
      .field("accession", fact.accession)
      .field("publishedAt", fact.publishedAt)
      .done();
}

void fromJson(const JsonReader &reader, XBRLFact &out) {
  out.label = reader.required<std::string>("label");
  out.value = reader.required<double>("value");
  out.unit = reader.required<std::string>("unit");
  out.periodEnd = reader.required<std::string>("periodEnd");
  out.periodStart = reader.optional<std::string>("periodStart");
  out.form = reader.required<std::string>("form");
  out.accession = reader.required<std::string>("accession");
  out.publishedAt = reader.optional<std::string>("publishedAt");
}

Json toJson(const XBRLFinancials &financials) {
  return JsonObjectWriter()
      .field("ticker", financials.ticker)
      .field("cik", financials.cik)
      .field("entityName", financials.entityName)
      .field("revenue", financials.revenue)
      .field("netIncome", financials.netIncome)
      .field("totalAssets", financials.totalAssets)
      .field("totalLiabilities", financials.totalLiabilities)
      .field("operatingCashFlow", financials.operatingCashFlow)
      .field("epsDiluted", financials.epsDiluted)
      .field("fetchedAt", financials.fetchedAt)
      .done();
}

void fromJson(const JsonReader &reader, XBRLFinancials &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.cik = reader.required<std::string>("cik");
  out.entityName = reader.required<std::string>("entityName");
  out.revenue = reader.required<std::vector<XBRLFact>>("revenue");
  out.netIncome = reader.required<std::vector<XBRLFact>>("netIncome");
  out.totalAssets = reader.required<std::vector<XBRLFact>>("totalAssets");
  out.totalLiabilities = reader.required<std::vector<XBRLFact>>("totalLiabilities");
  out.operatingCashFlow = reader.required<std::vector<XBRLFact>>("operatingCashFlow");
  out.epsDiluted = reader.required<std::vector<XBRLFact>>("epsDiluted");
  out.fetchedAt = reader.required<std::string>("fetchedAt");
}

} // namespace lv
