// Published settings state: provider keys with their Keychain status, onboarding, health and notifications.
#include "app/core/SettingsStore.hpp"

#include "core/foundation/UserDefaults.hpp"

#include <QPointer>

namespace lv {

// Keeps the provider keys as the user edits them beside what the keychain is known to hold, and
// moves them between the two. Loading and saving each walk kProviderKeyAccounts one asynchronous
// call at a time, the answer to one starting the next. `keychainValues_` records the known side
// for each account, and `loadFailure_` with `loadError_` why the last load stopped; together they
// decide what a save may write or remove. Every callback holds the store through a QPointer and
// ends quietly, without running `done`, once the store is gone.
SettingsStore::SettingsStore(UserDefaults &defaults, KeychainManager &keychain, QObject *parent)
    : ObservableStore(parent),
      hasCompletedOnboarding(*this, defaults.boolValue("hasCompletedOnboarding").value_or(false)),
      keychain_(keychain) {}

void SettingsStore::loadSecrets(std::function<void()> done) { loadSecretFrom(0, std::move(done)); }

// Handles one account and calls itself with the next index from the answer; an index equal to the
// table's size is the end of a whole load.
void SettingsStore::loadSecretFrom(std::size_t index, std::function<void()> done) {
  if (index == std::size(kProviderKeyAccounts)) {
    // The failure is cleared only here, so one left by an earlier load still governs saves while a
    // new walk is under way.
    loadFailure_.reset();
    loadError_ = nullptr;
    if (keyringLockedSinceLoad())
      keyringLockedSinceLoad.set(false);
    keychainStatus.set(
        {DiagnosticSeverity::success, secrets().openAIKey.empty() ? "No OpenAI key stored" : "Keychain loaded"});
    if (done)
      done();
    return;
  }
  // The answer may come after this store is gone (the window closed while the keyring was silent).
  const QPointer<SettingsStore> self(this);
  keychain_.startLoad(kKeychainService, kProviderKeyAccounts[index].account,
                      [self, index, done = std::move(done)](std::optional<std::string> value, std::exception_ptr failure) {
                        if (!self)
                          return;
                        if (failure) {
                          // `done` runs after a failure too and carries no error: whoever needs
                          // the outcome reads loadFailure().
                          self->failLoadFrom(index, failure);
                          if (done)
                            done();
                          return;
                        }
                        // Recorded before `secrets` changes, so that whoever reacts to that change
                        // finds the two sides equal and hasUnsavedSecrets() does not count the
                        // loaded key as an edit. A missing item is stored as an empty text, since
                        // nullopt means not known.
                        self->keychainValues_[index] = value.value_or(std::string());
                        const auto field = kProviderKeyAccounts[index].field;
                        self->secrets.modify([&](KeychainSecrets &held) { held.*field = value.value_or(std::string()); });
                        self->loadSecretFrom(index + 1, done);
                      });
}

// With a failure at index 2, slots 0 and 1 keep what was read and every slot from 2 on becomes
// unknown.
void SettingsStore::failLoadFrom(std::size_t index, const std::exception_ptr &failure) {
  // Nothing is known about this key or the ones after it, so a save must not remove their items.
  for (std::size_t rest = index; rest < keychainValues_.size(); ++rest)
    keychainValues_[rest].reset();
  loadError_ = failure;
  // This kind stands for errors that are not a KeychainError; the first handler replaces it with
  // the exact one.
  loadFailure_ = KeychainError::Kind::unexpectedStatus;
  std::string reason;
  try {
    std::rethrow_exception(failure);
  } catch (const KeychainError &error) {
    loadFailure_ = error.kind;
    reason = error.what();
  } catch (const std::exception &error) {
    reason = error.what();
  }
  // Set last, so whoever reacts to the status already finds the new loadFailure().
  keychainStatus.set({DiagnosticSeverity::error, "Keychain load failed: " + reason});
}

void SettingsStore::unlockAndReload(std::function<void(std::exception_ptr)> done) {
  const QPointer<SettingsStore> self(this);
  keychain_.startUnlock([self, done = std::move(done)](std::exception_ptr failure) {
    if (!self)
      return;
    if (failure) {
      done(failure);
      return;
    }
    // Both copies are taken before the reload, which overwrites `secrets` and `keychainValues_` as
    // it goes. They are taken after the unlock, so text typed while the prompt was open is in
    // them.
    const KeychainSecrets typed = self->secrets();
    const auto knownBefore = self->keychainValues_;
    self->loadSecrets([self, typed, knownBefore, done] {
      if (!self)
        return;
      self->secrets.modify([&](KeychainSecrets &held) {
        for (std::size_t index = 0; index < std::size(kProviderKeyAccounts); ++index) {
          const auto field = kProviderKeyAccounts[index].field;
          // A key known before keeps its text even when empty, because the user may have cleared
          // it. For example, with "a" known and "b" typed, the field returns to "b" while the
          // reload records "a", so the edit still counts as unsaved. An unknown key with an empty
          // field takes the stored text.
          if (knownBefore[index] || !(typed.*field).empty())
            held.*field = typed.*field;
        }
      });
      done(nullptr);
    });
  });
}

void SettingsStore::recheckKeyringLock() {
  const QPointer<SettingsStore> self(this);
  keychain_.startLockState([self](std::optional<bool> locked) {
    // No value means the lock state could not be had, and the flag stays as it is.
    if (!self || !locked)
      return;
    const bool lockedSinceLoad = *locked && !self->loadFailure_;
    // Set only on a real difference, so repeated checks with the same answer do not disturb
    // whoever watches the store.
    if (self->keyringLockedSinceLoad() != lockedSinceLoad)
      self->keyringLockedSinceLoad.set(lockedSinceLoad);
  });
}

void SettingsStore::saveSecrets(std::function<void(std::exception_ptr)> done) {
  // A locked keyring is asked to unlock, a silent one asked again: either may answer now.
  if (loadFailure_ == KeychainError::Kind::locked || loadFailure_ == KeychainError::Kind::timedOut) {
    const QPointer<SettingsStore> self(this);
    unlockAndReload([self, done = std::move(done)](std::exception_ptr failure) {
      if (!self)
        return;
      if (failure) {
        done(failure);
        return;
      }
      // unlockAndReload reports success once the unlock worked, even if the reload then failed, so
      // the load's outcome has to be read again here.
      if (self->loadFailure_) {
        self->refuseSave(done);
        return;
      }
      // Read after the reload has merged the typed text, so fields that were empty and unknown
      // carry their stored keys into the save.
      self->saveSecretFrom(0, self->secrets(), done);
    });
    return;
  }
  if (loadFailure_) {
    refuseSave(done);
    return;
  }
  // The walk gets its own copy: text typed while it runs is not written and shows up as unsaved
  // afterwards.
  saveSecretFrom(0, secrets(), std::move(done));
}

// Needs a failed load: `loadFailure_` is dereferenced unchecked, and both callers test it first.
void SettingsStore::refuseSave(const std::function<void(std::exception_ptr)> &done) const {
  // The stored keys stay as they are. A cause the user can mend is told as it is.
  const bool mendable = *loadFailure_ == KeychainError::Kind::locked || *loadFailure_ == KeychainError::Kind::refused ||
                        *loadFailure_ == KeychainError::Kind::unavailable ||
                        *loadFailure_ == KeychainError::Kind::timedOut;
  done(mendable ? loadError_ : std::make_exception_ptr(KeychainError::saveRefused()));
}

// The loop passes over accounts with nothing to do, starts at most one call and returns; that
// call's answer resumes at the following index.
void SettingsStore::saveSecretFrom(std::size_t index, KeychainSecrets held, std::function<void(std::exception_ptr)> done) {
  for (; index < std::size(kProviderKeyAccounts); ++index) {
    const auto &entry = kProviderKeyAccounts[index];
    const std::string &text = held.*entry.field;
    // Only a field that held a stored key and was cleared removes its item.
    const std::optional<std::string> &known = keychainValues_[index];
    // An empty field is skipped when its slot is unknown or empty; with "abc" known it goes on to
    // the removal below.
    if (text.empty() && (!known || known->empty()))
      continue;
    const QPointer<SettingsStore> self(this);
    // `held` is copied into the callback, not moved, because `text` still refers to the local one
    // when the call below is made.
    auto next = [self, index, held, done](std::exception_ptr failure) mutable {
      if (!self)
        return;
      if (failure) {
        // The keys written before this one are stored now; whoever watches the tag hears of it.
        self->announceChange();
        done(failure);
        return;
      }
      // After a removal this stores an empty text, which means no item. The slot changes without a
      // signal of its own; the status write at the end of the walk, or announceChange() on a
      // failure, tells the watchers.
      self->keychainValues_[index] = held.*kProviderKeyAccounts[index].field;
      self->saveSecretFrom(index + 1, std::move(held), std::move(done));
    };
    if (text.empty())
      keychain_.startRemove(kKeychainService, entry.account, std::move(next));
    else
      keychain_.startSave(text, kKeychainService, entry.account, std::move(next));
    return;
  }
  // Reached as well when every account was skipped.
  keychainStatus.set({DiagnosticSeverity::success, "Keychain updated"});
  done(nullptr);
}

std::optional<std::string> SettingsStore::keychainValue(std::string KeychainSecrets::*field) const {
  for (std::size_t index = 0; index < std::size(kProviderKeyAccounts); ++index)
    if (kProviderKeyAccounts[index].field == field)
      return keychainValues_[index];
  // A field that is not in the account table gives the same answer as a key whose stored value is
  // not known.
  return std::nullopt;
}

bool SettingsStore::hasUnsavedSecrets() const {
  for (std::size_t index = 0; index < std::size(kProviderKeyAccounts); ++index) {
    const std::string &text = secrets().*kProviderKeyAccounts[index].field;
    const std::optional<std::string> &known = keychainValues_[index];
    // Known "abc" against an empty field is a difference, a removal still to be saved; an unknown
    // slot with an empty field is not.
    if (known ? text != *known : !text.empty())
      return true;
  }
  return false;
}

SettingsState SettingsStore::mergeSelections(std::optional<std::string> lastSelectedWatchlistID,
                                             std::optional<std::string> lastSelectedStrategyID) {
  // The state carries only whether an OpenAI key is present, not its text.
  SettingsState state{!secrets().openAIKey.empty(), std::move(lastSelectedWatchlistID), std::move(lastSelectedStrategyID)};
  persistedSettings.set(state);
  return state;
}

} // namespace lv
