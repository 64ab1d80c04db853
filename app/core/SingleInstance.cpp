// One running program per data folder: a lock on the folder itself and a lock file in it, and a local
// socket over which a second launch asks the running one to bring its window forward.
#include "app/core/SingleInstance.hpp"

#include "core/foundation/Log.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace lv {

namespace {

constexpr char kActivateRequest[] = "activate\n";
constexpr char kActivateReply[] = "ok\n";
constexpr int kHandOverMilliseconds = 5000;

const Logger &instanceLogger() {
  static const Logger log("SingleInstance");
  return log;
}

std::filesystem::path comparableFolder(const std::filesystem::path &folder) {
  std::error_code ignored;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ignored);
  return canonical.empty() ? folder.lexically_normal() : canonical;
}

} // namespace

QString SingleInstance::serverPath(const std::filesystem::path &dataFolder) {
  // The runtime folder belongs to the user alone (Qt makes or checks it with mode 0700), so no other
  // account can listen in our place or reach our socket.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  const std::string hash = sha256Hex(comparableFolder(dataFolder).string()).substr(0, 24);
  return QDir(runtime).filePath(QString::fromStdString("lumbrevault-" + hash));
}

SingleInstance::SingleInstance(const std::filesystem::path &dataFolder, QObject *parent)
    : QObject(parent), serverPath_(serverPath(dataFolder)),
      lock_(std::make_unique<QLockFile>(QString::fromStdString((dataFolder / kInstanceLockFileName).string()))) {
  // The folder's lock goes with the process however it ends, and a launch that finds it held is the
  // second one.
  folderLock_ = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderLock_ >= 0 && ::flock(folderLock_, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(folderLock_);
    folderLock_ = -1;
    if (held)
      return;
  }
  // Held for the life of the process: age never makes it stale, only a holder that no longer runs.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    // Another running program holds the folder.
    if (lock_->error() == QLockFile::LockFailedError) {
      if (folderLock_ >= 0)
        ::close(std::exchange(folderLock_, -1));
      return;
    }
    if (folderLock_ < 0)
      instanceLogger().error(std::string(kDiagnosticPrefix) +
                             " the data folder's lock file could not be made; running without the one-instance guard");
    else
      instanceLogger().notice("the data folder's lock file could not be made; the folder's own lock keeps this the one instance");
  }
  primary_ = true;
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket left under the name is from a program that died.
  QLocalServer::removeServer(serverPath_);
  if (!server_->listen(serverPath_)) {
    instanceLogger().error(std::string(kDiagnosticPrefix) + " later launches cannot reach this one: " +
                           escapeForLog(server_->errorString().toStdString()));
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance() {
  if (server_)
    server_->close();
  if (folderLock_ >= 0)
    ::close(folderLock_);
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine())
        return;
      const QByteArray request = socket->readLine(64);
      if (request == kActivateRequest) {
        socket->write(kActivateReply);
        socket->flush();
        emit activationRequested();
      }
      socket->disconnectFromServer();
    });
  }
}

bool SingleInstance::handOver() const {
  QLocalSocket socket;
  socket.connectToServer(serverPath_);
  if (!socket.waitForConnected(kHandOverMilliseconds))
    return false;
  socket.write(kActivateRequest);
  if (!socket.waitForBytesWritten(kHandOverMilliseconds))
    return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(kHandOverMilliseconds))
      return false;
  return socket.readLine(64) == kActivateReply;
}

} // namespace lv
