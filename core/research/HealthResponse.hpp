// The local API's health answer.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <string>

namespace lv {

// Encodable and decodable only; deliberately not comparable.
struct HealthResponse {
  std::string status;
  std::string lightpanda;
  std::string researchBackend;
  std::string llmRuntime;
  std::int64_t runsCount = 0;
  std::int64_t watchlistsCount = 0;
};

// Strict: all six keys required.
Json toJson(const HealthResponse &value);
void fromJson(const JsonReader &reader, HealthResponse &out);

} // namespace lv
