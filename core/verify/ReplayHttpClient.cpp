// Offline transport of the verification run: answers from a recorded set, and the recorder that makes one.
#include "core/verify/ReplayHttpClient.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/UrlParts.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lv {

namespace {

// The name is compared whole and without regard to case: "API_Key" matches, "keyword" does not.
// The lambda takes an unsigned char because std::tolower is undefined for negative values.
bool isReplaySecretName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "api_key" || lower == "apikey" || lower == "key" || lower == "token";
}

// Splits the query at "&", rewrites the values and joins the items in sorted order. For example,
// "symbol=X&period1=5&token=abc&flag" becomes "flag&period1=*&symbol=X&token=REDACTED". Empty
// items, as in "a=1&&b=2", disappear.
std::string rewrittenReplayQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> items;
  std::size_t start = 0;
  // When start equals the size, one last pass sees an empty item and moves start past the end,
  // which stops the loop. An empty query takes this path too.
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view item = query.substr(start, end - start);
    if (!item.empty()) {
      const std::size_t equals = item.find('=');
      std::string name(item.substr(0, equals));
      std::string value = equals == std::string_view::npos ? std::string() : std::string(item.substr(equals + 1));
      if (name == "period1" || name == "period2")
        value = "*";
      else if (isReplaySecretName(name))
        value = "REDACTED";
      // The stored value carries its own "=", so "flag" and "flag=" remain different items.
      items.emplace_back(std::move(name), equals == std::string_view::npos ? std::string() : "=" + value);
    }
    start = end + 1;
  }
  // Pairs sort by name and then by value, so repeated names also end up in an order that does not
  // depend on the request.
  std::stable_sort(items.begin(), items.end());
  std::string joined;
  for (const auto &[name, value] : items) {
    if (!joined.empty())
      joined += '&';
    joined += name + value;
  }
  return joined;
}

// A body path must name a file below the set's folder.
std::filesystem::path replayBodyPath(const std::filesystem::path &folder, const std::string &relative) {
  const std::filesystem::path path(relative);
  // An absolute path has to be refused before the join below, because joining one with "/" would
  // discard the folder.
  if (relative.empty() || path.is_absolute())
    throw std::invalid_argument("Recorded body path must be relative: " + relative);
  // The test goes by path component: "bodies/../x" is refused while a file called "a..b" is
  // accepted.
  for (const auto &part : path)
    if (part == "..")
      throw std::invalid_argument("Recorded body path leaves the set: " + relative);
  return folder / path;
}

} // namespace

// The fragment goes first, so a "?" behind the "#" is not taken for a query. "/p?b=2&a=1#top"
// becomes "/p?a=1&b=2", and "/p?" becomes "/p".
std::string redactedReplayUrl(std::string_view url) {
  std::string_view rest = url.substr(0, url.find('#'));
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos)
    return std::string(rest);
  const std::string query = rewrittenReplayQuery(rest.substr(question + 1));
  return std::string(rest.substr(0, question)) + (query.empty() ? "" : "?" + query);
}

// Recorder and replay both build their keys here. Any change to the rewriting makes sets recorded
// earlier miss their requests.
std::string replayRequestKey(std::string_view method, std::string_view url) {
  return std::string(method) + " " + redactedReplayUrl(url);
}

Json toJson(const ReplayEntry &value) {
  return JsonObjectWriter()
      .field("status", static_cast<std::int64_t>(value.status))
      .field("contentType", value.contentType)
      .field("finalURL", value.finalUrl)
      .field("body", value.body)
      .done();
}

void fromJson(const JsonReader &reader, ReplayEntry &out) {
  out.status = static_cast<int>(reader.required<std::int64_t>("status"));
  out.contentType = reader.required<std::string>("contentType");
  out.finalUrl = reader.required<std::string>("finalURL");
  out.body = reader.required<std::string>("body");
}

Json toJson(const ReplayIndex &value) {
  return JsonObjectWriter().field("recordedAt", value.recordedAt).field("requests", value.requests).done();
}

