// WYETH's recorded company facts served for whichever company a test asks, for rigs that look up many.
#pragma once

#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/Http.hpp"

#include <string>
#include <string_view>

namespace lv::testing {

// The recorded answer with its "cik" set to the company of the request's path: SEC names the company
// it answers for, and the client refuses facts about another one. Every other byte is the recording's.
inline FakeHttpClient::Responder recordedCompanyFactsAs() {
  return [body = FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/companyfacts__CIK0000005187.json")](
             const HttpRequest &request) {
    constexpr std::string_view kRecordedStart = R"({"cik":5187,)";
    constexpr std::string_view kPath = "companyfacts/CIK";
    const auto from = request.url.find(kPath) + kPath.size();
    const std::string cik = std::to_string(std::stoull(request.url.substr(from, 10)));
    HttpResponse response;
    response.status = 200;
    response.finalUrl = request.url;
    response.body = R"({"cik":)" + cik + "," + body.substr(kRecordedStart.size());
    return response;
  };
}

} // namespace lv::testing
