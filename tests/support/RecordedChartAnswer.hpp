// A recorded chart answer served for whichever ticker a test asks, for rigs that price many tickers.
#pragma once

#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Http.hpp"

#include <string>
#include <string_view>

namespace lv::testing {

// The recorded answer `name` (a file of the chart-api fixtures) with its meta.symbol set to the ticker
// of the request's path, percent-decoded: the provider names the instrument it answers for, and the
// client refuses an answer about another one.
inline FakeHttpClient::Responder recordedChartAs(const std::string &name, int status = 200) {
  return [status, body = FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/" + name)](
             const HttpRequest &request) {
    constexpr std::string_view kPath = "/v8/finance/chart/";
    const auto from = request.url.find(kPath) + kPath.size();
    const std::string encoded = request.url.substr(from, request.url.find('?', from) - from);
    std::string ticker;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      if (encoded[i] == '%' && i + 2 < encoded.size()) {
        ticker += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        ticker += encoded[i];
      }
    }
    HttpResponse response;
    response.status = status;
    response.finalUrl = request.url;
    response.body = body;
    constexpr std::string_view kSymbol = "\"symbol\":";
    if (const auto at = response.body.find(kSymbol); at != std::string::npos) {
      const auto open = response.body.find('"', at + kSymbol.size());
      const auto close = response.body.find('"', open + 1);
      response.body.replace(open + 1, close - open - 1, ticker);
    }
    return response;
  };
}

} // namespace lv::testing
