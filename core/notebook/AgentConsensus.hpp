// The stance of each agent claim and the advisory consensus of one role-agent investigation.
#pragma once

#include "core/notebook/AgentEvidenceRecords.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv {

struct SelectionFact;

inline constexpr std::string_view kAgentConsensusModelIndependence =
    "NOT TESTED — all roles use the selected model instance; role separation is not model independence.";
inline constexpr std::string_view kAgentConsensusCalibration =
    "NOT TESTED — prospective outcomes have not yet calibrated role accuracy.";
inline constexpr std::string_view kAgentConsensusDetail =
    "Consensus summarizes accepted, grounded hypotheses. It does not modify deterministic ranks, strategy scores or "
    "portfolio orders.";

// "support", "oppose" or "uncertain": the trimmed, lower-cased stance when it is one of them,
// otherwise the role's default ("Bull" support, "Bear" oppose, any other role uncertain).
std::string normalizedStance(std::string_view role, const std::optional<std::string> &stance);

// Pure summary of the claims that are not "calculated": stance counts, accepted and missing roles
// in `expectedRoles` order, evidence coverage of `relevantFacts`, source independence and an
// entropy disagreement score, all ratios in [0, 1]. Never throws; no claims give "insufficient".
AgentConsensusReport consensusReport(std::span<const SourcedClaim> claims, std::span<const std::string> expectedRoles,
                                     std::span<const SelectionFact> relevantFacts);

} // namespace lv
