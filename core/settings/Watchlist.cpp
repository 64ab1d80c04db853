// JSON forms of the watchlist and of its mutation request.
#include "core/settings/Watchlist.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

Json toJson(const Watchlist &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("name", value.name)
      .field("tickers", value.tickers)
      .field("createdAt", value.createdAt)
      .field("updatedAt", value.updatedAt)
      .done();
}

void fromJson(const JsonReader &reader, Watchlist &out) {
  out.id = reader.required<std::string>("id");
  out.name = reader.required<std::string>("name");
  out.tickers = uniquedPreservingOrder(reader.required<std::vector<std::string>>("tickers"));
  out.createdAt = reader.required<std::string>("createdAt");
  out.updatedAt = reader.required<std::string>("updatedAt");
}

Json toJson(const WatchlistMutationRequest &value) {
  return JsonObjectWriter().field("name", value.name).field("tickers", value.tickers).done();
}

void fromJson(const JsonReader &reader, WatchlistMutationRequest &out) {
  out.name = reader.required<std::string>("name");
  out.tickers = reader.required<std::vector<std::string>>("tickers");
}

} // namespace lv
