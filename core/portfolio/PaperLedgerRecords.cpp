// JSON forms of the stored ledger analytics records and the ledger identity text.
#include "core/portfolio/PaperLedgerRecords.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/portfolio/NativePortfolioState.hpp"

namespace lv {

// Creates equity observations with a new id, derives the text that identifies a ledger from its
// profile, and maps distributions and equity observations to and from JSON. Each record's reader
// and writer share the same keys and must change together. Values are carried as given, without
// range checks.
PaperEquityObservation PaperEquityObservation::make(std::string observedAt, double equity, double cash, std::string source,
                                                    std::optional<double> benchmarkPrice,
                                                    std::optional<std::string> benchmarkObservedAt,
                                                    std::optional<std::string> benchmarkTicker) {
  // A non-finite or negative equity is stored like any other; PaperObservedRisk::make is where
  // such observations are left out. The three benchmark fields are independent, so a price may
  // come without its time.
  return PaperEquityObservation{.id = uuidUpper(),
                                .observedAt = std::move(observedAt),
                                .equity = equity,
                                .cash = cash,
                                .source = std::move(source),
                                .benchmarkPrice = benchmarkPrice,
                                .benchmarkObservedAt = std::move(benchmarkObservedAt),
                                .benchmarkTicker = std::move(benchmarkTicker)};
}

// The cases run from the most specific to the fallback. A profile without an id, named "Growth"
// and created at "2024-01-02", gives "Growth|2024-01-02", so renaming such a ledger changes its
// identity, while one with an id keeps it.
std::string PaperLedgerSummary::identity(const NativePortfolioState &state) {
  // Must come first, since both later returns dereference the profile.
  if (!state.profile)
    return "legacy|";
  if (state.profile->id)
    return *state.profile->id;
  return state.profile->name + "|" + state.profile->createdAt;
}

Json toJson(const PaperDistribution &distribution) {
  return JsonObjectWriter()
      .field("id", distribution.id)
      .field("ticker", distribution.ticker)
      .field("cashAmount", distribution.cashAmount)
      .field("paidAt", distribution.paidAt)
      .field("sourceURL", distribution.sourceURL)
      .field("basis", distribution.basis)
      .done();
}

// All six keys are required, so a distribution lacking one of them makes the read fail rather than
// yield a half-filled record.
void fromJson(const JsonReader &reader, PaperDistribution &out) {
  out.id = reader.required<std::string>("id");
  out.ticker = reader.required<std::string>("ticker");
  out.cashAmount = reader.required<double>("cashAmount");
  out.paidAt = reader.required<std::string>("paidAt");
  out.sourceURL = reader.required<std::string>("sourceURL");
  out.basis = reader.required<std::string>("basis");
}

Json toJson(const PaperEquityObservation &observation) {
  return JsonObjectWriter()
      .field("id", observation.id)
      .field("observedAt", observation.observedAt)
      .field("equity", observation.equity)
      .field("cash", observation.cash)
      .field("source", observation.source)
      .field("benchmarkPrice", observation.benchmarkPrice)
      .field("benchmarkObservedAt", observation.benchmarkObservedAt)
      .field("benchmarkTicker", observation.benchmarkTicker)
      .done();
}

void fromJson(const JsonReader &reader, PaperEquityObservation &out) {
  out.id = reader.required<std::string>("id");
  out.observedAt = reader.required<std::string>("observedAt");
  out.equity = reader.required<double>("equity");
  out.cash = reader.required<double>("cash");
  out.source = reader.required<std::string>("source");
  // The benchmark fields are read separately, and any of them may be absent. An observation
  // without them still counts towards drawdown but forms no benchmark pair.
  out.benchmarkPrice = reader.optional<double>("benchmarkPrice");
  out.benchmarkObservedAt = reader.optional<std::string>("benchmarkObservedAt");
  out.benchmarkTicker = reader.optional<std::string>("benchmarkTicker");
}

} // namespace lv