void fromJson(const JsonReader &reader, ReplayIndex &out) {
  out.recordedAt = reader.required<std::string>("recordedAt");
  out.requests = reader.required<std::map<std::string, ReplayEntry>>("requests");
}

std::string encodeReplayIndex(const ReplayIndex &index) { return SelectionHash::data(toJson(index)); }

ReplayIndex decodeReplayIndex(std::string_view text) { return decodeJsonText<ReplayIndex>(text); }

// The digest is taken from the very bytes that were decoded, so it identifies the index in use
// even if the file changes later.
ReplayHttpClient::ReplayHttpClient(std::filesystem::path folder) : folder_(std::move(folder)) {
  const std::string bytes = readFile(folder_ / kReplayIndexName);
  index_ = decodeReplayIndex(bytes);
  const auto instant = parseIso8601(index_.recordedAt);
  if (!instant)
    throw std::invalid_argument("Recorded set instant is not ISO 8601: " + index_.recordedAt);
  recordedAt_ = *instant;
  // Called for its exception alone, so a bad path stops construction. Whether the body file can be
  // read shows only when its request is sent.
  for (const auto &[key, entry] : index_.requests)
    replayBodyPath(folder_, entry.body);
  indexDigest_ = sha256Hex(bytes);
}

HttpResponse ReplayHttpClient::send(const HttpRequest &request, const CancelToken *cancel) {
  if (cancel && cancel->isCancelled())
    throw HttpError(HttpFailure::cancelled, "The request was cancelled.");
  const std::string key = replayRequestKey(request.method, request.url);
  const auto found = index_.requests.find(key);
  if (found == index_.requests.end())
    throw HttpError(HttpFailure::cannotConnect, "No recorded answer for " + key, key);
  const ReplayEntry &entry = found->second;
  HttpResponse response;
  response.status = entry.status;
  response.finalUrl = entry.finalUrl;
  // An entry without a content type yields an answer without that header, not one with an empty
  // value.
  if (!entry.contentType.empty())
    response.headers["content-type"] = entry.contentType;
  response.body = readFile(replayBodyPath(folder_, entry.body));
  // A body of exactly the cap is accepted.
  if (response.body.size() > request.bodyCap)
    throw HttpError(HttpFailure::bodyTooLarge, "The answer exceeded the allowed size.", key);
  return response;
}

RecordingHttpClient::RecordingHttpClient(HttpClient &inner, std::filesystem::path folder, const WallClock &wall)
    : inner_(inner), folder_(std::move(folder)) {
  // The instant is fixed once, at construction, and stands for the whole set however long the
  // recording lasts.
  index_.recordedAt = formatIso8601(wall.now());
}

HttpResponse RecordingHttpClient::send(const HttpRequest &request, const CancelToken *cancel) {
  // Sending happens before the lock is taken, so parallel requests do not wait for one another. If
  // it throws, nothing is recorded.
  HttpResponse response = inner_.send(request, cancel);
  const std::string key = replayRequestKey(request.method, request.url);
  // The body name comes from the rewritten key, so a request that differs only in period1 or
  // period2 replaces the earlier entry and its file.
  ReplayEntry entry{.status = response.status,
                    .contentType = response.header("content-type"),
                    .finalUrl = redactedReplayUrl(response.finalUrl),
                    .body = "bodies/" + sha256Hex(key).substr(0, 24) + ".body"};
  // Guards the index and the files together, since each answer rewrites the whole index.
  const std::lock_guard lock(mutex_);
  std::filesystem::create_directories(folder_ / "bodies");
  // The body is written before the index, so an index on disk does not name a body that is still
  // to come.
  writeFileAtomically(folder_ / entry.body, response.body);
  index_.requests[key] = entry;
  writeFileAtomically(folder_ / kReplayIndexName, encodeReplayIndex(index_));
  return response;
}

HttpResponse RecordingHttpClient::stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel,
                                         const HttpHeadCheck *head) {
  return inner_.stream(request, sink, cancel, head);
}

} // namespace lv
