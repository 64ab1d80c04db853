// The stance of each agent claim and the advisory consensus of one role-agent investigation.
#include "core/notebook/AgentConsensus.hpp"

#include "core/foundation/Text.hpp"
#include "core/notebook/ResearchGrounding.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <vector>

namespace lv {

namespace {

// Summarizes the stances of agent claims as counts, ratios and a status. `consensusReport` first
// drops the deterministic claims, and each later figure comes from that filtered list. It compares
// stances exactly as stored, so text should pass through `normalizedStance` before it gets here;
// "Support" with a capital would count as uncertain. The constant is the natural logarithm of 3,
// the largest entropy three stances can reach, and scales disagreement to 0 through 1.
constexpr double kLogOfThreeStances = 1.0986122886681098;

// The cap matters when claims name more distinct ids than there are facts: 5 over 4 is 1.25 and
// becomes 1.
double clampedRatio(double value) {
  if (value <= 0)
    return 0;
  return std::min(value, 1.0);
}

bool hasStance(const SourcedClaim &claim, std::string_view stance) { return claim.stance && *claim.stance == stance; }

bool roleAccepted(std::span<const SourcedClaim *const> agentClaims, const std::string &role) {
  return std::any_of(agentClaims.begin(), agentClaims.end(), [&](const SourcedClaim *claim) { return claim->role == role; });
}

// An even split across all three gives 1, a single shared stance 0, and 2 support against 2 oppose
// gives ln 2 / ln 3, about 0.63. With no claims the divisor is held at 1, so the score is 0.
double stanceEntropyScore(std::size_t support, std::size_t oppose, std::size_t uncertain) {
  const double n = static_cast<double>(std::max<std::size_t>(support + oppose + uncertain, 1));
  double entropy = 0;
  for (const std::size_t count : {support, oppose, uncertain}) {
    // log(0) is minus infinity and would turn the sum into NaN.
    if (count == 0)
      continue;
    const double share = static_cast<double>(count) / n;
    entropy -= share * std::log(share);
  }
  const double score = entropy / kLogOfThreeStances;
  if (!std::isfinite(score))
    return 0;
  return std::clamp(score, 0.0, 1.0);
}

} // namespace

// Unknown text falls back to the role, whose name is matched case-sensitively: " Oppose " from
// "Bull" gives "oppose", while "bullish" from "Bull" gives "support".
std::string normalizedStance(std::string_view role, const std::optional<std::string> &stance) {
  if (stance) {
    std::string normalized = lowerCased(trimmed(*stance));
    if (normalized == "support" || normalized == "oppose" || normalized == "uncertain")
      return normalized;
  }
  if (role == "Bull")
    return "support";
  if (role == "Bear")
    return "oppose";
  return "uncertain";
}

AgentConsensusReport consensusReport(std::span<const SourcedClaim> claims, std::span<const std::string> expectedRoles,
                                     std::span<const SelectionFact> relevantFacts) {
  // These pointers refer into the caller's span, so they hold only for this call.
  std::vector<const SourcedClaim *> agentClaims;
  for (const SourcedClaim &claim : claims)
    if (claim.status != kDeterministicClaimStatus)
      agentClaims.push_back(&claim);

  AgentConsensusReport report;
  for (const std::string &role : expectedRoles) {
    if (roleAccepted(agentClaims, role))
      report.acceptedRoles.push_back(role);
    else
      report.missingRoles.push_back(role);
  }

  std::vector<const SourcedClaim *> supporting;
  std::vector<const SourcedClaim *> opposing;
  std::size_t uncertain = 0;
  // A set, because claims keep duplicate ids and a fact cited twice should count once.
  std::set<std::string> referenced;
  for (const SourcedClaim *claim : agentClaims) {
    if (hasStance(*claim, "support"))
      supporting.push_back(claim);
    else if (hasStance(*claim, "oppose"))
      opposing.push_back(claim);
    else
      ++uncertain;
    referenced.insert(claim->factIDs.begin(), claim->factIDs.end());
  }
  report.supportCount = static_cast<std::int64_t>(supporting.size());
  report.opposeCount = static_cast<std::int64_t>(opposing.size());
  report.uncertainCount = static_cast<std::int64_t>(uncertain);

  report.referencedFactCount = static_cast<std::int64_t>(referenced.size());
  report.availableFactCount = static_cast<std::int64_t>(relevantFacts.size());
  if (!relevantFacts.empty())
    report.evidenceCoverage =
        clampedRatio(static_cast<double>(referenced.size()) / static_cast<double>(relevantFacts.size()));

  // Four referenced facts from two distinct URLs give 0.5. A fact without a URL adds no source but
  // still counts in the divisor.
  std::set<std::string> sources;
  for (const SelectionFact &fact : relevantFacts)
    if (referenced.contains(fact.id) && !fact.sourceURL.empty())
      sources.insert(fact.sourceURL);
  if (!referenced.empty())
    report.sourceIndependence = clampedRatio(static_cast<double>(sources.size()) / static_cast<double>(referenced.size()));

  report.disagreementScore = stanceEntropyScore(supporting.size(), opposing.size(), uncertain);

  // A tie names the support side.
  if (!supporting.empty() && !opposing.empty()) {
    // Filled only when both sides have claims. A role appears once per claim on the smaller side,
    // so it can repeat.
    const auto &minority = opposing.size() < supporting.size() ? opposing : supporting;
    for (const SourcedClaim *claim : minority)
      report.minorityRoles.push_back(claim->role);
  }

  // This counts claims, not roles, and is tested first: three claims are "insufficient" even when
  // no expected role is missing.
  if (agentClaims.size() < 4)
    report.status = "insufficient";
  else if (!report.missingRoles.empty())
    report.status = "partial";
  else
    report.status = "complete";

  report.synthesisStance = "uncertain";
  // Searching from the back picks the last "Synthesis" claim. If that one has no stance,
  // "uncertain" stays and earlier ones are not consulted.
  const auto synthesis = std::find_if(agentClaims.rbegin(), agentClaims.rend(),
                                      [](const SourcedClaim *claim) { return claim->role == "Synthesis"; });
  if (synthesis != agentClaims.rend() && (*synthesis)->stance)
    report.synthesisStance = *(*synthesis)->stance;

  report.modelIndependenceStatus = std::string(kAgentConsensusModelIndependence);
  report.calibrationStatus = std::string(kAgentConsensusCalibration);
  report.advisoryOnly = true;
  report.detail = std::string(kAgentConsensusDetail);
  return report;
}

} // namespace lv
