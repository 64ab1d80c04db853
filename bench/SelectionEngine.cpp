// Company snapshots against a plain loop over the same inputs, and canonical hashing of a run's
// snapshots against plain SHA-256 and nlohmann's dump of the same value.
#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/records/SecFactRecords.hpp"
#include "core/selection/SelectionEngine.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lv;

const SelectionSourceLinks kBenchLinks{"https://www.sec.gov", "https://finance.example.com"};
// Serves as the request's as-of date and as the day of the last candle, so the price series
// reaches exactly to the cutoff.
constexpr const char *kCutoff = "2024-06-28";

std::string dayText(double unix) { return formatIso8601(dateFromUnixSeconds(unix)).substr(0, 10); }

// Uses the same 320193 + company number as the cik in makeCompany, so a company's filings and its
// identifier agree.
std::string accessionFor(int company, int year, int filing) {
  char text[32];
  std::snprintf(text, sizeof text, "%010d-%02d-%06d", 320193 + company, year % 100, 100 + filing);
  return text;
}

// One figure as the SEC client gives it at limit 40: 40 periods newest first, each annual period
// repeated by four annual reports and each quarter by two quarterly reports (100 facts).
std::vector<XBRLFact> figure(int company, const std::string &label, const std::string &unit, bool duration,
                             double base, std::mt19937 &random) {
  std::normal_distribution<double> noise(1.0, 0.04);
  std::vector<XBRLFact> facts;
  const double lastEnd = unixSeconds(*parseDayGMT("2024-03-31"));
  for (int period = 0; period < 40; ++period) {
    const bool annual = period % 4 == 3;
    // Periods are 91.3 days apart, so annual periods, four steps apart, end about 365 days from
    // each other. That falls inside the 300 to 430 day window plainLoop uses for growth.
    const double end = lastEnd - period * 91.3 * 86400;
    // 364 days passes the 300 to 400 day test in plainAnnual, and 90 days does not.
    const double start = end - (annual ? 364 : 90) * 86400.0;
    // Each step back in time shrinks the base by 2 percent, so period 4 has about 0.92 of it
    // before noise. The value is drawn once per period, so its copies agree.
    const double value = base * std::pow(0.98, period) * noise(random) * (annual || !duration ? 1 : 0.25);
    const int copies = annual ? 4 : 2;
    for (int copy = 0; copy < copies; ++copy) {
      // The first copy is filed 40 days after the period end and each repeat a year later. The
      // annual period ending 2023-07-01 is filed on 2023-08-10 and again on 2024-08-09, which is
      // after the cutoff, so some facts must be rejected by filing date.
      const double filed = end + (40 + 365 * copy) * 86400.0;
      const int year = 2024 - period / 4 + copy;
      XBRLFact fact;
      fact.label = label;
      fact.value = value;
      fact.unit = unit;
      fact.periodEnd = dayText(end);
      // A missing start is what marks a balance: plainBalance requires it to be absent,
      // plainAnnual requires it to be present.
      if (duration)
        fact.periodStart = dayText(start);
      fact.form = annual ? "10-K" : "10-Q";
      fact.accession = accessionFor(company, year, period * 3 + copy);
      fact.publishedAt = dayText(filed);
      facts.push_back(std::move(fact));
    }
  }
  return facts;
}

// The two inputs that the engine and the plain loop both read for one company.
struct Company {
  XBRLFinancials financials;
  MarketCandlesResponse market;
};

