// A widget test under the program's own style, over Fusion as the program starts; the application's
// palette, style sheet and tooltip look come back afterwards, so later tests see what they expect.
#pragma once

#include "app/kit/AppStyle.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QToolTip>

#include <gtest/gtest.h>

namespace lv::test {

class InstalledAppStyle : public ::testing::Test {
protected:
  void SetUp() override {
    savedPalette_ = QApplication::palette();
    savedSheet_ = qApp->styleSheet();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    applyAppStyle(*qApp);
  }
  void TearDown() override {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qApp->setStyleSheet(savedSheet_);
    QApplication::setPalette(savedPalette_);
    QToolTip::setPalette(savedPalette_);
  }

private:
  QPalette savedPalette_;
  QString savedSheet_;
};

} // namespace lv::test
