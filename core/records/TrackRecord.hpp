// The publishable track record of the paper portfolio's research decisions.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct PublicTrackRecordEntry {
  std::string id;
  std::string date;
  std::string runID;
  std::vector<std::string> basket;
  std::string publishedThesis;
  std::vector<std::string> actions;
  std::string evidenceExportPath;
  std::string backtestExportPath;
  std::optional<double> paperPortfolioDelta;
  std::string deltaBasis;
  double equity = 0;
  double cash = 0;
  double totalUnrealizedPnL = 0;
  bool degraded = false;
  std::vector<std::string> degradationReasons;
  std::string notes;
  std::string verificationDigest;

  bool operator==(const PublicTrackRecordEntry &) const = default;
};

struct PublicTrackRecord {
  std::string status;
  std::string generatedAt;
  std::int64_t entryCount = 0; // not checked against entries
  std::string verificationAlgorithm;
  std::string ledgerDigest;
  std::string disclaimer;
  std::vector<PublicTrackRecordEntry> entries;

  // The value the portfolio store starts with ("not-started").
  static const PublicTrackRecord &empty();
  // The record published when no verified track record can be produced.
  static const PublicTrackRecord &unavailable();

  bool operator==(const PublicTrackRecord &) const = default;
};

Json toJson(const PublicTrackRecordEntry &entry);
void fromJson(const JsonReader &reader, PublicTrackRecordEntry &out);
Json toJson(const PublicTrackRecord &record);
void fromJson(const JsonReader &reader, PublicTrackRecord &out);

} // namespace lv
