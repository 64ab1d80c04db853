// Hand-made chart answers and recorded fixtures for the market data tests.
#pragma once

#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/JsonKit.hpp"

#include <string>
#include <vector>

namespace lv::testing {

inline std::string chartFixture(const std::string &name) {
  return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/" + name);
}

// A well-formed answer of daily bars one day apart from 2024-03-15T13:30:00Z, with the given closes.
inline Json chartAnswer(const std::vector<double> &closes, const std::string &granularity = "1d") {
  Json timestamps = Json::array();
  Json prices = Json::array();
  Json volumes = Json::array();
  for (std::size_t i = 0; i < closes.size(); ++i) {
    timestamps.push_back(1710509400 + 86400 * static_cast<std::int64_t>(i));
    prices.push_back(closes[i]);
    volumes.push_back(1000 + static_cast<std::int64_t>(i));
  }
  Json quote = {{"open", prices}, {"high", prices}, {"low", prices}, {"close", prices}, {"volume", volumes}};
  Json result = {{"meta", {{"currency", "USD"}, {"exchangeName", "NMS"}, {"instrumentType", "EQUITY"},
                           {"dataGranularity", granularity}}},
                 {"timestamp", timestamps},
                 {"indicators", {{"quote", Json::array({quote})}, {"adjclose", Json::array({{{"adjclose", prices}}})}}}};
  return {{"chart", {{"result", Json::array({result})}, {"error", nullptr}}}};
}

} // namespace lv::testing
