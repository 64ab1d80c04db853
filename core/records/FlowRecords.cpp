// JSON forms of the flow and insider activity records.
#include "core/records/FlowRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const WhaleTransaction &transaction) {
  return JsonObjectWriter()
      .field("id", transaction.id)
      .field("blockchain", transaction.blockchain)
      .field("symbol", transaction.symbol)
      .field("amount", transaction.amount)
      .field("amountUsd", transaction.amountUsd)
      .field("fromOwner", transaction.fromOwner)
      .field("toOwner", transaction.toOwner)
      .field("fromType", transaction.fromType)
      .field("toType", transaction.toType)
      .field("timestamp", transaction.timestamp)
      .field("txHash", transaction.txHash)
      .done();
}

void fromJson(const JsonReader &reader, WhaleTransaction &out) {
  out.id = reader.required<std::string>("id");
  out.blockchain = reader.required<std::string>("blockchain");
  out.symbol = reader.required<std::string>("symbol");
  out.amount = reader.required<double>("amount");
  out.amountUsd = reader.required<double>("amountUsd");
  out.fromOwner = reader.required<std::string>("fromOwner");
  out.toOwner = reader.required<std::string>("toOwner");
  out.fromType = reader.required<std::string>("fromType");
  out.toType = reader.required<std::string>("toType");
  out.timestamp = reader.required<std::string>("timestamp");
  out.txHash = reader.required<std::string>("txHash");
}

Json toJson(const WhaleAlertConfig &config) {
  return JsonObjectWriter()
      .field("id", config.id)
      .field("ticker", config.ticker)
      .field("thresholdUsd", config.thresholdUsd)
      .field("chain", config.chain)
      .field("createdAt", config.createdAt)
      .done();
}

void fromJson(const JsonReader &reader, WhaleAlertConfig &out) {
  out.id = reader.required<std::string>("id");
  out.ticker = reader.required<std::string>("ticker");
  out.thresholdUsd = reader.required<double>("thresholdUsd");
  out.chain = reader.optional<std::string>("chain");
  out.createdAt = reader.required<std::string>("createdAt");
}

Json toJson(const PendingTransaction &transaction) {
  return JsonObjectWriter()
      .field("txHash", transaction.txHash)
      .field("fromAddress", transaction.fromAddress)
      .field("toAddress", transaction.toAddress)
      .field("valueEth", transaction.valueEth)
      .field("gasPriceGwei", transaction.gasPriceGwei)
      .field("timestamp", transaction.timestamp)
      .done();
}

void fromJson(const JsonReader &reader, PendingTransaction &out) {
  out.txHash = reader.required<std::string>("txHash");
  out.fromAddress = reader.required<std::string>("fromAddress");
  out.toAddress = reader.required<std::string>("toAddress");
  out.valueEth = reader.required<double>("valueEth");
  out.gasPriceGwei = reader.required<double>("gasPriceGwei");
  out.timestamp = reader.required<std::string>("timestamp");
}

Json toJson(const InsiderTrade &trade) {
  return JsonObjectWriter()
      .field("id", trade.id)
      .field("ticker", trade.ticker)
      .field("officerName", trade.officerName)
      .field("officerTitle", trade.officerTitle)
      .field("transactionType", trade.transactionType)
      .field("shares", trade.shares)
      .field("pricePerShare", trade.pricePerShare)
      .field("totalValue", trade.totalValue)
      .field("date", trade.date)
      .field("filingUrl", trade.filingUrl)
      .done();
}

void fromJson(const JsonReader &reader, InsiderTrade &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.officerName = reader.required<std::string>("officerName");
  out.date = reader.required<std::string>("date");
  // The built identifier is written back under "id", so it survives the next decoding.
  out.id = reader.lenient<std::string>("id").value_or(out.officerName + "|" + out.date + "|" + out.ticker);
  out.officerTitle = reader.required<std::string>("officerTitle");
  out.transactionType = reader.required<std::string>("transactionType");
  out.shares = reader.required<double>("shares");
  out.pricePerShare = reader.required<double>("pricePerShare");
  out.totalValue = reader.required<double>("totalValue");
  out.filingUrl = reader.required<std::string>("filingUrl");
}

Json toJson(const VolumeAnomaly &anomaly) {
  return JsonObjectWriter()
      .field("ticker", anomaly.ticker)
      .field("latestVolume", anomaly.latestVolume)
      .field("avgVolume", anomaly.avgVolume)
      .field("stdVolume", anomaly.stdVolume)
      .field("zScore", anomaly.zScore)
      .field("isAnomaly", anomaly.isAnomaly)
      .field("date", anomaly.date)
      .field("forecastRegime", anomaly.forecastRegime)
      .field("forecastScore", anomaly.forecastScore)
      .field("forecastConfidence", anomaly.forecastConfidence)
      .field("recentVolumeRatio", anomaly.recentVolumeRatio)
      .done();
}

void fromJson(const JsonReader &reader, VolumeAnomaly &out) {
  out.ticker = reader.required<std::string>("ticker");
  out.latestVolume = reader.required<double>("latestVolume");
  out.avgVolume = reader.required<double>("avgVolume");
  out.stdVolume = reader.required<double>("stdVolume");
  out.zScore = reader.required<double>("zScore");
  out.isAnomaly = reader.required<bool>("isAnomaly");
  out.date = reader.required<std::string>("date");
  out.forecastRegime = reader.optional<std::string>("forecastRegime");
  out.forecastScore = reader.optional<double>("forecastScore");
  out.forecastConfidence = reader.optional<double>("forecastConfidence");
  out.recentVolumeRatio = reader.optional<double>("recentVolumeRatio");
}

} // namespace lv
