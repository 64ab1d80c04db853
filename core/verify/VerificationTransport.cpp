// Which transport a verification run uses: live, a recorded set replayed, or live traffic recorded.
#include "core/verify/VerificationTransport.hpp"

#include "core/verify/ReplayHttpClient.hpp"

#include <cstdlib>

namespace lv {

namespace {

std::optional<std::string> transportVariable(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  return std::string(value);
}

// Keeps the live client alive for as long as the recorder wraps it.
class OwningRecorder final : public HttpClient {
public:
  OwningRecorder(std::shared_ptr<HttpClient> live, const std::string &folder, const WallClock &wall)
      : live_(std::move(live)), recorder_(*live_, folder, wall) {}
  HttpResponse send(const HttpRequest &request, const CancelToken *cancel) override { return recorder_.send(request, cancel); }
  HttpResponse stream(const HttpRequest &request, const HttpBodySink &sink, const CancelToken *cancel,
                      const HttpHeadCheck *head) override {
    return recorder_.stream(request, sink, cancel, head);
  }

private:
  std::shared_ptr<HttpClient> live_;
  RecordingHttpClient recorder_;
};

} // namespace

VerificationTransport openVerificationTransport(std::shared_ptr<HttpClient> live, const WallClock &liveWall,
                                                const std::optional<std::string> &replayFolder,
                                                const std::optional<std::string> &recordFolder) {
  VerificationTransport transport;
  if (replayFolder) {
    auto replay = std::make_shared<ReplayHttpClient>(*replayFolder);
    transport.fixedClock = std::make_shared<FixedWallClock>(replay->recordedAt());
    transport.description = "replay:" + replay->indexDigest();
    transport.http = std::move(replay);
    return transport;
  }
  if (recordFolder) {
    transport.http = std::make_shared<OwningRecorder>(std::move(live), *recordFolder, liveWall);
    return transport;
  }
  transport.http = std::move(live);
  return transport;
}

VerificationTransport openVerificationTransportFromEnvironment(std::shared_ptr<HttpClient> live, const WallClock &liveWall) {
  return openVerificationTransport(std::move(live), liveWall, transportVariable(kVerifyReplayVariable),
                                   transportVariable(kVerifyRecordVariable));
}

} // namespace lv
