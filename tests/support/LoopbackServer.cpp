// The loopback test server: POSIX sockets, a wake pipe to stop it, bounded reads.
#include "tests/support/LoopbackServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace lv {

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
constexpr std::size_t kChunkBytes = 16 * 1024;
// A client that sends nothing for this long is dropped.
constexpr std::chrono::milliseconds kIdleLimit{5'000};

using Clock = std::chrono::steady_clock;

std::string lowerCased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

const char *reasonPhrase(int status) {
  switch (status) {
  case 100: return "Continue";
  case 200: return "OK";
  case 201: return "Created";
  case 204: return "No Content";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 303: return "See Other";
  case 304: return "Not Modified";
  case 307: return "Temporary Redirect";
  case 308: return "Permanent Redirect";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 413: return "Content Too Large";
  case 429: return "Too Many Requests";
  case 500: return "Internal Server Error";
  case 501: return "Not Implemented";
  case 502: return "Bad Gateway";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

enum class Wait { ready, timedOut, gone };

// One accepted client; every wait also watches the wake pipe so the server can stop at once.
class Connection {
public:
  Connection(int fd, int wake) : fd_(fd), wake_(wake) {}

  // Waits until `fd_` reports `events`, the time runs out, or the server stops / the socket fails.
  Wait wait(short events, std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, int(std::max<long long>(left.count(), 0)));
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready < 0 || fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL)))
        return Wait::gone;
      if (ready == 0)
        return Wait::timedOut;
      return Wait::ready;
    }
  }

  // Appends what the client sent; false when it closed, failed, idled out or the server stops.
  bool readMore() {
    if (wait(POLLIN, kIdleLimit) != Wait::ready)
      return false;
    char chunk[16 * 1024];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0)
      return false;
    buffer.append(chunk, std::size_t(got));
    return true;
  }

  bool sendAll(std::string_view data) {
    while (!data.empty()) {
      if (wait(POLLOUT, kIdleLimit) != Wait::ready)
        return false;
      const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR)
        continue;
      if (sent <= 0)
        return false;
      data.remove_prefix(std::size_t(sent));
    }
    return true;
  }

  // Sleeps for `delay`; false when the client left or the server stops meanwhile.
  bool pause(std::chrono::milliseconds delay) {
    const auto until = Clock::now() + delay;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0)
        return true;
      const Wait result = wait(POLLIN, left);
      if (result == Wait::timedOut)
        return true;
      if (result == Wait::gone)
        return false;
      char chunk[1024];
      if (::recv(fd_, chunk, sizeof chunk, 0) <= 0)
        return false;
    }
  }

  std::string buffer;

private:
  int fd_;
  int wake_;
};

struct Head {
  LoopbackRequest request;
  std::size_t contentLength = 0;
  bool expectsContinue = false;
  bool chunkedBody = false;
};

std::optional<Head> parseHead(std::string_view text) {
  Head head;
  const auto lineEnd = text.find("\r\n");
  const std::string_view requestLine = text.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace == std::string_view::npos ? firstSpace : firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos)
    return std::nullopt;
  head.request.method = std::string(requestLine.substr(0, firstSpace));
  head.request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  head.request.path = head.request.target.substr(0, head.request.target.find('?'));
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    head.request.headers[lowerCased(trimmed(line.substr(0, colon)))] = std::string(trimmed(line.substr(colon + 1)));
  }
  const std::string length = head.request.header("content-length");
  if (!length.empty()) {
    if (!std::all_of(length.begin(), length.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        length.size() > 9)
      return std::nullopt;
    head.contentLength = std::stoul(length);
  }
  head.expectsContinue = lowerCased(head.request.header("expect")) == "100-continue";
  head.chunkedBody = !head.request.header("transfer-encoding").empty();
  return head;
}

bool hasHeader(const LoopbackReply &reply, std::string_view lowerCaseName) {
  return std::any_of(reply.headers.begin(), reply.headers.end(),
                     [&](const auto &header) { return lowerCased(header.first) == lowerCaseName; });
}

std::string hex(std::size_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", value);
  return text;
}

