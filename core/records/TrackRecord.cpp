// JSON forms and fixed values of the public track record.
#include "core/records/TrackRecord.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

const PublicTrackRecord &PublicTrackRecord::empty() {
  static const PublicTrackRecord value{
      .status = "not-started",
      .verificationAlgorithm = "sha256:c14n-json-v1",
      .disclaimer = "Paper track record for research accountability only. It is not investment advice and does not "
                    "represent live execution.",
  };
  return value;
}

const PublicTrackRecord &PublicTrackRecord::unavailable() {
  static const PublicTrackRecord value{
      .status = "unavailable",
      .disclaimer = "Verified public track record is unavailable in native mode.",
  };
  return value;
}

Json toJson(const PublicTrackRecordEntry &entry) {
  return JsonObjectWriter()
      .field("id", entry.id)
      .field("date", entry.date)
      .field("runID", entry.runID)
      .field("basket", entry.basket)
      .field("publishedThesis", entry.publishedThesis)
      .field("actions", entry.actions)
      .field("evidenceExportPath", entry.evidenceExportPath)
      .field("backtestExportPath", entry.backtestExportPath)
      .field("paperPortfolioDelta", entry.paperPortfolioDelta)
      .field("deltaBasis", entry.deltaBasis)
      .field("equity", entry.equity)
      .field("cash", entry.cash)
      .field("totalUnrealizedPnL", entry.totalUnrealizedPnL)
      .field("degraded", entry.degraded)
      .field("degradationReasons", entry.degradationReasons)
      .field("notes", entry.notes)
      .field("verificationDigest", entry.verificationDigest)
      .done();
}

void fromJson(const JsonReader &reader, PublicTrackRecordEntry &out) {
  out.id = reader.required<std::string>("id");
  out.date = reader.required<std::string>("date");
  out.runID = reader.required<std::string>("runID");
  out.basket = reader.required<std::vector<std::string>>("basket");
  out.publishedThesis = reader.required<std::string>("publishedThesis");
  out.actions = reader.required<std::vector<std::string>>("actions");
  out.evidenceExportPath = reader.required<std::string>("evidenceExportPath");
  out.backtestExportPath = reader.required<std::string>("backtestExportPath");
  out.paperPortfolioDelta = reader.optional<double>("paperPortfolioDelta");
  out.deltaBasis = reader.required<std::string>("deltaBasis");
  out.equity = reader.required<double>("equity");
  out.cash = reader.required<double>("cash");
  out.totalUnrealizedPnL = reader.required<double>("totalUnrealizedPnL");
  out.degraded = reader.required<bool>("degraded");
  out.degradationReasons = reader.required<std::vector<std::string>>("degradationReasons");
  out.notes = reader.required<std::string>("notes");
  out.verificationDigest = reader.required<std::string>("verificationDigest");
}

Json toJson(const PublicTrackRecord &record) {
  return JsonObjectWriter()
      .field("status", record.status)
      .field("generatedAt", record.generatedAt)
      .field("entryCount", record.entryCount)
      .field("verificationAlgorithm", record.verificationAlgorithm)
      .field("ledgerDigest", record.ledgerDigest)
      .field("disclaimer", record.disclaimer)
      .field("entries", record.entries)
      .done();
}

void fromJson(const JsonReader &reader, PublicTrackRecord &out) {
  out.status = reader.required<std::string>("status");
  out.generatedAt = reader.required<std::string>("generatedAt");
  out.entryCount = reader.required<std::int64_t>("entryCount");
  out.verificationAlgorithm = reader.required<std::string>("verificationAlgorithm");
  out.ledgerDigest = reader.required<std::string>("ledgerDigest");
  out.disclaimer = reader.required<std::string>("disclaimer");
  out.entries = reader.required<std::vector<PublicTrackRecordEntry>>("entries");
}

} // namespace lv
