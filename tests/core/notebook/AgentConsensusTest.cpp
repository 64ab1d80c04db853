// The stance rule and the consensus summary: stance groups, roles, coverage, sources, disagreement.
#include "core/notebook/AgentConsensus.hpp"

#include "core/selection/SelectionRecords.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

// Builds small lists of claims and facts and checks the stance given to a single claim and the
// report summed up from many. The helpers below make agent claims, which count, and calculated
// claims, which must not. The tests then take one part of the report at a time: stance groups with
// their disagreement score, status, the empty report, fact coverage, and finally roles with the
// synthesis stance. This role list serves both as the expected roles and as the source of role
// names, so its order shows up in the expected results.
const std::vector<std::string> kSevenRoles = {"Filings", "Market", "Context", "Bull", "Bear", "Critic", "Synthesis"};

// The default citation of one fact keeps tests about stances and roles short; the coverage test
// passes its own ids.
SourcedClaim agentClaim(std::string role, std::optional<std::string> stance, std::vector<std::string> factIDs = {"a"}) {
  return SourcedClaim{std::move(role), "A bounded hypothesis.", std::move(factIDs), {}, "hypothesis", std::move(stance)};
}

// The kind "calculated" is what keeps such a claim out of the counts, even though it names a role
// and cites facts.
SourcedClaim calculatedClaim(std::string role) {
  return SourcedClaim{std::move(role), "Derived.", {"a", "b"}, {}, "calculated", std::nullopt};
}

SelectionFact sourcedFact(std::string id, std::string sourceURL) {
  SelectionFact fact;
  fact.id = std::move(id);
  fact.sourceURL = std::move(sourceURL);
  return fact;
}

// Roles are dealt out in list order across the three groups, so the counts alone fix who stands
// where. With 3, 2 and 2, Filings, Market and Context support, Bull and Bear oppose, and Critic
// and Synthesis are uncertain.
std::vector<SourcedClaim> stanceClaims(int support, int oppose, int uncertain) {
  std::vector<SourcedClaim> claims;
  int index = 0;
  // The index is shared by the three calls and not reset, so groups get different roles until
  // seven are used up; after that the names wrap round.
  const auto add = [&](int count, std::optional<std::string> stance) {
    for (int i = 0; i < count; ++i, ++index)
      claims.push_back(agentClaim(kSevenRoles[static_cast<std::size_t>(index) % kSevenRoles.size()], stance));
  };
  add(support, "support");
  add(oppose, "oppose");
  // These claims carry no stance, so they count as uncertain only while their role has no default
  // of its own. In the tables here they fall on Bull or Bear in no case with a wrong count,
  // because the expected uncertain count is checked too.
  add(uncertain, std::nullopt);
  return claims;
}