void answer(Connection &connection, const LoopbackRequest &request, const LoopbackReply &reply) {
  if (reply.delay.count() > 0 && !connection.pause(reply.delay))
    return;
  const bool noBody = request.method == "HEAD" || reply.status == 204 || reply.status == 304;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
  for (const auto &[name, value] : reply.headers)
    head += name + ": " + value + "\r\n";
  if (reply.chunked && !noBody)
    head += "Transfer-Encoding: chunked\r\n";
  else if (!hasHeader(reply, "content-length") && reply.status != 204 && reply.status != 304)
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  if (!hasHeader(reply, "connection"))
    head += "Connection: close\r\n";
  head += "\r\n";
  if (!connection.sendAll(head) || noBody)
    return;

  const std::size_t limit = std::min(reply.body.size(), reply.closeAfter.value_or(reply.body.size()));
  const std::string_view body = std::string_view(reply.body).substr(0, limit);
  if (reply.dripEvery && !reply.chunked) {
    for (std::size_t offset = 0; offset < body.size(); offset += reply.dripBytes)
      if ((offset > 0 && !connection.pause(*reply.dripEvery)) || !connection.sendAll(body.substr(offset, reply.dripBytes)))
        return;
    return;
  }
  if (!reply.chunked) {
    const std::size_t first = std::min(body.size(), reply.pauseAfter.value_or(body.size()));
    if (!connection.sendAll(body.substr(0, first)) || first == body.size() || !connection.pause(reply.bodyPause))
      return;
    connection.sendAll(body.substr(first));
    return;
  }
  for (std::size_t offset = 0; offset < body.size(); offset += kChunkBytes) {
    const std::string_view piece = body.substr(offset, kChunkBytes);
    if (!connection.sendAll(hex(piece.size()) + "\r\n") || !connection.sendAll(piece) || !connection.sendAll("\r\n"))
      return;
  }
  if (!reply.closeAfter)
    connection.sendAll("0\r\n\r\n");
}

} // namespace

std::string LoopbackRequest::header(const std::string &lowerCaseName) const {
  const auto found = headers.find(lowerCaseName);
  return found == headers.end() ? std::string() : found->second;
}

LoopbackReply LoopbackReply::text(int status, std::string body) {
  LoopbackReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain"}};
  reply.body = std::move(body);
  return reply;
}

LoopbackReply LoopbackReply::redirect(std::string location, int status) {
  LoopbackReply reply;
  reply.status = status;
  reply.headers = {{"Location", std::move(location)}};
  return reply;
}

LoopbackServer::LoopbackServer() {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    throw std::runtime_error("loopback server: pipe failed");
  wakeRead_ = pipeEnds[0];
  wakeWrite_ = pipeEnds[1];

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    const std::string reason = std::strerror(errno);
    if (listener_ >= 0)
      ::close(listener_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    throw std::runtime_error("loopback server: cannot listen on 127.0.0.1: " + reason);
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  const char stop = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void LoopbackServer::on(std::string path, LoopbackReply reply) {
  on(std::move(path), [reply = std::move(reply)](const LoopbackRequest &) { return reply; });
}

void LoopbackServer::on(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(path)] = std::move(handler);
}

std::string LoopbackServer::url(const std::string &pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::uint16_t LoopbackServer::closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    if (fd >= 0)
      ::close(fd);
    throw std::runtime_error("loopback server: cannot find a free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

void LoopbackServer::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0 || fds[1].revents != 0)
      return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      continue;
    serve(client);
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
}

void LoopbackServer::serve(int client) {
  Connection connection(client, wakeRead_);
  std::size_t headEnd;
  while ((headEnd = connection.buffer.find("\r\n\r\n")) == std::string::npos) {
    // Not HTTP at all (a TLS handshake, say): answer at once instead of waiting for a blank line.
    if (!connection.buffer.empty() && !std::isalpha(static_cast<unsigned char>(connection.buffer[0]))) {
      connection.sendAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    if (connection.buffer.size() > kMaxHeadBytes || !connection.readMore())
      return;
  }
  auto head = parseHead(std::string_view(connection.buffer).substr(0, headEnd));
  if (!head || head->chunkedBody || head->contentLength > kMaxBodyBytes) {
    const int status = !head ? 400 : head->chunkedBody ? 501 : 413;
    connection.sendAll("HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (head->expectsContinue && !connection.sendAll("HTTP/1.1 100 Continue\r\n\r\n"))
    return;
  const std::size_t bodyStart = headEnd + 4;
  while (connection.buffer.size() - bodyStart < head->contentLength)
    if (!connection.readMore())
      return;
  LoopbackRequest &request = head->request;
  request.body = connection.buffer.substr(bodyStart, head->contentLength);

  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (const auto found = handlers_.find(request.path); found != handlers_.end())
      handler = found->second;
  }
  LoopbackReply reply = LoopbackReply::text(404, "no script for " + request.path);
  if (handler) {
    try {
      reply = handler(request);
    } catch (const std::exception &error) {
      reply = LoopbackReply::text(500, error.what());
    }
  }
  answer(connection, request, reply);
}

} // namespace lv
