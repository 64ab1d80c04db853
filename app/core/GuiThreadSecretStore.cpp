// Secret store calls moved onto the GUI thread and awaited from workers.
#include "app/core/GuiThreadSecretStore.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <utility>

namespace lv {
namespace {

bool mustHopToGuiThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() != app->thread();
}

// Set once the event loop is about to end: from then on a queued call may never run, and the GUI
// thread may itself be waiting for the worker that waits here, so waiters give up instead.
std::atomic<bool> &guiLoopEnding() {
  static std::atomic<bool> ending{false};
  return ending;
}

void watchForQuit() {
  static std::once_flag watched;
  std::call_once(watched, [] {
    if (QCoreApplication *app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, [] { guiLoopEnding().store(true); });
  });
}

// Runs `start` on the GUI thread and waits for the promise it settles.
template <class T, class Start> T awaitOnGuiThread(Start start) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [promise, start = std::move(start)]() mutable { start(promise); },
      Qt::QueuedConnection);
  while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    if (guiLoopEnding().load())
      throw KeychainError::unexpectedStatus(-1, "the application is quitting");
  }
  return answer.get();
}

} // namespace

GuiThreadSecretStore::GuiThreadSecretStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {
  watchForQuit();
}

std::optional<std::string> GuiThreadSecretStore::read(std::string_view service, std::string_view account) {
  if (!mustHopToGuiThread())
    return inner_->read(service, account);
  using Bytes = std::optional<std::string>;
  return awaitOnGuiThread<Bytes>([inner = inner_, service = std::string(service),
                                  account = std::string(account)](const std::shared_ptr<std::promise<Bytes>> &done) {
    inner->startRead(service, account, [done](Bytes bytes, std::exception_ptr failure) {
      if (failure)
        done->set_exception(failure);
      else
        done->set_value(std::move(bytes));
    });
  });
}

void GuiThreadSecretStore::write(std::string_view service, std::string_view account, std::string_view bytes) {
  if (!mustHopToGuiThread())
    return inner_->write(service, account, bytes);
  awaitOnGuiThread<void>([inner = inner_, service = std::string(service), account = std::string(account),
                          bytes = std::string(bytes)](const std::shared_ptr<std::promise<void>> &done) {
    inner->startWrite(service, account, bytes, [done](std::exception_ptr failure) {
      if (failure)
        done->set_exception(failure);
      else
        done->set_value();
    });
  });
}

void GuiThreadSecretStore::remove(std::string_view service, std::string_view account) {
  if (!mustHopToGuiThread())
    return inner_->remove(service, account);
  awaitOnGuiThread<void>([inner = inner_, service = std::string(service),
                          account = std::string(account)](const std::shared_ptr<std::promise<void>> &done) {
    inner->startRemove(service, account, [done](std::exception_ptr failure) {
      if (failure)
        done->set_exception(failure);
      else
        done->set_value();
    });
  });
}

} // namespace lv
