// Company facts: the all-or-nothing check of the document and the per-figure extraction.
#include "core/sec/CompanyFacts.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/sec/XBRLError.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace lv {
namespace {

// Turns a company facts document into lists of reported figures for one company. companyFinancials
// parses the body, has checkCompanyFacts test the shape of every entry, compares the CIK and then
// runs extractFigure once per figure. The order matters: extraction dereferences members and takes
// strings without testing them again, relying on the check. One malformed entry anywhere therefore
// rejects the whole document, even under a concept that no figure uses.
constexpr std::int64_t kFactsMinimumLimit = 1;
constexpr std::int64_t kFactsMaximumLimit = 40;

// Pads on the left, so "320193" becomes "0000320193". The text must have at most ten digits, since
// the unsigned subtraction would wrap otherwise; both callers test that first.
std::string cikDigits(std::string digits) { return std::string(10 - digits.size(), '0') + digits; }

// Order is preference: when both concepts report the same fact, extractFigure keeps the one from
// the earlier name.
constexpr std::array<std::string_view, 2> kRevenueConcepts = {"Revenues",
                                                              "RevenueFromContractWithCustomerExcludingAssessedTax"};
constexpr std::array<std::string_view, 1> kNetIncomeConcepts = {"NetIncomeLoss"};
constexpr std::array<std::string_view, 1> kAssetsConcepts = {"Assets"};
constexpr std::array<std::string_view, 1> kLiabilitiesConcepts = {"Liabilities"};
constexpr std::array<std::string_view, 1> kOperatingCashConcepts = {"NetCashProvidedByUsedInOperatingActivities"};
constexpr std::array<std::string_view, 1> kEpsDilutedConcepts = {"EarningsPerShareDiluted"};

// Paths are built only once a member fails, so the check of a large document allocates nothing.
struct FactsPath {
  // These are views of the document's own keys, so a path must not outlive the document.
  std::string_view taxonomy;
  std::string_view conceptName;
  std::string_view unit;
  std::size_t index = 0;

