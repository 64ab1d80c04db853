// A coordinator on fakes for the settings screens: keys in the in-memory store, nothing started.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"

#include <QAbstractButton>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace lv::testing {

using StoredKeys = std::map<std::string, std::string>; // account -> key, service "Quillmerek"

struct SettingsRig {
  CoordinatorRig base;
  std::unique_ptr<AppCoordinator> coordinator;

  // Seeds the keys, then makes the coordinator (which loads them) without starting it. With
  // `keyring`, every call for the OpenAI key fails with it from the start (a locked keyring, say).
  explicit SettingsRig(const StoredKeys &keys = {}, std::optional<KeychainError> keyring = std::nullopt) {
    for (const auto &[account, key] : keys)
      base.secrets->seed("Quillmerek", account, key);
    if (keyring)
      base.secrets->failOn("OpenAI", *keyring);
    coordinator = base.make(false);
    settle();
  }

  AppCoordinator &app() { return *coordinator; }

  // Every queued call in turn, several rounds: spawned tasks and deferred redraws finish.
  void settle() {
    for (int round = 0; round < 10; ++round)
      drainEvents();
  }

  void advance(std::chrono::milliseconds by) {
    base.timers->advance(by);
    settle();
  }

  StoredKeys storedKeys() const {
    StoredKeys held;
    for (const auto &entry : kProviderKeyAccounts)
      if (auto bytes = base.secrets->peek("Quillmerek", entry.account))
        held.emplace(std::string(entry.account), *bytes);
    return held;
  }
};

// Clicks and lets the work it started finish.
inline void press(SettingsRig &rig, QAbstractButton *button) {
  ASSERT_NE(button, nullptr);
  button->click();
  rig.settle();
}

// Takes the links the desktop would open for one scheme.
class LinkCatcher : public QObject {
  Q_OBJECT
public:
  std::vector<QUrl> opened;
public slots:
  void open(const QUrl &url) { opened.push_back(url); }
};

template <class T> T *childNamed(const QWidget &root, const char *name) {
  return root.findChild<T *>(QString::fromLatin1(name));
}

} // namespace lv::testing
