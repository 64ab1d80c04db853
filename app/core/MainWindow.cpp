// The one main window: the shell below the validation banner, or the verification progress line.
#include "app/core/MainWindow.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/LaunchOptions.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

QLabel *makeValidationBanner(const std::filesystem::path &root, QWidget *parent) {
  auto *banner = new QLabel(QString::fromUtf8("LOCAL VALIDATION \u00B7 isolated paper ledger \u00B7 ") +
                                QString::fromStdString(root.string()),
                            parent);
  banner->setObjectName("validation_banner");
  banner->setTextInteractionFlags(Qt::TextSelectableByMouse);
  banner->setAlignment(Qt::AlignCenter);
  banner->setContentsMargins(6, 6, 6, 6);
  banner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont caption = banner->font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  banner->setFont(caption);
  banner->setAutoFillBackground(true);
  QPalette palette = banner->palette();
  palette.setColor(QPalette::Window, QColor(255, 149, 0, 51));
  banner->setPalette(palette);
  return banner;
}

} // namespace

MainWindow::MainWindow(const SceneContext &context, const SceneContentFactory &shell, const LaunchOptions &launch,
                       std::function<void()> startVerification, QWidget *parent)
    : QMainWindow(parent), startVerification_(std::move(startVerification)) {
  setObjectName(QString::fromUtf8(kMainWindowID.data(), static_cast<qsizetype>(kMainWindowID.size())));
  setWindowTitle("Lumbrevault");
  if (launch.verificationRequested)
    buildVerificationProgress();
  else
    buildShell(context, shell, launch.paperValidationRoot);
}

void MainWindow::buildShell(const SceneContext &context, const SceneContentFactory &shell,
                            const std::optional<std::filesystem::path> &paperValidationRoot) {
  // The least size is the window's own, menu bar included: where the menu bar sits inside the window
  // (every Linux desktop without a global menu), the shell gets what is left of the 760 points.
  setMinimumSize(kMainWindowMinimumWidth, kMainWindowMinimumHeight);
  auto *content = new QWidget(this);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (paperValidationRoot)
    column->addWidget(makeValidationBanner(*paperValidationRoot, content));
  if (shell)
    column->addWidget(shell(context, content), 1);
  setCentralWidget(content);
  // Only changes count: the state the shell first appears in saves nothing, nor does a return to active.
  AppCoordinator &coordinator = context.coordinator;
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [&coordinator](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive)
      coordinator.researchStore.persistDraftNow();
  });
}

void MainWindow::buildVerificationProgress() {
  auto *content = new QWidget(this);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(40, 40, 40, 40);
  auto *progress = new QProgressBar(content);
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  auto *label = new QLabel("Verifying native workflows...", content);
  label->setObjectName("verification_progress");
  label->setAlignment(Qt::AlignCenter);
  column->addStretch(1);
  column->addWidget(progress);
  column->addWidget(label);
  column->addStretch(1);
  setCentralWidget(content);
}

void MainWindow::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (startVerification_)
    std::exchange(startVerification_, nullptr)();
}

} // namespace lv
