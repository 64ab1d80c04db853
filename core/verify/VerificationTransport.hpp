// Which transport a verification run uses: live, a recorded set replayed, or live traffic recorded.
#pragma once

#include "core/foundation/Clock.hpp"

#include <memory>
#include <optional>
#include <string>

namespace lv {

class HttpClient;

// A wall clock that always reads one instant: a replayed run's "now" is the moment its set was recorded.
class FixedWallClock final : public WallClock {
public:
  explicit FixedWallClock(Date instant) : instant_(instant) {}
  Date now() const override { return instant_; }

private:
  Date instant_;
};

struct VerificationTransport {
  std::shared_ptr<HttpClient> http;
  std::shared_ptr<const WallClock> fixedClock; // replay only
  std::string description = "live";            // "live", or "replay:" + the index's SHA-256

  const WallClock &wall(const WallClock &live) const { return fixedClock ? *fixedClock : live; }
};

// A replay folder wins over a record folder; with neither the run is live over `live`. Throws what
// ReplayHttpClient's constructor throws for a set that cannot be read.
VerificationTransport openVerificationTransport(std::shared_ptr<HttpClient> live, const WallClock &liveWall,
                                                const std::optional<std::string> &replayFolder,
                                                const std::optional<std::string> &recordFolder);

// The two folders from the process environment (LUMBREVAULT_VERIFY_REPLAY, LUMBREVAULT_VERIFY_RECORD);
// an empty value counts as unset.
VerificationTransport openVerificationTransportFromEnvironment(std::shared_ptr<HttpClient> live, const WallClock &liveWall);

} // namespace lv
