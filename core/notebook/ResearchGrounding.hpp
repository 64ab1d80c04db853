// Ties research claims to the frozen evidence of one company of a saved selection run.
#pragma once

#include "core/notebook/AgentEvidenceRecords.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace lv {

struct SelectionScenario;
struct SelectionSnapshot;

inline constexpr std::string_view kDeterministicClaimText =
    "The stated factor is derived from the linked observations; scenario changes require explicit assumptions.";
inline constexpr std::string_view kDeterministicClaimStatus = "calculated";

// Pure functions: no state, no files, no model; safe on any thread.
struct ResearchGrounding {
  // One calculated claim per factor value of the snapshot, in order ("Market" for priceRisk,
  // "Filings" otherwise), each with one derived figure of the raw value. No factors, no claims.
  static std::vector<SourcedClaim> deterministicClaims(const SelectionSnapshot &snapshot);

  // Returns when the claim may be accepted: prose of at most 1,000 user-perceived characters
  // without decimal digits, fact ids all in the snapshot, and every figure matching the evidence
  // it names within max(1e-6 x |expected|, 1e-8). Throws SelectionError invalid at the first failed check.
  static void validate(const SourcedClaim &claim, const SelectionSnapshot &snapshot,
                       std::span<const SelectionScenario> scenarios);
};

} // namespace lv
