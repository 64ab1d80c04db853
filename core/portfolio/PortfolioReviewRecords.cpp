// JSON forms of the evidence-review records, the risk metric's texts and the declaration check.
#include "core/portfolio/PortfolioReviewRecords.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UrlParts.hpp"
#include "core/settings/HashCombine.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Holds the JSON forms of exposures, risk rules, risk hits and dividend records, the labels of the
// risk metrics, and the check a dividend declaration must pass. This table gives each metric's
// stored name, which enumCases hands to the JSON code, so changing a string here breaks the
// reading of saved rules and hits. The readers only fill fields; checking a declaration is a
// separate call to validate. A reconciliation's id and a declaration's hash are both computed from
// the fields.
constexpr EnumCase<PortfolioRiskMetric> kRiskMetricCases[] = {
    {PortfolioRiskMetric::largestPosition, "largestPosition"},
    {PortfolioRiskMetric::cashBelow, "cashBelow"},
    {PortfolioRiskMetric::drawdown, "drawdown"},
    {PortfolioRiskMetric::industryWeight, "industryWeight"},
    {PortfolioRiskMetric::locationWeight, "locationWeight"},
};

// One text serves for every refusal, so the error does not tell which condition failed.
constexpr std::string_view kDeclarationRefusal =
    "A past ordinary USD cash dividend, explicit ex/payment dates and HTTPS issuer source are required. Special "
    "dividends and due bills are unsupported.";

// Plain byte ranges keep the test independent of the locale; lower-case letters are refused, not
// converted.
bool isDeclarationTickerChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// "^[A-Z][A-Z0-9.-]{0,14}$"
bool isDeclarationTicker(std::string_view ticker) {
  // The empty test must precede front(), which is undefined on an empty view. The limit of 15 is
  // the first letter plus up to 14 more: "BRK.B" passes, "3M" fails on its first character.
  if (ticker.empty() || ticker.size() > 15 || ticker.front() < 'A' || ticker.front() > 'Z')
    return false;
  return std::all_of(ticker.begin(), ticker.end(), isDeclarationTickerChar);
}

bool isHttpsWithHost(std::string_view url) {
  const auto parts = urlParts(url);
  // The presence test comes first because parts is dereferenced after it. A URL that does not
  // parse counts as unacceptable, not as an error of its own.
  return parts && parts->scheme == "https" && !parts->host.empty();
}

// Every condition must hold, and the first failing one ends the check. `kind` and `currency` are
// compared exactly, so "usd" or "Ordinary cash" is refused.
bool isAcceptableDeclaration(const DividendDeclaration &declaration, Date now) {
  if (!isDeclarationTicker(declaration.ticker) || declaration.kind != "ordinary cash" || declaration.currency != "USD")
    return false;
  // Ten characters is the length of "yyyy-MM-dd", so a full timestamp is refused before parsing is
  // tried.
  if (graphemeCount(declaration.exDate) != 10 || graphemeCount(declaration.paidAt) != 10)
    return false;
  const auto exDate = SelectionDates::parse(declaration.exDate);
  const auto paidAt = SelectionDates::parse(declaration.paidAt);
  // Parsing is checked before the dates are compared. Payment on the ex-date itself is accepted,
  // and since payment may not lie after `now`, the ex-date cannot either.
  if (!exDate || !paidAt || *paidAt < *exDate || *paidAt > now)
    return false;
  const double amount = declaration.amountPerShare;
  // NaN compares false with both bounds and would pass without the isfinite test. Exactly 100 per
  // share is accepted, 0 is not.
  if (!std::isfinite(amount) || amount <= 0 || amount > 100)
    return false;
  return isHttpsWithHost(declaration.sourceURL);
}

} // namespace

// The argument's value is unused; its type alone picks the overload for this enum.
EnumCases<PortfolioRiskMetric> enumCases(PortfolioRiskMetric) { return kRiskMetricCases; }

// Text for people, separate from the stored names in kRiskMetricCases, so rewording a label leaves
// saved documents readable.
std::string_view displayLabel(PortfolioRiskMetric metric) {
  switch (metric) {
  case PortfolioRiskMetric::largestPosition:
    return "Largest position weight";
  case PortfolioRiskMetric::cashBelow:
    return "Cash weight below";
  case PortfolioRiskMetric::drawdown:
    return "Observed peak-to-current drawdown";
  case PortfolioRiskMetric::industryWeight:
    return "SEC SIC industry weight";
  case PortfolioRiskMetric::locationWeight:
    return "SEC address location weight";
  }
  // Only a value outside the enumerators gets here and yields an empty label.
  return {};
}

// Returns silently on success and throws on refusal. `now` is passed in, so the outcome depends
// only on the arguments and the declaration.
void DividendDeclaration::validate(Date now) const {
  if (!isAcceptableDeclaration(*this, now))
    throw SelectionError::invalid(std::string(kDeclarationRefusal));
}

// Amount, payment date and source are left out: two declarations for "KO" with ex-date
// "2024-03-14" in USD both give "KO|2024-03-14|USD", even if their amounts differ. The id is not
// written to JSON, so changing its form changes the id of records already saved.
std::string DividendReconciliation::id() const {
  return declaration.ticker + "|" + declaration.exDate + "|" + declaration.currency;
}

Json toJson(const SourcedExposure &exposure) {
  return JsonObjectWriter()
      .field("dimension", exposure.dimension)
      .field("label", exposure.label)
      .field("value", exposure.value)
      .field("weight", exposure.weight)
      .field("tickers", exposure.tickers)
      .done();
}

