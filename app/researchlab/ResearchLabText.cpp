// Display lines of the research lab, kept apart from the widgets so they read the same everywhere.
#include "app/researchlab/ResearchLabText.hpp"

#include "app/core/DesktopSeams.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/notebook/AgentEvidenceRecords.hpp"
#include "core/notebook/FactorExperimentRecords.hpp"
#include "core/notebook/ResearchNotebookRecords.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <QString>
#include <QUrl>


namespace lv {

namespace {

// Words the lab's records as single lines of text for its widgets. Each formatter reads only its
// arguments and returns a new string; the ones whose line may not apply return an empty optional,
// so the caller can leave the row out. linkedFact differs: it searches a run and returns a pointer
// into it, valid only while that run's snapshots and facts are neither changed nor freed.
// factLinkText can then word the fact it found.
constexpr const char *kLabDot = " \u00b7 ";

// The separator goes in front of a role once something has been written, so "bear" and "macro"
// give "bear, macro" with no comma at either end.
std::string joinedLabRoles(const std::vector<std::string> &roles) {
  std::string joined;
  for (const std::string &role : roles) {
    if (!joined.empty())
      joined += ", ";
    joined += role;
  }
  return joined;
}

} // namespace

std::string researchRunLabel(const SelectionRun &run) {
  return run.request.asOf + kLabDot + run.request.question + kLabDot + run.status;
}

std::string thesisCaption(const ResearchThesis &thesis) {
  return "Invalidation: " + thesis.invalidation + " \u00b7 action: " + thesis.action + kLabDot + thesis.createdAt;
}

std::string observationCaption(const PaperObservation &observation) {
  return observation.ticker + kLabDot + observation.status + kLabDot + observation.detail;
}

// A return is exit over entry minus one: an entry of 100 and an exit of 110 give 0.1, which
// Fmt::percent words.
std::optional<std::string> observationReturnLine(const PaperObservation &observation, const std::string &locale) {
  if (!observation.exitPrice)
    return std::nullopt;
  const std::string price = Fmt::percent(*observation.exitPrice / observation.entryPrice - 1, 0, locale);
  std::string benchmark = "unavailable";
  // Both optionals are tested before either is read, so the order of the conditions matters. The
  // last one keeps a zero entry out of the division.
  if (observation.benchmarkEntry && observation.benchmarkExit && *observation.benchmarkEntry > 0)
    benchmark = Fmt::percent(*observation.benchmarkExit / *observation.benchmarkEntry - 1, 0, locale);
  return "Observed price return: " + price + "; benchmark: " + benchmark;
}

std::string trialLine(const FactorResearchTrial &trial) {
  // Tests whether a value is present, not what it is, so a rank IC of exactly zero is still
  // printed as a number.
  const std::string rankIC = trial.rankIC ? Fmt::decimal(*trial.rankIC, 4) : "unavailable";
  return trial.split + kLabDot + trial.status + " \u00b7 n=" + std::to_string(trial.rowCount) + " \u00b7 rank IC " +
         rankIC + " \u2014 " + trial.detail;
}

std::string consensusTitle(const AgentConsensusReport &consensus) { return "Agent consensus \u00b7 " + consensus.status; }

std::string consensusCountsLine(const AgentConsensusReport &consensus) {
  return "Synthesis: " + consensus.synthesisStance + " \u00b7 support " + std::to_string(consensus.supportCount) +
         " \u00b7 oppose " + std::to_string(consensus.opposeCount) + " \u00b7 uncertain " +
         std::to_string(consensus.uncertainCount);
}

std::string consensusCoverageLine(const AgentConsensusReport &consensus, const std::string &locale) {
  return "Evidence coverage " + Fmt::percent(consensus.evidenceCoverage, 0, locale) + " \u00b7 source independence " +
         Fmt::percent(consensus.sourceIndependence, 0, locale) + " \u00b7 disagreement " +
         Fmt::percent(consensus.disagreementScore, 0, locale);
}

std::optional<std::string> consensusMissingLine(const AgentConsensusReport &consensus) {
  // Without this check the panel would show a heading with no roles after it.
  if (consensus.missingRoles.empty())
    return std::nullopt;
  return "Missing roles: " + joinedLabRoles(consensus.missingRoles);
}

std::optional<std::string> consensusMinorityLine(const AgentConsensusReport &consensus) {
  if (consensus.minorityRoles.empty())
    return std::nullopt;
  return "Minority report: " + joinedLabRoles(consensus.minorityRoles);
}

std::string claimHeadline(const SourcedClaim &claim) {
  // value_or replaces only an absent stance; one that is present but empty stays empty.
  return claim.role + kLabDot + claim.stance.value_or("calculated") + ": " + claim.text;
}

std::string figureLine(const ResearchFigure &figure) {
  return std::string(toRaw(figure.role)) + ": " + figure.reference + " = " + Fmt::decimal(figure.value, 6) + " " +
         figure.unit;
}

const SelectionFact *linkedFact(const SelectionRun *run, const std::string &ticker, const std::string &factID) {
  if (run == nullptr)
    return nullptr;
  // Both loops bind by reference because the address of the matching fact is returned. A by-value
  // loop variable would leave the caller with a dangling pointer.
  for (const SelectionSnapshot &snapshot : run->snapshots) {
    if (snapshot.ticker != ticker)
      continue;
    for (const SelectionFact &fact : snapshot.facts) {
      if (fact.id != factID)
        continue;
      // Stored outside data: a file: or custom-scheme address must never reach the desktop's handler.
      if (!isWebUrl(QUrl(QString::fromStdString(fact.sourceURL), QUrl::StrictMode)))
        return nullptr;
      return &fact;
    }
    // The search ends here even though a later snapshot might repeat the ticker, so a claim is
    // never linked to a fact from a second snapshot.
    return nullptr;
  }
  return nullptr;
}

std::string factLinkText(const SelectionFact &fact) {
  return fact.conceptName + " \u00b7 period " + fact.periodEnd + " \u00b7 published " + fact.publishedAt;
}

} // namespace lv
