// Sets Qt's default locale for one test and puts the previous one back.
#pragma once

#include <QLocale>

namespace lv::test {

class ScopedQtLocale {
public:
  explicit ScopedQtLocale(const QLocale &locale) { QLocale::setDefault(locale); }
  ~ScopedQtLocale() { QLocale::setDefault(previous_); }
  ScopedQtLocale(const ScopedQtLocale &) = delete;
  ScopedQtLocale &operator=(const ScopedQtLocale &) = delete;

private:
  QLocale previous_;
};

} // namespace lv::test
