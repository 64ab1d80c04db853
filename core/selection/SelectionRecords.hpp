// The selection evidence and run records: facts, factor values, snapshots, impacts, ranks, runs.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/foundation/SharedText.hpp"
#include "core/selection/SelectionFactor.hpp"
#include "core/selection/SelectionRequest.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

inline constexpr std::int64_t kSelectionSchemaVersion = 1;
// Names the scoring rules of runs and the shock rule of impacts.
inline constexpr std::string_view kSelectionEngineVersion = "1.0.0-fixed-bounds";
inline constexpr std::array<double, 3> kSelectionIntensities = {0.5, 1.0, 1.5};
inline constexpr std::string_view kSecEdgarSource = "SEC EDGAR";
inline constexpr std::string_view kPriceConcept = "close";
inline constexpr std::string_view kPriceFactMarker = "|price|";
inline constexpr std::string_view kUnknownUnit = "unknown";
inline constexpr std::string_view kShockFormulaSuffix = "; assumed additive shock \u00d7 ";

// A run's standing caveats, in order.
inline constexpr std::array<std::string_view, 3> kSelectionRunWarnings = {
    "Exploratory factor score; predictive value NOT TESTED.",
    "Scenario sensitivity is hypothetical. Aggregate robustness ranking remains unavailable until out-of-sample "
    "calibration.",
    "Commercial source rights NOT TESTED. No order execution.",
};

// One dated, sourced observation: a filing figure or a daily close. The texts a company's facts
// repeat (concept, retrieval time, source, link, accession) can be shared between its facts instead
// of copied into each.
struct SelectionFact {
  std::string id;
  std::string ticker;
  SharedText conceptName;   // JSON key "concept" (a keyword in C++)
  double value = 0;
  std::string unit;
  std::optional<std::string> periodStart;
  std::string periodEnd;
  std::string publishedAt;
  SharedText retrievedAt;
  SharedText source;
  SharedText sourceURL;
  std::optional<SharedText> accession;

  bool operator==(const SelectionFact &) const = default;
};

struct SelectionFactorValue {
  SelectionFactor factor = SelectionFactor::quality;
  double rawValue = 0;
  double normalizedValue = 0;
  double weight = 0;
  std::vector<std::string> factIDs;
  std::string formula;

  std::string_view id() const { return toRaw(factor); }
  bool operator==(const SelectionFactorValue &) const = default;
};

// One company's evidence at the cutoff.
struct SelectionSnapshot {
  std::string ticker;
  std::optional<std::string> cik;
  std::string companyName;
  std::optional<std::string> exchange;
  std::optional<std::string> currency;
  std::string asOf;
  std::vector<SelectionFact> facts;
  std::vector<SelectionFactorValue> factors;
  std::vector<std::string> exclusions;
  std::vector<std::string> warnings;
  std::optional<std::string> providerError;

  const std::string &id() const { return ticker; }
  bool operator==(const SelectionSnapshot &) const = default;
};

// One comparable company under one scenario at one intensity.
struct SelectionImpact {
  std::string ticker;
  std::string scenarioID;
  double intensity = 0;
  std::vector<SelectionFactorValue> before;
  std::vector<SelectionFactorValue> after;
  double score = 0;
  double delta = 0;
  std::string ruleVersion;

  // ticker|scenarioID|intensity, the intensity with at least one fractional digit ("1.0").
  std::string id() const;
  bool operator==(const SelectionImpact &) const = default;
};

struct SelectionRank {
  std::string ticker;
  std::int64_t rank = 0;
  double score = 0;

  const std::string &id() const { return ticker; }
  bool operator==(const SelectionRank &) const = default;
};

// One saved, immutable answer to a selection question.
struct SelectionRun {
  std::int64_t schemaVersion = kSelectionSchemaVersion;
  std::string id;
  std::string createdAt;
  std::string engineVersion;
  SelectionRequest request;
  std::vector<SelectionSnapshot> snapshots;
  std::vector<SelectionImpact> impacts;
  std::vector<SelectionRank> ranks;
  std::string status;
  std::vector<std::string> warnings;
  std::string requestHash;
  std::string snapshotHash;
  std::string resultHash;

  bool operator==(const SelectionRun &) const = default;
};

// Strict decoders: a missing, null or mistyped required member, or an unknown factor name,
// throws JsonDecodeError and fails every enclosing record. Unknown keys are ignored.
Json toJson(const SelectionFact &fact);
void fromJson(const JsonReader &reader, SelectionFact &out);
Json toJson(const SelectionFactorValue &value);
void fromJson(const JsonReader &reader, SelectionFactorValue &out);
Json toJson(const SelectionSnapshot &snapshot);
void fromJson(const JsonReader &reader, SelectionSnapshot &out);
Json toJson(const SelectionImpact &impact);
void fromJson(const JsonReader &reader, SelectionImpact &out);
Json toJson(const SelectionRank &rank);
void fromJson(const JsonReader &reader, SelectionRank &out);
Json toJson(const SelectionRun &run);
void fromJson(const JsonReader &reader, SelectionRun &out);

} // namespace lv
