// What the paper ledger keeps and lists beyond positions and orders: cash receipts, equity
// observations, saved-ledger rows, attribution lines, and the identity text of a ledger.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace lv {

struct NativePortfolioState;

// A documented cash distribution (dividend receipt) of one ticker.
struct PaperDistribution {
  std::string id; // upper-case UUID
  std::string ticker;
  double cashAmount = 0; // gross USD
  std::string paidAt;    // "yyyy-MM-dd"
  std::string sourceURL;
  std::string basis;

  bool operator==(const PaperDistribution &) const = default;
};

// The ledger's equity, cash and benchmark price at one price refresh (one per date).
struct PaperEquityObservation {
  std::string id; // upper-case UUID
  std::string observedAt; // ISO 8601 UTC; its first ten characters are the date
  double equity = 0;
  double cash = 0;
  std::string source;
  std::optional<double> benchmarkPrice;
  std::optional<std::string> benchmarkObservedAt;
  std::optional<std::string> benchmarkTicker;

  // A fresh upper-case UUID as id; the other fields as given.
  static PaperEquityObservation make(std::string observedAt, double equity, double cash, std::string source,
                                     std::optional<double> benchmarkPrice = std::nullopt,
                                     std::optional<std::string> benchmarkObservedAt = std::nullopt,
                                     std::optional<std::string> benchmarkTicker = std::nullopt);

  bool operator==(const PaperEquityObservation &) const = default;
};

// One row of the saved-ledger list; never stored.
struct PaperLedgerSummary {
  std::string id; // "active", or the archive file's name
  std::string name;
  std::string benchmark;
  std::int64_t positionCount = 0;
  bool isActive = false;

  // The profile's id when it has one (even empty), else name + "|" + createdAt; "legacy|" without
  // a profile. Nothing is trimmed, so ledgers without a profile share one identity. Never fails.
  static std::string identity(const NativePortfolioState &state);

  bool operator==(const PaperLedgerSummary &) const = default;
};

// One line of the average-cost attribution, keyed by ticker; never stored.
struct PaperAttributionRow {
  std::string ticker;
  std::optional<double> realized; // absent when withheld
  double unrealized = 0;
  double distributions = 0;

  const std::string &id() const { return ticker; }
  bool operator==(const PaperAttributionRow &) const = default;
};

Json toJson(const PaperDistribution &distribution);
void fromJson(const JsonReader &reader, PaperDistribution &out);
Json toJson(const PaperEquityObservation &observation);
void fromJson(const JsonReader &reader, PaperEquityObservation &out);

} // namespace lv
