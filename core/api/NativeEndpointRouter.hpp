// The in-process JSON API under "native://lumbrevault": a request is a call, never a socket.
#pragma once

#include "core/macro/NativeMacroService.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"
#include "core/sec/NativeXBRLService.hpp"
#include "core/settings/KeychainManager.hpp"
#include "core/workspace/NativeWorkspaceStore.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// What the router takes from a caller: a body of at most two megabytes, and watchlist and
// strategy names of at most 300 characters once trimmed.
inline constexpr std::size_t kLocalApiBodyByteLimit = 2u * 1024u * 1024u;
inline constexpr std::size_t kLocalApiNameCharacterLimit = 300;

class HttpClient;
class SecretStore;
class SteadyClock;
class UserDefaults;
class WallClock;

// Keeps its own service instances (their caches are not the coordinator's); its workspace store
// works on the same file as the coordinator's, and the file's process-wide mutex serialises the two.
// `dispatch` may run on several worker threads at once; it blocks for as long as the services take.
class NativeEndpointRouter {
public:
  struct Locations {
    std::optional<std::filesystem::path> workspaceFile;     // absent: the default workspace file
    std::optional<std::filesystem::path> legacyDatabase;    // absent: the default legacy database
  };

  // The services read their endpoints from `defaults` once, here. The provider keys are read
  // through `secrets` on each request that needs one.
  NativeEndpointRouter(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                       const UserDefaults &defaults, SecretStore &secrets, Locations locations = {});

  NativeEndpointRouter(const NativeEndpointRouter &) = delete;
  NativeEndpointRouter &operator=(const NativeEndpointRouter &) = delete;

  // The answer's JSON bytes. Throws NativeFeatureError (invalidURL for another scheme or host,
  // invalidResponse for a missing body, invalidRequest for a body or a name over its limit,
  // nativeFeatureUnavailable when no route matches) and, unchanged, whatever the services, the
  // secret store and the body's decoding throw. A bad body changes nothing.
  std::string dispatch(std::string_view url, std::string_view method, const std::optional<std::string> &body);

private:
  std::string health();
  std::string settings();
  std::optional<std::string> storedKey(std::string_view account) const;

  NativeWorkspaceStore workspace_;
  NativeMarketDataService market_;
  NativeMacroService macro_;
  NativeXBRLService xbrl_;
  KeychainManager keychain_;
};

} // namespace lv
