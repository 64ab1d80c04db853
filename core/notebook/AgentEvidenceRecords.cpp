// Derived claim identity, strict JSON forms and hashes of the agent evidence records.
#include "core/notebook/AgentEvidenceRecords.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/notebook/RecordHasher.hpp"

namespace lv {

// Gives claims a derived id and turns the four evidence records into JSON, back again, and into
// hash values. The id is plain concatenation: role "Bull", text "T" and facts "f1", "f2" give
// "Bull|T|f1|f2", and without facts the result is "Bull|T|". A report nests claims and a
// consensus, and a claim nests figures, so the strictness of the inner readers decides whether the
// outer record loads. Each record's fields are listed by hand in its writer, its reader and its
// hash; a new field has to be added to all three, with the same key in the first two.
std::string SourcedClaim::id() const {
  std::string joined = role + "|" + text + "|";
  for (std::size_t i = 0; i < factIDs.size(); ++i) {
    if (i > 0)
      joined += '|';
    joined += factIDs[i];
  }
  return joined;
}

// The role is written as its text from `kResearchFigureRoleCases`, for example "observed", so
// changing a text there changes the stored form.
Json toJson(const ResearchFigure &figure) {
  return JsonObjectWriter()
      .field("role", figure.role)
      .field("reference", figure.reference)
      .field("value", figure.value)
      .field("unit", figure.unit)
      .done();
}

// Fields are assigned one at a time, so a throw midway leaves `out` partly filled. Discard it
// after an error; the other readers here work the same way.
void fromJson(const JsonReader &reader, ResearchFigure &out) {
  reader.requireObject();
  out.role = reader.required<ResearchFigure::Role>("role");
  out.reference = reader.required<std::string>("reference");
  out.value = reader.required<double>("value");
  out.unit = reader.required<std::string>("unit");
}

// The id is left out because role, text and factIDs determine it; a claim read back yields the
// same id.
Json toJson(const SourcedClaim &claim) {
  return JsonObjectWriter()
      .field("role", claim.role)
      .field("text", claim.text)
      .field("factIDs", claim.factIDs)
      .field("figures", claim.figures)
      .field("status", claim.status)
      .field("stance", claim.stance)
      .done();
}

void fromJson(const JsonReader &reader, SourcedClaim &out) {
  reader.requireObject();
  out.role = reader.required<std::string>("role");
  out.text = reader.required<std::string>("text");
  out.factIDs = reader.required<std::vector<std::string>>("factIDs");
  out.figures = reader.required<std::vector<ResearchFigure>>("figures");
  out.status = reader.required<std::string>("status");
  // A claim without a stance still loads, and `consensusReport` then counts it as uncertain.
  out.stance = reader.optional<std::string>("stance");
}

// The counts and ratios are written as they stand, so a stored consensus keeps its values without
// the claims and facts it was computed from.
Json toJson(const AgentConsensusReport &consensus) {
  return JsonObjectWriter()
      .field("status", consensus.status)
      .field("synthesisStance", consensus.synthesisStance)
      .field("supportCount", consensus.supportCount)
      .field("opposeCount", consensus.opposeCount)
      .field("uncertainCount", consensus.uncertainCount)
      .field("acceptedRoles", consensus.acceptedRoles)
      .field("missingRoles", consensus.missingRoles)
      .field("minorityRoles", consensus.minorityRoles)
      .field("referencedFactCount", consensus.referencedFactCount)
      .field("availableFactCount", consensus.availableFactCount)
      .field("evidenceCoverage", consensus.evidenceCoverage)
      .field("sourceIndependence", consensus.sourceIndependence)
      .field("disagreementScore", consensus.disagreementScore)
      .field("modelIndependenceStatus", consensus.modelIndependenceStatus)
      .field("calibrationStatus", consensus.calibrationStatus)
      .field("advisoryOnly", consensus.advisoryOnly)
      .field("detail", consensus.detail)
      .done();
}

// Each key is required, so adding one here makes previously saved consensus records without it
// fail to load.
void fromJson(const JsonReader &reader, AgentConsensusReport &out) {
  reader.requireObject();
  out.status = reader.required<std::string>("status");
  out.synthesisStance = reader.required<std::string>("synthesisStance");
  // The counts are taken as stored and not checked against the role lists or the claims.
  out.supportCount = reader.required<std::int64_t>("supportCount");
  out.opposeCount = reader.required<std::int64_t>("opposeCount");
  out.uncertainCount = reader.required<std::int64_t>("uncertainCount");
  out.acceptedRoles = reader.required<std::vector<std::string>>("acceptedRoles");
  out.missingRoles = reader.required<std::vector<std::string>>("missingRoles");
  out.minorityRoles = reader.required<std::vector<std::string>>("minorityRoles");
  out.referencedFactCount = reader.required<std::int64_t>("referencedFactCount");
  out.availableFactCount = reader.required<std::int64_t>("availableFactCount");
  out.evidenceCoverage = reader.required<double>("evidenceCoverage");
  out.sourceIndependence = reader.required<double>("sourceIndependence");
  out.disagreementScore = reader.required<double>("disagreementScore");
  out.modelIndependenceStatus = reader.required<std::string>("modelIndependenceStatus");
  out.calibrationStatus = reader.required<std::string>("calibrationStatus");
  // The struct's default of true does not stand in for a missing key; that throws.
  out.advisoryOnly = reader.required<bool>("advisoryOnly");
  out.detail = reader.required<std::string>("detail");
}

// Claims and the consensus are written through their own overloads above, so a change to either
// form also changes the stored report.
Json toJson(const AgentResearchReport &report) {
  return JsonObjectWriter()
      .field("id", report.id)
      .field("runID", report.runID)
      .field("ticker", report.ticker)
      .field("model", report.model)
      .field("promptVersion", report.promptVersion)
      .field("createdAt", report.createdAt)
      .field("claims", report.claims)
      .field("warnings", report.warnings)
      .field("maxOutputTokens", report.maxOutputTokens)
      .field("elapsedSeconds", report.elapsedSeconds)
      .field("rawResponses", report.rawResponses)
      .field("consensus", report.consensus)
      .done();
}

void fromJson(const JsonReader &reader, AgentResearchReport &out) {
  reader.requireObject();
  out.id = reader.required<std::string>("id");
  out.runID = reader.required<std::string>("runID");
  out.ticker = reader.required<std::string>("ticker");
  out.model = reader.required<std::string>("model");
  out.promptVersion = reader.required<std::string>("promptVersion");
  // The time stays text: it is not parsed here, so reading and writing leave its format alone.
  out.createdAt = reader.required<std::string>("createdAt");
  // One malformed claim, or one bad figure inside it, fails the whole report instead of being
  // skipped.
  out.claims = reader.required<std::vector<SourcedClaim>>("claims");
  out.warnings = reader.required<std::vector<std::string>>("warnings");
  out.maxOutputTokens = reader.required<std::int64_t>("maxOutputTokens");
  out.elapsedSeconds = reader.required<double>("elapsedSeconds");
  // An empty object reads as a present, empty map and a missing key as no map; the defaulted
  // comparison tells the two apart.
  out.rawResponses = reader.optional<std::map<std::string, std::string>>("rawResponses");
  // A report may lack a consensus, but one that is present must be complete or the report fails.
  out.consensus = reader.optional<AgentConsensusReport>("consensus");
}

} // namespace lv

