// One company's snapshot: point-in-time filing and price facts, five raw factors, exclusions.
//
// Invariants: nothing published after the cutoff day is used; every fact a factor value cites
// is among the snapshot's facts; facts end in id order; the function never throws.
#include "core/selection/SelectionEngine.hpp"

#include "core/foundation/SelectionDates.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/records/SecFactRecords.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace lv {
namespace {

constexpr double kSnapshotDaySeconds = 86'400;
constexpr double kFilingStaleSeconds = 47'520'000;
constexpr double kPriceStaleSeconds = 604'800;
constexpr long kAnnualMinDays = 300;
constexpr long kAnnualMaxDays = 400;
constexpr long kComparableMinDays = 300;
constexpr long kComparableMaxDays = 430;
constexpr std::size_t kVolatilityBars = 63;
constexpr std::size_t kVolatilityMinReturns = 20;
constexpr double kSqrtTradingDays = 15.874507866387544;
// The cutoff of a text that names no day: no candle is retained and no age is stale.
constexpr double kDistantPastSeconds = -62'135'769'600.0;

std::optional<double> parsedUnixSeconds(std::string_view text) {
  const auto date = SelectionDates::parse(text);
  if (!date)
    return std::nullopt;
  return unixSeconds(*date);
}

long wholeDaysBetween(double fromSeconds, double toSeconds) {
  return static_cast<long>(std::trunc((toSeconds - fromSeconds) / kSnapshotDaySeconds));
}

// Eight bytes of the text from `offset` as a big-endian number, zero past its end: numbers compare
// as the bytes do, and equal numbers leave the order to the rest of the text.
std::uint64_t leadingBytes(std::string_view text, std::size_t offset) {
  if (std::endian::native == std::endian::little && offset + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + offset, 8);
    return __builtin_bswap64(word);
  }
  std::uint64_t value = 0;
  for (std::size_t i = offset; i < offset + 8; ++i)
    value = (value << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return value;
}

// Text order of two dates: "yyyy-MM-ddTHH:mm" differ within the first 16 bytes, compared as numbers.
bool dateTextLess(std::string_view a, std::string_view b) {
  const std::uint64_t headA = leadingBytes(a, 0);
  const std::uint64_t headB = leadingBytes(b, 0);
  if (headA != headB)
    return headA < headB;
  const std::uint64_t nextA = leadingBytes(a, 8);
  const std::uint64_t nextB = leadingBytes(b, 8);
  if (nextA != nextB)
    return nextA < nextB;
  return a < b;
}

// Published and ended by the cutoff day (texts compare as dates, in text order).
bool knownAtCutoff(const XBRLFact &fact, const std::string &asOf) {
  return fact.publishedAt && !dateTextLess(asOf, *fact.publishedAt) && !dateTextLess(asOf, fact.periodEnd);
}

bool isAnnualForm(const std::string &form) { return form.starts_with("10-K"); }

// The annual facts of one unit, latest period end first, then latest filing, then id.
std::vector<const XBRLFact *> annualFacts(const std::vector<XBRLFact> &facts, std::string_view unit,
                                          const std::string &asOf) {
  std::vector<const XBRLFact *> kept;
  for (const auto &fact : facts) {
    if (fact.unit != unit || !isAnnualForm(fact.form) || !std::isfinite(fact.value) || !knownAtCutoff(fact, asOf) ||
        !fact.periodStart)
      continue;
    const auto start = parsedUnixSeconds(*fact.periodStart);
    const auto end = parsedUnixSeconds(fact.periodEnd);
    if (!start || !end)
      continue;
    const long days = wholeDaysBetween(*start, *end);
    if (days < kAnnualMinDays || days > kAnnualMaxDays)
      continue;
    kept.push_back(&fact);
  }
  // Kept facts are known at the cutoff, so both carry publishedAt. Ids are built only for ties.
  std::stable_sort(kept.begin(), kept.end(), [](const XBRLFact *a, const XBRLFact *b) {
    if (dateTextLess(b->periodEnd, a->periodEnd))
      return true;
    if (dateTextLess(a->periodEnd, b->periodEnd))
      return false;
    if (dateTextLess(*b->publishedAt, *a->publishedAt))
      return true;
    if (dateTextLess(*a->publishedAt, *b->publishedAt))
      return false;
    return a->id() < b->id();
  });
  return kept;
}

// The latest point-in-time USD fact that is finite and not negative, any form.
const XBRLFact *latestBalance(const std::vector<XBRLFact> &facts, const std::string &asOf) {
  const XBRLFact *best = nullptr;
  for (const auto &fact : facts) {
    if (!knownAtCutoff(fact, asOf) || fact.unit != "USD" || fact.periodStart || !std::isfinite(fact.value) ||
        fact.value < 0)
      continue;
    // The first of the latest (periodEnd, publishedAt) wins, as a stable sort would keep it.
    if (best == nullptr || dateTextLess(best->periodEnd, fact.periodEnd) ||
        (fact.periodEnd == best->periodEnd && dateTextLess(*best->publishedAt, *fact.publishedAt)))
      best = &fact;
  }
  return best;
}

// Swift's Int(text): an optional sign and decimal digits, in range; "0" otherwise.
std::string companyNumber(std::string_view cik) {
  bool negative = false;
  if (!cik.empty() && (cik.front() == '+' || cik.front() == '-')) {
    negative = cik.front() == '-';
    cik.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const auto parsed = std::from_chars(cik.data(), cik.data() + cik.size(), magnitude);
  if (cik.empty() || parsed.ec != std::errc() || parsed.ptr != cik.data() + cik.size())
    return "0";
  const std::uint64_t limit = negative ? 9'223'372'036'854'775'808ULL : 9'223'372'036'854'775'807ULL;
  if (magnitude > limit)
    return "0";
  if (magnitude == 0)
    return "0";
  return (negative ? "-" : "") + std::to_string(magnitude);
}

// The first "-" or "|" at or after `from`, or the text's size: two vectorised searches instead of a
// byte loop over long concept labels.
std::size_t firstSeparator(std::string_view text, std::size_t from) {
  if (from >= text.size())
    return text.size();
  const char *begin = text.data() + from;
  const std::size_t length = text.size() - from;
  const void *dash = std::memchr(begin, '-', length);
  const std::size_t within = dash ? static_cast<std::size_t>(static_cast<const char *>(dash) - begin) : length;
  const void *bar = std::memchr(begin, '|', within);
  return from + (bar ? static_cast<std::size_t>(static_cast<const char *>(bar) - begin) : within);
}

// Whether the candles' dates are in text order (equal ones allowed), each date's leading 16 bytes
// read once.
bool inDateTextOrder(const std::vector<MarketCandle> &candles) {
  if (candles.empty())
    return true;
  std::uint64_t headBefore = leadingBytes(candles[0].date, 0);
  std::uint64_t nextBefore = leadingBytes(candles[0].date, 8);
  for (std::size_t i = 1; i < candles.size(); ++i) {
    const std::uint64_t head = leadingBytes(candles[i].date, 0);
    const std::uint64_t next = leadingBytes(candles[i].date, 8);
    if (head != headBefore) {
      if (head < headBefore)
        return false;
    } else if (next != nextBefore) {
      if (next < nextBefore)
        return false;
    } else if (candles[i].date < candles[i - 1].date) {
      return false;
    }
    headBefore = head;
    nextBefore = next;
  }
  return true;
}

struct RetainedCandle {
  const MarketCandle *candle;
  double seconds;
};

// Builds the snapshot's fields step by step; one instance per call.
class SnapshotBuilder {
public:
  SnapshotBuilder(const SelectionRequest &request, const XBRLFinancials &financials, const MarketCandlesResponse &market,
                  const SelectionSourceLinks &links)
      : request_(request), financials_(financials), market_(market),
        filingFolderPrefix_(links.secWebBase + "/Archives/edgar/data/" + companyNumber(financials.cik) + "/"),
        priceUnit_(market.currency.value_or(std::string(kUnknownUnit))), filingRetrievedAt_(financials.fetchedAt),
        filingSource_(kSecEdgarSource), priceConcept_(kPriceConcept),
        priceRetrievedAt_(market.provenance ? market.provenance->fetchedAt : financials.fetchedAt),
        priceSource_(market.source),
        quoteHistoryURL_(links.quoteWebBase + "/quote/" + financials.ticker + "/history/") {}

  SelectionSnapshot build(Date now) {
    checkListing();
    const std::string &asOf = request_.asOf;
    const double cutoff = parsedUnixSeconds(asOf).value_or(kDistantPastSeconds);
    const double cutoffEnd = cutoff + kSnapshotDaySeconds;
    retainCandles(cutoffEnd);
    const RetainedCandle *latest = candles_.empty() ? nullptr : &candles_.back();

    const auto lists = {&financials_.revenue,          &financials_.netIncome,         &financials_.totalAssets,
                        &financials_.totalLiabilities, &financials_.operatingCashFlow, &financials_.epsDiluted};
    std::vector<const XBRLFact *> filed;
    std::size_t listed = 0;
    for (const auto *list : lists)
      listed += list->size();
    filed.reserve(listed);
    for (const auto *list : lists)
      for (const auto &fact : *list)
        if (knownAtCutoff(fact, asOf) && std::isfinite(fact.value))
          filed.push_back(&fact);
    // Sized once: a list of facts this large would otherwise be copied on every growth.
    pending_.reserve(filed.size() + candles_.size());
    filings_.reserve(filed.size());   // at most one filing per fact
    for (const XBRLFact *fact : filed)
      pending_.push_back({filingFactID(*fact), fact, nullptr});

    const auto revenues = annualFacts(financials_.revenue, "USD", asOf);
    const XBRLFact *revenue = revenues.empty() ? nullptr : revenues.front();
    const XBRLFact *netIncome = nullptr;
    if (revenue != nullptr) {
      for (const XBRLFact *candidate : annualFacts(financials_.netIncome, "USD", asOf)) {
        if (candidate->periodEnd == revenue->periodEnd && candidate->periodStart == revenue->periodStart) {
          netIncome = candidate;
          break;
        }
      }
    }
    const auto earnings = annualFacts(financials_.epsDiluted, "USD/shares", asOf);
    const XBRLFact *eps = earnings.empty() ? nullptr : earnings.front();
    const XBRLFact *assets = latestBalance(financials_.totalAssets, asOf);
    const XBRLFact *liabilities = latestBalance(financials_.totalLiabilities, asOf);

    checkStaleness(cutoff, eps, assets, revenue, latest);

    // quality
    std::optional<double> quality;
    if (revenue != nullptr && revenue->value > 0 && netIncome != nullptr)
      quality = netIncome->value / revenue->value;
    add(SelectionFactor::quality, quality, {revenue, netIncome}, "annual net income / annual revenue, matching duration",
        {});

    // valuation
    std::optional<double> valuation;
    if (eps != nullptr && !splitAfter(*eps, cutoffEnd) && latest != nullptr && latest->candle->close > 0)
      valuation = eps->value / latest->candle->close;
    std::vector<std::string> valuationIDs;
    if (latest != nullptr)
      valuationIDs.push_back(priceFactID(*latest->candle));
    add(SelectionFactor::valuation, valuation, {eps}, "annual diluted EPS / observed close; blocked across splits",
        std::move(valuationIDs));

    // growth
    std::optional<double> growth;
    const XBRLFact *previous = revenue != nullptr ? previousComparable(revenues, *revenue) : nullptr;
    if (previous != nullptr && previous->value > 0)
      growth = revenue->value / previous->value - 1;
    add(SelectionFactor::growth, growth, {revenue, previous},
        "annual revenue / previous comparable annual revenue \u2212 1", {});

    // solvency
    std::optional<double> solvency;
    if (assets != nullptr && assets->value > 0 && liabilities != nullptr && liabilities->periodEnd == assets->periodEnd)
      solvency = liabilities->value / assets->value;
    add(SelectionFactor::solvency, solvency, {assets, liabilities}, "liabilities / assets, matching balance-sheet date",
        {});

    addVolatility();

    snapshot_.warnings = {"Fixed economic bounds and initial weights are research assumptions, not validated predictors.",
                          "Price history may reflect later corporate-action adjustments; this is not a point-in-time "
                          "backtest dataset."};
    if (asOf != formatIso8601(now).substr(0, 10))
      snapshot_.warnings.push_back("Historical cutoff excludes future filings; current-provider prices do not establish "
                                   "a full point-in-time backtest.");

    sortFactsByID();
    snapshot_.ticker = financials_.ticker;
    snapshot_.cik = financials_.cik;
    snapshot_.companyName = financials_.entityName;
    snapshot_.exchange = market_.exchange;
    snapshot_.currency = market_.currency;
    snapshot_.asOf = asOf;
    return std::move(snapshot_);
  }

private:
  struct FilingTexts {
    SharedText accession;
    SharedText link;
  };

  void exclude(std::string text) { snapshot_.exclusions.push_back(std::move(text)); }

  // The facts in id order (a stable sort of small indices), each record built once in place.
  void sortFactsByID() {
    const auto count = static_cast<std::uint32_t>(pending_.size());
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i)
      order[i] = i;
    // Ids share long heads: the ticker and the concept ("T|Revenues-", "T|price|"). Each id is cut
    // after its first "-" or "|" past the ticker, which every id has; heads cut that way are never
    // proper prefixes of one another, so id order is head order, then order of the rest, and the
    // few distinct heads are ranked once instead of compared on every step.
    const std::size_t afterTicker = financials_.ticker.size() + 1;
    std::vector<std::string_view> heads;
    std::vector<std::uint32_t> headOf(count);
    std::vector<std::string_view> restOf(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string_view id = pending_[i].id;
      const std::size_t cut = firstSeparator(id, afterTicker);
      assert(cut < id.size() && "fact ids carry a separator after the ticker");
      const std::string_view head = id.substr(0, cut + 1);
      // Facts arrive grouped by concept, so the previous fact's head is tried first.
      if (i > 0 && heads[headOf[i - 1]] == head) {
        headOf[i] = headOf[i - 1];
      } else {
        const auto known = std::find(heads.begin(), heads.end(), head);
        headOf[i] = static_cast<std::uint32_t>(known - heads.begin());
        if (known == heads.end())
          heads.push_back(head);
      }
      restOf[i] = id.substr(cut + 1);
    }
    std::vector<std::uint32_t> byHead(heads.size());
    for (std::uint32_t h = 0; h < byHead.size(); ++h)
      byHead[h] = h;
    std::sort(byHead.begin(), byHead.end(), [&heads](std::uint32_t a, std::uint32_t b) { return heads[a] < heads[b]; });
    std::vector<std::uint32_t> headRank(heads.size());
    for (std::uint32_t r = 0; r < byHead.size(); ++r)
      headRank[byHead[r]] = r;
    // The first 48 bytes of the rest as big-endian numbers settle nearly every comparison: a
    // filing fact's period start, period end, form and accession differ only within them, and the
    // copies of one period share the first 38. Equal numbers fall back to the text.
    constexpr std::size_t kKeyWords = 7;
    std::vector<std::uint64_t> keys(std::size_t{count} * kKeyWords);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t *key = &keys[std::size_t{i} * kKeyWords];
      key[0] = headRank[headOf[i]];
      for (std::size_t word = 1; word < kKeyWords; ++word)
        key[word] = leadingBytes(restOf[i], (word - 1) * 8);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::uint64_t *keyA = &keys[std::size_t{a} * kKeyWords];
      const std::uint64_t *keyB = &keys[std::size_t{b} * kKeyWords];
      for (std::size_t word = 0; word < kKeyWords; ++word)
        if (keyA[word] != keyB[word])
          return keyA[word] < keyB[word];
      const int byRest = restOf[a].compare(restOf[b]);
      return byRest != 0 ? byRest < 0 : a < b;
    });
    snapshot_.facts.reserve(count);
    for (const std::uint32_t i : order) {
      PendingFact &fact = pending_[i];
      if (fact.filing != nullptr)
        addFilingFact(*fact.filing, std::move(fact.id));
      else
        addPriceFact(*fact.price, std::move(fact.id));
    }
  }

  void checkListing() {
    if (financials_.ticker != market_.ticker)
      exclude("Provider identity does not match " + financials_.ticker + ".");
    if (market_.currency != "USD")
      exclude("A declared USD quote currency is required.");
    if (market_.instrumentType != "EQUITY")
      exclude("A declared equity listing is required; funds and other instruments use different profiles.");
    if (!market_.exchange)
      exclude("Listing exchange is missing.");
    if (auto warning = market_.dataWarning())
      exclude(std::move(*warning));
  }

  // The last retained candles (on or before the cutoff day, in date-text order), as many as the
  // volatility window holds: only those are ever read, the last one being P. A series already in
  // text order, as providers send it, is walked back from its end, so older bars are never parsed.
  void retainCandles(double cutoffEnd) {
    const auto &all = market_.candles;
    if (inDateTextOrder(all)) {
      for (auto it = all.rbegin(); it != all.rend() && candles_.size() < kVolatilityBars; ++it) {
        const auto seconds = parsedUnixSeconds(it->date);
        if (seconds && *seconds < cutoffEnd)
          candles_.push_back({&*it, *seconds});
      }
      std::reverse(candles_.begin(), candles_.end());
      return;
    }
    for (const auto &candle : all) {
      const auto seconds = parsedUnixSeconds(candle.date);
      if (seconds && *seconds < cutoffEnd)
        candles_.push_back({&candle, *seconds});
    }
    std::stable_sort(candles_.begin(), candles_.end(), [](const RetainedCandle &a, const RetainedCandle &b) {
      return a.candle->date < b.candle->date;
    });
    if (candles_.size() > kVolatilityBars)
      candles_.erase(candles_.begin(), candles_.end() - static_cast<std::ptrdiff_t>(kVolatilityBars));
  }

  void checkStaleness(double cutoff, const XBRLFact *eps, const XBRLFact *assets, const XBRLFact *revenue,
                      const RetainedCandle *latest) {
    const auto stale = [cutoff](const XBRLFact *fact) {
      if (fact == nullptr)
        return false;
      const auto end = parsedUnixSeconds(fact->periodEnd);
      return end && cutoff - *end > kFilingStaleSeconds;
    };
    if (weightAbove0(SelectionFactor::valuation) && stale(eps))
      exclude("Annual EPS is older than 550 days at the cutoff.");
    if (weightAbove0(SelectionFactor::solvency) && stale(assets))
      exclude("Balance sheet is older than 550 days at the cutoff.");
    if (stale(revenue))
      exclude("Annual fundamentals are older than 550 days at the cutoff.");
    if (latest == nullptr)
      return;
    if (cutoff - latest->seconds > kPriceStaleSeconds)
      exclude("Latest price is more than seven calendar days old at the cutoff.");
    pending_.push_back({priceFactID(*latest->candle), nullptr, latest->candle});
  }

  bool weightAbove0(SelectionFactor factor) const {
    const auto it = request_.weights.find(std::string(toRaw(factor)));
    return it != request_.weights.end() && it->second > 0;
  }

  // A split after the EPS period ended and on or before the cutoff day.
  bool splitAfter(const XBRLFact &eps, double cutoffEnd) const {
    if (!market_.splits)
      return false;
    const double periodEnd = parsedUnixSeconds(eps.periodEnd).value_or(kDistantPastSeconds);
    for (const auto &split : *market_.splits) {
      const double seconds = unixSeconds(split.date);
      if (seconds > periodEnd && seconds < cutoffEnd)
        return true;
    }
    return false;
  }

  static const XBRLFact *previousComparable(const std::vector<const XBRLFact *> &revenues, const XBRLFact &latest) {
    const auto latestEnd = parsedUnixSeconds(latest.periodEnd);
    if (!latestEnd)
      return nullptr;
    for (const XBRLFact *candidate : revenues) {
      const auto end = parsedUnixSeconds(candidate->periodEnd);
      if (!end)
        continue;
      const long days = wholeDaysBetween(*end, *latestEnd);
      if (days >= kComparableMinDays && days <= kComparableMaxDays)
        return candidate;
    }
    return nullptr;
  }

  void addVolatility() {
    // candles_ holds at most the window already.
    const std::size_t count = candles_.size();
    const RetainedCandle *window = candles_.data();
    std::vector<std::string> windowIDs;
    windowIDs.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      windowIDs.push_back(priceFactID(*window[i].candle));

    std::optional<double> volatility;
    const bool closesUsable = std::all_of(window, window + count, [](const RetainedCandle &bar) {
      return std::isfinite(bar.candle->close) && bar.candle->close > 0;
    });
    if (closesUsable && count > kVolatilityMinReturns) {
      const std::size_t n = count - 1;
      std::vector<double> returns(n);
      double sum = 0;
      for (std::size_t k = 0; k < n; ++k) {
        returns[k] = std::log(window[k + 1].candle->close / window[k].candle->close);
        sum += returns[k];
      }
      const double mean = sum / static_cast<double>(n);
      double squares = 0;
      for (const double r : returns)
        squares += (r - mean) * (r - mean);
      volatility = std::sqrt(squares / static_cast<double>(n - 1)) * kSqrtTradingDays;
      for (std::size_t i = 0; i + 1 < count; ++i)
        pending_.push_back({priceFactID(*window[i].candle), nullptr, window[i].candle});
    }
    add(SelectionFactor::priceRisk, volatility, {},
        "sample standard deviation of daily log returns \u00d7 sqrt(252); 21\u201363 bars", std::move(windowIDs));
  }

  // Records one factor value, or its exclusion; nothing for a factor without a positive weight.
  void add(SelectionFactor factor, std::optional<double> rawValue, std::initializer_list<const XBRLFact *> evidence,
           std::string_view formula, std::vector<std::string> additionalIDs) {
    const auto weight = request_.weights.find(std::string(toRaw(factor)));
    if (weight == request_.weights.end() || !(weight->second > 0))
      return;
    if (!rawValue || !std::isfinite(*rawValue)) {
      exclude(std::string(factorLabel(factor)) + ": comparable source data unavailable.");
      return;
    }
    SelectionFactorValue value;
    value.factor = factor;
    value.rawValue = *rawValue;
    value.normalizedValue = normalizeFactor(factor, *rawValue);
    value.weight = weight->second;
    value.factIDs.reserve(evidence.size() + additionalIDs.size());
    for (const XBRLFact *fact : evidence)
      if (fact != nullptr)
        value.factIDs.push_back(filingFactID(*fact));
    for (auto &id : additionalIDs)
      value.factIDs.push_back(std::move(id));
    value.formula = std::string(formula);
    snapshot_.factors.push_back(std::move(value));
  }

  // The ticker, "|" and the fact's own id, built in one allocation.
  std::string filingFactID(const XBRLFact &fact) const {
    const std::string_view start = fact.periodStart ? std::string_view(*fact.periodStart) : std::string_view();
    const std::string_view pieces[] = {financials_.ticker, "|", fact.label,     "-", start,     "-",
                                       fact.periodEnd,     "-", fact.form,      "-", fact.accession, "-",
                                       fact.unit};
    std::size_t size = 0;
    for (const std::string_view piece : pieces)
      size += piece.size();
    std::string id(size, '\0');
    char *at = id.data();
    for (const std::string_view piece : pieces) {
      if (piece.empty())
        continue;
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    }
    return id;
  }

  // The filing's folder: the company's, then the accession without its dashes.
  std::string filingLink(const XBRLFact &fact) const {
    std::string link;
    link.reserve(filingFolderPrefix_.size() + fact.accession.size() + 1);
    link.append(filingFolderPrefix_);
    const std::string_view accession = fact.accession;
    for (std::size_t from = 0; from <= accession.size();) {
      const std::size_t dash = std::min(accession.find('-', from), accession.size());
      link.append(accession.substr(from, dash - from));
      from = dash + 1;
    }
    link += '/';
    return link;
  }

  // The label's shared text: facts arrive in id order, so one concept's facts come together.
  const SharedText &conceptText(const std::string &label) {
    if (concept_.str() != label)
      concept_ = SharedText(label);
    return concept_;
  }

  // The accession's shared text and filing link, made once per filing: one filing reports many
  // concepts and periods.
  const FilingTexts &filingTexts(const XBRLFact &fact) {
    const auto [it, added] = filings_.try_emplace(std::string_view(fact.accession));
    if (added)
      it->second = {SharedText(fact.accession), SharedText(filingLink(fact))};
    return it->second;
  }

  // The facts are made in place, each member from its source in the record's member order (the
  // list holds hundreds: a default-made record is zeroed whole before its members are assigned, and
  // a built-and-moved one costs a move of every member).
  void addFilingFact(const XBRLFact &fact, std::string id) {
    const FilingTexts &filing = filingTexts(fact);
    snapshot_.facts.emplace_back(std::move(id), financials_.ticker, conceptText(fact.label), fact.value, fact.unit,
                                 fact.periodStart, fact.periodEnd, *fact.publishedAt, filingRetrievedAt_,
                                 filingSource_, filing.link, filing.accession);
  }

  std::string priceFactID(const MarketCandle &candle) const {
    std::string id;
    id.reserve(financials_.ticker.size() + kPriceFactMarker.size() + candle.date.size());
    id.append(financials_.ticker).append(kPriceFactMarker).append(candle.date);
    return id;
  }

  void addPriceFact(const MarketCandle &candle, std::string id) {
    snapshot_.facts.emplace_back(std::move(id), financials_.ticker, priceConcept_, candle.close, priceUnit_,
                                 std::nullopt, candle.date, candle.date, priceRetrievedAt_, priceSource_,
                                 quoteHistoryURL_, std::nullopt);
  }

  const SelectionRequest &request_;
  const XBRLFinancials &financials_;
  const MarketCandlesResponse &market_;
  const std::string filingFolderPrefix_;
  const std::string priceUnit_;
  // The texts all facts of one kind repeat, made once and shared by them.
  const SharedText filingRetrievedAt_;
  const SharedText filingSource_;
  const SharedText priceConcept_;
  const SharedText priceRetrievedAt_;
  const SharedText priceSource_;
  const SharedText quoteHistoryURL_;
  // The label of the concept whose facts are being made, and each filing's texts by accession.
  SharedText concept_;
  std::unordered_map<std::string_view, FilingTexts> filings_;
  std::vector<RetainedCandle> candles_;
  // A fact to be listed: its id, built early for sorting, and the record it copies.
  struct PendingFact {
    std::string id;
    const XBRLFact *filing;
    const MarketCandle *price;
  };
  std::vector<PendingFact> pending_;
  SelectionSnapshot snapshot_;
};

} // namespace

SelectionSnapshot SelectionEngine::snapshot(const SelectionRequest &request, const XBRLFinancials &financials,
                                            const MarketCandlesResponse &market, Date now,
                                            const SelectionSourceLinks &links) {
  return SnapshotBuilder(request, financials, market, links).build(now);
}

} // namespace lv
