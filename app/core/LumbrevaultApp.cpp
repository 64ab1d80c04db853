// The application object: palette, first window and event loop.
#include "app/core/LumbrevaultApp.hpp"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QStyleFactory>

namespace lv {

namespace {

void applyDarkPalette(QApplication &app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(18, 20, 26));
  palette.setColor(QPalette::WindowText, QColor(230, 233, 240));
  palette.setColor(QPalette::Base, QColor(24, 27, 34));
  palette.setColor(QPalette::AlternateBase, QColor(30, 34, 42));
  palette.setColor(QPalette::Text, QColor(230, 233, 240));
  palette.setColor(QPalette::Button, QColor(32, 36, 45));
  palette.setColor(QPalette::ButtonText, QColor(230, 233, 240));
  palette.setColor(QPalette::Highlight, QColor(72, 128, 255));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, QColor(32, 36, 45));
  palette.setColor(QPalette::ToolTipText, QColor(230, 233, 240));
  palette.setColor(QPalette::PlaceholderText, QColor(140, 146, 160));
  app.setPalette(palette);
}

} // namespace

int runLumbrevault(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Lumbrevault");
  QApplication::setOrganizationName("Lumbrevault");
  applyDarkPalette(app);

  QMainWindow window;
  window.setObjectName("main");
  window.setWindowTitle("Lumbrevault");
  window.setMinimumSize(1180, 760);
  auto *label = new QLabel("Lumbrevault", &window);
  label->setAlignment(Qt::AlignCenter);
  window.setCentralWidget(label);
  window.show();
  return app.exec();
}

} // namespace lv
