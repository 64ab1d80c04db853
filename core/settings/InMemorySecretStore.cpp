// A secret store held in memory, with scripted refusals, for tests and scratch runs.
#include "core/settings/InMemorySecretStore.hpp"

namespace lv {

namespace {

std::pair<std::string, std::string> keyOf(std::string_view service, std::string_view account) {
  return {std::string(service), std::string(account)};
}

} // namespace

void InMemorySecretStore::note(std::string_view verb, std::string_view account) {
  operations_.push_back(std::string(verb) + " " + std::string(account));
  if (const auto it = failures_.find(std::string(account)); it != failures_.end())
    throw it->second;
}

std::optional<std::string> InMemorySecretStore::read(std::string_view service, std::string_view account) {
  note("read", account);
  return peek(service, account);
}

void InMemorySecretStore::write(std::string_view service, std::string_view account, std::string_view bytes) {
  note("write", account);
  items_.insert_or_assign(keyOf(service, account), std::string(bytes));
}

void InMemorySecretStore::remove(std::string_view service, std::string_view account) {
  note("remove", account);
  items_.erase(keyOf(service, account));
}

void InMemorySecretStore::failOn(std::string account, std::int32_t status) {
  failOn(std::move(account), KeychainError::unexpectedStatus(status, "scripted refusal"));
}

void InMemorySecretStore::failOn(std::string account, KeychainError error) {
  failures_.insert_or_assign(std::move(account), std::move(error));
}

void InMemorySecretStore::clearFailures() { failures_.clear(); }

void InMemorySecretStore::startUnlock(SecretChangeDone done) {
  ++unlockRequests_;
  if (holdUnlocks_) {
    heldUnlocks_.push_back(std::move(done));
    return;
  }
  if (unlockAnswer_) {
    done(std::make_exception_ptr(*unlockAnswer_));
    return;
  }
  std::erase_if(failures_, [](const auto &failure) { return failure.second.kind == KeychainError::Kind::locked; });
  locked_ = false;
  done(nullptr);
}

void InMemorySecretStore::releaseUnlocks() {
  holdUnlocks_ = false;
  const std::vector<SecretChangeDone> held = std::exchange(heldUnlocks_, {});
  // Counted when asked for, not again now.
  for (const SecretChangeDone &done : held) {
    --unlockRequests_;
    startUnlock(done);
  }
}

void InMemorySecretStore::seed(std::string_view service, std::string_view account, std::string bytes) {
  items_.insert_or_assign(keyOf(service, account), std::move(bytes));
}

std::optional<std::string> InMemorySecretStore::peek(std::string_view service, std::string_view account) const {
  const auto it = items_.find(keyOf(service, account));
  if (it == items_.end())
    return std::nullopt;
  return it->second;
}

} // namespace lv
