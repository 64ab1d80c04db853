// One running program per data folder: a lock on the folder itself and a lock file in it, and a local
// socket over which a second launch asks the running one to bring its window forward.
#pragma once

#include <QObject>

#include <filesystem>
#include <memory>

class QLocalServer;
class QLockFile;

namespace lv {

inline constexpr const char *kInstanceLockFileName = "Lumbrevault.lock";

class SingleInstance final : public QObject {
  Q_OBJECT

public:
  // Takes the lock of `dataFolder` (a lock left by a process that no longer runs is taken over) and,
  // when it holds it, listens for later launches. The folder's own lock needs no room on the disk, so
  // a full disk, where the lock file cannot be made, still lets only one launch run. Never throws.
  explicit SingleInstance(const std::filesystem::path &dataFolder, QObject *parent = nullptr);
  ~SingleInstance() override;

  // Whether this process holds the folder's lock.
  bool isPrimary() const { return primary_; }
  // From a launch that does not hold the lock: asks the running program to come forward; true when
  // it took the request.
  bool handOver() const;
  // The local socket's full path: in the user's own runtime folder, named from the data folder's path.
  static QString serverPath(const std::filesystem::path &dataFolder);

signals:
  // A later launch on the same folder asked for the window.
  void activationRequested();

private:
  void acceptConnections();

  QString serverPath_;
  std::unique_ptr<QLockFile> lock_;
  int folderLock_ = -1; // the data folder, open and locked; -1 when its volume takes no locks
  QLocalServer *server_ = nullptr;
  bool primary_ = false;
};

} // namespace lv
