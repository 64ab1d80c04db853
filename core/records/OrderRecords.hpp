// Ledger orders, order requests, trading connectors and outside-broker account records.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <string>

namespace lv {

// One entry of the ledger's transaction history: a fill, a recorded purchase or a split adjustment.
struct ExecutionOrder {
  std::string id;
  std::string connectorID;
  std::string ticker;
  std::string action; // "buy", "sell", "split"
  double quantity = 0;
  std::string orderType; // "market", "recorded", "corporate-action"
  std::string status; // "filled", "recorded", "adjusted"; legacy orders may carry others
  double price = 0;
  std::string createdAt;
  std::string source;

  bool operator==(const ExecutionOrder &) const = default;
};

struct ExecutionRequest {
  std::string connectorID;
  std::string ticker; // as given, before trimming and upper-casing
  std::string action;
  double quantity = 0;
  std::string orderType;
  std::string source;
  bool confirmLive = false; // never consulted: no live execution exists

  bool operator==(const ExecutionRequest &) const = default;
};

struct TradingConnector {
  std::string id;
  std::string name;
  std::string platform;
  std::string mode;
  std::string status;
  std::string accountLabel;
  std::string updatedAt;

  bool operator==(const TradingConnector &) const = default;
};

// Access to an outside broker account, held in memory only. apiSecret and passphrase have no
// JSON form: they are neither written nor read, so a secret never reaches a file in the clear.
struct BrokerCredentials {
  std::string broker;
  std::string apiKey;
  std::string apiSecret;
  std::string passphrase;
  std::string host;
  std::int64_t port = 0;
  std::string account;
  bool isPaper = false;
  bool isActive = false;
  bool hasStoredSecret = false;
  std::string updatedAt;

  bool operator==(const BrokerCredentials &) const = default;
};

struct BrokerConnectionStatus {
  std::string broker;
  bool connected = false;
  std::string message;
  std::string mode;
  std::string accountLabel;
  std::string lastCheckedAt;

  bool operator==(const BrokerConnectionStatus &) const = default;
};

Json toJson(const ExecutionOrder &order);
void fromJson(const JsonReader &reader, ExecutionOrder &out);
Json toJson(const ExecutionRequest &request);
void fromJson(const JsonReader &reader, ExecutionRequest &out);
Json toJson(const TradingConnector &connector);
void fromJson(const JsonReader &reader, TradingConnector &out);
Json toJson(const BrokerCredentials &credentials);
// apiSecret and passphrase decode as empty whatever the JSON holds.
void fromJson(const JsonReader &reader, BrokerCredentials &out);
Json toJson(const BrokerConnectionStatus &status);
void fromJson(const JsonReader &reader, BrokerConnectionStatus &out);

} // namespace lv
