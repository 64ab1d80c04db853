// Whether a display server answers at the address a display name gives, asked before Qt is.
#include "app/core/DisplayConnection.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lv {

namespace {

// Applies to each address tried, not to the whole question: a host with three silent addresses can
// take six seconds, besides the name lookup.
constexpr int kConnectLimitMs = 2000;

// Opens a socket of `family`, connects it to `address` without blocking past the limit and closes it.
bool connects(int family, const sockaddr *address, socklen_t length) {
  // Non-blocking, so connect() returns at once and the wait happens in poll(), where it can be
  // limited.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  bool open = ::connect(fd, address, length) == 0;
  if (!open && (errno == EINPROGRESS || errno == EAGAIN)) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // A refused connection wakes poll() too, so being ready is not enough: SO_ERROR tells success
    // (0) from failure. A timeout makes poll() return 0, which counts as no answer.
    open = ::poll(&wait, 1, kConnectLimitMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
           error == 0;
  }
  ::close(fd);
  return open;
}

// `abstract`: the name lives in the abstract namespace (a leading NUL), as X servers on Linux also listen.
bool unixSocketAnswers(const std::string &path, bool abstract) {
  // Zero-filled, which already supplies the leading NUL of an abstract name and the closing NUL of
  // a path.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  // The strict bound leaves room for the closing NUL; a longer path is refused, not cut short.
  if (path.empty() || path.size() + offset >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name is matched by its exact length, so no closing NUL is counted.
  // "/tmp/.X11-unix/X0" has 17 characters and adds 18 either way: a leading NUL or a closing one.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return connects(AF_UNIX, reinterpret_cast<const sockaddr *>(&address), length);
}

bool tcpAnswers(const std::string &host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service name is looked up. The family stays open, which
  // admits both IPv4 and IPv6 addresses.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo *found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return false;
  bool open = false;
  for (const addrinfo *entry = found; entry && !open; entry = entry->ai_next)
    open = connects(entry->ai_family, entry->ai_addr, entry->ai_addrlen);
  ::freeaddrinfo(found);
  return open;
}

} // namespace

bool xDisplayAnswers(const QString &display) {
  // The last colon, because an IPv6 host has its own: "::1:0" splits into "::1" and "0".
  const qsizetype colon = display.lastIndexOf(u':');
  if (colon < 0)
    return false;
  QString host = display.left(colon);
  if (host.startsWith(QLatin1String("unix/")))
    host = host.mid(5);
  bool numbered = false;
  // Drops the screen: "box:10.0" gives 10, and so TCP port 6010 below.
  const int number = display.mid(colon + 1).section(u'.', 0, 0).toInt(&numbered);
  if (!numbered || number < 0)
    return false;
  if (host.isEmpty() || host == QLatin1String("unix")) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return unixSocketAnswers(path, true) || unixSocketAnswers(path, false);
  }
  return tcpAnswers(host.toStdString(), 6000 + number);
}

bool waylandDisplayAnswers(const QString &name, const QString &runtimeFolder) {
  if (name.isEmpty())
    return false;
  if (QDir::isAbsolutePath(name))
    return unixSocketAnswers(QFile::encodeName(name).toStdString(), false);
  if (runtimeFolder.isEmpty())
    return false;
  // "wayland-0" in "/run/user/1000" becomes "/run/user/1000/wayland-0".
  return unixSocketAnswers(QFile::encodeName(QDir(runtimeFolder).filePath(name)).toStdString(), false);
}

} // namespace lv
