// The secret store of the desktop session: items in the Secret Service, reached through QtKeychain.
#include "app/core/SecretServiceStore.hpp"

#include "core/foundation/Text.hpp"

#include <QEventLoop>
#include <QString>

#include <qt6keychain/keychain.h>

namespace lv {

namespace {

QString serviceText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Runs one job to its end; the job belongs to the caller and never keeps a plaintext copy.
void runToEnd(QKeychain::Job &job, std::string_view account) {
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(serviceText(account));
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  job.start();
  if (!finished)
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

[[noreturn]] void fail(const QKeychain::Job &job) {
  throw KeychainError::unexpectedStatus(static_cast<std::int32_t>(job.error()), job.errorString().toStdString());
}

} // namespace

std::optional<std::string> SecretServiceStore::read(std::string_view service, std::string_view account) {
  QKeychain::ReadPasswordJob job(serviceText(service));
  runToEnd(job, account);
  if (job.error() == QKeychain::EntryNotFound)
    return std::nullopt;
  if (job.error() != QKeychain::NoError)
    fail(job);
  const QByteArray bytes = job.binaryData();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void SecretServiceStore::write(std::string_view service, std::string_view account, std::string_view bytes) {
  QKeychain::WritePasswordJob job(serviceText(service));
  // Text stays readable as text in the keyring; other bytes go through QtKeychain's binary form unchanged.
  if (isValidUtf8(bytes))
    job.setTextData(serviceText(bytes));
  else
    job.setBinaryData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  runToEnd(job, account);
  if (job.error() != QKeychain::NoError)
    fail(job);
}

void SecretServiceStore::remove(std::string_view service, std::string_view account) {
  QKeychain::DeletePasswordJob job(serviceText(service));
  runToEnd(job, account);
  if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
    fail(job);
}

} // namespace lv