// The seed depends on the index alone, so a company comes out the same whatever else was generated
// before it. Figures and prices draw from one generator in sequence, so reordering these calls
// changes the data.
Company makeCompany(int index) {
  std::mt19937 random(static_cast<unsigned>(2024 + index));
  Company company;
  auto &f = company.financials;
  f.ticker = "T" + std::to_string(1000 + index);
  char cik[16];
  std::snprintf(cik, sizeof cik, "%010d", 320193 + index);
  f.cik = cik;
  f.entityName = f.ticker + " Holdings Inc.";
  f.revenue = figure(index, "RevenueFromContractWithCustomerExcludingAssessedTax", "USD", true, 4.0e10, random);
  f.netIncome = figure(index, "NetIncomeLoss", "USD", true, 5.0e9, random);
  f.totalAssets = figure(index, "Assets", "USD", false, 9.0e10, random);
  f.totalLiabilities = figure(index, "Liabilities", "USD", false, 5.0e10, random);
  f.operatingCashFlow = figure(index, "NetCashProvidedByUsedInOperatingActivities", "USD", true, 7.0e9, random);
  f.epsDiluted = figure(index, "EarningsPerShareDiluted", "USD/shares", true, 6.0, random);
  f.fetchedAt = "2024-06-30T12:00:00Z";

  auto &m = company.market;
  m.ticker = f.ticker;
  m.interval = "1d";
  m.source = "Yahoo Finance chart";
  m.currency = "USD";
  m.exchange = "NMS";
  m.instrumentType = "EQUITY";
  m.provenance = MarketDataProvenance{"yahoo", "live", "2024-06-30T12:00:01Z", "2024-06-28T20:00:00Z", ""};
  // plainLoop dereferences the splits without a test, so they must be set. A split after the
  // newest usable annual EPS period and no later than the cutoff would leave valuation empty, and
  // checkSameValues would abort.
  m.splits = std::vector<MarketSplit>{{dateFromUnixSeconds(1598880600), 4}};
  std::normal_distribution<double> step(0.0003, 0.018);
  // Rounds a price to single precision and widens it again, so the candles hold only values a
  // float can represent.
  const auto f32 = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  double price = 40;
  // Candles are stamped 13.5 hours into the UTC day, well away from midnight, so the first ten
  // characters of the date are the trading day.
  const double last = unixSeconds(*parseDayGMT(kCutoff)) + 13.5 * 3600;
  for (double day = last - 3652 * 86400.0; day <= last; day += 86400) {
    // Day 0 of Unix time was a Thursday, hence the 4: day 0 gives 4 and day 3 gives 0. Weekends
    // are skipped before a step is drawn, so the price moves on weekdays only.
    const int weekday = static_cast<int>(std::floor(day / 86400 + 4)) % 7;   // 0 = Sunday
    if (weekday == 0 || weekday == 6)
      continue;
    price *= 1 + step(random);
    MarketCandle candle;
    candle.date = formatIso8601(dateFromUnixSeconds(day));
    candle.open = f32(price * 0.998);
    candle.high = f32(price * 1.006);
    candle.low = f32(price * 0.993);
    candle.close = f32(price);
    candle.volume = 40'000'000;
    candle.adjustedClose = f32(price * 0.97);
    m.candles.push_back(candle);
  }
  return company;
}

// Built once and never changed afterwards, so references into it stay valid. The 500 here is
// repeated as a divisor in BM_SnapshotVersusLoop500, and the two must change together.
const std::vector<Company> &companies() {
  static const std::vector<Company> made = [] {
    std::vector<Company> list;
    for (int i = 0; i < 500; ++i)
      list.push_back(makeCompany(i));
    return list;
  }();
  return made;
}

// The tickers follow the "T" + (1000 + index) pattern of makeCompany, so they name the first five
// companies.
SelectionRequest benchRequest() {
  SelectionRequest request;
  for (int i = 0; i < 5; ++i)
    request.tickers.push_back("T" + std::to_string(1000 + i));
  request.asOf = kCutoff;
  request.horizonMonths = 12;
  return request;
}

// CPU time of the calling thread: waiting is not counted, and neither is work done on other
// threads.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The count is cumulative for the calling thread, so only the difference between two readings
// means anything. RUSAGE_THREAD is specific to Linux.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// ---- the plain loop: the five raw values written directly ------------------------------------

struct RawFive {
  // An empty value means the inputs did not allow the figure, which is different from a figure of
  // zero.
  std::optional<double> quality, valuation, growth, solvency, priceRisk;
};

