// The Keychain manager over an in-memory secret store: missing items, UTF-8 checks, replacement and refusals.
#include "core/settings/InMemorySecretStore.hpp"
#include "core/settings/KeychainManager.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lv {
namespace {

TEST(KeychainManager, LoadsWhatTheStoreHolds) {
  struct Case {
    const char *description;
    std::optional<std::string> stored;
    std::optional<std::string> expected;
    bool invalidData;
  };
  const Case cases[] = {
      {"no item", std::nullopt, std::nullopt, false},
      {"plain key", "sk-test-123", "sk-test-123", false},
      {"one blank is a key", " ", " ", false},
      {"empty item", "", "", false},
      {"multi-byte text", "cl\u00e9-\u2603", "cl\u00e9-\u2603", false},
      {"lone continuation byte", std::string("ab\x80"), std::nullopt, true},
      {"truncated sequence", std::string("\xe2\x98"), std::nullopt, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    InMemorySecretStore store;
    if (c.stored)
      store.seed("Quillmerek", "OpenAI", *c.stored);
    const KeychainManager keychain(store);
    if (c.invalidData) {
      try {
        keychain.load("Quillmerek", "OpenAI");
        ADD_FAILURE() << "bytes that are not UTF-8 loaded";
      } catch (const KeychainError &error) {
        EXPECT_EQ(error.kind, KeychainError::Kind::invalidData);
        EXPECT_STREQ(error.what(), "The keychain item does not hold UTF-8 text.");
      }
      continue;
    }
    EXPECT_EQ(keychain.load("Quillmerek", "OpenAI"), c.expected);
  }
}

TEST(KeychainManager, SaveReplacesInPlaceAndDeleteToleratesMissingItems) {
  InMemorySecretStore store;
  const KeychainManager keychain(store);
  keychain.save("first", "Quillmerek", "FRED");
  keychain.save("second", "Quillmerek", "FRED");
  EXPECT_EQ(store.itemCount(), 1u);
  EXPECT_EQ(keychain.load("Quillmerek", "FRED"), "second");
  // Items are told apart by service as well as account.
  keychain.save("other", "Elsewhere", "FRED");
  EXPECT_EQ(keychain.load("Quillmerek", "FRED"), "second");
  keychain.remove("Quillmerek", "FRED");
  EXPECT_EQ(keychain.load("Quillmerek", "FRED"), std::nullopt);
  EXPECT_NO_THROW(keychain.remove("Quillmerek", "FRED"));
  EXPECT_EQ(keychain.load("Elsewhere", "FRED"), "other");
}

TEST(KeychainManager, RefusalsCarryTheStoreStatus) {
  struct Case {
    const char *description;
    const char *operation;
  };
  const Case cases[] = {{"load", "load"}, {"save", "save"}, {"delete", "delete"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    InMemorySecretStore store;
    store.seed("Quillmerek", "Infura", "kept");
    store.failOn("Infura", 4);
    const KeychainManager keychain(store);
    try {
      const std::string operation = c.operation;
      if (operation == "load")
        keychain.load("Quillmerek", "Infura");
      else if (operation == "save")
        keychain.save("new", "Quillmerek", "Infura");
      else
        keychain.remove("Quillmerek", "Infura");
      ADD_FAILURE() << "a refused operation succeeded";
    } catch (const KeychainError &error) {
      EXPECT_EQ(error.kind, KeychainError::Kind::unexpectedStatus);
      EXPECT_EQ(error.status, 4);
      EXPECT_STREQ(error.what(), "The keychain answered with the unexpected status 4.");
    }
    EXPECT_EQ(store.peek("Quillmerek", "Infura"), "kept");
  }
}

} // namespace
} // namespace lv
