// The frozen factor-experiment protocol, its imported point-in-time rows and its stored trials.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/selection/SelectionFactor.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

inline constexpr std::array<std::string_view, 3> kFactorSplitNames = {"train", "validation", "test"};
inline constexpr std::size_t kFactorMinimumRowsPerDate = 5;
inline constexpr std::int64_t kFactorMinimumTrials = 1;
inline constexpr std::int64_t kFactorMaximumTrials = 100;

struct FactorResearchProtocol {
  std::string id;
  std::string createdAt;
  std::string hypothesis;
  SelectionFactor factor = SelectionFactor::quality;   // recorded, never computed with
  std::vector<std::string> universe;
  std::string trainEnd;
  std::string validationEnd;
  std::string testEnd;
  double minimumRankIC = 0;
  std::int64_t maxTrials = 0;
  std::string dataSource;
  std::string dataRightsEvidence;    // empty: every trial is blocked
  std::string pointInTimeEvidence;   // empty: every trial is blocked

  bool operator==(const FactorResearchProtocol &) const = default;
};

// One asset at one date. Dates are texts, "yyyy-MM-dd" in practice.
struct FactorEvaluationRow {
  std::string ticker;
  std::string asOf;
  std::string availableAt;
  std::string realizedAt;
  double factorValue = 0;
  double forwardReturn = 0;

  bool operator==(const FactorEvaluationRow &) const = default;
};

struct FactorResearchTrial {
  std::string id;
  std::string protocolID;
  std::string createdAt;
  std::string dataHash;   // digest of the rows in their imported order
  std::string split;
  std::int64_t rowCount = 0;
  std::optional<double> rankIC;   // absent when the rows were refused
  std::string status;             // "PASS", "FAIL" or "BLOCKED"
  std::string detail;

  bool operator==(const FactorResearchTrial &) const = default;
};

// Strict: a missing, null or mistyped required key, or an unknown factor name, throws
// JsonDecodeError. An absent rankIC is left out; a non-finite number fails the write.
Json toJson(const FactorResearchProtocol &protocol);
void fromJson(const JsonReader &reader, FactorResearchProtocol &out);
Json toJson(const FactorEvaluationRow &row);
void fromJson(const JsonReader &reader, FactorEvaluationRow &out);
Json toJson(const FactorResearchTrial &trial);
void fromJson(const JsonReader &reader, FactorResearchTrial &out);

} // namespace lv

template <> struct std::hash<lv::FactorResearchProtocol> {
  std::size_t operator()(const lv::FactorResearchProtocol &protocol) const noexcept;
};
template <> struct std::hash<lv::FactorEvaluationRow> {
  std::size_t operator()(const lv::FactorEvaluationRow &row) const noexcept;
};
template <> struct std::hash<lv::FactorResearchTrial> {
  std::size_t operator()(const lv::FactorResearchTrial &trial) const noexcept;
};