double plainDay(std::string_view text) {
  // "yyyy-MM-dd..." as days since 1970 (civil calendar), no validation beyond digits.
  const int y = std::stoi(std::string(text.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(text.substr(5, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(text.substr(8, 2))));
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula free of leap-year cases.
  const int yy = y - (m <= 2);
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(yy - era * 400);
  // Months count from March as 0. The -3 wraps in unsigned arithmetic and still gives the right
  // small number: for 28 June, 6 becomes 3, and (153 * 3 + 2) / 5 + 28 - 1 = 119.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 2024-06-28 the era is 5 and the day within it 8885, giving 730485 + 8885 - 719468 = 19902.
  return era * 146097.0 + doe - 719468;
}

// Dates are compared as yyyy-MM-dd text, where text order is date order, and the cutoff day itself
// counts as known. Callers dereference publishedAt without a test after this has returned true.
bool plainKnown(const XBRLFact &f, const std::string &asOf) {
  return f.publishedAt && *f.publishedAt <= asOf && f.periodEnd <= asOf && std::isfinite(f.value);
}

// Latest annual fact of the unit (period end, then filing date, then first seen).
std::vector<const XBRLFact *> plainAnnual(const std::vector<XBRLFact> &facts, const char *unit, const std::string &asOf) {
  // The pointers refer into the caller's vector, which must outlive the result and not be modified
  // meanwhile.
  std::vector<const XBRLFact *> kept;
  for (const auto &f : facts) {
    // Comparing just the first four characters lets "10-K/A" through along with "10-K".
    if (f.unit != unit || f.form.compare(0, 4, "10-K") != 0 || !plainKnown(f, asOf) || !f.periodStart)
      continue;
    const double days = plainDay(f.periodEnd) - plainDay(*f.periodStart);
    if (days >= 300 && days <= 400)
      kept.push_back(&f);
  }
  // Newest period first, then newest filing. The stable sort leaves full ties in input order,
  // which is the "first seen" rule.
  std::stable_sort(kept.begin(), kept.end(), [](const XBRLFact *a, const XBRLFact *b) {
    if (a->periodEnd != b->periodEnd)
      return a->periodEnd > b->periodEnd;
    return *a->publishedAt > *b->publishedAt;
  });
  return kept;
}

// A single pass with strict comparisons, so the earlier of two equal facts wins. Returns null when
// no fact qualifies.
const XBRLFact *plainBalance(const std::vector<XBRLFact> &facts, const std::string &asOf) {
  const XBRLFact *best = nullptr;
  for (const auto &f : facts)
    if (plainKnown(f, asOf) && f.unit == "USD" && !f.periodStart && f.value >= 0 &&
        (!best || f.periodEnd > best->periodEnd ||
         (f.periodEnd == best->periodEnd && *f.publishedAt > *best->publishedAt)))
      best = &f;
  return best;
}

RawFive plainLoop(const Company &company, const std::string &asOf) {
  const auto &f = company.financials;
  RawFive out;
  // Kept for both quality and growth, which must start from the same latest revenue fact.
  const auto revenues = plainAnnual(f.revenue, "USD", asOf);
  const XBRLFact *r = revenues.empty() ? nullptr : revenues[0];
  // Net income counts only if it covers exactly the revenue period. The list is sorted, so the
  // first match is the one filed last, and positive revenue keeps the division defined.
  if (r && r->value > 0)
    for (const XBRLFact *n : plainAnnual(f.netIncome, "USD", asOf))
      if (n->periodEnd == r->periodEnd && n->periodStart == r->periodStart) {
        out.quality = n->value / r->value;
        break;
      }
  const double cutoffDay = plainDay(asOf);
  std::vector<double> closes;
  closes.reserve(company.market.candles.size());
  // Only the day part of the candle date is compared, so a candle from the cutoff day is included
  // whatever its time.
  for (const auto &c : company.market.candles)
    if (c.date.compare(0, 10, asOf) <= 0)
      closes.push_back(c.close);
  const auto eps = plainAnnual(f.epsDiluted, "USD/shares", asOf);
  if (!eps.empty() && !closes.empty() && closes.back() > 0) {
    // A split changes the number of shares, so earnings per share from before it cannot be set
    // against a price from after it. The window runs from the start of the EPS end date to the end
    // of the cutoff day.
    const double epsEnd = plainDay(eps[0]->periodEnd) * 86400;
    bool split = false;
    for (const auto &s : *company.market.splits)
      split = split || (unixSeconds(s.date) > epsEnd && unixSeconds(s.date) < (cutoffDay + 1) * 86400);
    if (!split)
      out.valuation = eps[0]->value / closes.back();
  }
  if (r) {
    // The list is newest first, so repeats of the latest period are passed over at 0 days and the
    // first period about a year older decides. If its value is not positive, growth stays empty
    // instead of falling back to another fact.
    for (const XBRLFact *q : revenues) {
      const double days = plainDay(r->periodEnd) - plainDay(q->periodEnd);
      if (days >= 300 && days <= 430) {
        if (q->value > 0)
          out.growth = r->value / q->value - 1;
        break;
      }
    }
  }
  const XBRLFact *a = plainBalance(f.totalAssets, asOf);
  const XBRLFact *l = plainBalance(f.totalLiabilities, asOf);
  // The two balances must be from the same date, or the ratio would mix two balance sheets.
  if (a && l && a->value > 0 && a->periodEnd == l->periodEnd)
    out.solvency = l->value / a->value;
  // At most the last 63 closes are used, giving 62 returns. Fewer than 21 closes, or 20 returns,
  // leave the figure empty.
  const std::size_t count = std::min<std::size_t>(closes.size(), 63);
  if (count >= 21) {
    const double *w = closes.data() + closes.size() - count;
    double sum = 0;
    std::vector<double> returns(count - 1);
    // Stores each log return and adds it to the sum in one pass; count closes give count - 1
    // returns.
    for (std::size_t k = 0; k + 1 < count; ++k)
      sum += returns[k] = std::log(w[k + 1] / w[k]);
    const double mean = sum / static_cast<double>(count - 1);
    double squares = 0;
    for (const double x : returns)
      squares += (x - mean) * (x - mean);
    // count - 2 is the number of returns less one, the divisor of a sample deviation: 63 closes
    // give 62 returns and a divisor of 61.
    out.priceRisk = std::sqrt(squares / static_cast<double>(count - 2)) * 15.874507866387544;
  }
  return out;
}

// Gives an empty result both when the factor is not in the snapshot and when it is there without a
// raw value.
std::optional<double> engineValue(const SelectionSnapshot &snapshot, SelectionFactor factor) {
  for (const auto &value : snapshot.factors)
    if (value.factor == factor)
      return value.rawValue;
  return std::nullopt;
}

// The loop must give the engine's five raw values, or its timing means nothing.
void checkSameValues(const SelectionRequest &request, Date now) {
  for (const auto &company : companies()) {
    const auto snapshot = SelectionEngine::snapshot(request, company.financials, company.market, now, kBenchLinks);
    const RawFive plain = plainLoop(company, request.asOf);
    const std::optional<double> pairs[][2] = {
        {engineValue(snapshot, SelectionFactor::quality), plain.quality},
        {engineValue(snapshot, SelectionFactor::valuation), plain.valuation},
        {engineValue(snapshot, SelectionFactor::growth), plain.growth},
        {engineValue(snapshot, SelectionFactor::solvency), plain.solvency},
        {engineValue(snapshot, SelectionFactor::priceRisk), plain.priceRisk},
    };
    // The comparison is exact, with no tolerance, so even a changed order of floating-point
    // operations in plainLoop can fail here. A value missing on both sides also aborts, because
    // the benchmark data must exercise all five.
    for (const auto &pair : pairs)
      if (pair[0] != pair[1] || !pair[0]) {
        std::fprintf(stderr, "engine and loop differ for %s\n", company.financials.ticker.c_str());
        std::abort();
      }
  }
}

void BM_SnapshotVersusLoop500(benchmark::State &state) {
  const SelectionRequest request = benchRequest();
  const Date now = dateFromUnixSeconds(1719748800);
  // Runs ahead of the timed loop, and its first call to companies() also builds the data, so
  // neither cost is measured.
  checkSameValues(request, now);
  std::size_t facts = 0;
  for (const auto &company : companies())
    facts += company.financials.revenue.size() + company.financials.netIncome.size() +
             company.financials.totalAssets.size() + company.financials.totalLiabilities.size() +
             company.financials.operatingCashFlow.size() + company.financials.epsDiluted.size();
  double engineSeconds = 0;
  double loopSeconds = 0;
  long engineFaults = 0;
  // Paired per company, alternating which side goes first, so load and cache warmth fall on both.
  for (auto _ : state) {
    // The difference taken after the pass spans both sides, so page_faults covers the plain loop
    // as well as the engine.
    const long faultsBefore = minorFaults();
    // Reset for each pass. With 500 companies, flipped after each one, either side goes first 250
    // times.
    bool engineFirst = true;
    for (const auto &company : companies()) {
      for (int side = 0; side < 2; ++side) {
        // With engineFirst true, side 0 is the engine and side 1 the loop; with it false, the
        // roles swap.
        const bool engine = (side == 0) == engineFirst;
        const double start = threadSeconds();
        // The result is a temporary that dies at the end of its statement, before the second clock
        // reading, so freeing it counts as part of the call.
        if (engine)
          benchmark::DoNotOptimize(
              SelectionEngine::snapshot(request, company.financials, company.market, now, kBenchLinks));
        else
          benchmark::DoNotOptimize(plainLoop(company, request.asOf));
        (engine ? engineSeconds : loopSeconds) += threadSeconds() - start;
      }
      engineFirst = !engineFirst;
    }
    engineFaults += minorFaults() - faultsBefore;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engineSeconds / n * 1e3;
  state.counters["loop_ms"] = loopSeconds / n * 1e3;
  // 3 ms for the engine against 1.5 ms for the loop gives 2.
  state.counters["engine_over_loop"] = engineSeconds / loopSeconds;
  state.counters["page_faults"] = static_cast<double>(engineFaults) / n;
  state.counters["facts_per_company"] = static_cast<double>(facts) / 500;
  state.counters["candles_per_company"] = static_cast<double>(companies()[0].market.candles.size());
}
BENCHMARK(BM_SnapshotVersusLoop500)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- hashing a 30-company run's snapshots ---------------------------------------------------

const std::vector<SelectionSnapshot> &thirtySnapshots() {
  // Made once from the first 30 companies with the same request and time as the snapshot
  // benchmark.
  static const std::vector<SelectionSnapshot> made = [] {
    std::vector<SelectionSnapshot> list;
    const SelectionRequest request = benchRequest();
    for (int i = 0; i < 30; ++i)
      list.push_back(SelectionEngine::snapshot(request, companies()[static_cast<std::size_t>(i)].financials,
                                               companies()[static_cast<std::size_t>(i)].market,
                                               dateFromUnixSeconds(1719748800), kBenchLinks));
    return list;
  }();
  return made;
}

void BM_DigestVersusDumpAndSha(benchmark::State &state) {
  // Encoded ahead of the loop, so the steps that take value measure only the work on finished
  // JSON. This also builds the snapshots, which the records step then finds ready.
  const Json value = encodeJson(thirtySnapshots());
  const std::string canonical = SelectionHash::data(value);
  // The digest must equal plain SHA-256 of the canonical text; otherwise the two throughputs would
  // describe different work.
  if (SelectionHash::digest(value) != sha256Hex(canonical))
    std::abort();
  double writerSeconds = 0, digestSeconds = 0, recordsSeconds = 0, shaSeconds = 0, dumpSeconds = 0,
         compactDumpSeconds = 0;
  for (auto _ : state) {
    // Seven readings bracket six steps, each one ending a step and starting the next. A new step
    // needs its own reading, or its time falls into a neighbour's total.
    double t0 = threadSeconds();
    benchmark::DoNotOptimize(SelectionHash::data(value));
    double t1 = threadSeconds();
    benchmark::DoNotOptimize(SelectionHash::digest(value));
    double t2 = threadSeconds();
    // Encodes the records again in each iteration, so against the digest of value above it shows
    // what the conversion to JSON adds.
    benchmark::DoNotOptimize(SelectionHash::digest(encodeJson(thirtySnapshots())));
    double t3 = threadSeconds();
    benchmark::DoNotOptimize(sha256Hex(canonical));
    double t4 = threadSeconds();
    // Indented by two spaces, while the next dump is compact; the writer is compared with both.
    benchmark::DoNotOptimize(value.dump(2));
    double t5 = threadSeconds();
    benchmark::DoNotOptimize(value.dump());
    double t6 = threadSeconds();
    writerSeconds += t1 - t0;
    digestSeconds += t2 - t1;
    recordsSeconds += t3 - t2;
    shaSeconds += t4 - t3;
    dumpSeconds += t5 - t4;
    compactDumpSeconds += t6 - t5;
  }
  const double n = static_cast<double>(state.iterations());
  // Every rate below uses the canonical size in units of 1e6 bytes, so they share one base. With 2
  // MB and 0.5 s over 50 iterations, a step takes 0.01 s and the rate is 200 MB/s.
  const double mb = static_cast<double>(canonical.size()) / 1e6;
  state.counters["MB"] = mb;
  state.counters["writer_ms"] = writerSeconds / n * 1e3;
  state.counters["digest_MB/s"] = mb / (digestSeconds / n);
  state.counters["records_digest_MB/s"] = mb / (recordsSeconds / n);
  state.counters["sha_MB/s"] = mb / (shaSeconds / n);
  state.counters["dump2_ms"] = dumpSeconds / n * 1e3;
  state.counters["writer_over_dump2"] = writerSeconds / dumpSeconds;
  state.counters["writer_over_dump"] = writerSeconds / compactDumpSeconds;
  // Digest time relative to hashing text that already exists; the part above 1 is what producing
  // the canonical form costs.
  state.counters["digest_over_sha"] = digestSeconds / shaSeconds;
}
BENCHMARK(BM_DigestVersusDumpAndSha)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
