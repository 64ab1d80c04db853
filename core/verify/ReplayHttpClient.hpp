// Offline transport of the verification run: answers from a recorded set, and the recorder that makes one.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/Http.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lv {

class WallClock;

// The environment variables that name a recorded set to replay or a folder to record into.
inline constexpr const char *kVerifyReplayVariable = "LUMBREVAULT_VERIFY_REPLAY";
inline constexpr const char *kVerifyRecordVariable = "LUMBREVAULT_VERIFY_RECORD";
inline constexpr const char *kReplayIndexName = "index.json";

// The key a request is recorded under: the method, a space and the URL with its query items sorted,
// the values of period1 and period2 written "*" (they follow the clock) and the values of items named
// api_key, apikey, key or token (any letter case) written "REDACTED". The fragment is dropped.
std::string replayRequestKey(std::string_view method, std::string_view url);
// The URL part of the key alone: the same rewriting, for addresses that are stored.
std::string redactedReplayUrl(std::string_view url);

// One recorded answer, its body in a file inside the set's folder.
struct ReplayEntry {
  int status = 0;
  std::string contentType;
  std::string finalUrl;
  std::string body; // the body file's path relative to the set's folder

  bool operator==(const ReplayEntry &) const = default;
};

// A recorded set as "index.json" holds it.
struct ReplayIndex {
  std::string recordedAt; // ISO 8601: the fixed wall clock of a replayed run
  std::map<std::string, ReplayEntry> requests;

  bool operator==(const ReplayIndex &) const = default;
};

// Answers every request from the set; a request whose key the set lacks fails as cannotConnect
// naming the key. A body over the request's cap fails as bodyTooLarge, as a live answer would.
class ReplayHttpClient final : public HttpClient {
public:
  // Throws FileError, JSON errors, or std::invalid_argument for a body path outside the folder or
  // an instant that does not parse.
  explicit ReplayHttpClient(std::filesystem::path folder);

  HttpResponse send(const HttpRequest &request, const CancelToken *cancel = nullptr) override;

  Date recordedAt() const { return recordedAt_; }
  // Lower-case hex SHA-256 of the index file's bytes.
  const std::string &indexDigest() const { return indexDigest_; }

private:
  std::filesystem::path folder_;
  ReplayIndex index_;
  Date recordedAt_{};
  std::string indexDigest_;
};

// Sends through another client and writes each answer into the set's layout: the body to a file
// named by the key's digest and its entry to "index.json", rewritten after every answer. Request
// headers are not kept; the key and the final URL are redacted. Transport failures are not recorded,
// nor are streamed transfers (model downloads), which pass straight through.
class RecordingHttpClient final : public HttpClient {
public:
  RecordingHttpClient(HttpClient &inner, std::filesystem::path folder, const WallClock &wall);

  HttpResponse send(const HttpRequest &request, const CancelToken *cancel = nullptr) override;
  HttpResponse stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel = nullptr,
                      const HttpHeadCheck *head = nullptr) override;

private:
  HttpClient &inner_;
  std::filesystem::path folder_;
  std::mutex mutex_;
  ReplayIndex index_;
};

std::string encodeReplayIndex(const ReplayIndex &index);
ReplayIndex decodeReplayIndex(std::string_view text);

} // namespace lv
