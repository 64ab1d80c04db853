// Stand-in screens for the families not built yet: the screen's title and what it is for.
#include "app/shell/PlaceholderScreen.hpp"

#include "app/core/AppCoordinator.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QPushButton *panelButton(const QString &title, const QString &identifier, QWidget *parent) {
  auto *button = new QPushButton(title, parent);
  button->setObjectName(identifier);
  button->setFlat(true);
  button->setStyleSheet("text-align: left; padding: 4px 12px;");
  return button;
}

} // namespace

SceneContentFactory placeholderScreen(std::string title, std::string identifier, std::string purpose) {
  return [title = std::move(title), identifier = std::move(identifier), purpose = std::move(purpose)](
             const SceneContext &, QWidget *parent) -> QWidget * {
    auto *screen = new QWidget(parent);
    screen->setObjectName(qtText("placeholder_" + identifier));
    auto *column = new QVBoxLayout(screen);
    column->addStretch(1);
    auto *heading = new QLabel(qtText(title), screen);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    if (!purpose.empty()) {
      auto *line = new QLabel(qtText(purpose), screen);
      line->setAlignment(Qt::AlignCenter);
      line->setWordWrap(true);
      column->addWidget(line);
    }
    column->addStretch(1);
    return screen;
  };
}

SceneContentFactory placeholderScreenFor(SidebarItem item) {
  const auto itemGuide = guide(item);
  return placeholderScreen(std::string(title(item)), std::string(toRaw(item)),
                           itemGuide ? std::string(itemGuide->purpose) : std::string());
}

PlaceholderPanel::PlaceholderPanel(const SceneContext &context, QWidget *parent)
    : QWidget(parent), coordinator_(context.coordinator) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto *heading = new QLabel("Lumbrevault", this);
  QFont font = heading->font();
  font.setBold(true);
  heading->setFont(font);
  heading->setContentsMargins(12, 4, 12, 4);
  column->addWidget(heading);
  health_ = new QLabel(this);
  health_->setObjectName("panel_health");
  health_->setContentsMargins(12, 4, 12, 4);
  column->addWidget(health_);

  SceneActions &actions = context.actions;
  AppCoordinator &coordinator = coordinator_;
  QPushButton *research = panelButton("Open Research Lab", "panel_open_research", this);
  connect(research, &QPushButton::clicked, this, [&actions] { actions.openMainWindowAndSelect(SidebarItem::dashboard); });
  QPushButton *recheck = panelButton("Refresh Market Access", "panel_refresh_market", this);
  connect(recheck, &QPushButton::clicked, this,
          [&coordinator] { coordinator.tasks().spawn(ignoringResult(coordinator.refreshHealthStatus())); });
  column->addWidget(research);
  column->addWidget(recheck);
  auto *disclaimer = new QLabel("Research only. Not investment advice.", this);
  disclaimer->setContentsMargins(12, 6, 12, 0);
  column->addWidget(disclaimer);
  QPushButton *quit = panelButton("Quit Lumbrevault", "panel_quit", this);
  connect(quit, &QPushButton::clicked, this, [&actions] { actions.quit(); });
  column->addWidget(quit);

  connect(&coordinator_, &ObservableStore::changed, this, &PlaceholderPanel::refresh);
  refresh();
}

void PlaceholderPanel::refresh() {
  switch (coordinator_.settingsStore.healthStatus().severity) {
  case DiagnosticSeverity::info:
    health_->setText("Market access not checked");
    return;
  case DiagnosticSeverity::success:
    health_->setText("Market access ready");
    return;
  case DiagnosticSeverity::warning:
    health_->setText("Market access degraded");
    return;
  case DiagnosticSeverity::error:
    health_->setText("Market access offline");
    return;
  }
}

} // namespace lv
