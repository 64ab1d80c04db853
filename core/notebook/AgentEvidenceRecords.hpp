// The grounded evidence of one company of a saved selection run: typed figures, sourced claims,
// the advisory consensus and the report of one role-agent investigation.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// One typed number declared inside a claim.
struct ResearchFigure {
  enum class Role { observed, derived, assumed, count };

  Role role = Role::observed;
  std::string reference;   // a fact id, a factor name, "scenario|shock" or "facts"
  double value = 0;
  std::string unit;

  bool operator==(const ResearchFigure &) const = default;
};

inline constexpr EnumCase<ResearchFigure::Role> kResearchFigureRoleCases[] = {
    {ResearchFigure::Role::observed, "observed"},
    {ResearchFigure::Role::derived, "derived"},
    {ResearchFigure::Role::assumed, "assumed"},
    {ResearchFigure::Role::count, "count"},
};
inline EnumCases<ResearchFigure::Role> enumCases(ResearchFigure::Role) { return kResearchFigureRoleCases; }

struct SourcedClaim {
  std::string role;
  std::string text;
  std::vector<std::string> factIDs;   // in the producer's order, duplicates kept
  std::vector<ResearchFigure> figures;
  std::string status;
  std::optional<std::string> stance;

  // role|text|factIDs joined by "|", nothing escaped; never stored.
  std::string id() const;
  bool operator==(const SourcedClaim &) const = default;
};

struct AgentConsensusReport {
  std::string status;
  std::string synthesisStance;
  std::int64_t supportCount = 0;
  std::int64_t opposeCount = 0;
  std::int64_t uncertainCount = 0;
  std::vector<std::string> acceptedRoles;
  std::vector<std::string> missingRoles;
  std::vector<std::string> minorityRoles;
  std::int64_t referencedFactCount = 0;
  std::int64_t availableFactCount = 0;
  double evidenceCoverage = 0;
  double sourceIndependence = 0;
  double disagreementScore = 0;
  std::string modelIndependenceStatus;
  std::string calibrationStatus;
  bool advisoryOnly = true;
  std::string detail;

  bool operator==(const AgentConsensusReport &) const = default;
};

struct AgentResearchReport {
  std::string id;
  std::string runID;
  std::string ticker;
  std::string model;
  std::string promptVersion;
  std::string createdAt;
  std::vector<SourcedClaim> claims;
  std::vector<std::string> warnings;
  std::int64_t maxOutputTokens = 0;
  double elapsedSeconds = 0;
  // An empty map is present, and differs from an absent one.
  std::optional<std::map<std::string, std::string>> rawResponses;
  std::optional<AgentConsensusReport> consensus;

  bool operator==(const AgentResearchReport &) const = default;
};

// Strict: a missing, null or mistyped required key, or an unknown figure role, throws
// JsonDecodeError and fails every enclosing record. Absent optionals are left out; a null reads as
// absent. A non-finite number fails the write.
Json toJson(const ResearchFigure &figure);
void fromJson(const JsonReader &reader, ResearchFigure &out);
Json toJson(const SourcedClaim &claim);
void fromJson(const JsonReader &reader, SourcedClaim &out);
Json toJson(const AgentConsensusReport &consensus);
void fromJson(const JsonReader &reader, AgentConsensusReport &out);
Json toJson(const AgentResearchReport &report);
void fromJson(const JsonReader &reader, AgentResearchReport &out);

} // namespace lv

template <> struct std::hash<lv::ResearchFigure> {
  std::size_t operator()(const lv::ResearchFigure &figure) const noexcept;
};
template <> struct std::hash<lv::SourcedClaim> {
  std::size_t operator()(const lv::SourcedClaim &claim) const noexcept;
};
template <> struct std::hash<lv::AgentConsensusReport> {
  std::size_t operator()(const lv::AgentConsensusReport &consensus) const noexcept;
};
template <> struct std::hash<lv::AgentResearchReport> {
  std::size_t operator()(const lv::AgentResearchReport &report) const noexcept;
};
