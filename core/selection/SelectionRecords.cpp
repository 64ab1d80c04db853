// Identities and strict JSON forms of the selection evidence and run records.
#include "core/selection/SelectionRecords.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/NumberText.hpp"

namespace lv {

// Turns each selection record into a JSON object and fills a record back from one, with each
// toJson and fromJson pair agreeing on its key strings. The records nest: a run holds snapshots
// and impacts, a snapshot holds facts and factor values, and an impact holds two lists of factor
// values, so a key changed at one level affects each record above it. Decoders assign straight
// into the caller's object member by member, so a throw midway leaves the earlier members already
// overwritten. An impact's id is built on demand from three stored members, for example ending in
// "|1.5" for intensity 1.5.
std::string SelectionImpact::id() const { return ticker + "|" + scenarioID + "|" + shortestDoubleText(intensity); }

// The member conceptName is stored under the key "concept", so searching for the member name alone
// misses the JSON side.
Json toJson(const SelectionFact &fact) {
  return JsonObjectWriter()
      .field("id", fact.id)
      .field("ticker", fact.ticker)
      .field("concept", fact.conceptName)
      .field("value", fact.value)
      .field("unit", fact.unit)
      .field("periodStart", fact.periodStart)
      .field("periodEnd", fact.periodEnd)
      .field("publishedAt", fact.publishedAt)
      .field("retrievedAt", fact.retrievedAt)
      .field("source", fact.source)
      .field("sourceURL", fact.sourceURL)
      .field("accession", fact.accession)
      .done();
}

void fromJson(const JsonReader &reader, SelectionFact &out) {
  // Checked before any member is looked up, so input of another JSON kind is turned away before
  // out is touched.
  reader.requireObject();
  out.id = reader.required<std::string>("id");
  out.ticker = reader.required<std::string>("ticker");
  // Read as a plain std::string and converted to SharedText by the assignment, as are retrievedAt,
  // source and sourceURL below.
  out.conceptName = reader.required<std::string>("concept");
  out.value = reader.required<double>("value");
  out.unit = reader.required<std::string>("unit");
  // A fact may lack a start date and still decode, while a missing periodEnd fails it.
  out.periodStart = reader.optional<std::string>("periodStart");
  out.periodEnd = reader.required<std::string>("periodEnd");
  out.publishedAt = reader.required<std::string>("publishedAt");
  out.retrievedAt = reader.required<std::string>("retrievedAt");
  out.source = reader.required<std::string>("source");
  out.sourceURL = reader.required<std::string>("sourceURL");
  out.accession = reader.optional<std::string>("accession");
}

// The normalized value and weight are stored beside the raw value, so a saved record keeps the
// numbers it was scored with even if the factor table later changes.
Json toJson(const SelectionFactorValue &value) {
  return JsonObjectWriter()
      .field("factor", value.factor)
      .field("rawValue", value.rawValue)
      .field("normalizedValue", value.normalizedValue)
      .field("weight", value.weight)
      .field("factIDs", value.factIDs)
      .field("formula", value.formula)
      .done();
}

void fromJson(const JsonReader &reader, SelectionFactorValue &out) {
  reader.requireObject();
  // Matched by name against kSelectionFactorCases, so renaming an entry there makes records saved
  // under the old name fail to decode.
  out.factor = reader.required<SelectionFactor>("factor");
  out.rawValue = reader.required<double>("rawValue");
  // Taken as stored; normalizeFactor is not run again and the 0 to 100 range is not checked here.
  out.normalizedValue = reader.required<double>("normalizedValue");
  out.weight = reader.required<double>("weight");
  // These are only id strings. Nothing here checks that each one matches a fact in the enclosing
  // snapshot.
  out.factIDs = reader.required<std::vector<std::string>>("factIDs");
  out.formula = reader.required<std::string>("formula");
}

Json toJson(const SelectionSnapshot &snapshot) {
  return JsonObjectWriter()
      .field("ticker", snapshot.ticker)
      .field("cik", snapshot.cik)
      .field("companyName", snapshot.companyName)
      .field("exchange", snapshot.exchange)
      .field("currency", snapshot.currency)
      .field("asOf", snapshot.asOf)
      .field("facts", snapshot.facts)
      .field("factors", snapshot.factors)
      .field("exclusions", snapshot.exclusions)
      .field("warnings", snapshot.warnings)
      .field("providerError", snapshot.providerError)
      .done();
}

void fromJson(const JsonReader &reader, SelectionSnapshot &out) {
  reader.requireObject();
  out.ticker = reader.required<std::string>("ticker");
  out.cik = reader.optional<std::string>("cik");
  out.companyName = reader.required<std::string>("companyName");
  out.exchange = reader.optional<std::string>("exchange");
  out.currency = reader.optional<std::string>("currency");
  out.asOf = reader.required<std::string>("asOf");
  // The key must be present even when there is nothing to list: an empty array decodes to an empty
  // vector, a missing key throws.
  out.facts = reader.required<std::vector<SelectionFact>>("facts");
  out.factors = reader.required<std::vector<SelectionFactorValue>>("factors");
  out.exclusions = reader.required<std::vector<std::string>>("exclusions");
  out.warnings = reader.required<std::vector<std::string>>("warnings");
  // Absent means no error text was recorded; the empty optional keeps that distinct from an empty
  // string.
  out.providerError = reader.optional<std::string>("providerError");
}

// The id is not written, since it can be rebuilt from ticker, scenarioID and intensity.
Json toJson(const SelectionImpact &impact) {
  return JsonObjectWriter()
      .field("ticker", impact.ticker)
      .field("scenarioID", impact.scenarioID)
      .field("intensity", impact.intensity)
      .field("before", impact.before)
      .field("after", impact.after)
      .field("score", impact.score)
      .field("delta", impact.delta)
      .field("ruleVersion", impact.ruleVersion)
      .done();
}

void fromJson(const JsonReader &reader, SelectionImpact &out) {
  reader.requireObject();
  out.ticker = reader.required<std::string>("ticker");
  out.scenarioID = reader.required<std::string>("scenarioID");
  // Part of id(), so the number must survive the round trip exactly for a decoded impact to keep
  // its identity.
  out.intensity = reader.required<double>("intensity");
  out.before = reader.required<std::vector<SelectionFactorValue>>("before");
  out.after = reader.required<std::vector<SelectionFactorValue>>("after");
  out.score = reader.required<double>("score");
  out.delta = reader.required<double>("delta");
  out.ruleVersion = reader.required<std::string>("ruleVersion");
}

Json toJson(const SelectionRank &rank) {
  return JsonObjectWriter().field("ticker", rank.ticker).field("rank", rank.rank).field("score", rank.score).done();
}

void fromJson(const JsonReader &reader, SelectionRank &out) {
  reader.requireObject();
  out.ticker = reader.required<std::string>("ticker");
  // Kept as stored; neither the numbering nor the order of the list is checked against the scores.
  out.rank = reader.required<std::int64_t>("rank");
  out.score = reader.required<double>("score");
}

// The three hashes are written as the run carries them, not computed here, so they must be set
// before the run is encoded.
Json toJson(const SelectionRun &run) {
  return JsonObjectWriter()
      .field("schemaVersion", run.schemaVersion)
      .field("id", run.id)
      .field("createdAt", run.createdAt)
      .field("engineVersion", run.engineVersion)
      .field("request", run.request)
      .field("snapshots", run.snapshots)
      .field("impacts", run.impacts)
      .field("ranks", run.ranks)
      .field("status", run.status)
      .field("warnings", run.warnings)
      .field("requestHash", run.requestHash)
      .field("snapshotHash", run.snapshotHash)
      .field("resultHash", run.resultHash)
      .done();
}

void fromJson(const JsonReader &reader, SelectionRun &out) {
  reader.requireObject();
  // Replaces the default of 1 with the stored number and does not compare it with
  // kSelectionSchemaVersion, so a run marked 2 still decodes if its other members fit.
  out.schemaVersion = reader.required<std::int64_t>("schemaVersion");
  out.id = reader.required<std::string>("id");
  out.createdAt = reader.required<std::string>("createdAt");
  out.engineVersion = reader.required<std::string>("engineVersion");
  out.request = reader.required<SelectionRequest>("request");
  // One bad fact inside any snapshot throws through here and fails the whole run; no partial list
  // is kept.
  out.snapshots = reader.required<std::vector<SelectionSnapshot>>("snapshots");
  out.impacts = reader.required<std::vector<SelectionImpact>>("impacts");
  out.ranks = reader.required<std::vector<SelectionRank>>("ranks");
  out.status = reader.required<std::string>("status");
  out.warnings = reader.required<std::vector<std::string>>("warnings");
  // The hashes are copied as text and not compared with the decoded content, so a successful
  // decode does not show that they match.
  out.requestHash = reader.required<std::string>("requestHash");
  out.snapshotHash = reader.required<std::string>("snapshotHash");
  out.resultHash = reader.required<std::string>("resultHash");
}

} // namespace lv
