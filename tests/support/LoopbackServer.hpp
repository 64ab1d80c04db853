// A scripted HTTP/1.1 server on 127.0.0.1 for tests: one thread, one connection at a time, answers by path.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lv {

// One request as the server read it.
struct LoopbackRequest {
  std::string method;
  std::string target;                         // path and query as sent
  std::string path;                           // target without the query
  std::map<std::string, std::string> headers; // names lower-cased; a repeated header keeps its last value
  std::string body;

  // The header's value, or "" when it was not sent.
  std::string header(const std::string &lowerCaseName) const;
};

// What the server answers. Content-Length and "Connection: close" are added unless the
// headers already carry them (or the body is chunked).
struct LoopbackReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};   // wait before answering; ends early when the client leaves
  bool chunked = false;                 // send the body chunked, without a length
  std::optional<std::size_t> closeAfter; // send only this many body bytes, then close the connection
  std::optional<std::size_t> pauseAfter; // send this many body bytes, then wait `bodyPause` before the rest
  std::chrono::milliseconds bodyPause{0};
  // When set, the body goes out `dripBytes` at a time with this wait before each piece but the first.
  std::optional<std::chrono::milliseconds> dripEvery;
  std::size_t dripBytes = 2;

  static LoopbackReply text(int status, std::string body);
  static LoopbackReply redirect(std::string location, int status = 302);
};

class LoopbackServer {
public:
  using Handler = std::function<LoopbackReply(const LoopbackRequest &)>;

  // Binds 127.0.0.1 on a free port and starts serving; throws std::runtime_error if it cannot.
  LoopbackServer();
  // Stops serving (an answer being delayed is cut short) and joins the thread.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;

  // Scripts the answer for one path (query ignored); a path without a script answers 404.
  void on(std::string path, LoopbackReply reply);
  // The handler runs on the server thread; an exception from it answers 500.
  void on(std::string path, Handler handler);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
  std::string url(const std::string &pathAndQuery) const;
  // Every request read so far, oldest first.
  std::vector<LoopbackRequest> requests() const;

  // A port on 127.0.0.1 that was free a moment ago and has no listener.
  static std::uint16_t closedPort();

private:
  void run();
  void serve(int client);

  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<LoopbackRequest> requests_;
  std::thread thread_;
};

} // namespace lv