  // Depth says how many levels to name. Depth 3 with member "val" gives, for example,
  // facts.us-gaap.Assets.units.USD[0].val.
  std::string text(int depth, std::string_view member) const {
    std::string path = "facts";
    if (depth >= 1)
      path.append(".").append(taxonomy);
    if (depth >= 2)
      path.append(".").append(conceptName);
    if (depth >= 3)
      path.append(".units.").append(unit).append("[").append(std::to_string(index)).append("]");
    if (!member.empty())
      path.append(".").append(member);
    return path;
  }
};

// An explicit null counts as absent, so a required member set to null fails as a missing value.
const Json *factsMember(const Json &object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return nullptr;
  return &*it;
}

void requireFactsString(const Json &entry, std::string_view key, const FactsPath &at) {
  const Json *value = factsMember(entry, key);
  if (value == nullptr)
    throw JsonDecodeError("value", at.text(3, key));
  if (!value->is_string())
    throw JsonDecodeError("string", at.text(3, key));
}

void optionalFactsString(const Json &entry, std::string_view key, const FactsPath &at) {
  const Json *value = factsMember(entry, key);
  if (value != nullptr && !value->is_string())
    throw JsonDecodeError("string", at.text(3, key));
}

// Once this passes, val is a number, end, form and accn are strings, and start and filed are
// strings or absent. The extraction helpers depend on exactly that.
void checkFactsEntry(const Json &entry, const FactsPath &at) {
  if (!entry.is_object())
    throw JsonDecodeError("object", at.text(3, {}));
  const Json *val = factsMember(entry, "val");
  if (val == nullptr)
    throw JsonDecodeError("value", at.text(3, "val"));
  if (!val->is_number())
    throw JsonDecodeError("number", at.text(3, "val"));
  optionalFactsString(entry, "start", at);
  requireFactsString(entry, "end", at);
  requireFactsString(entry, "form", at);
  requireFactsString(entry, "accn", at);
  optionalFactsString(entry, "filed", at);
}

void checkFactsConcept(const Json &conceptItem, FactsPath &at) {
  if (!conceptItem.is_object())
    throw JsonDecodeError("object", at.text(2, {}));
  const Json *units = factsMember(conceptItem, "units");
  if (units == nullptr)
    throw JsonDecodeError("value", at.text(2, "units"));
  if (!units->is_object())
    throw JsonDecodeError("object", at.text(2, "units"));
  for (auto unit = units->begin(); unit != units->end(); ++unit) {
    at.unit = unit.key();
    // Depth 3 would add an entry index, which makes no sense for the unit itself, so this path is
    // put together by hand.
    if (!unit->is_array())
      throw JsonDecodeError("array", at.text(2, {}) + ".units." + unit.key());
    // The index counts within one unit's array, so it restarts here for error paths to name the
    // right entry.
    at.index = 0;
    for (const Json &entry : *unit) {
      checkFactsEntry(entry, at);
      ++at.index;
    }
  }
}

std::optional<std::string> optionalFactsText(const Json &entry, std::string_view key) {
  const Json *value = factsMember(entry, key);
  if (value == nullptr)
    return std::nullopt;
  return value->get_ref<const std::string &>();
}

// Only for members the check requires: the iterator is dereferenced without a test for a missing
// key.
const std::string &factsText(const Json &entry, std::string_view key) {
  return entry.find(key)->get_ref<const std::string &>();
}

std::string startText(const XBRLFact &fact) { return fact.periodStart.value_or(std::string()); }

// Identifies a reporting period, for example "2023-01-01|2023-12-31|10-K|USD". The accession is
// left out, so several filings can share one key; an absent start leaves the first part empty.
std::string periodKeyOf(const XBRLFact &fact) {
  return startText(fact) + "|" + fact.periodEnd + "|" + fact.form + "|" + fact.unit;
}

bool passesFactsFilter(const Json &entry, const CompanyFactsFilter &filter, double value) {
  if (!std::isfinite(value))
    return false;
  const std::string &form = factsText(entry, "form");
  // The comparison is exact, and an empty list of forms lets no entry through.
  if (std::find(filter.forms.begin(), filter.forms.end(), form) == filter.forms.end())
    return false;
  if (!filter.asOf)
    return true;
  const Json *filed = factsMember(entry, "filed");
  // With a cut-off date set, an entry without a filing date cannot be shown to have been public by
  // then, so it is dropped.
  if (filed == nullptr)
    return false;
  // Dates compare as text, which follows the calendar only when both are written year first with
  // fixed widths. With a cut-off of "2024-01-31", a period ending "2023-12-31" but filed
  // "2024-02-02" is left out.
  return filed->get_ref<const std::string &>() <= *filter.asOf && factsText(entry, "end") <= *filter.asOf;
}

// Later end first; then the later start (absent as empty) when the starts differ; then the larger accession.
bool factComesFirst(const XBRLFact &a, const XBRLFact &b) {
  if (a.periodEnd != b.periodEnd)
    return a.periodEnd > b.periodEnd;
  if (a.periodStart != b.periodStart)
    return startText(a) > startText(b);
  return a.accession > b.accession;
}

// The ten-digit CIK the document says it is about: SEC writes it as a bare number, but digit text
// is read too. Nothing when the document does not say; JsonDecodeError for anything else.
std::optional<std::string> answeredCIK(const Json &document) {
  const Json *cik = factsMember(document, "cik");
  if (cik == nullptr)
    return std::nullopt;
  // A negative or fractional number is not of the unsigned kind and falls through to the error;
  // the bound keeps the text within the ten digits cikDigits accepts.
  if (cik->is_number_unsigned() && cik->get<std::uint64_t>() <= 9'999'999'999ULL)
    return cikDigits(std::to_string(cik->get<std::uint64_t>()));
  if (cik->is_string()) {
    const std::string &text = cik->get_ref<const std::string &>();
    if (!text.empty() && text.size() <= 10 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return cikDigits(text);
  }
  throw JsonDecodeError("CIK number of at most ten digits", "cik");
}

} // namespace

CompanyFactsFilter CompanyFactsFilter::make(std::string_view forms, std::int64_t limit, std::optional<std::string> asOf) {
  CompanyFactsFilter filter;
  for (const std::string &piece : splitText(forms, ',')) {
    if (piece.empty())
      continue;
    // Forms are upper-cased and kept once in first-seen order: "10-k,10-Q,10-K" gives 10-K and
    // 10-Q.
    std::string form = upperCased(trimmed(piece));
    if (std::find(filter.forms.begin(), filter.forms.end(), form) == filter.forms.end())
      filter.forms.push_back(std::move(form));
  }
  // Out-of-range limits are pulled in rather than refused: 0 becomes 1 and 100 becomes 40.
  filter.limit = std::clamp(limit, kFactsMinimumLimit, kFactsMaximumLimit);
  filter.asOf = std::move(asOf);
  return filter;
}

std::string checkCompanyFacts(const Json &document) {
  const JsonReader reader(document);
  std::string entityName = reader.required<std::string>("entityName");
  const JsonReader facts = reader.member("facts");
  facts.requireObject();
  // One path object serves the whole walk. Each level overwrites its own part before going deeper,
  // so a failure names the current entry.
  FactsPath at;
  for (auto taxonomy = document.at("facts").begin(); taxonomy != document.at("facts").end(); ++taxonomy) {
    at.taxonomy = taxonomy.key();
    if (!taxonomy->is_object())
      throw JsonDecodeError("object", at.text(1, {}));
    for (auto conceptItem = taxonomy->begin(); conceptItem != taxonomy->end(); ++conceptItem) {
      at.conceptName = conceptItem.key();
      checkFactsConcept(*conceptItem, at);
    }
  }
  return entityName;
}

// Works in three steps: collect the entries that pass the filter, drop those already owned by an
// earlier concept, then sort and cut to the limit. The document must have passed
// checkCompanyFacts. A figure with no matching entries gives an empty list, not an error.
std::vector<XBRLFact> extractFigure(const Json &usGaap, std::span<const std::string_view> concepts,
                                    const CompanyFactsFilter &filter) {
  std::vector<XBRLFact> collected;
  std::unordered_map<std::string, std::size_t> ownerOfKey;   // fact key -> index of the owning concept
  std::vector<bool> owned;
  for (std::size_t conceptIndex = 0; conceptIndex < concepts.size(); ++conceptIndex) {
    const Json *conceptItem = factsMember(usGaap, concepts[conceptIndex]);
    if (conceptItem == nullptr)
      continue;
    const Json &units = *conceptItem->find("units");
    for (auto unit = units.begin(); unit != units.end(); ++unit) {
      for (const Json &entry : *unit) {
        const double value = entry.find("val")->get<double>();
        if (!passesFactsFilter(entry, filter, value))
          continue;
        XBRLFact fact;
        fact.label = std::string(concepts[conceptIndex]);
        fact.value = value;
        fact.unit = unit.key();
        fact.periodEnd = factsText(entry, "end");
        fact.periodStart = optionalFactsText(entry, "start");
        fact.form = factsText(entry, "form");
        fact.accession = factsText(entry, "accn");
        fact.publishedAt = optionalFactsText(entry, "filed");
        std::string factKey = periodKeyOf(fact) + "|" + fact.accession;
        // The first concept to report a key owns it. If Revenues (index 0) and the second revenue
        // concept (index 1) give the same period and accession, the latter finds owner 0 and is
        // marked false. The value is not part of the key, so differing amounts do not keep both.
        const auto [owner, inserted] = ownerOfKey.try_emplace(std::move(factKey), conceptIndex);
        // Pushed in step with collected, so both vectors share one index. A repeat within the
        // owning concept still counts as owned and is removed further down.
        owned.push_back(inserted || owner->second == conceptIndex);
        collected.push_back(std::move(fact));
      }
    }
  }

  std::vector<XBRLFact> preferred;
  preferred.reserve(collected.size());
  for (std::size_t i = 0; i < collected.size(); ++i)
    if (owned[i])
      preferred.push_back(std::move(collected[i]));
  // Stability keeps facts that compare equal in the order they were collected.
  std::stable_sort(preferred.begin(), preferred.end(), factComesFirst);

  std::unordered_set<std::string> seenFacts;
  std::unordered_set<std::string> keptPeriods;
  std::vector<XBRLFact> result;
  for (XBRLFact &fact : preferred) {
    std::string periodKey = periodKeyOf(fact);
    // Drops a repeat of the same period and accession. The key is built before periodKey is moved
    // from below.
    if (!seenFacts.insert(periodKey + "|" + fact.accession).second)
      continue;
    if (!keptPeriods.contains(periodKey)) {
      // The limit counts periods, not facts. With limit 1, two filings for 2023 and one for 2022,
      // both 2023 facts are kept. The loop goes on past the limit because a later fact may still
      // belong to a kept period.
      if (keptPeriods.size() >= static_cast<std::size_t>(filter.limit))
        continue;
      keptPeriods.insert(std::move(periodKey));
    }
    result.push_back(std::move(fact));
  }
  return result;
}

XBRLFinancials companyFinancials(std::string_view body, const std::string &ticker, const std::string &cik,
                                 const CompanyFactsFilter &filter) {
  const Json document = parseJson(body);
  XBRLFinancials financials;
  financials.entityName = checkCompanyFacts(document);
  // The cik argument must be in the padded ten-digit form, since the comparison is textual. A
  // document that names no CIK is accepted.
  if (const std::optional<std::string> answered = answeredCIK(document); answered && *answered != cik)
    throw XBRLError::otherCompany(ticker, cik, *answered, financials.entityName);
  const Json &facts = *document.find("facts");
  const Json *usGaap = factsMember(facts, "us-gaap");
  // Only this taxonomy is read, so a document with facts solely under others ends here, as does
  // one whose facts object is empty.
  if (usGaap == nullptr || usGaap->empty())
    throw XBRLError::emptyFacts(ticker);
  financials.ticker = ticker;
  financials.cik = cik;
  financials.revenue = extractFigure(*usGaap, kRevenueConcepts, filter);
  financials.netIncome = extractFigure(*usGaap, kNetIncomeConcepts, filter);
  financials.totalAssets = extractFigure(*usGaap, kAssetsConcepts, filter);
  financials.totalLiabilities = extractFigure(*usGaap, kLiabilitiesConcepts, filter);
  financials.operatingCashFlow = extractFigure(*usGaap, kOperatingCashConcepts, filter);
  financials.epsDiluted = extractFigure(*usGaap, kEpsDilutedConcepts, filter);
  return financials;
}

} // namespace lv
