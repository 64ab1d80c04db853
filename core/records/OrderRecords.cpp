// JSON forms of the order, connector and broker records.
#include "core/records/OrderRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const ExecutionOrder &order) {
  return JsonObjectWriter()
      .field("id", order.id)
      .field("connectorID", order.connectorID)
      .field("ticker", order.ticker)
      .field("action", order.action)
      .field("quantity", order.quantity)
      .field("orderType", order.orderType)
      .field("status", order.status)
      .field("price", order.price)
      .field("createdAt", order.createdAt)
      .field("source", order.source)
      .done();
}

void fromJson(const JsonReader &reader, ExecutionOrder &out) {
  out.id = reader.required<std::string>("id");
  out.connectorID = reader.required<std::string>("connectorID");
  out.ticker = reader.required<std::string>("ticker");
  out.action = reader.required<std::string>("action");
  out.quantity = reader.required<double>("quantity");
  out.orderType = reader.required<std::string>("orderType");
  out.status = reader.required<std::string>("status");
  out.price = reader.required<double>("price");
  out.createdAt = reader.required<std::string>("createdAt");
  out.source = reader.required<std::string>("source");
}

Json toJson(const ExecutionRequest &request) {
  return JsonObjectWriter()
      .field("connectorID", request.connectorID)
      .field("ticker", request.ticker)
      .field("action", request.action)
      .field("quantity", request.quantity)
      .field("orderType", request.orderType)
      .field("source", request.source)
      .field("confirmLive", request.confirmLive)
      .done();
}

void fromJson(const JsonReader &reader, ExecutionRequest &out) {
  out.connectorID = reader.required<std::string>("connectorID");
  out.ticker = reader.required<std::string>("ticker");
  out.action = reader.required<std::string>("action");
  out.quantity = reader.required<double>("quantity");
  out.orderType = reader.required<std::string>("orderType");
  out.source = reader.required<std::string>("source");
  out.confirmLive = reader.required<bool>("confirmLive");
}

Json toJson(const TradingConnector &connector) {
  return JsonObjectWriter()
      .field("id", connector.id)
      .field("name", connector.name)
      .field("platform", connector.platform)
      .field("mode", connector.mode)
      .field("status", connector.status)
      .field("accountLabel", connector.accountLabel)
      .field("updatedAt", connector.updatedAt)
      .done();
}

void fromJson(const JsonReader &reader, TradingConnector &out) {
  out.id = reader.required<std::string>("id");
  out.name = reader.required<std::string>("name");
  out.platform = reader.required<std::string>("platform");
  out.mode = reader.required<std::string>("mode");
  out.status = reader.required<std::string>("status");
  out.accountLabel = reader.required<std::string>("accountLabel");
  out.updatedAt = reader.required<std::string>("updatedAt");
}

Json toJson(const BrokerCredentials &credentials) {
  return JsonObjectWriter()
      .field("broker", credentials.broker)
      .field("apiKey", credentials.apiKey)
      .field("host", credentials.host)
      .field("port", credentials.port)
      .field("account", credentials.account)
      .field("isPaper", credentials.isPaper)
      .field("isActive", credentials.isActive)
      .field("hasStoredSecret", credentials.hasStoredSecret)
      .field("updatedAt", credentials.updatedAt)
      .done();
}

void fromJson(const JsonReader &reader, BrokerCredentials &out) {
  out.broker = reader.required<std::string>("broker");
  out.apiKey = reader.required<std::string>("apiKey");
  out.apiSecret.clear();
  out.passphrase.clear();
  out.host = reader.required<std::string>("host");
  out.port = reader.required<std::int64_t>("port");
  out.account = reader.required<std::string>("account");
  out.isPaper = reader.required<bool>("isPaper");
  out.isActive = reader.required<bool>("isActive");
  out.hasStoredSecret = reader.required<bool>("hasStoredSecret");
  out.updatedAt = reader.required<std::string>("updatedAt");
}

Json toJson(const BrokerConnectionStatus &status) {
  return JsonObjectWriter()
      .field("broker", status.broker)
      .field("connected", status.connected)
      .field("message", status.message)
      .field("mode", status.mode)
      .field("accountLabel", status.accountLabel)
      .field("lastCheckedAt", status.lastCheckedAt)
      .done();
}

void fromJson(const JsonReader &reader, BrokerConnectionStatus &out) {
  out.broker = reader.required<std::string>("broker");
  out.connected = reader.required<bool>("connected");
  out.message = reader.required<std::string>("message");
  out.mode = reader.required<std::string>("mode");
  out.accountLabel = reader.required<std::string>("accountLabel");
  out.lastCheckedAt = reader.required<std::string>("lastCheckedAt");
}

} // namespace lv
