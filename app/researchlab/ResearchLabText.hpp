// The research lab's display lines: run choices, notebook entries, trials, consensus and claim lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lv {

struct AgentConsensusReport;
struct FactorResearchTrial;
struct PaperObservation;
struct ResearchFigure;
struct ResearchThesis;
struct SelectionFact;
struct SelectionRun;
struct SourcedClaim;

// The run picker's item: cut-off date, question and status joined by " · ".
std::string researchRunLabel(const SelectionRun &run);
// "Invalidation: <text> · action: <action> · <createdAt>".
std::string thesisCaption(const ResearchThesis &thesis);
// The ticker, status and detail joined by " · ".
std::string observationCaption(const PaperObservation &observation);
// "Observed price return: …; benchmark: …", or nothing without an exit price. The benchmark
// return reads "unavailable" unless both prices exist and the entry is above zero.
std::optional<std::string> observationReturnLine(const PaperObservation &observation, const std::string &locale = {});
// "<split> · <status> · n=<rows> · rank IC <%.4f or unavailable> — <detail>", "." as the separator.
std::string trialLine(const FactorResearchTrial &trial);

// The consensus box's lines, top to bottom, as the panel shows them (missing and minority roles
// only when there are any).
std::string consensusTitle(const AgentConsensusReport &consensus);
std::string consensusCountsLine(const AgentConsensusReport &consensus);
std::string consensusCoverageLine(const AgentConsensusReport &consensus, const std::string &locale = {});
std::optional<std::string> consensusMissingLine(const AgentConsensusReport &consensus);
std::optional<std::string> consensusMinorityLine(const AgentConsensusReport &consensus);

// "<role> · <stance or calculated>: <text>".
std::string claimHeadline(const SourcedClaim &claim);
// "<role name>: <reference> = <value with six fraction digits> <unit>".
std::string figureLine(const ResearchFigure &figure);

// The fact a claim cites, looked up in the run: the first snapshot of `ticker`, then the first
// fact with the id. Nothing without a run, snapshot or fact, and nothing for a source address that
// is not http or https with a host: those are never offered as links.
const SelectionFact *linkedFact(const SelectionRun *run, const std::string &ticker, const std::string &factID);
// "<concept> · period <periodEnd> · published <publishedAt>".
std::string factLinkText(const SelectionFact &fact);

} // namespace lv
