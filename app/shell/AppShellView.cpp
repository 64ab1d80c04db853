// The main window's shell until the full one exists: sidebar, detail screen, health line and toast.
#include "app/shell/AppShellView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/shell/ScreenRegistry.hpp"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kItemRole = Qt::UserRole + 1;

QColor severityColor(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::info:
    return QColor(140, 146, 160);
  case DiagnosticSeverity::success:
    return QColor(52, 199, 89);
  case DiagnosticSeverity::warning:
    return QColor(255, 149, 0);
  case DiagnosticSeverity::error:
    return QColor(255, 69, 58);
  }
  return QColor(140, 146, 160);
}

QColor toastColor(ToastType type) {
  switch (type) {
  case ToastType::success:
    return QColor(52, 199, 89);
  case ToastType::error:
    return QColor(255, 69, 58);
  case ToastType::info:
    return QColor(72, 128, 255);
  case ToastType::warning:
    return QColor(255, 149, 0);
  }
  return QColor(72, 128, 255);
}

} // namespace

AppShellView::AppShellView(const SceneContext &context, QWidget *parent) : QWidget(parent), context_(context) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  sidebar_ = new QListWidget(this);
  sidebar_->setObjectName("sidebar");
  sidebar_->setFixedWidth(230);
  for (const SidebarSection section : allSidebarSections()) {
    auto *heading = new QListWidgetItem(qtText(title(section)).toUpper(), sidebar_);
    heading->setFlags(Qt::NoItemFlags);
    for (const SidebarItem item : items(section)) {
      auto *entry = new QListWidgetItem(qtText(title(item)), sidebar_);
      entry->setData(kItemRole, static_cast<int>(item));
    }
  }
  row->addWidget(sidebar_);

  auto *column = new QVBoxLayout;
  health_ = new QLabel(this);
  health_->setObjectName("health_status");
  health_->setContentsMargins(12, 8, 12, 4);
  health_->setWordWrap(true);
  column->addWidget(health_);
  detail_ = new QStackedWidget(this);
  detail_->setObjectName("detail");
  column->addWidget(detail_, 1);

  toast_ = new QFrame(this);
  toast_->setObjectName("toast");
  toast_->setAutoFillBackground(true);
  auto *toastRow = new QHBoxLayout(toast_);
  toastMessage_ = new QLabel(toast_);
  toastMessage_->setObjectName("toast_message");
  toastMessage_->setWordWrap(true);
  auto *close = new QToolButton(toast_);
  close->setObjectName("toast_close");
  close->setText(QString::fromUtf8("\u2715"));
  close->setAccessibleName("Close");
  toastRow->addWidget(toastMessage_, 1);
  toastRow->addWidget(close);
  column->addWidget(toast_);
  row->addLayout(column, 1);

  AppCoordinator &coordinator = context_.coordinator;
  connect(close, &QToolButton::clicked, this, [&coordinator] { coordinator.dismissToast(); });
  connect(sidebar_, &QListWidget::currentItemChanged, this, [&coordinator](QListWidgetItem *current) {
    if (current && current->data(kItemRole).isValid())
      coordinator.selectedSidebar.set(static_cast<SidebarItem>(current->data(kItemRole).toInt()));
  });
  connect(&coordinator, &ObservableStore::changed, this, &AppShellView::refresh);
  refresh();
}

void AppShellView::refresh() {
  const AppCoordinator &coordinator = context_.coordinator;
  showItem(coordinator.selectedSidebar());

  const DiagnosticStatus &health = coordinator.settingsStore.healthStatus();
  health_->setText(qtText(health.message));
  QPalette healthPalette = health_->palette();
  healthPalette.setColor(QPalette::WindowText, severityColor(health.severity));
  health_->setPalette(healthPalette);

  const auto &toast = coordinator.toast();
  toast_->setVisible(toast.has_value());
  if (!toast)
    return;
  const QString message = qtText(toast->message);
  if (toastMessage_->text() != message) {
    toastMessage_->setText(message);
    // Assistive technologies read the toast as soon as it appears.
    QAccessibleEvent announcement(toastMessage_, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
  }
  QPalette toastPalette = toast_->palette();
  toastPalette.setColor(QPalette::Window, toastColor(toast->type).darker(260));
  toast_->setPalette(toastPalette);
}

void AppShellView::showItem(SidebarItem item) {
  for (int row = 0; row < sidebar_->count(); ++row) {
    QListWidgetItem *entry = sidebar_->item(row);
    if (entry->data(kItemRole).isValid() && static_cast<SidebarItem>(entry->data(kItemRole).toInt()) == item &&
        sidebar_->currentItem() != entry) {
      const QSignalBlocker quiet(sidebar_);
      sidebar_->setCurrentItem(entry);
    }
  }
  auto found = screens_.find(item);
  if (found == screens_.end()) {
    QWidget *screen = screenFactory(item)(context_, detail_);
    detail_->addWidget(screen);
    found = screens_.emplace(item, screen).first;
  }
  if (detail_->currentWidget() != found->second)
    detail_->setCurrentWidget(found->second);
}

} // namespace lv
