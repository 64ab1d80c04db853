// Company-facts decoding and extraction of the six figures against a plain nlohmann parse of the same bytes.
#include "core/sec/CompanyFacts.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

namespace {

// Zero padding gives each date ten characters, so comparing two of them as text orders them by
// date. The day is not checked against the month, so callers must pass one that exists.
std::string factsDay(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// Two digits of the year and six of the filing number: 2009 and 7 give "0000320193-09-000007".
std::string factsAccession(int year, int filing) {
  char text[32];
  std::snprintf(text, sizeof text, "0000320193-%02d-%06d", year % 100, filing);
  return text;
}

// Entries as the SEC writes them for a company filing since 2009: each quarter reported by its 10-Q
// and the next year's, each fiscal year by three 10-Ks; durations carry a start, balances do not.
nlohmann::json factsEntries(bool duration, double base, std::mt19937 &random) {
  std::normal_distribution<double> noise(1.0, 0.05);
  nlohmann::json entries = nlohmann::json::array();
  // The counter runs across the whole concept, so its 16 * (3 * 2 + 3) = 144 entries each get
  // their own filing number.
  int filing = 1;
  for (int year = 2009; year <= 2024; ++year) {
    for (int quarter = 1; quarter <= 4; ++quarter) {
      const bool annual = quarter == 4;
      const int endMonth = quarter * 3;
      const int copies = annual ? 3 : 2;
      // Drawn once per period, outside the copy loop, so repeated reports agree on the value. A
      // quarter of a duration gets 0.25 of the yearly base, while a balance keeps the full base in
      // every quarter.
      const double value = std::round(base * noise(random) * (annual || !duration ? 1.0 : 0.25));
      for (int copy = 0; copy < copies; ++copy) {
        nlohmann::json entry = nlohmann::json::object();
        // Quarter 2 ends in month 6 and starts on the first of month 4; an annual entry starts on
        // 1 January.
        if (duration)
          entry["start"] = factsDay(year, annual ? 1 : endMonth - 2, 1);
        entry["end"] = factsDay(year, endMonth, endMonth == 6 || endMonth == 9 ? 30 : 31);
        entry["val"] = value;
        entry["accn"] = factsAccession(year + copy, filing++);
        entry["fy"] = year + copy;
        entry["fp"] = annual ? "FY" : "Q" + std::to_string(quarter);
        entry["form"] = annual ? "10-K" : "10-Q";
        // Quarterly reports are filed the month after the quarter, annual ones in February of the
        // next year. The annual entry for 2010 is filed on 2011-02-05, then repeated on 2012-02-06
        // and 2013-02-07.
        entry["filed"] = factsDay(year + copy + (annual ? 1 : 0), annual ? 2 : endMonth + 1, 5 + copy);
        // Just the first report of a period carries a frame, such as "CY2010Q2" for a quarter or
        // "CY2010" for a year.
        if (copy == 0)
          entry["frame"] = "CY" + std::to_string(year) + (annual ? "" : "Q" + std::to_string(quarter));
        entries.push_back(std::move(entry));
      }
    }
  }
  return entries;
}

// The unit is the key above the entries, so "USD" and "USD/shares" lead to different paths in the
// document. The generator is passed by reference and moves on with each concept, which keeps their
// values different.
nlohmann::json factsConcept(const std::string &name, const char *unit, bool duration, double base, std::mt19937 &random) {
  return {{"label", name + " (label)"},
          {"description", "Amount of " + name + " reported for the period, as defined by the taxonomy; "
                          "includes the carrying value as of the balance sheet date of items of this kind, "
                          "net of allowances and other adjustments recognised in the statement."},
          {"units", {{unit, factsEntries(duration, base, random)}}}};
}

// About 4 MB, compact, the six figures among some 180 other concepts of the same make.
const std::string &companyFactsText() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The fixed seed makes repeated runs parse the same text.
  static const std::string text = [] {
    std::mt19937 random(2024);
    nlohmann::json usGaap = nlohmann::json::object();
    usGaap["Revenues"] = factsConcept("Revenues", "USD", true, 8.0e10, random);
    usGaap["RevenueFromContractWithCustomerExcludingAssessedTax"] =
        factsConcept("RevenueFromContractWithCustomerExcludingAssessedTax", "USD", true, 8.0e10, random);
    usGaap["NetIncomeLoss"] = factsConcept("NetIncomeLoss", "USD", true, 2.0e10, random);
    usGaap["Assets"] = factsConcept("Assets", "USD", false, 3.5e11, random);
    usGaap["Liabilities"] = factsConcept("Liabilities", "USD", false, 2.8e11, random);
    usGaap["NetCashProvidedByUsedInOperatingActivities"] =
        factsConcept("NetCashProvidedByUsedInOperatingActivities", "USD", true, 2.5e10, random);
    usGaap["EarningsPerShareDiluted"] = factsConcept("EarningsPerShareDiluted", "USD/shares", true, 1.4, random);
    nlohmann::json document = {{"cik", 320193},
                               {"entityName", "Synthetic Holdings Inc."},
                               {"facts",
                                {{"dei",
                                  {{"EntityCommonStockSharesOutstanding",
                                    factsConcept("EntityCommonStockSharesOutstanding", "shares", false, 1.5e10, random)}}},
                                 {"us-gaap", usGaap}}}};
    int index = 0;
    // Each size check serialises the whole document, so concepts are added ten at a time to keep
    // those checks few. The result can therefore pass 4,000,000 bytes by up to one batch. Indexes
    // divisible by 3 become balances, the others durations.
    while (document.dump().size() < 4'000'000)
      for (int batch = 0; batch < 10; ++batch, ++index)
        document["facts"]["us-gaap"]["OtherReportedConcept" + std::to_string(index)] =
            factsConcept("OtherReportedConcept" + std::to_string(index), "USD", index % 3 != 0, 1.0e9, random);
    return document.dump();
  }();
  return text;
}

// Made on the first call and shared by later ones, so the filter text is not parsed again in each
// iteration.
const lv::CompanyFactsFilter &selectionFilter() {
  static const lv::CompanyFactsFilter filter = lv::CompanyFactsFilter::make("10-K,10-K/A,10-Q,10-Q/A", 40, std::nullopt);
  return filter;
}

// CPU time of this thread, so time spent preempted on a busy machine counts for neither side.
double factsThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Both in every iteration, alternating which goes first, so both meet the same machine load.
void BM_CompanyFactsVersusParse(benchmark::State &state) {
  // Fetched before the loop, so generating the document is not part of either measurement.
  const std::string &text = companyFactsText();
  double plain = 0;
  double client = 0;
  std::size_t facts = 0;
  bool clientFirst = false;
  for (auto _ : state) {
    const auto runPlain = [&] {
      const double start = factsThreadMilliseconds();
      auto document = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(document);
      // Dropping the tree before the second clock reading charges its deallocation to the parse.
      // The client side does the same with its result.
      document = nullptr;
      plain += factsThreadMilliseconds() - start;
    };
    const auto runClient = [&] {
      const double start = factsThreadMilliseconds();
      auto financials = lv::companyFinancials(text, "SYN", "0000320193", selectionFilter());
      benchmark::DoNotOptimize(financials);
      // The input never changes, so overwriting the count in each iteration leaves the figure for
      // one decode, not a sum.
      facts = financials.revenue.size() + financials.netIncome.size() + financials.totalAssets.size() +
              financials.totalLiabilities.size() + financials.operatingCashFlow.size() + financials.epsDiluted.size();
      financials = {};
      client += factsThreadMilliseconds() - start;
    };
    if (clientFirst) {
      runClient();
      runPlain();
    } else {
      runPlain();
      runClient();
    }
    clientFirst = !clientFirst;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["facts"] = static_cast<double>(facts);
  state.counters["parse_ms"] = plain / iterations;
  state.counters["client_ms"] = client / iterations;
  // The client's extra cost relative to the plain parse: 12 ms against 10 ms gives 20, and a
  // negative result means the client was faster.
  state.counters["adds_pct"] = (client / plain - 1) * 100;
}
// The time the framework reports covers both sides together; the separate costs are in the
// counters.
BENCHMARK(BM_CompanyFactsVersusParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