// A stance is trimmed and lower-cased first and used if it is one of the three known words.
// Otherwise the role decides: Bull supports, Bear opposes, and the other roles tried here are
// uncertain. An explicit "uncertain" is a known word, so it overrides the Bull default.
TEST(AgentStance, TrimmedLowerCasedStanceWinsOverTheRoleDefault) {
  struct Case {
    const char *description;
    const char *role;
    std::optional<std::string> stance;
    const char *expected;
  } cases[] = {
      {"upper case with a trailing space", "Critic", "SUPPORT ", "support"},
      {"leading space and trailing line break", "Bull", " Oppose\n", "oppose"},
      {"valid stance beats the Bear default", "Bear", "support", "support"},
      {"unknown stance, Bull default", "Bull", "bullish", "support"},
      {"unknown stance, Critic default", "Critic", "bullish", "uncertain"},
      {"absent stance, Bear default", "Bear", std::nullopt, "oppose"},
      {"absent stance, Synthesis default", "Synthesis", std::nullopt, "uncertain"},
      {"role names compare with case", "bull", std::nullopt, "uncertain"},
      {"uncertain kept", "Bull", "Uncertain", "uncertain"},
      {"empty stance falls back", "Bear", "", "oppose"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(normalizedStance(c.role, c.stance), c.expected) << c.description;
}

// The expected scores are the entropy of the three group shares divided by ln 3. For 2, 2 and 0
// that is ln 2 / ln 3 = 0.63093; one group alone gives 0 and three equal groups give about 1. The
// minority is the smaller of support and oppose, the support side on a tie, and empty when either
// side has no claims.
TEST(AgentConsensus, DisagreementScoreAndMinorityFollowTheStanceGroups) {
  struct Case {
    const char *description;
    int support, oppose, uncertain;
    double disagreement;
    // The even split has a tolerance of 2e-16, tight enough that a score of exactly 1.0 would
    // fail, as it lies about 2.2e-16 away. The other inexact scores are written to five decimals
    // and need 5e-6.
    double tolerance;
    std::vector<std::string> minority;
  } cases[] = {
      {"all in one group", 4, 0, 0, 0.0, 0.0, {}},
      {"three, two and two", 3, 2, 2, 0.98214, 5e-6, {"Bull", "Bear"}},
      {"two and two, tie names the support side", 2, 2, 0, 0.63093, 5e-6, {"Filings", "Market"}},
      {"one in each group", 1, 1, 1, 0.9999999999999998, 2e-16, {"Filings"}},
      {"three support one oppose", 3, 1, 0, 0.51186, 5e-6, {"Bull"}},
      {"support without oppose", 3, 0, 2, 0.61260, 5e-6, {}},
      {"uncertain never counts", 0, 2, 5, 0.54457, 5e-6, {}},
  };
  for (const Case &c : cases) {
    const std::vector<SourcedClaim> claims = stanceClaims(c.support, c.oppose, c.uncertain);
    const AgentConsensusReport report = consensusReport(claims, kSevenRoles, {});
    EXPECT_NEAR(report.disagreementScore, c.disagreement, c.tolerance) << c.description;
    // Rounding in the sum of logarithms must not push an even split above the top of the range.
    EXPECT_LE(report.disagreementScore, 1.0) << c.description;
    EXPECT_EQ(report.minorityRoles, c.minority) << c.description;
    EXPECT_EQ(report.supportCount, c.support) << c.description;
    EXPECT_EQ(report.opposeCount, c.oppose) << c.description;
    EXPECT_EQ(report.uncertainCount, c.uncertain) << c.description;
  }
}

// Three claims are too few even when they cover every expected role, while four claims of a single
// role are enough to leave "insufficient". From there, "complete" needs each expected role to be
// present: four Bull claims are complete against {Bull} but partial against {Bull, Bear}.
TEST(AgentConsensus, StatusCountsClaimsNotRoles) {
  struct Case {
    const char *description;
    std::vector<std::string> roles;
    std::vector<std::string> expectedRoles;
    const char *status;
  } cases[] = {
      {"three claims with only their roles expected", {"Bull", "Bear", "Critic"}, {"Bull", "Bear", "Critic"}, "insufficient"},
      {"four roles of seven", {"Filings", "Market", "Bull", "Bear"}, kSevenRoles, "partial"},
      {"seven roles", kSevenRoles, kSevenRoles, "complete"},
      {"four claims of one role, two roles expected", {"Bull", "Bull", "Bull", "Bull"}, {"Bull", "Bear"}, "partial"},
      {"four claims of one role, that role expected", {"Bull", "Bull", "Bull", "Bull"}, {"Bull"}, "complete"},
  };
  for (const Case &c : cases) {
    std::vector<SourcedClaim> claims;
    for (const std::string &role : c.roles)
      claims.push_back(agentClaim(role, std::nullopt));
    EXPECT_EQ(consensusReport(claims, c.expectedRoles, {}).status, std::string(c.status)) << c.description;
  }
}

TEST(AgentConsensus, OnlyCalculatedClaimsGiveAnEmptyInsufficientReport) {
  const std::vector<SourcedClaim> claims = {calculatedClaim("Filings"), calculatedClaim("Market")};
  const std::vector<SelectionFact> facts = {sourcedFact("a", "https://sec.example/a"), sourcedFact("b", "")};
  // No claims at all and calculated claims alone must give the same report, so a calculated claim
  // leaves no trace in it.
  for (const auto &input : {std::vector<SourcedClaim>{}, claims}) {
    const AgentConsensusReport report = consensusReport(input, kSevenRoles, facts);
    EXPECT_EQ(report.status, "insufficient");
    EXPECT_EQ(report.synthesisStance, "uncertain");
    EXPECT_EQ(report.supportCount + report.opposeCount + report.uncertainCount, 0);
    EXPECT_TRUE(report.acceptedRoles.empty());
    EXPECT_EQ(report.missingRoles, kSevenRoles);
    EXPECT_TRUE(report.minorityRoles.empty());
    // Both calculated claims cite a and b, yet nothing counts as referenced; the available count
    // still reflects the two facts passed in.
    EXPECT_EQ(report.referencedFactCount, 0);
    EXPECT_EQ(report.availableFactCount, 2);
    EXPECT_EQ(report.evidenceCoverage, 0);
    EXPECT_EQ(report.sourceIndependence, 0);
    EXPECT_EQ(report.disagreementScore, 0);
    EXPECT_EQ(report.modelIndependenceStatus,
              "NOT TESTED — all roles use the selected model instance; role separation is not model independence.");
    EXPECT_EQ(report.calibrationStatus, "NOT TESTED — prospective outcomes have not yet calibrated role accuracy.");
    EXPECT_TRUE(report.advisoryOnly);
    EXPECT_EQ(report.detail, "Consensus summarizes accepted, grounded hypotheses. It does not modify deterministic "
                             "ranks, strategy scores or portfolio orders.");
  }
}

// Coverage is distinct cited ids over available facts, capped at 1; independence is distinct
// nonempty sources over distinct cited ids. Citing a, b and c gives 3/6 = 0.5 and, with one shared
// source, 1/3. Citing all six facts plus x gives 7/6, capped to 1, and two sources over seven ids.
TEST(AgentConsensus, CoverageAndSourcesCountDistinctCitedIds) {
  const std::string shared = "https://sec.example/filing";
  const std::vector<SelectionFact> facts = {sourcedFact("a", shared), sourcedFact("b", shared), sourcedFact("c", shared),
                                            sourcedFact("d", ""), sourcedFact("e", "https://sec.example/other"),
                                            sourcedFact("f", shared)};
  struct Case {
    const char *description;
    std::vector<std::vector<std::string>> citations;
    std::int64_t referenced;
    double coverage;
    double independence;
  } cases[] = {
      {"three ids of one source", {{"a", "b"}, {"b", "c"}}, 3, 0.5, 1.0 / 3.0},
      {"an id cited twice counts once", {{"a"}, {"a", "a"}}, 1, 1.0 / 6.0, 1.0},
      {"empty source adds none", {{"d"}, {"a"}}, 2, 2.0 / 6.0, 0.5},
      {"two sources", {{"a", "e"}}, 2, 2.0 / 6.0, 1.0},
      {"ids outside the evidence count as cited but add no source", {{"x", "y", "z", "a"}}, 4, 4.0 / 6.0, 0.25},
      {"more cited ids than facts clamps coverage", {{"a", "b", "c", "d", "e", "f", "x"}}, 7, 1.0, 2.0 / 7.0},
  };
  for (const Case &c : cases) {
    std::vector<SourcedClaim> claims = {calculatedClaim("Filings")};
    // The calculated claim cites all six facts, so counting it by mistake would raise the
    // referenced count in the cases that cite fewer.
    claims.front().factIDs = {"a", "b", "c", "d", "e", "f"};
    for (const auto &ids : c.citations)
      claims.push_back(agentClaim("Bull", "support", ids));
    const AgentConsensusReport report = consensusReport(claims, kSevenRoles, facts);
    EXPECT_EQ(report.referencedFactCount, c.referenced) << c.description;
    EXPECT_EQ(report.availableFactCount, 6) << c.description;
    EXPECT_DOUBLE_EQ(report.evidenceCoverage, c.coverage) << c.description;
    EXPECT_DOUBLE_EQ(report.sourceIndependence, c.independence) << c.description;
  }
}

TEST(AgentConsensus, RolesAndSynthesisStanceComeFromAgentClaimsOnly) {
  // Filings appears only in a calculated claim and is therefore expected among the missing roles.
  // The claims are not in role order, which shows that accepted roles follow the expected list
  // instead.
  std::vector<SourcedClaim> claims = {calculatedClaim("Filings"), agentClaim("Bear", "oppose"),
                                      agentClaim("Synthesis", "support"), agentClaim("Market", std::nullopt),
                                      agentClaim("Synthesis", "oppose"), agentClaim("Critic", "uncertain")};
  AgentConsensusReport report = consensusReport(claims, kSevenRoles, {});
  EXPECT_EQ(report.acceptedRoles, (std::vector<std::string>{"Market", "Bear", "Critic", "Synthesis"}));
  EXPECT_EQ(report.missingRoles, (std::vector<std::string>{"Filings", "Context", "Bull"}));
  EXPECT_EQ(report.synthesisStance, "oppose") << "the last Synthesis claim decides";
  EXPECT_EQ(report.status, "partial");

  // Index 4 is the later of the two Synthesis claims.
  claims[4].stance = std::nullopt;
  EXPECT_EQ(consensusReport(claims, kSevenRoles, {}).synthesisStance, "uncertain")
      << "the last Synthesis claim without a stance does not fall back to an earlier one";
  // With this claim renamed, the supporting claim at index 2 becomes the last one whose role
  // matches.
  claims[4].role = "synthesis";
  EXPECT_EQ(consensusReport(claims, kSevenRoles, {}).synthesisStance, "support") << "roles compare with case";
}

} // namespace
} // namespace lv
