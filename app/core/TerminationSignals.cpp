// The end of the process by a signal taken as the program's ordinary quit: the handler only writes a
// byte to a socket pair, and the event loop reads it and quits.
#include "app/core/TerminationSignals.hpp"

#include "core/foundation/Log.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

namespace lv {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The end the handler writes to; set before any handler is installed.
int signalWriteEnd = -1;
volatile std::sig_atomic_t signalPending = 0;
// Posted by the first signal: starts the count of the grace time.
sem_t quitRequested;

const Logger &signalLogger() {
  static const Logger log("TerminationSignals");
  return log;
}

// Async-signal-safe only: write(2), sem_post(3). A later signal is the quit already asked for.
void onQuitSignal(int number) {
  if (signalPending)
    return;
  signalPending = number;
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd, &byte, 1);
  sem_post(&quitRequested);
  errno = saved;
}

// Waits for the first signal, then for the grace time; a process still alive then has a quit that
// does not finish, and ends by the signal that asked for it.
void endUnfinishedQuit(std::chrono::milliseconds grace) {
  while (sem_wait(&quitRequested) != 0 && errno == EINTR) {
  }
  std::this_thread::sleep_for(grace);
  const int number = signalPending;
  signalLogger().error(std::string(kDiagnosticPrefix) + " the quit on signal " + std::to_string(number) +
                       " did not finish in time; ending at once");
  std::signal(number, SIG_DFL);
  ::kill(::getpid(), number);
}

} // namespace

void quitOnTerminationSignals(QCoreApplication &app, std::chrono::milliseconds grace) {
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { UserDefaults::flushSuites(); });
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    signalLogger().error(std::string(kDiagnosticPrefix) + " no socket pair for the quit signals; a signal ends the program at once");
    return;
  }
  signalWriteEnd = ends[0];
  sem_init(&quitRequested, 0, 0);
  std::thread([grace] { endUnfinishedQuit(grace); }).detach();
  const int readEnd = ends[1];
  auto *notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [readEnd] {
    unsigned char byte = 0;
    int number = 0;
    while (::read(readEnd, &byte, 1) == 1)
      number = byte;
    if (number == 0)
      return;
    signalLogger().notice("quitting on signal " + std::to_string(number));
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : kQuitSignals)
    sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  for (const int number : kQuitSignals)
    ::sigaction(number, &action, nullptr);
}

} // namespace lv