// Covers the same fields as the defaulted ==. Hashing something that == ignores could give equal
// figures different hashes, which unordered containers do not allow.
std::size_t std::hash<lv::ResearchFigure>::operator()(const lv::ResearchFigure &figure) const noexcept {
  return lv::NotebookRecordHasher().add(figure.role).add(figure.reference).add(figure.value).add(figure.unit).value();
}

// Claims with the same id can still differ in figures, status or stance. Those are hashed too, in
// line with ==, so the id alone is not the key.
std::size_t std::hash<lv::SourcedClaim>::operator()(const lv::SourcedClaim &claim) const noexcept {
  return lv::NotebookRecordHasher()
      .add(claim.role)
      .add(claim.text)
      .add(claim.factIDs)
      .add(claim.figures)
      .add(claim.status)
      .add(claim.stance)
      .value();
}

// The function is noexcept, as are the other hashes here: an exception escaping it would end the
// process.
std::size_t std::hash<lv::AgentConsensusReport>::operator()(const lv::AgentConsensusReport &c) const noexcept {
  return lv::NotebookRecordHasher()
      .add(c.status)
      .add(c.synthesisStance)
      .add(c.supportCount)
      .add(c.opposeCount)
      .add(c.uncertainCount)
      .add(c.acceptedRoles)
      .add(c.missingRoles)
      .add(c.minorityRoles)
      .add(c.referencedFactCount)
      .add(c.availableFactCount)
      .add(c.evidenceCoverage)
      .add(c.sourceIndependence)
      .add(c.disagreementScore)
      .add(c.modelIndependenceStatus)
      .add(c.calibrationStatus)
      .add(c.advisoryOnly)
      .add(c.detail)
      .value();
}

// The whole content is the key, not just the id: two reports with one id but different
// elapsedSeconds are unequal. The cost grows with the claims and raw responses, so hashing a large
// report is not a cheap id lookup.
std::size_t std::hash<lv::AgentResearchReport>::operator()(const lv::AgentResearchReport &report) const noexcept {
  return lv::NotebookRecordHasher()
      .add(report.id)
      .add(report.runID)
      .add(report.ticker)
      .add(report.model)
      .add(report.promptVersion)
      .add(report.createdAt)
      .add(report.claims)
      .add(report.warnings)
      .add(report.maxOutputTokens)
      .add(report.elapsedSeconds)
      .add(report.rawResponses)
      .add(report.consensus)
      .value();
}
