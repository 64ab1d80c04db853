// Whale transfers and alert rules, pending chain transactions, insider trades and volume anomalies.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <optional>
#include <string>

namespace lv {

struct WhaleTransaction {
  std::string id;
  std::string blockchain;
  std::string symbol;
  double amount = 0;
  double amountUsd = 0;
  std::string fromOwner;
  std::string toOwner;
  std::string fromType;
  std::string toType;
  std::string timestamp;
  std::string txHash;

  bool operator==(const WhaleTransaction &) const = default;
};

struct WhaleAlertConfig {
  std::string id;
  std::string ticker;
  double thresholdUsd = 0;
  std::optional<std::string> chain; // none: not limited to one chain
  std::string createdAt;

  bool operator==(const WhaleAlertConfig &) const = default;
};

struct PendingTransaction {
  std::string txHash;
  std::string fromAddress;
  std::string toAddress;
  double valueEth = 0;
  double gasPriceGwei = 0;
  std::string timestamp;

  const std::string &id() const { return txHash; }
  bool operator==(const PendingTransaction &) const = default;
};

struct InsiderTrade {
  std::string id;
  std::string ticker;
  std::string officerName;
  std::string officerTitle;
  std::string transactionType;
  double shares = 0;
  double pricePerShare = 0;
  double totalValue = 0;
  std::string date;
  std::string filingUrl;

  bool operator==(const InsiderTrade &) const = default;
};

struct VolumeAnomaly {
  std::string ticker;
  double latestVolume = 0;
  double avgVolume = 0;
  double stdVolume = 0;
  double zScore = 0;
  bool isAnomaly = false;
  std::string date;
  std::optional<std::string> forecastRegime;
  std::optional<double> forecastScore;
  std::optional<double> forecastConfidence;
  std::optional<double> recentVolumeRatio;

  bool operator==(const VolumeAnomaly &) const = default;
};

Json toJson(const WhaleTransaction &transaction);
void fromJson(const JsonReader &reader, WhaleTransaction &out);
Json toJson(const WhaleAlertConfig &config);
void fromJson(const JsonReader &reader, WhaleAlertConfig &out);
Json toJson(const PendingTransaction &transaction);
void fromJson(const JsonReader &reader, PendingTransaction &out);
Json toJson(const InsiderTrade &trade);
// An "id" that cannot be read as text (missing, null, another type) is rebuilt as
// officerName|date|ticker, copied unchanged; the other keys are strictly required.
void fromJson(const JsonReader &reader, InsiderTrade &out);
Json toJson(const VolumeAnomaly &anomaly);
void fromJson(const JsonReader &reader, VolumeAnomaly &out);

} // namespace lv
