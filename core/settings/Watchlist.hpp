// A named ticker list, the request body that creates or updates one, and order-keeping de-duplication.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/settings/HashCombine.hpp"

#include <functional>
#include <iterator>
#include <ranges>
#include <string>
#include <unordered_set>
#include <vector>

namespace lv {

// The first occurrence of each element, in order; repeats are exact equality only (no trimming, no case folding).
template <std::ranges::input_range Range>
std::vector<std::ranges::range_value_t<Range>> uniquedPreservingOrder(const Range &elements) {
  using Element = std::ranges::range_value_t<Range>;
  std::unordered_set<Element> seen;
  std::vector<Element> result;
  for (const auto &element : elements)
    if (seen.insert(element).second)
      result.push_back(element);
  return result;
}

// Built in memory, the tickers stay as given; decoded, repeated tickers are dropped keeping the first.
// The two times are ISO 8601 texts carried unparsed.
struct Watchlist {
  std::string id;
  std::string name;
  std::vector<std::string> tickers;
  std::string createdAt;
  std::string updatedAt;

  bool operator==(const Watchlist &) const = default;
};

// The tickers are taken as sent; the receiving operation normalises them.
struct WatchlistMutationRequest {
  std::string name;
  std::vector<std::string> tickers;

  bool operator==(const WatchlistMutationRequest &) const = default;
};

// Strict: every key required, unknown keys ignored.
Json toJson(const Watchlist &value);
void fromJson(const JsonReader &reader, Watchlist &out);
Json toJson(const WatchlistMutationRequest &value);
void fromJson(const JsonReader &reader, WatchlistMutationRequest &out);

} // namespace lv

template <> struct std::hash<lv::Watchlist> {
  std::size_t operator()(const lv::Watchlist &list) const noexcept {
    const std::hash<std::string> text;
    std::size_t seed = lv::hashCombine(text(list.id), text(list.name));
    for (const auto &ticker : list.tickers)
      seed = lv::hashCombine(seed, text(ticker));
    seed = lv::hashCombine(seed, list.tickers.size());
    seed = lv::hashCombine(seed, text(list.createdAt));
    return lv::hashCombine(seed, text(list.updatedAt));
  }
};
