// The macro/asset correlation study: the gate, the month maps, the pairing, Pearson r and the JSON forms.
#include "core/macro/MacroAssetCorrelation.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace lv {
namespace {

// Builds a correlation study from one monthly macro series and one set of daily candles, and
// converts the study and its parts to and from JSON. The calculation passes a gate first, then
// reduces both inputs to maps keyed by "yyyy-MM", joins each macro month with the month before it,
// and takes Pearson r over the joined pairs. Malformed, future or duplicate entries throw, while a
// gap merely drops the pairs that touch it, as long as enough remain. The finished record holds
// both inputs and their hash beside the result.
constexpr const char *kStudyGateRefusal =
    "Monthly sourced macro observations and non-degraded daily market data are required.";
// Compared with the pairs left after gaps, splits and the current month are dropped, not with the
// months supplied. Twelve pairs in a row take thirteen consecutive months, since the first month
// only serves as a prior.
constexpr std::size_t kStudyMinimumPairs = 12;

// The value kept for a month with the full date it came from. The date decides which candle of a
// month wins, and is copied into the pair to show which observations were used.
struct StudyMonthEntry {
  std::string date;
  double value = 0;
};

// An absolute https address with a host: "https://" then an authority that is not empty once any
// user information and port are set aside. White space or control characters make it no URL.
bool isHttpsURLWithHost(std::string_view text) {
  constexpr std::string_view kPrefix = "https://";
  if (text.substr(0, kPrefix.size()) != kPrefix)
    return false;
  // Without the cast, bytes above 0x7F would be negative where char is signed and would be refused
  // as control characters.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
    return false;
  std::string_view authority = text.substr(kPrefix.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 host contains colons, so it has to be handled before the port is cut at the
  // first ':'. "[::1]" has its bracket at 4 and passes; "[]" has it at 1 and fails.
  if (!host.empty() && host.front() == '[') {
    const auto end = host.find(']');
    return end != std::string_view::npos && end > 1;
  }
  host = host.substr(0, host.find(':'));
  return !host.empty();
}

// Returns a plain false for whichever condition fails, and calculate turns them all into one
// refusal sentence. A retrieval time equal to `now` still passes.
bool passesStudyGate(const MacroCorrelationInput &macro, const MarketCandlesResponse &market, Date now) {
  if (macro.series.frequency != "M" || macro.series.units.empty())
    return false;
  if (!isHttpsURLWithHost(macro.sourceURL))
    return false;
  const auto retrieved = SelectionDates::parse(macro.retrievedAt);
  if (!retrieved || *retrieved > now)
    return false;
  return market.interval == "1d" && !market.dataWarning();
}

// "yyyy-MM" of the month before `month`; nothing when `month` is not a readable month key.
std::optional<std::string> previousMonthKey(const std::string &month) {
  // The key is checked as a date, with a first day added, before std::stoi reads its parts,
  // because stoi throws on text that does not start with a number.
  if (!SelectionDates::parse(month + "-01"))
    return std::nullopt;
  int year = std::stoi(month.substr(0, 4));
  int number = std::stoi(month.substr(5, 2));
  // January wraps into the year before: "2024-01" counts down to 0 and becomes "2023-12". For year
  // 0000 that gives -1, which has no key.
  if (--number == 0) {
    number = 12;
    --year;
  }
  if (year < 0)
    return std::nullopt;
  char text[32];
  // The zero padding has to match the map keys: "2024-10" must give "2024-09", since "2024-9"
  // would find nothing.
  std::snprintf(text, sizeof text, "%04d-%02d", year, number);
  return std::string(text);
}

// A split moves the month from the day after the prior month's kept candle through the day of this
// month's kept candle, compared as UTC calendar days: a split stamped at the open of the month's last
// session belongs to that month even when its candle is read as midnight.
bool splitCrossesMonth(const MarketCandlesResponse &market, Date priorCandle, Date candle) {
  if (!market.splits)
    return false;
  const std::string priorDay = formatDayGMT(priorCandle);
  const std::string day = formatDayGMT(candle);
  return std::any_of(market.splits->begin(), market.splits->end(), [&](const MarketSplit &split) {
    const std::string splitDay = formatDayGMT(split.date);
    // Excluding the prior day and including the current one puts a split in one month's span only.
    // With kept candles on 2024-05-31 and 2024-06-28, a split on 05-31 is not June's, and one on
    // 06-28 is.
    return splitDay > priorDay && splitDay <= day;
  });
}

// Holds references only, so it must not outlive the two inputs; calculate uses it as a temporary
// within the hashing expression.
struct InputEvidence {
  const MacroCorrelationInput &macro;
  const MarketCandlesResponse &market;
};

// This is the text behind inputHash. Renaming a field here would give the same inputs a different
// hash from the one in studies already saved.
Json toJson(const InputEvidence &value) {
  return JsonObjectWriter().field("macro", value.macro).field("market", value.market).done();
}

} // namespace

// Invariants: pairs ascend by month and never include the month of `now`; no value is carried over a
// gap; r, when present, lies in [-1, 1].
MacroAssetCorrelation MacroAssetCorrelation::calculate(const MacroCorrelationInput &macro,
                                                       const MarketCandlesResponse &market, Date now) {
  if (!passesStudyGate(macro, market, now))
    throw SelectionError::invalid(kStudyGateRefusal);
  const std::string currentMonth = formatIso8601(now).substr(0, 7);

  std::unordered_map<std::string, StudyMonthEntry> macroMonths;
  // Also records months whose value is missing, which macroMonths leaves out, so a month listed
  // once empty and once with a number is still refused as a duplicate.
  std::unordered_set<std::string> claimedMonths;
  std::size_t missingObservations = 0;
  for (const MacroSeriesPoint &point : macro.series.observations) {
    // Ten characters is the length of "yyyy-MM-dd", so a bare "2024-05" is refused here and the
    // seven-character month key below can always be cut.
    const auto instant = point.date.size() >= 10 ? SelectionDates::parse(point.date) : std::nullopt;
    if (!instant || *instant > now)
      throw SelectionError::invalid("Invalid or future macro period.");
    const std::string month = point.date.substr(0, 7);
    if (!claimedMonths.insert(month).second)
      throw SelectionError::invalid("Multiple observations in one macro month.");
    if (!point.value) {
      ++missingObservations;
      continue;
    }
    if (!std::isfinite(*point.value))
      throw SelectionError::invalid("Non-finite macro observation.");
    macroMonths.emplace(month, StudyMonthEntry{point.date, *point.value});
  }

  std::unordered_map<std::string, StudyMonthEntry> closeMonths;
  std::unordered_set<std::string> seenCandleDates;
  for (const MarketCandle &candle : market.candles) {
    const auto instant = SelectionDates::parse(candle.date);
    // Closes must be positive because they later serve as divisors. The insert comes last in the
    // chain, so a date is recorded only once the other checks have passed.
    if (!instant || *instant > now || !std::isfinite(candle.close) || candle.close <= 0 ||
        !seenCandleDates.insert(candle.date).second)
      throw SelectionError::invalid("Invalid, duplicate or future market candle.");
    // The month's latest candle wins whatever the input order: 2024-05-31 replaces 2024-05-30, and
    // an earlier date arriving afterwards changes nothing. Dates are compared as text, which
    // follows time only while the candles share one date format.
    auto [kept, inserted] = closeMonths.try_emplace(candle.date.substr(0, 7), StudyMonthEntry{candle.date, candle.close});
    if (!inserted && candle.date > kept->second.date)
      kept->second = {candle.date, candle.close};
  }

  std::vector<std::string> months;
  months.reserve(macroMonths.size());
  for (const auto &entry : macroMonths)
    months.push_back(entry.first);
  // The map has no order of its own; sorting "yyyy-MM" text gives calendar order, and the pairs
  // inherit it.
  std::sort(months.begin(), months.end());

  std::vector<MacroAssetPair> pairs;
  std::size_t splitCrossings = 0;
  for (const std::string &month : months) {
    // The running month has no final close yet. With `now` in June 2024, "2024-06" is skipped and
    // "2024-05" is the last month that can pair.
    if (!(month < currentMonth))
      continue;
    const auto prior = previousMonthKey(month);
    if (!prior)
      continue;
    const auto macroNow = macroMonths.find(month);
    const auto macroPrior = macroMonths.find(*prior);
    const auto closeNow = closeMonths.find(month);
    const auto closePrior = closeMonths.find(*prior);
    // A gap is never bridged, so one absent month costs two pairs: without March 2024, neither
    // March nor April can be formed.
    if (macroPrior == macroMonths.end() || closeNow == closeMonths.end() || closePrior == closeMonths.end())
      continue;
    const auto priorInstant = SelectionDates::parse(closePrior->second.date);
    const auto instant = SelectionDates::parse(closeNow->second.date);
    if (!priorInstant || !instant)
      continue;
    // Raw closes jump at a split: a 2-for-1 split takes an unchanged price from 100 to 50, which
    // would enter the study as a return of -0.5.
    if (splitCrossesMonth(market, *priorInstant, *instant)) {
      ++splitCrossings;
      continue;
    }
    // The macro side is a difference in the series' own unit and the asset side a ratio: 3.2 to
    // 3.5 gives 0.3, while a close going from 100 to 105 gives 0.05.
    pairs.push_back(MacroAssetPair{
        .month = month,
        .macroChange = macroNow->second.value - macroPrior->second.value,
        .assetReturn = closeNow->second.value / closePrior->second.value - 1.0,
        .macroDate = macroNow->second.date,
        .priorMacroDate = macroPrior->second.date,
        .assetDate = closeNow->second.date,
        .priorAssetDate = closePrior->second.date,
    });
  }
  if (pairs.size() < kStudyMinimumPairs)
    throw SelectionError::invalid("At least twelve complete adjacent monthly pairs are required; found " +
                                  std::to_string(pairs.size()) + ". No forward filling is used.");

  // The minimum above guarantees a count of at least twelve, so the means never divide by zero.
  const double count = static_cast<double>(pairs.size());
  double sumX = 0;
  double sumY = 0;
  for (const MacroAssetPair &pair : pairs) {
    sumX += pair.macroChange;
    sumY += pair.assetReturn;
  }
  const double meanX = sumX / count;
  const double meanY = sumY / count;
  // The sums are not divided by the count, because that factor cancels out in r.
  double sxy = 0;
  double sxx = 0;
  double syy = 0;
  for (const MacroAssetPair &pair : pairs) {
    const double dx = pair.macroChange - meanX;
    const double dy = pair.assetReturn - meanY;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }

  MacroAssetCorrelation study;
  // A constant side has a zero sum of squares and would make r 0/0, so the correlation stays empty
  // and a warning is added below. The clamp removes rounding that could push a perfect fit just
  // past 1.
  if (sxx > 0 && syy > 0)
    study.correlation = std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
  study.warnings = {
      "Retrospective Pearson correlation: macro period-to-period change versus same-month raw-close return. "
      "Revised macro observations are not point-in-time release surprises; correlation is not causation or a "
      "forecast.",
      "Current month excluded; dividends are excluded; " + std::to_string(splitCrossings) +
          " split-crossing periods and " + std::to_string(missingObservations) + " missing macro observations excluded.",
  };
  if (!study.correlation)
    study.warnings.push_back("A constant series has undefined correlation.");
  // `now` is not part of the hash, so identical inputs studied on different days share an
  // inputHash though createdAt differs.
  study.inputHash = SelectionHash::digest(toJson(InputEvidence{macro, market}));
  study.ticker = market.ticker;
  study.seriesID = macro.series.seriesId;
  study.unit = macro.series.units;
  study.sourceURL = macro.sourceURL;
  study.marketSource = market.source;
  study.createdAt = formatIso8601(now);
  // The local vector is given up here; code added below must read study.pairs instead.
  study.pairs = std::move(pairs);
  study.macroInput = macro;
  study.marketInput = market;
  return study;
}

Json toJson(const MacroCorrelationInput &value) {
  return JsonObjectWriter()
      .field("series", value.series)
      .field("sourceURL", value.sourceURL)
      .field("retrievedAt", value.retrievedAt)
      .field("rawSource", value.rawSource)
      .done();
}

// Only rawSource may be absent; the other fields are read as required. The keys must stay the same
// as in the matching toJson.
void fromJson(const JsonReader &reader, MacroCorrelationInput &out) {
  out.series = reader.required<MacroSeries>("series");
  out.sourceURL = reader.required<std::string>("sourceURL");
  out.retrievedAt = reader.required<std::string>("retrievedAt");
  out.rawSource = reader.optional<std::string>("rawSource");
}

Json toJson(const MacroAssetPair &value) {
  return JsonObjectWriter()
      .field("month", value.month)
      .field("macroChange", value.macroChange)
      .field("assetReturn", value.assetReturn)
      .field("macroDate", value.macroDate)
      .field("priorMacroDate", value.priorMacroDate)
      .field("assetDate", value.assetDate)
      .field("priorAssetDate", value.priorAssetDate)
      .done();
}

void fromJson(const JsonReader &reader, MacroAssetPair &out) {
  out.month = reader.required<std::string>("month");
  out.macroChange = reader.required<double>("macroChange");
  out.assetReturn = reader.required<double>("assetReturn");
  out.macroDate = reader.required<std::string>("macroDate");
  out.priorMacroDate = reader.required<std::string>("priorMacroDate");
  out.assetDate = reader.required<std::string>("assetDate");
  out.priorAssetDate = reader.required<std::string>("priorAssetDate");
}

Json toJson(const MacroAssetCorrelation &value) {
  return JsonObjectWriter()
      .field("ticker", value.ticker)
      .field("seriesID", value.seriesID)
      .field("unit", value.unit)
      .field("sourceURL", value.sourceURL)
      .field("marketSource", value.marketSource)
      .field("createdAt", value.createdAt)
      .field("inputHash", value.inputHash)
      .field("pairs", value.pairs)
      .field("correlation", value.correlation)
      .field("warnings", value.warnings)
      .field("macroInput", value.macroInput)
      .field("marketInput", value.marketInput)
      .done();
}

// Takes the record as written: the correlation and inputHash are read back, not recomputed from
// the stored inputs. An absent correlation is valid and stands for a constant series.
void fromJson(const JsonReader &reader, MacroAssetCorrelation &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.seriesID = reader.required<std::string>("seriesID");
  out.unit = reader.required<std::string>("unit");
  out.sourceURL = reader.required<std::string>("sourceURL");
  out.marketSource = reader.required<std::string>("marketSource");
  out.createdAt = reader.required<std::string>("createdAt");
  out.inputHash = reader.required<std::string>("inputHash");
  out.pairs = reader.required<std::vector<MacroAssetPair>>("pairs");
  out.correlation = reader.optional<double>("correlation");
  out.warnings = reader.required<std::vector<std::string>>("warnings");
  out.macroInput = reader.required<MacroCorrelationInput>("macroInput");
  out.marketInput = reader.required<MarketCandlesResponse>("marketInput");
}

} // namespace lv
