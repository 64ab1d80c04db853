// The failure of a secret-store operation; what() is the sentence shown after the operation's prefix.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lv {

class KeychainError : public std::runtime_error {
public:
  enum class Kind {
    unexpectedStatus, // the store refused the request (locked, denied, unreachable, ...)
    invalidData,      // a found item whose bytes are not UTF-8 text
    saveRefused,      // the keys could not be loaded, so a save could erase stored keys
    cancelled,        // the keyring's own prompt was closed, by the user or by a prompter that could not show it
    promptExpired,    // the keyring's own prompt had no answer within its time limit and was withdrawn
    locked,           // the keyring stays locked (its unlock prompt was cancelled or refused)
    refused,          // the keyring denied this program access
    unavailable,      // no keyring service on the session bus
    timedOut,         // the keyring service did not answer within its time limit
  };

  static KeychainError unexpectedStatus(std::int32_t status, std::string detail = {});
  static KeychainError invalidData();
  static KeychainError saveRefused();
  static KeychainError cancelled();
  static KeychainError promptExpired();
  static KeychainError locked();
  static KeychainError refused();
  static KeychainError unavailable();
  static KeychainError timedOut();

  Kind kind;
  std::int32_t status = 0; // the store's own status code, unexpectedStatus only
  std::string detail;      // the store's explanation, for diagnostics; never part of what()

private:
  KeychainError(Kind kind, const std::string &message);
};

} // namespace lv