// The ticker list is required although a Cash group has none; an empty list is valid, a missing
// key is not.
void fromJson(const JsonReader &reader, SourcedExposure &out) {
  out.dimension = reader.required<std::string>("dimension");
  out.label = reader.required<std::string>("label");
  out.value = reader.required<double>("value");
  out.weight = reader.required<double>("weight");
  out.tickers = reader.required<std::vector<std::string>>("tickers");
}

Json toJson(const PortfolioRiskRule &rule) {
  return JsonObjectWriter()
      .field("id", rule.id)
      .field("metric", rule.metric)
      .field("threshold", rule.threshold)
      .field("target", rule.target)
      .field("notifications", rule.notifications)
      .field("armed", rule.armed)
      .field("lastCheckedAt", rule.lastCheckedAt)
      .field("lastValue", rule.lastValue)
      .field("lastError", rule.lastError)
      .done();
}

// Only the results of the last check are optional, so a rule never checked loads with them absent.
// `metric` is read by its stored name, not by a number, which lets the enumerators be reordered.
void fromJson(const JsonReader &reader, PortfolioRiskRule &out) {
  out.id = reader.required<std::string>("id");
  out.metric = reader.required<PortfolioRiskMetric>("metric");
  out.threshold = reader.required<double>("threshold");
  out.target = reader.required<std::string>("target");
  out.notifications = reader.required<bool>("notifications");
  out.armed = reader.required<bool>("armed");
  out.lastCheckedAt = reader.optional<std::string>("lastCheckedAt");
  out.lastValue = reader.optional<double>("lastValue");
  out.lastError = reader.optional<std::string>("lastError");
}

Json toJson(const PortfolioRiskHit &hit) {
  return JsonObjectWriter()
      .field("id", hit.id)
      .field("ruleID", hit.ruleID)
      .field("metric", hit.metric)
      .field("value", hit.value)
      .field("threshold", hit.threshold)
      .field("observedAt", hit.observedAt)
      .field("ledgerID", hit.ledgerID)
      .field("notificationStatus", hit.notificationStatus)
      .done();
}

void fromJson(const JsonReader &reader, PortfolioRiskHit &out) {
  out.id = reader.required<std::string>("id");
  out.ruleID = reader.required<std::string>("ruleID");
  // Uses the same stored names as the rule's metric, so one renamed case affects both record
  // types.
  out.metric = reader.required<PortfolioRiskMetric>("metric");
  out.value = reader.required<double>("value");
  out.threshold = reader.required<double>("threshold");
  out.observedAt = reader.required<std::string>("observedAt");
  out.ledgerID = reader.required<std::string>("ledgerID");
  out.notificationStatus = reader.required<std::string>("notificationStatus");
}

Json toJson(const DividendDeclaration &declaration) {
  return JsonObjectWriter()
      .field("ticker", declaration.ticker)
      .field("exDate", declaration.exDate)
      .field("paidAt", declaration.paidAt)
      .field("amountPerShare", declaration.amountPerShare)
      .field("currency", declaration.currency)
      .field("sourceURL", declaration.sourceURL)
      .field("kind", declaration.kind)
      .done();
}

// A record that reads without error may still hold a declaration that validate would refuse, such
// as one with a negative amount.
void fromJson(const JsonReader &reader, DividendDeclaration &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.exDate = reader.required<std::string>("exDate");
  out.paidAt = reader.required<std::string>("paidAt");
  out.amountPerShare = reader.required<double>("amountPerShare");
  out.currency = reader.required<std::string>("currency");
  out.sourceURL = reader.required<std::string>("sourceURL");
  out.kind = reader.required<std::string>("kind");
}

Json toJson(const DividendReconciliation &reconciliation) {
  return JsonObjectWriter()
      .field("declaration", reconciliation.declaration)
      .field("eligibleShares", reconciliation.eligibleShares)
      .field("grossCash", reconciliation.grossCash)
      .field("distributionID", reconciliation.distributionID)
      .field("recordedAt", reconciliation.recordedAt)
      .field("detail", reconciliation.detail)
      .done();
}

void fromJson(const JsonReader &reader, DividendReconciliation &out) {
  // The nested object is read by the DividendDeclaration overload above, so a key missing there
  // fails the reconciliation too.
  out.declaration = reader.required<DividendDeclaration>("declaration");
  out.eligibleShares = reader.required<double>("eligibleShares");
  out.grossCash = reader.required<double>("grossCash");
  // The only optional key here: a reconciliation can exist without a linked distribution.
  out.distributionID = reader.optional<std::string>("distributionID");
  out.recordedAt = reader.required<std::string>("recordedAt");
  out.detail = reader.required<std::string>("detail");
}

} // namespace lv

// Combines all seven fields. Equal declarations must hash alike, so a field that equality ignores
// must not be added here, whereas leaving one out would only cause more collisions.
std::size_t std::hash<lv::DividendDeclaration>::operator()(const lv::DividendDeclaration &declaration) const noexcept {
  const std::hash<std::string> text;
  std::size_t seed = text(declaration.ticker);
  // Iterating over pointers avoids copying the strings into the list.
  for (const std::string *field : {&declaration.exDate, &declaration.paidAt, &declaration.currency,
                                   &declaration.sourceURL, &declaration.kind})
    seed = lv::hashCombine(seed, text(*field));
  // +0.0 and -0.0 compare equal, so they must hash alike.
  const double amount = declaration.amountPerShare == 0 ? 0.0 : declaration.amountPerShare;
  // Must hash the normalized `amount`, not the member, or the zero handling above has no effect.
  return lv::hashCombine(seed, std::hash<double>{}(amount));
}
