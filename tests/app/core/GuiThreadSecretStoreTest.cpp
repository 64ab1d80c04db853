// Secret store calls made on worker threads run on the GUI thread and hand back value and refusal alike.
#include "app/core/GuiThreadSecretStore.hpp"

#include "core/settings/InMemorySecretStore.hpp"
#include "core/settings/KeychainError.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace lv {
namespace {

// Answers through the asynchronous calls only, noting the thread each runs on.
class ThreadNotingStore final : public SecretStore {
public:
  std::optional<std::string> read(std::string_view service, std::string_view account) override {
    threads.push_back(QThread::currentThread());
    return inner.read(service, account);
  }
  void write(std::string_view service, std::string_view account, std::string_view bytes) override {
    threads.push_back(QThread::currentThread());
    inner.write(service, account, bytes);
  }
  void remove(std::string_view service, std::string_view account) override {
    threads.push_back(QThread::currentThread());
    inner.remove(service, account);
  }
  InMemorySecretStore inner;
  std::vector<QThread *> threads;
};

TEST(GuiThreadSecretStore, WorkerCallsRunOnTheGuiThread) {
  auto inner = std::make_shared<ThreadNotingStore>();
  GuiThreadSecretStore store(inner);
  std::atomic<bool> finished = false;
  std::optional<std::string> readBack;
  std::string refusal;
  auto worker = std::async(std::launch::async, [&] {
    store.write("Quillmerek", "OpenAI", "sk-1");
    readBack = store.read("Quillmerek", "OpenAI");
    inner->inner.failOn("FRED", -25293);
    try {
      store.remove("Quillmerek", "FRED");
    } catch (const KeychainError &error) {
      refusal = error.what();
    }
    finished = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 5000));
  worker.get();
  EXPECT_EQ(readBack, "sk-1");
  EXPECT_FALSE(refusal.empty());
  ASSERT_EQ(inner->threads.size(), 3u);
  for (QThread *thread : inner->threads)
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());

  // On the GUI thread itself the call goes straight through.
  EXPECT_EQ(store.read("Quillmerek", "OpenAI"), "sk-1");
}

} // namespace
} // namespace lv
