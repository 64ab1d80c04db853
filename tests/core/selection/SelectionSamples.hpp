// Small hand-built inputs shared by the selection tests.
#pragma once

#include "core/marketdata/MarketRecords.hpp"
#include "core/records/SecFactRecords.hpp"
#include "core/selection/SelectionEngine.hpp"

#include <string>
#include <vector>

namespace lv::selection_samples {

inline const SelectionSourceLinks kLinks{"https://www.sec.example", "https://quotes.example"};

// A valid request over AAA..EEE at 2024-05-01 with the default weights and scenarios.
SelectionRequest request();
// 2024-06-01T00:00:00Z: later than the cutoff, so snapshots carry the historical warning.
Date later();

XBRLFact annualFact(const std::string &label, double value, const std::string &start, const std::string &end,
                    const std::string &published, const std::string &unit = "USD", const std::string &form = "10-K",
                    const std::string &accession = "0000000001-24-000001");
XBRLFact pointFact(const std::string &label, double value, const std::string &end, const std::string &published,
                   const std::string &form = "10-K", const std::string &accession = "0000000001-24-000001");

// A company with every factor computable at 2024-05-01: two comparable fiscal years,
// a matching net income, EPS, assets and liabilities on one date.
XBRLFinancials financials(const std::string &ticker = "AAA");
// `count` consecutive daily candles at 14:30 UTC ending on `lastDay` ("yyyy-MM-dd"), closes
// rising from 100 by a repeating pattern.
MarketCandlesResponse market(const std::string &ticker = "AAA", int count = 70,
                             const std::string &lastDay = "2024-05-01");

// A comparable snapshot built by hand: two factor values and a score set by `quality`.
SelectionSnapshot handSnapshot(const std::string &ticker, double qualityRaw, const std::string &asOf = "2024-05-01");

} // namespace lv::selection_samples
